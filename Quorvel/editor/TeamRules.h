#pragma once

#include "service/Sprint.h"
#include "service/User.h"

#include <QList>
#include <QString>

#include <optional>

// Who the team section lists and selects, apart from any widget.
namespace TeamRules {

// A person's firm in the picker: Tessaro for the entity text "tessaro"
// exactly, Selvane for any other (the internal entity included).
EntityType firmOf(const User &user);

// The people of the chosen firm, in the client's order; nobody for `interne`,
// which has no segment.
QList<User> usersOfEntity(const QList<User> &users, EntityType entity);

// The selection a sheet starts with: the people the merged item names
// (`_users`, unknown pseudos skipped, an empty list giving nobody), else the
// item's person, else the user themself (`userName`); none when nobody matches,
// and the selection is then left as it was.
std::optional<UserSet> initialSelection(const QList<User> &users, const Sprint &item, const QString &userName);

// A tap on a person: added or removed for a work item (`multiUser`), the only
// one for a booking.
UserSet toggled(const UserSet &selection, const User &user, bool multiUser);

} // namespace TeamRules
