#include "import/CalendarFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CalendarFileRead failure(QString why)
{
    return CalendarFileRead{std::nullopt, std::move(why)};
}

// The system's own description of errno, in the user's language.
CalendarFileRead systemFailure()
{
    char buffer[256];
    return failure(QString::fromLocal8Bit(strerror_r(errno, buffer, sizeof buffer)));
}

CalendarFileRead notRegular(const QString &path)
{
    return failure(QStringLiteral("Le calendrier %1 n'est pas importé : ce n'est pas un fichier ordinaire.").arg(path));
}

CalendarFileRead tooLarge(const QString &path, qint64 limit)
{
    const QString size = limit % (1024 * 1024) == 0 ? QStringLiteral("%1 Mio").arg(limit / (1024 * 1024))
                                                     : QStringLiteral("%1 octets").arg(limit);
    return failure(QStringLiteral("Le calendrier %1 n'est pas importé : il dépasse %2.").arg(path, size));
}

// Why a file of this status is not read, or nothing when it may be.
std::optional<CalendarFileRead> refusal(const struct stat &status, const QString &path, qint64 limit)
{
    if (!S_ISREG(status.st_mode))
        return notRegular(path);
    if (status.st_size > limit)
        return tooLarge(path, limit);
    return std::nullopt;
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

CalendarFileRead readCalendarFile(const QString &path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    // stat, not lstat: a link to a calendar is a calendar, a link to a device is not.
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return systemFailure();
    if (auto refused = refusal(status, path, limit))
        return *refused;

    // The name may lead elsewhere by the time it is opened: the open does not
    // wait even on a FIFO, and what was opened is checked again.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return systemFailure();
    if (::fstat(file.get(), &status) != 0)
        return systemFailure();
    if (auto refused = refusal(status, path, limit))
        return *refused;

    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    char chunk[64 * 1024];
    // One byte past the limit tells a file that grew too large from one that is just under it.
    while (qint64(bytes.size()) <= limit) {
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof chunk), limit + 1 - bytes.size()));
        const ssize_t got = ::read(file.get(), chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemFailure();
        if (got == 0)
            break;
        bytes.append(chunk, qsizetype(got));
    }
    if (qint64(bytes.size()) > limit)
        return tooLarge(path, limit);
    return CalendarFileRead{std::move(bytes), QString()};
}
