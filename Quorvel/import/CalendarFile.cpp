#include "import/CalendarFile.h"

#include "platform/LocalFile.h"

#include <cstring>

namespace {

CalendarFileRead failure(QString why)
{
    return CalendarFileRead{std::nullopt, std::move(why)};
}

} // namespace

CalendarFileRead readCalendarFile(const QString &path, qint64 limit)
{
    // Links are followed (a link to a calendar is a calendar, a link to a
    // device is not), nothing that could block is opened, and no more than
    // limit + 1 bytes are read.
    LocalFile::Contents file = LocalFile::read(path, limit);
    switch (file.kind) {
    case LocalFile::Kind::regular:
        return CalendarFileRead{std::move(file.bytes), QString()};
    case LocalFile::Kind::notRegular:
        return failure(
            QStringLiteral("Le calendrier %1 n'est pas importé : ce n'est pas un fichier ordinaire.").arg(path));
    case LocalFile::Kind::tooLarge: {
        const QString size = limit % (1024 * 1024) == 0 ? QStringLiteral("%1 Mio").arg(limit / (1024 * 1024))
                                                         : QStringLiteral("%1 octets").arg(limit);
        return failure(QStringLiteral("Le calendrier %1 n'est pas importé : il dépasse %2.").arg(path, size));
    }
    case LocalFile::Kind::missing:
    case LocalFile::Kind::unreadable:
        break;
    }
    // The system's own description of the error, in the user's language.
    char buffer[256];
    return failure(QString::fromLocal8Bit(strerror_r(file.error, buffer, sizeof buffer)));
}
