/*
 * Converts the firm and editor-mode enums to and from their raw texts, decodes people and the
 * user-query answer, and implements UserSet, whose list keeps the order people joined in while a
 * hash from each person to their list position answers membership. Every UserSet change keeps the
 * hash and the list in step.
 */
#include "service/User.h"

#include "platform/Json.h"
#include "platform/Settings.h"

EntityType userEntity()
{
    return Entity::fromRaw(Settings::instance().string(Keys::userEntity)).value_or(EntityType::tessaro);
}

std::optional<EntityType> Entity::fromRaw(const QString &raw)
{
    if (raw == QLatin1String("interne"))
        return EntityType::interne;
    if (raw == QLatin1String("tessaro"))
        return EntityType::tessaro;
    if (raw == QLatin1String("selvane"))
        return EntityType::selvane;
    return std::nullopt;
}

QString Entity::raw(EntityType e)
{
    switch (e) {
    case EntityType::interne:
        return QStringLiteral("interne");
    case EntityType::tessaro:
        return QStringLiteral("tessaro");
    case EntityType::selvane:
        return QStringLiteral("selvane");
    }
    // Reached only for a value outside the three enumerators, which gives an empty text.
    return {};
}

QList<EntityType> Entity::allCases()
{
    return {EntityType::interne, EntityType::tessaro, EntityType::selvane};
}

std::optional<SprintViewType> SprintViewTypes::fromRaw(const QString &raw)
{
    if (raw == QLatin1String("creation"))
        return SprintViewType::creation;
    if (raw == QLatin1String("edition"))
        return SprintViewType::edition;
    if (raw == QLatin1String("reservation"))
        return SprintViewType::reservation;
    return std::nullopt;
}

QString SprintViewTypes::raw(SprintViewType t)
{
    switch (t) {
    case SprintViewType::creation:
        return QStringLiteral("creation");
    case SprintViewType::edition:
        return QStringLiteral("edition");
    case SprintViewType::reservation:
        return QStringLiteral("reservation");
    }
    return {};
}

QList<SprintViewType> SprintViewTypes::allCases()
{
    return {SprintViewType::creation, SprintViewType::edition, SprintViewType::reservation};
}

User User::fromJson(const QJsonObject &o)
{
    return User{Json::reqString(o, QStringLiteral("id")), Json::reqString(o, QStringLiteral("pseudo")),
                Json::reqString(o, QStringLiteral("entity"))};
}

QJsonObject User::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("pseudo"), pseudo}, {QStringLiteral("entity"), entity}};
}

UserResult UserResult::fromJson(const QJsonObject &o)
{
    UserResult r;
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    r.users = Json::reqList<User>(data, QStringLiteral("User"), &User::fromJson);
    r.success = Json::reqBool(o, QStringLiteral("success"));
    return r;
}

UserSet::UserSet(std::initializer_list<User> users)
{
    for (const User &u : users)
        insert(u);
}

bool UserSet::insert(const User &u)
{
    // A second copy is refused, so the list never holds the same person twice.
    if (m_index.contains(u))
        return false;
    // The new person's position is the list size before the append, so index and list agree.
    m_index.insert(u, m_users.size());
    m_users.append(u);
    return true;
}

bool UserSet::remove(const User &u)
{
    if (!m_index.contains(u))
        return false;
    // Removing shifts every later person down by one, so the whole index is rebuilt from the list.
    // Removal therefore costs time proportional to the set's size.
    m_users.removeAt(m_index.value(u));
    m_index.clear();
    for (qsizetype i = 0; i < m_users.size(); ++i)
        m_index.insert(m_users.at(i), i);
    return true;
}

bool UserSet::containsPseudo(const QString &pseudo) const
{
    // Matches on pseudo alone, so a person with another id or entity but the same pseudo counts;
    // this walks the list rather than using the hash.
    for (const User &u : m_users) {
        if (u.pseudo == pseudo)
            return true;
    }
    return false;
}

void UserSet::clear()
{
    m_users.clear();
    m_index.clear();
}

bool operator==(const UserSet &a, const UserSet &b)
{
    // Neither set holds duplicates, so equal sizes plus every member of one found in the other
    // means the same members, whatever the join order.
    if (a.size() != b.size())
        return false;
    for (const User &u : a) {
        if (!b.contains(u))
            return false;
    }
    return true;
}
