/*
 * Stateless rules for the selection: whom a week reload fetches, the JSON stored for a selection,
 * and whether a change reloads or reassembles.
 */
#include "kit/SelectionRules.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace SelectionRules {

QStringList weekReloadPeople(const UserSet &selection, const QList<User> &users, EntityType own)
{
    QStringList pseudos;
    for (const User &user : selection)
        pseudos.append(user.pseudo);
    const QString tessaro = Entity::raw(EntityType::tessaro);
    const QString ownRaw = Entity::raw(own);
    for (const User &user : users) {
        // Every entity other than tessaro groups with selvane, so an interne user matches neither
        // group.
        const QString group = user.entity == tessaro ? tessaro : Entity::raw(EntityType::selvane);
        // Selected pseudos keep their order, and each pseudo is added once.
        if (group == ownRaw && !pseudos.contains(user.pseudo))
            pseudos.append(user.pseudo);
    }
    return pseudos;
}

QByteArray encodeSelection(const UserSet &selection)
{
    QJsonArray array;
    for (const User &user : selection)
        array.append(user.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Reaction reactionTo(const UserSet &before, const UserSet &after, const QSet<QString> &fetchedPseudos)
{
    // Going from empty to non-empty always reloads.
    if (before.isEmpty() && !after.isEmpty())
        return Reaction::reload;
    for (const User &user : after) {
        // Only added people are checked. With before {a}, after {a, b}: fetched {a, b}
        // reassembles, fetched {a} reloads.
        if (!before.contains(user) && !fetchedPseudos.contains(user.pseudo))
            return Reaction::reload;
    }
    return Reaction::reassemble;
}

} // namespace SelectionRules
