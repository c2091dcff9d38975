/*
 * Decides who the team section lists and selects, without any widget involved. Each person gets a
 * firm from their entity text. A sheet's starting selection comes from the item or the signed-in
 * user. A tap toggles a person or replaces the selection. Pseudos are matched to the first user
 * that carries them.
 */
#include "editor/TeamRules.h"

#include "kit/WindowRules.h"

namespace TeamRules {

namespace {

// When several users share a pseudo, the earliest in list order wins. No match gives none.
std::optional<User> firstWithPseudo(const QList<User> &users, const QString &pseudo)
{
    for (const User &u : users) {
        if (u.pseudo == pseudo)
            return u;
    }
    return std::nullopt;
}

} // namespace

EntityType firmOf(const User &user)
{
    // Any entity other than Tessaro's raw text counts as Selvane.
    return user.entity == Entity::raw(EntityType::tessaro) ? EntityType::tessaro : EntityType::selvane;
}

QList<User> usersOfEntity(const QList<User> &users, EntityType entity)
{
    QList<User> out;
    for (const User &u : users) {
        if (firmOf(u) == entity)
            out.append(u);
    }
    return out;
}

std::optional<UserSet> initialSelection(const QList<User> &users, const Sprint &item, const QString &userName)
{
    // A present _users list wins, even an empty one, over the assigned person and the user.
    if (item._users) {
        UserSet named;
        for (const QString &pseudo : *item._users) {
            if (const auto u = firstWithPseudo(users, pseudo))
                named.insert(*u);
        }
        return named;
    }
    if (const auto assigned = firstWithPseudo(users, item.assigned_people))
        return UserSet{*assigned};
    if (const auto self = firstWithPseudo(users, userName))
        return UserSet{*self};
    return std::nullopt;
}

UserSet toggled(const UserSet &selection, const User &user, bool multiUser)
{
    // In single mode the tapped person replaces the whole selection, so tapping the only selected
    // person keeps them.
    return multiUser ? WindowRules::toggledPerson(selection, user) : UserSet{user};
}

} // namespace TeamRules
