#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the event loop until `done` holds (checked whenever one of the
// signals fires) or the time runs out.
template<typename... Watched>
bool runUntil(const std::function<bool()> &done, int timeoutMs, Watched... watched)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    (QObject::connect(watched.first, watched.second, &loop, check), ...);
    timeout.start(timeoutMs);
    loop.exec();
    return done();
}

// Runs the event loop until `paints` (a count the application keeps of the
// paints it delivers) has not moved for `quietMs`.
inline void settle(const int &paints, int quietMs)
{
    for (;;) {
        const int before = paints;
        QEventLoop loop;
        QTimer::singleShot(quietMs, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents();
        if (paints == before)
            return;
    }
}
