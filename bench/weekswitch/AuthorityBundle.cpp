/*
 * Builds a trust bundle file from the system's certificates followed by a test authority, and
 * makes the process trust that authority. write reads the system bundle, puts a newline between it
 * and the PEM authority, and writes both to a path. trust adds the authority to Qt's default TLS
 * configuration. When the platform HTTP header is present, trust also hands the client either the
 * bundle's path or its text, depending on which setter the client type offers, and returns a
 * phrase naming which. write must run first for the path to hold the bundle.
 */
#include "AuthorityBundle.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#if __has_include("platform/HttpTransfer.h")
#include "platform/HttpClient.h"
#endif

namespace AuthorityBundle {

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#if __has_include("platform/HttpTransfer.h")
// The client is a template parameter so that only the branch its tree
// offers is compiled.
template<typename Client>
const char *handOver(const QString &path)
{
    // The requires-expression is checked at compile time and the discarded branch is not
    // instantiated, so a client with only one of the two setters still compiles.
    if constexpr (requires { Client::setAuthorityBundle(path); }) {
        Client::setAuthorityBundle(path);
        return "the bundle's path";
    } else {
        // The file is read now, so the client gets whatever write left at path.
        Client::setExtraAuthorities(readAll(path));
        return "the bundle's text";
    }
}
#endif

} // namespace

bool write(const QString &path, const QByteArray &authority)
{
    QByteArray bundle = readAll(QString::fromLatin1(systemBundle));
    // An unreadable or empty system bundle, or an empty authority, returns false before path is
    // opened.
    if (bundle.isEmpty() || authority.isEmpty())
        return false;
    // Without the newline, the authority's first line could join the last line of the system
    // bundle.
    if (!bundle.endsWith('\n'))
        bundle += '\n';
    bundle += authority;
    QFile f(path);
    // True only when every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bundle) == bundle.size();
}

const char *trust(const QString &path, const QByteArray &authority)
{
    // The TLS front takes its configuration from the default one too.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromData(authority));
    QSslConfiguration::setDefaultConfiguration(conf);
#if __has_include("platform/HttpTransfer.h")
    return handOver<HttpClient>(path);
#else
    Q_UNUSED(path);
    return "Qt's default configuration, plus the authority";
#endif
}

} // namespace AuthorityBundle
