#include "platform/HandOverPage.h"

#include "platform/Browser.h"
#include "platform/LocalFile.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For a double-quoted attribute.
QByteArray attribute(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;")).toUtf8();
}

// For a double-quoted script string inside a <script> element: anything but
// a few plain characters is written as \uXXXX, so that neither a quote, a
// backslash, nor "</script>" can end the string or the element.
QByteArray scriptString(const QString &text)
{
    static const QByteArray plain("-._~:/?=&%+,;@#");
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || (u < 0x80 && plain.contains(char(u)))) {
            out.append(char(u));
        } else {
            out.append("\\u" + QByteArray::number(uint(u), 16).rightJustified(4, '0'));
        }
    }
    return out;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

HandOverPage::HandOverPage(QObject *parent)
    : QObject(parent)
{
    // A page left behind would keep its address readable to this user's
    // programs long after it is of use.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HandOverPage::remove);
}

HandOverPage::~HandOverPage()
{
    remove();
}

QByteArray HandOverPage::html(const QUrl &target)
{
    const QString address = target.toString(QUrl::FullyEncoded);
    const QByteArray href = attribute(address);
    return "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<meta http-equiv=\"refresh\" content=\"0;url="
           + href + "\"><title>Quorvel</title><script>location.replace(\"" + scriptString(address)
           + "\");</script></head><body><p>Ouverture de la page de connexion… Si elle ne s'ouvre pas, <a href=\""
           + href + "\">continuez ici</a>.</p></body></html>\n";
}

bool HandOverPage::write(const QUrl &target)
{
    remove();
    m_problem.clear();
    if (!Browser::isWebAddress(target)) {
        m_problem = QStringLiteral("adresse refusée");
        return false;
    }
    // mkdtemp makes a folder of a new name, 0700, in either place: nobody
    // else can have put it there first or look into it.
    QString base = SingleInstance::privateFolder();
    if (base.isEmpty())
        base = QDir::tempPath();
    QByteArray folder = QFile::encodeName(base + QStringLiteral("/quorvel-connexion-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        m_problem = systemError(errno);
        return false;
    }
    m_folder = QFile::decodeName(folder);
    const QByteArray file = folder + "/connexion.html";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_problem = systemError(errno);
        remove();
        return false;
    }
    m_path = QFile::decodeName(file);
    // Neither mode is left to the umask.
    const bool written = ::fchmod(fd, 0600) == 0 && ::chmod(folder.constData(), 0700) == 0
                         && LocalFile::writeAll(fd, html(target));
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        m_problem = systemError(written ? errno : error);
        remove();
        return false;
    }
    return true;
}

void HandOverPage::remove()
{
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    if (!m_folder.isEmpty())
        ::rmdir(QFile::encodeName(m_folder).constData());
    m_path.clear();
    m_folder.clear();
}
