/*
 * Reads files from paths that may hold anything, bounding both time and size. inspect judges the
 * path with stat before anything is opened. read then opens it without blocking, judges the opened
 * descriptor again with fstat through the same judge, and reads at most one byte past the limit.
 * moveAside renames an entry to the first free "unreadable" name, and writeAll loops until a
 * buffer is fully written.
 */
#include "platform/LocalFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The type is checked before the size, so a device or FIFO is notRegular whatever size it reports;
// a file of exactly maxBytes is still regular.
LocalFile::Kind judge(const struct stat &st, qint64 maxBytes)
{
    if (!S_ISREG(st.st_mode))
        return LocalFile::Kind::notRegular;
    if (st.st_size > maxBytes)
        return LocalFile::Kind::tooLarge;
    return LocalFile::Kind::regular;
}

// lstat does not follow links, so a dangling link still counts as a taken name.
bool entryExists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

namespace LocalFile {

Kind inspect(const QString &path, qint64 maxBytes)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::unreadable;
    return judge(st, maxBytes);
}

Contents read(const QString &path, qint64 maxBytes)
{
    Contents out;
    out.kind = inspect(path, maxBytes);
    if (out.kind == Kind::missing || out.kind == Kind::unreadable)
        out.error = errno;
    if (out.kind != Kind::regular)
        return out;

    // Non-blocking: had the regular file been replaced by a FIFO since it
    // was looked at, the open still returns at once, and fstat tells.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.error = errno;
        out.kind = errno == ENOENT ? Kind::missing : Kind::unreadable;
        return out;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        out.error = errno;
        ::close(fd);
        out.kind = Kind::unreadable;
        return out;
    }
    // The path may have changed between stat and open; only the descriptor's own stat decides what
    // gets read.
    out.kind = judge(st, maxBytes);
    if (out.kind == Kind::regular) {
        // Up to one byte more than allowed: that byte tells a file that grew
        // since it was looked at.
        QByteArray bytes;
        bytes.reserve(qsizetype(st.st_size));
        char chunk[64 * 1024];
        for (;;) {
            // With maxBytes 10, the loop stops once 11 bytes are held (room 0), and 11 > 10 then
            // gives tooLarge.
            const qint64 room = maxBytes + 1 - bytes.size();
            if (room <= 0)
                break;
            const ssize_t n = ::read(fd, chunk, size_t(qMin<qint64>(room, qint64(sizeof chunk))));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                out.error = errno;
                out.kind = Kind::unreadable;
                break;
            }
            if (n == 0)
                break;
            bytes.append(chunk, n);
        }
        if (out.kind == Kind::regular && bytes.size() > maxBytes)
            out.kind = Kind::tooLarge;
        if (out.kind == Kind::regular)
            out.bytes = std::move(bytes);
    }
    ::close(fd);
    return out;
}

QString moveAside(const QString &path, const QDateTime &when)
{
    const QString stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // If "<path>.unreadable-<stamp>" exists, "-2" is tried next, then "-3", and so on.
    for (int n = 2; entryExists(QFile::encodeName(aside)); ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    // rename(2) moves the entry itself; QFile::rename would follow a link
    // and copy what it cannot rename.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return {};
    return aside;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns zero ends with false rather than looping forever.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace LocalFile
