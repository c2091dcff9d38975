#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The most a calendar file opened with the program may hold: 16 MiB. An
// invitation holds a few kilobytes and a busy calendar's whole year a few
// megabytes; anything larger is refused before it is read.
inline constexpr qint64 calendarFileLimit = 16 * 1024 * 1024;

// What reading an opened calendar file gave: its bytes, or why there are none.
struct CalendarFileRead
{
    std::optional<QByteArray> bytes;
    QString failure; // one line for the console
};

// Reads the file at `path` when, links followed, it is a regular file of at
// most `limit` bytes; a FIFO, a device (a link to /dev/zero), a folder or a
// socket is refused before anything waits on it, and no more than limit + 1
// bytes are ever read, even from a file that grows meanwhile. Touches nothing
// else, so it may run on any thread.
CalendarFileRead readCalendarFile(const QString &path, qint64 limit = calendarFileLimit);
