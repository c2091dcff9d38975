#pragma once

#include "service/User.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What a change of the people selection asks for, and whom a week reload
// fetches. No widget and no client here: the sidebar's observer and the week
// view both call these.
namespace SelectionRules {

// The pseudos whose items a week reload fetches: the selected people (in the
// selection's order), then every person of the user's own firm in list order,
// each pseudo once. People of the internal entity, and any entity text other
// than "tessaro", count with Selvane; a user of the internal entity gets the
// selected people only.
QStringList weekReloadPeople(const UserSet &selection, const QList<User> &users, EntityType own);

// The stored form of a selection: a compact JSON array of {"id", "pseudo", "entity"}.
QByteArray encodeSelection(const UserSet &selection);

enum class Reaction {
    reload,     // fetch the week again from the service
    reassemble, // rebuild the shown items from those already fetched
};

// A first selection always reloads (nothing was fetched for anyone yet). A
// person added whose items the last reload did not fetch reloads; every other
// change, removals included, only reassembles.
Reaction reactionTo(const UserSet &before, const UserSet &after, const QSet<QString> &fetchedPseudos);

} // namespace SelectionRules
