/*
 * Builds the run's Config from an INI file read through QSettings, with environment variables
 * overriding the file. Secrets arrive only through takeEnvironmentSecrets, which merges a one-time
 * SecretHandOver::receive with the secret variables and removes those variables from the
 * environment; its map lives for the whole process. loadFrom skips files that LocalFile reports as
 * irregular or too large, and warns once when a file holding a password is open to others.
 * serviceAddress, serviceUrlProblem and apiBase build on each other, and apiBase is empty unless
 * the address is usable.
 */
#include "platform/Config.h"

#include "platform/Console.h"
#include "platform/HttpClient.h"
#include "platform/LocalFile.h"
#include "platform/SecretHandOver.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

QString Config::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/quorvel.conf");
}

namespace {

const char *const secretVariables[] = {Config::passwordVariable, Config::clientSecretVariable};

} // namespace

QMap<QString, QString> Config::takeEnvironmentSecrets()
{
    // The map is static, so a secret taken at an earlier call is still returned after its variable
    // has been unset.
    static QMap<QString, QString> taken;
    static bool receivedHandOver = false;
    // The hand-over is received once only, and only names listed in secretVariables are kept from
    // it.
    if (!receivedHandOver) {
        receivedHandOver = true;
        const QMap<QString, QString> handed = SecretHandOver::receive();
        for (const char *name : secretVariables) {
            const QString key = QString::fromLatin1(name);
            if (handed.contains(key))
                taken.insert(key, handed.value(key));
        }
    }
    // At every call: a variable set again since the last one is taken too.
    for (const char *name : secretVariables) {
        if (qEnvironmentVariableIsSet(name)) {
            taken.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
            // The value is copied before the variable is unset, and it overwrites any value handed
            // over earlier; unsetting keeps later child processes from inheriting it.
            qunsetenv(name);
        }
    }
    return taken;
}

Config Config::load()
{
    return loadFrom(defaultPath());
}

Config Config::loadFrom(const QString &path)
{
    Config c;
    // QSettings would block on a FIFO and read a link to /dev/zero without
    // end: such a file is not read (it is the user's own, so it stays where
    // it is), and the environment alone configures the run. A path below
    // /dev/null, where no file can be, reads as empty.
    QString readFrom = path;
    // Other kinds, a missing file among them, are still read from the path; QSettings then yields
    // empty values.
    const LocalFile::Kind kind = LocalFile::inspect(path, maxFileBytes);
    if (kind == LocalFile::Kind::notRegular || kind == LocalFile::Kind::tooLarge) {
        // Static, so the message is printed once per process even though loadFrom can run many
        // times.
        static bool told = false;
        if (!told) {
            told = true;
            console(QStringLiteral("❌ configuration: %1 is not read (%2)")
                        .arg(path, kind == LocalFile::Kind::tooLarge ? QStringLiteral("too large")
                                                                     : QStringLiteral("not a regular file")));
        }
        readFrom = QStringLiteral("/dev/null/quorvel.conf");
    }
    QSettings file(readFrom, QSettings::IniFormat);
    c.serviceUrl = file.value(QStringLiteral("service/url")).toString();
    c.serviceUser = file.value(QStringLiteral("service/user")).toString();
    c.servicePassword = file.value(QStringLiteral("service/password")).toString();
    c.googleClientId = file.value(QStringLiteral("google/client_id")).toString();
    c.googleClientSecret = file.value(QStringLiteral("google/client_secret")).toString();
    c.updateFeed = file.value(QStringLiteral("update/feed")).toString();

    // Only a variable that is set overrides the file: one set but empty clears the value, and an
    // unset one keeps the file's value.
    const auto env = [](const char *name, QString &into) {
        if (qEnvironmentVariableIsSet(name))
            into = qEnvironmentVariable(name);
    };
    env("QUORVEL_SERVICE_URL", c.serviceUrl);
    env("QUORVEL_SERVICE_USER", c.serviceUser);
    env("QUORVEL_GOOGLE_CLIENT_ID", c.googleClientId);
    env("QUORVEL_UPDATE_FEED", c.updateFeed);
    const QMap<QString, QString> secrets = takeEnvironmentSecrets();
    const auto secret = [&secrets](const char *name, QString &into) {
        const auto it = secrets.constFind(QString::fromLatin1(name));
        if (it != secrets.constEnd())
            into = *it;
    };
    // A secret overrides the file only when the map holds it, so a password in the file otherwise
    // stands.
    secret(passwordVariable, c.servicePassword);
    secret(clientSecretVariable, c.googleClientSecret);

    // Said once: the file does not change its mode while the program runs, and a
    // warning repeated at every read would bury the other lines.
    static bool warned = false;
    if (!warned) {
        // This checks the file's own value, not c.servicePassword: the environment may supply the
        // password while the file still holds one. warned turns true only once a warning is
        // printed, so the check repeats until then.
        const bool holdsPassword = !file.value(QStringLiteral("service/password")).toString().isEmpty();
        const QString warning = exposedPasswordWarning(path, holdsPassword);
        if (!warning.isEmpty()) {
            warned = true;
            console(warning);
        }
    }
    return c;
}

namespace {
// The path as a shell word, so that the suggested command can be pasted as it is.
QString shellWord(const QString &path)
{
    // A path made only of these characters can be pasted unquoted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+@%:,-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Inside single quotes a quote is written as close, escaped quote, reopen: a'b becomes
    // 'a'\''b'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
} // namespace

QString Config::exposedPasswordWarning(const QString &path, bool holdsPassword)
{
    if (!holdsPassword || !QFile::exists(path))
        return {};
    const QFileDevice::Permissions mode = QFile::permissions(path);
    QString exposure;
    // When a file is both readable and writable by others, only the read exposure is reported.
    if (mode & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        exposure = QStringLiteral("other users can read it");
    else if (mode & (QFileDevice::WriteGroup | QFileDevice::WriteOther))
        exposure = QStringLiteral("other users can change it");
    else
        return {};
    return QStringLiteral("⚠️ configuration: %1 holds the service password and %2; make it yours alone with: chmod 600 %3")
        .arg(path, exposure, shellWord(path));
}

Config::ServiceAddress Config::serviceAddress() const
{
    if (serviceUrl.isEmpty())
        return ServiceAddress::missing;
    const QUrl url(serviceUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return ServiceAddress::invalid;
    // Any address that HttpClient::isTrustedAddress rejects is reported as notHttps.
    return HttpClient::isTrustedAddress(url) ? ServiceAddress::usable : ServiceAddress::notHttps;
}

QString Config::serviceUrlProblem() const
{
    switch (serviceAddress()) {
    case ServiceAddress::usable:
        return {};
    case ServiceAddress::missing:
        return QStringLiteral("no planning service address is configured");
    case ServiceAddress::invalid:
        return QStringLiteral("the planning service address is not a valid URL");
    case ServiceAddress::notHttps:
        // notHttps falls through to the final return, which also covers any value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("the planning service address must use https");
}

QString Config::apiBase() const
{
    if (!serviceUrlProblem().isEmpty())
        return {};
    QString base = serviceUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/api/v2");
}
