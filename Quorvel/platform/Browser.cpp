/*
 * Opens addresses from the program through a single path, handOver, which first takes the secret
 * variables out of the environment and then calls the opener that tests install, or
 * QDesktopServices when none is set. open() admits only http or https addresses that have a host;
 * openPrivatePage admits a local file only after checks on the file's own metadata.
 */
#include "Browser.h"

#include "platform/Config.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

Browser::Opener &installedOpener()
{
    static Browser::Opener opener;
    return opener;
}

bool handOver(const QUrl &url)
{
    // The desktop starts xdg-open, which starts the browser: neither may
    // inherit a secret from this program's environment, read or not.
    Config::takeEnvironmentSecrets();
    if (const Browser::Opener &opener = installedOpener()) {
        opener(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace

bool Browser::isWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

bool Browser::open(const QUrl &url)
{
    return isWebAddress(url) && handOver(url);
}

bool Browser::openPrivatePage(const QString &path)
{
    struct stat st;
    // lstat does not follow links, so a symlink fails S_ISREG; a nonzero mode & 077 means the
    // group or others hold any permission at all.
    if (!QDir::isAbsolutePath(path) || ::lstat(QFile::encodeName(path).constData(), &st) != 0
        || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return false;
    return handOver(QUrl::fromLocalFile(path));
}

void Browser::setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}
