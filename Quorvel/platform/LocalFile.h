#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The files the program reads from the user's folders at start (the cache,
// the settings). Whatever stands at such a path is judged before it is read
// and is opened without blocking: a FIFO would hold the start until someone
// writes into it, and a link to a device such as /dev/zero reads without end.
namespace LocalFile {

enum class Kind {
    missing,    // nothing there (a link to nothing counts as nothing)
    regular,    // a regular file of at most the size asked
    notRegular, // a FIFO, a device, a socket, a folder
    tooLarge,   // a regular file larger than the size asked
    unreadable, // a regular file that could not be opened (permissions)
};

struct Contents {
    Kind kind = Kind::missing;
    QByteArray bytes; // the whole file, when kind is regular
    int error = 0;    // the system's errno, when kind is missing or unreadable
};

// Looks at the path (following a link) without opening it.
Kind inspect(const QString &path, qint64 maxBytes);

// Reads a regular file of at most maxBytes; anything else is not opened, or
// not read further than maxBytes.
Contents read(const QString &path, qint64 maxBytes);

// Moves whatever stands at the path (a link itself, never what it points to)
// beside it, as "<path>.unreadable-<UTC time>" with "-2", "-3"… when taken.
// Never falls back to copying (a copy of /dev/zero never ends). The new path,
// or an empty text when the entry could not be moved.
QString moveAside(const QString &path, const QDateTime &when);

// Writes all the bytes to an open descriptor, going on after an interrupted
// or partial write; false when the system refuses the rest (errno says why).
bool writeAll(int fd, const QByteArray &bytes);

} // namespace LocalFile
