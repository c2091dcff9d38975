// Counts the opens of one file, by whatever code of the process (or any other
// process) opens it, through Linux's inotify: for the benchmark, how often the
// client reads its certificate bundle, with nothing asked of libcurl. The
// kernel queues each open as it happens, so a count taken after some work
// holds every open that work made.
#pragma once

#include <QString>

class FileOpens
{
public:
    explicit FileOpens(const QString &path);
    ~FileOpens();
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    // False when the file cannot be watched (count() then stays 0).
    bool isWatching() const { return m_watch >= 0; }
    // The opens seen since the watch began.
    int count();

private:
    int m_fd = -1;
    int m_watch = -1;
    int m_opens = 0;
};
