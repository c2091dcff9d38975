#include "kit/WindowRules.h"

#include "kit/Palette.h"
#include "platform/Browser.h"

namespace WindowRules {

QDateTime shiftedWeek(const QDateTime &date, int weeks)
{
    return date.addDays(qint64(weeks) * 7);
}

DisplayToggles toggledVehicle(DisplayToggles toggles)
{
    toggles.car = !toggles.car;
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
    if (!selection.remove(user))
        selection.insert(user);
    return selection;
}

QList<User> chipPeople(const QList<User> &users, EntityType own)
{
    QList<User> people;
    const QString raw = Entity::raw(own);
    for (const User &user : users) {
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
    const QString text = site + path + QString::fromLatin1(QUrl::toPercentEncoding(userName));
    const QUrl url(text, QUrl::StrictMode);
    if (!Browser::isWebAddress(url))
        return std::nullopt;
    return url;
}

} // namespace WindowRules
