// Waits on a condition as the program's own event loop runs: blocked in the
// event dispatcher until something comes, the condition looked at after each
// pass.
//
// Qt Test's qWaitFor sleeps 10 ms after every pass of the event loop,
// whatever is ready. An answer of megabytes from a service on the test's own
// thread travels in a few dozen passes, so each such answer waited a third of
// a second asleep, in tests that read dozens of them.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace eventwait {

template<typename Condition>
bool until(Condition done, int timeoutMs = 5000)
{
    // As qWaitFor: no pass of the loop when the condition already holds, as
    // the pass could undo it.
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the dispatcher when nothing comes: a condition can turn true
    // without an event of this thread's (another thread, a child process).
    QTimer tick;
    tick.start(10);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    } while (!deadline.hasExpired());
    return done();
}

} // namespace eventwait
