// Counts the times a file is put in place in its folder, by whatever code of
// the process writes it, through Linux's inotify: a file replaced atomically
// (written aside, then renamed over the old one) is one replacement, however
// it was written. The folder must exist when the count starts.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class FileReplacements
{
public:
    explicit FileReplacements(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFile::encodeName(QFileInfo(path).fileName()))
    {
        // A rename over the file, or the file made under its own name.
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                        IN_MOVED_TO | IN_CREATE);
    }
    ~FileReplacements()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReplacements(const FileReplacements &) = delete;
    FileReplacements &operator=(const FileReplacements &) = delete;

    // False when the folder cannot be watched (count() then stays 0).
    bool isWatching() const { return m_watch >= 0; }

    // The replacements seen since the watch began.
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
                if (event.len > 0 && QByteArray(name, qstrnlen(name, event.len)) == m_name)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event) + event.len);
            }
        }
    }

private:
    int m_fd;
    QByteArray m_name;
    int m_watch = -1;
    int m_count = 0;
};
