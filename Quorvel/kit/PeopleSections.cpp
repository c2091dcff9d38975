/*
 * Groups users into one section per entity text, keeping first-seen order through a hash from key
 * to section index. The sections are then sorted by entity rank, ascending for a tessaro user and
 * reversed for any other.
 */
#include "kit/PeopleSections.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace PeopleSections {

namespace {

// The known entities first, in their fixed order; other texts after them,
// ordered among themselves by their text.
std::pair<int, QString> rank(const QString &key)
{
    // Pairs compare by number first, so only the unknown texts (rank 3) are ever ordered by their
    // text.
    if (key == Entity::raw(EntityType::tessaro))
        return {0, {}};
    if (key == Entity::raw(EntityType::interne))
        return {1, {}};
    if (key == Entity::raw(EntityType::selvane))
        return {2, {}};
    return {3, key};
}

} // namespace

QString entityTitle(const QString &key)
{
    // Every key other than tessaro, interne and unknown texts included, is titled "Selvane".
    return key == Entity::raw(EntityType::tessaro) ? QStringLiteral("Tessaro") : QStringLiteral("Selvane");
}

bool entityOrder(const QString &a, const QString &b, EntityType own)
{
    const auto ra = rank(a);
    const auto rb = rank(b);
    // Reversed, a non-tessaro user sees unknown texts first (in reverse text order), then selvane,
    // interne and tessaro.
    return own == EntityType::tessaro ? ra < rb : rb < ra;
}

QList<PeopleSection> sections(const QList<User> &users, EntityType own)
{
    QList<PeopleSection> out;
    QHash<QString, qsizetype> index;
    for (const User &user : users) {
        auto it = index.constFind(user.entity);
        if (it == index.cend()) {
            // The index is recorded before the append, so it points at the section about to be
            // added.
            it = index.insert(user.entity, out.size());
            out.append(PeopleSection{user.entity, entityTitle(user.entity), {}});
        }
        out[it.value()].people.append(user);
    }
    // The keys are distinct and their ranks never tie, so the unstable sort still gives one fixed
    // order.
    std::sort(out.begin(), out.end(), [own](const PeopleSection &a, const PeopleSection &b) {
        return entityOrder(a.key, b.key, own);
    });
    return out;
}

} // namespace PeopleSections
