/*
 * Pure functions behind the main window's choices: each takes plain values and returns the next
 * value, text or URL, touching no widget, so WindowState and the window only apply what they get.
 * Colours come from Palette, and servicePage leaves the final check of an address to
 * Browser::isWebAddress.
 */
#include "kit/WindowRules.h"

#include "kit/Palette.h"
#include "platform/Browser.h"

namespace WindowRules {

QDateTime shiftedWeek(const QDateTime &date, int weeks)
{
    // The cast to qint64 keeps weeks·7 from overflowing int; addDays keeps the local time of day
    // across a daylight-saving change.
    return date.addDays(qint64(weeks) * 7);
}

DisplayToggles toggledVehicle(DisplayToggles toggles)
{
    toggles.car = !toggles.car;
    // Only the flag that comes on clears the other; turning car off leaves check as it is.
    if (toggles.car)
        toggles.check = false;
    return toggles;
}

DisplayToggles toggledCheck(DisplayToggles toggles)
{
    toggles.check = !toggles.check;
    if (toggles.check)
        toggles.car = false;
    return toggles;
}

PostItPress postItPress(Qt::KeyboardModifiers modifiers)
{
    // Either modifier alone is enough.
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return PostItPress::openPostitPage;
    return PostItPress::togglePostits;
}

bool isICSFile(const QUrl &url)
{
    const QString path = url.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A name that is only ".ics" has no extension; neither has a folder's dot.
    if (dot <= slash + 1)
        return false;
    return QStringView(path).mid(dot + 1) == u"ics";
}

UserSet toggledPerson(UserSet selection, const User &user)
{
    // remove reports whether the person was there; only when not is the person inserted.
    if (!selection.remove(user))
        selection.insert(user);
    return selection;
}

QList<User> chipPeople(const QList<User> &users, EntityType own)
{
    QList<User> people;
    const QString raw = Entity::raw(own);
    for (const User &user : users) {
        // People are matched on the raw text of the entity, not the enum.
        if (user.entity == raw)
            people.append(user);
    }
    return people;
}

QColor chipColor(const QHash<QString, QColor> &storedColors, const QString &pseudo)
{
    const auto it = storedColors.constFind(pseudo);
    return it != storedColors.cend() ? it.value() : Palette::blue();
}

qreal chipOpacity(bool selected)
{
    return selected ? 0.8 : 0.3;
}

QPainter::CompositionMode chipCompositionMode(bool darkScheme)
{
    return darkScheme ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Multiply;
}

std::optional<QUrl> servicePage(const QString &siteAddress, const QString &path, const QString &userName)
{
    QString site = siteAddress.trimmed();
    while (site.endsWith(u'/'))
        site.chop(1);
    // The name is encoded whole, so "a b&c" becomes "a%20b%26c"; an empty name adds nothing.
    const QString text = site + path + QString::fromLatin1(QUrl::toPercentEncoding(userName));
    const QUrl url(text, QUrl::StrictMode);
    if (!Browser::isWebAddress(url))
        return std::nullopt;
    return url;
}

std::optional<ServiceNotice> serviceNotice(const Config &config, const QString &configFile, const QString &home)
{
    ServiceNotice notice;
    // Only a usable address returns early; each other case sets the title, and all share the
    // details below.
    switch (config.serviceAddress()) {
    case Config::ServiceAddress::usable:
        return std::nullopt;
    case Config::ServiceAddress::missing:
        notice.title = QStringLiteral("Aucun service de planning n'est configuré.");
        break;
    case Config::ServiceAddress::invalid:
        notice.title = QStringLiteral("L'adresse du service de planning configurée n'est pas une adresse web valable.");
        break;
    case Config::ServiceAddress::notHttps:
        // Without the address's user part: it may hold a password.
        notice.title = QStringLiteral("L'adresse du service de planning configurée (%1) doit commencer par https:// ; "
                                      "http n'est accepté que vers cette machine.")
                           .arg(QUrl(config.serviceUrl).toDisplayString(QUrl::RemoveUserInfo));
        break;
    }
    QString file = configFile;
    // The trailing slash keeps "/home/u" from matching "/home/uv/…": "/home/u/.config/q.ini"
    // becomes "~/.config/q.ini". An empty home would become "/" and match every absolute path,
    // hence the isEmpty test.
    const QString homeFolder = home.endsWith(u'/') ? home : home + u'/';
    if (!home.isEmpty() && file.startsWith(homeFolder))
        file = QStringLiteral("~/") + file.mid(homeFolder.size());
    notice.details = QStringLiteral("Indiquez l'adresse du service et son compte dans le fichier %1 "
                                    "(section [service] : url, user, password), ou par les variables "
                                    "d'environnement QUORVEL_SERVICE_URL, QUORVEL_SERVICE_USER et "
                                    "QUORVEL_SERVICE_PASSWORD, puis relancez Quorvel.")
                         .arg(file);
    return notice;
}

QString reasonLine(const QString &why)
{
    const QString reason = why.trimmed();
    // A reason of only whitespace counts as unknown.
    return reason.isEmpty() ? QStringLiteral("Raison inconnue.") : QStringLiteral("Raison : ") + reason;
}

std::optional<ServiceNotice> peopleNotice(const std::optional<QString> &why)
{
    // Only an absent reason means no notice; an empty one still gives a notice, with "Raison
    // inconnue.".
    if (!why)
        return std::nullopt;
    return ServiceNotice{QStringLiteral("La liste des personnes n'a pas pu être chargée."), reasonLine(*why)};
}

} // namespace WindowRules
