#include "platform/Settings.h"

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the group's and others' rights off a settings file of the user's own.
// The path is opened without following a link: a link's target may be any file
// of the user's, shared on purpose, and stays as it is. Opened without blocking
// and checked with fstat, so that a FIFO put there since it was looked at is
// neither waited on nor changed.
void takeOthersRightsOff(const QByteArray &native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
}

} // namespace

Settings &Settings::instance()
{
    static Settings s;
    return s;
}

Settings::Settings()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    setFile(dir + QStringLiteral("/settings.ini"));
}

void Settings::setFile(const QString &path)
{
    // No folder is made here: the first write makes it, so merely reading the
    // settings leaves nothing behind.
    m_private = false;
    QString readFrom = path;
    const LocalFile::Kind kind = LocalFile::inspect(path, maxFileBytes);
    if (kind == LocalFile::Kind::notRegular || kind == LocalFile::Kind::tooLarge) {
        // QSettings would block on a FIFO and read a link to /dev/zero
        // without end: what stands there is moved aside, and the settings
        // start from their defaults.
        const QString aside = LocalFile::moveAside(path, Clock::now());
        if (!aside.isEmpty()) {
            console(QStringLiteral("⚠️ Réglages illisibles mis de côté : %1 (les réglages reprennent leurs valeurs "
                                   "par défaut)")
                        .arg(aside));
        } else {
            // Left where it is: this run keeps its settings in memory only,
            // through a path below /dev/null, where no file can ever be read
            // or written.
            console(QStringLiteral("❌ Réglages illisibles laissés en place : %1 (les changements ne seront pas "
                                   "gardés)")
                        .arg(path));
            readFrom = QStringLiteral("/dev/null/settings.ini");
        }
    } else if (kind == LocalFile::Kind::regular) {
        // A file found open to others is closed before it is read, not at the
        // first write: a run that only reads its settings may never write.
        takeOthersRightsOff(QFile::encodeName(path));
    }
    m_settings = std::make_unique<QSettings>(readFrom, QSettings::IniFormat);
}

void Settings::makePrivate()
{
    if (m_private)
        return;
    m_private = true;
    // The file holds who the user is and whom they work with: readable by its
    // owner alone, like the cache. QSettings rewrites it through a new file
    // that keeps the old one's mode, so making it so once is enough.
    const QString path = m_settings->fileName();
    const QByteArray native = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    takeOthersRightsOff(native);
}

QString Settings::fileName() const
{
    return m_settings->fileName();
}

QVariant Settings::value(const SettingKey &key) const
{
    return m_settings->value(QString::fromLatin1(key.name), key.defaultValue);
}

QString Settings::string(const SettingKey &key) const
{
    return value(key).toString();
}

bool Settings::flag(const SettingKey &key) const
{
    return value(key).toBool();
}

double Settings::real(const SettingKey &key) const
{
    bool ok = false;
    const double v = value(key).toDouble(&ok);
    return ok ? v : key.defaultValue.toDouble();
}

QByteArray Settings::bytes(const SettingKey &key) const
{
    return value(key).toByteArray();
}

void Settings::setValue(const SettingKey &key, const QVariant &value)
{
    makePrivate();
    m_settings->setValue(QString::fromLatin1(key.name), value);
    Q_EMIT changed(QString::fromLatin1(key.name));
}

void Settings::remove(const SettingKey &key)
{
    makePrivate();
    m_settings->remove(QString::fromLatin1(key.name));
    Q_EMIT changed(QString::fromLatin1(key.name));
}

void Settings::sync()
{
    m_settings->sync();
}
