#include "Browser.h"

#include "platform/Config.h"

#include <QDesktopServices>

namespace {

Browser::Opener &installedOpener()
{
    static Browser::Opener opener;
    return opener;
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
    if (!isWebAddress(url))
        return false;
    // The desktop starts xdg-open, which starts the browser: neither may
    // inherit a secret from this program's environment, read or not.
    Config::takeEnvironmentSecrets();
    if (const Opener &opener = installedOpener()) {
        opener(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

void Browser::setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}
