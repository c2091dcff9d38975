#pragma once

#include "editor/MessageLine.h"

#include <QWidget>
#include <QCoroTask>

#include <functional>

class EditorModel;
class QToolButton;

// The row over the sheet: the logo (the time-tracking page), the sheet's
// error text in red on at most three lines (the whole text in its tooltip),
// and the close button, which leaves at once when the item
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
    MessageLine *messageLabel() const { return m_message; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> askBeforeLeaving();
    void keepRoomForTheMessage();
    void showMessage();

    EditorModel &m_model;
    std::function<void()> m_cancel;
    QToolButton *m_logo;
    MessageLine *m_message;
    QToolButton *m_close;
    bool m_showAlertCancel = false;
};
