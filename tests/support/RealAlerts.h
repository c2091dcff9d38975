#pragma once

#include "TestAwait.h"

#include "platform/Alerts.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QMessageBox;

// Shows every alert in the program's own message box, and keeps what each one
// asked and how it was answered, so that a test answers it with real key
// presses. Installs itself on construction and restores the message-box
// presenter when destroyed.
//
//   RealAlerts alerts;
//   const auto outcome = alerts.start(parser.importCalendarFile(url));
//   QCOMPARE(alerts.press(Qt::Key_Return), u"Annuler"_s);
//   QVERIFY(QTest::qWaitFor([&] { return outcome->finished; }));
//
// Declare it after the objects the questions come from, so that it goes
// first (see the destructor).
class RealAlerts : public AlertPresenter
{
public:
    RealAlerts();
    // A failed check returns from the test function at once, with a box on
    // screen and its asker suspended in it. Left so, the box would take the
    // next row's key presses, and the asker would go on in the next row with
    // objects the fixture has destroyed meanwhile. So every box still open is
    // closed as Escape would close it (without a button when none answers
    // Escape), and the destructor waits until every question asked here has
    // had its answer and every task started here has ended, while the objects
    // they use are still there. A question or task that does not end then
    // ends the program: going on would run it into freed memory.
    ~RealAlerts() override;
    RealAlerts(const RealAlerts &) = delete;
    RealAlerts &operator=(const RealAlerts &) = delete;

    QCoro::Task<int> present(AlertRequest request) override;

    // Starts a task that asks its questions here; its outcome is filled in
    // when it ends, and the destructor waits for that.
    template<typename T>
    std::shared_ptr<TaskOutcome<T>> start(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<TaskOutcome<T>>();
        m_tasksEnded.append([outcome] { return outcome->finished; });
        testawait_detail::record(std::move(task), outcome, std::make_shared<std::function<void()>>());
        return outcome;
    }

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
    // Closes every message box on screen as Escape would, or without a
    // button when none answers Escape.
    static void closeOpenBoxes();
    // Every question answered, no box on screen, every task started here ended.
    bool settled() const;

    // The longest the destructor waits for what is still open to end.
    static constexpr int settleTimeoutMs = 30000;

    // Held by every alert still open as well, so that an answer that comes
    // after this object is gone is not written where it was.
    struct Record {
        QList<AlertRequest> shown;
        QList<int> answers;
    };
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
    QList<std::function<bool()>> m_tasksEnded;
};
