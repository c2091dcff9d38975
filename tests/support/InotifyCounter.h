// Counts the events Linux's inotify reports on one watched path, by whatever
// code of the process (or any other process) causes them: the ones a test
// picks out of everything the watch sees. FileOpens and FileReplacements are
// the two kinds the tests count.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

class InotifyCounter
{
public:
    // Whether one event counts; `name` is the file's name within a watched
    // folder, empty for a watched file.
    using Counts = std::function<bool(const inotify_event &event, QByteArrayView name)>;

    InotifyCounter(const QByteArray &watched, uint32_t mask, Counts counts)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_counts(std::move(counts))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, watched.constData(), mask);
    }
    ~InotifyCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InotifyCounter(const InotifyCounter &) = delete;
    InotifyCounter &operator=(const InotifyCounter &) = delete;

    // False when the path cannot be watched (count() then stays 0).
    bool isWatching() const { return m_watch >= 0; }

    // The events that count, seen since the watch began.
    int count()
    {
        if (m_watch < 0)
            return 0;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return m_count; // EAGAIN: nothing more queued
            for (ssize_t at = 0; at < n;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                // The name is padded with NULs to the event's length.
                const char *name = buffer + at + sizeof(inotify_event);
                if (m_counts(event, QByteArrayView(name, qstrnlen(name, event.len))))
                    ++m_count;
                at += ssize_t(sizeof(inotify_event) + event.len);
            }
        }
    }

private:
    int m_fd;
    Counts m_counts;
    int m_watch = -1;
    int m_count = 0;
};
