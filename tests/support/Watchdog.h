// Ends the whole test program when the code under test has not returned in
// time: code that blocks on a FIFO, or reads a device without end, must fail
// here rather than hang (or fill the memory) until the runner kills it.
//
//   {
//       Watchdog watchdog("reading the settings", 3000, fifo);
//       settings.setFile(path);
//   }
//
// The time given is scaled by the run's time factor (QUORVEL_TEST_TIME_FACTOR,
// 3 under the sanitizers), as every other limit of a test run is.
//
// Given the FIFO the code must leave alone, the message says whether a reader
// was found waiting on it (opening a FIFO for writing without waiting
// succeeds only while someone has it open for reading).
#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class Watchdog
{
public:
    Watchdog(const char *what, int ms, const QString &fifo = {})
        : m_thread([this, what, ms = ms * std::max(1, qEnvironmentVariableIntValue("QUORVEL_TEST_TIME_FACTOR")),
                    native = QFile::encodeName(fifo)] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_finished; }))
                return;
            if (!native.isEmpty()) {
                const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    qFatal("%s did not return within %d ms: it waits on the FIFO %s", what, ms, native.constData());
            }
            qFatal("%s did not return within %d ms", what, ms);
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread; // last: started once the members it uses are made
};
