/*
 * Counts opens of one path by draining an inotify queue: the constructor sets up a non-blocking
 * watch for opens, and each count() reads whatever events are queued and adds them to a total kept
 * across calls.
 */
#include "FileOpens.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileOpens::FileOpens(const QString &path)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
}

FileOpens::~FileOpens()
{
    if (m_fd >= 0)
        close(m_fd);
}

int FileOpens::count()
{
    if (m_watch < 0)
        return 0;
    // Events are whole records of variable length; the buffer holds many.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            if (event.mask & IN_OPEN)
                ++m_opens;
            // Each record is a header plus len bytes of name, so the next one starts past both.
            at += ssize_t(sizeof(inotify_event) + event.len);
        }
    }
    return m_opens;
}
