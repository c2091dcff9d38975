// How long a click on the window would have waited: the longest the main
// thread went between two turns of its event loop, on its processor time and
// on the wall clock.
#pragma once

#include "ThreadClock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// Ticks as often as the event loop lets it, and keeps the longest the thread
// went between two ticks.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_wall.start();
        restart();
        m_timer.start();
    }
    // Forgets what was measured: the measure starts now.
    void restart()
    {
        m_lastCpu = threadCpuNanoseconds();
        m_lastWall = m_wall.nsecsElapsed();
        m_longestCpu = m_longestWall = 0;
    }
    qint64 longestCpu() const { return m_longestCpu; }
    qint64 longestWall() const { return m_longestWall; }

private:
    void tick()
    {
        const qint64 cpu = threadCpuNanoseconds();
        const qint64 wall = m_wall.nsecsElapsed();
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_longestWall = std::max(m_longestWall, wall - m_lastWall);
        m_lastCpu = cpu;
        m_lastWall = wall;
    }

    QTimer m_timer;
    QElapsedTimer m_wall;
    qint64 m_lastCpu = 0;
    qint64 m_lastWall = 0;
    qint64 m_longestCpu = 0;
    qint64 m_longestWall = 0;
};
