#pragma once

#include <QWidget>
#include <QCoroTask>

#include <functional>

class EditorModel;
class QLabel;
class QToolButton;

// The row over the sheet: the logo (the time-tracking page), the sheet's
// error text in red, and the close button, which leaves at once when the item
// is unchanged and asks first otherwise. Escape and the window's own close
// button take the same way (SprintView).
class headerView : public QWidget
{
    Q_OBJECT

public:
    headerView(EditorModel &model, std::function<void()> cancel, QWidget *parent = nullptr);

    // Leaves the sheet, or asks "Changements non sauvegardés" first.
    void closeEditor();
    // The planning service's time-tracking page in the browser.
    void openTimeTracking();

    // The unsaved-changes alert is up.
    bool isAsking() const { return m_showAlertCancel; }

    QToolButton *logoButton() const { return m_logo; }
    QToolButton *closeButton() const { return m_close; }
    QLabel *messageLabel() const { return m_message; }

private:
    QCoro::Task<> askBeforeLeaving();
    void showMessage();

    EditorModel &m_model;
    std::function<void()> m_cancel;
    QToolButton *m_logo;
    QLabel *m_message;
    QToolButton *m_close;
    bool m_showAlertCancel = false;
};
