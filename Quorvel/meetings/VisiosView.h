#pragma once

#include "meetings/Visio.h"

#include <QDialog>
#include <QList>

#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QuorvelAPI;

// The sheet of today's video meetings. It opens with a spinner, loads the
// meetings of the client's displayed items once, when it is first shown, and
// then lists them, or says there are none. A click on a meeting opens its
// address in the browser and closes the sheet; the close button only closes
// it. The list is not refreshed while the sheet is open.
class VisiosView : public QDialog
{
    Q_OBJECT

public:
    explicit VisiosView(QuorvelAPI &client, QWidget *parent = nullptr);

    // Absent while loading.
    const std::optional<QList<Visio>> &visios() const { return m_visios; }

    QAbstractButton *closeButton() const;
    // The listed meetings' rows, in list order.
    QList<QAbstractButton *> rows() const;
    // The page shown below the picture: the spinner, the "none" text or the list.
    QWidget *currentContent() const;
    QWidget *spinner() const;
    QLabel *emptyText() const { return m_empty; }
    QScrollArea *list() const { return m_list; }

Q_SIGNALS:
    void visiosLoaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startLoading();
    void setVisios(const QList<Visio> &visios);
    void showContent(QWidget *page);
    void openVisio(const Visio &visio);

    QuorvelAPI &m_client;
    std::optional<QList<Visio>> m_visios;
    bool m_loadingStarted = false;

    QStackedWidget *m_content;
    QLabel *m_empty;
    QScrollArea *m_list;
    QVBoxLayout *m_rows;
    QToolButton *m_close;
};
