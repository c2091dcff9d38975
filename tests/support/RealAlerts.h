#pragma once

#include "platform/Alerts.h"

#include <QList>
#include <QString>

#include <memory>

class QMessageBox;

// Shows every alert in the program's own message box, and keeps what each one
// asked and how it was answered, so that a test answers it with real key
// presses. Installs itself on construction and restores the message-box
// presenter when destroyed.
//
//   RealAlerts alerts;
//   ... something asks ...
//   QCOMPARE(alerts.press(Qt::Key_Return), u"Annuler"_s);
class RealAlerts : public AlertPresenter
{
public:
    RealAlerts();
    ~RealAlerts() override;
    RealAlerts(const RealAlerts &) = delete;
    RealAlerts &operator=(const RealAlerts &) = delete;

    QCoro::Task<int> present(AlertRequest request) override;

    // Every alert asked for, and the answers of those that have closed
    // (-1: closed without a button).
    const QList<AlertRequest> &shown() const { return m_record->shown; }
    const QList<int> &answers() const { return m_record->answers; }

    // The message box on screen, once it is there (nullptr after the wait).
    static QMessageBox *openBox(int timeoutMs = 5000);

    // Waits for the open box, sends `key` to its window as the window system
    // does (to the widget that has the focus), and returns the text of the
    // button that answered; an empty text when the box stays open or none is
    // shown.
    QString press(Qt::Key key);

    // The text of the last answer's button, empty without one.
    QString lastAnswer() const;

private:
    // Held by every alert still open as well: a check that fails while a box
    // is on screen ends the test function, and this object with it, and the
    // box's answer comes later, from the event loop.
    struct Record {
        QList<AlertRequest> shown;
        QList<int> answers;
    };
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
};
