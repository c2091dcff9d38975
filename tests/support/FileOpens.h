// Counts the opens of one file, by whatever code of the process (or any other
// process) opens it, through Linux's inotify: how often the HTTP client reads
// its bundle of authorities, with nothing asked of libcurl.
#pragma once

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class FileOpens
{
public:
    explicit FileOpens(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The closes too: the system folds an event into the one before it
        // while both are unread and alike, so opens alone could count as one.
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE);
    }
    ~FileOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    // False when the file cannot be watched (count() then stays 0).
    bool isWatching() const { return m_watch >= 0; }

    // The opens seen since the watch began.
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
                return m_opens; // EAGAIN: nothing more queued
            for (ssize_t at = 0; at < n;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                if (event.mask & IN_OPEN)
                    ++m_opens;
                at += ssize_t(sizeof(inotify_event) + event.len);
            }
        }
    }

private:
    int m_fd;
    int m_watch = -1;
    int m_opens = 0;
};
