#pragma once

#include "service/Sprint.h"
#include "service/WriteOutcomes.h"

#include <QSet>
#include <QString>
#include <QCoroTask>

class WeekOperations;

// Sending a block's move, copy or resize to the service, apart from any
// widget. Everything a commit needs is captured when the block is dropped
// (the item as the service had it, the item as dropped, the user and their
// choice), so a reassembly in between never makes it change another item.
namespace BlockCommits {

enum class Change { move, resize, copy };

struct Plan {
    Change change = Change::move;
    bool forEveryone = false; // else for the user alone
    Sprint orig;              // the item as the service holds it
    Sprint sent;              // the item as dropped: new dates, same people
    QString user;             // the "userName" setting at the drop
    // The ids a copy read back after a lost answer cannot have: those of the
    // week as it was before the commit, less the copies a move or resize
    // changes in place (olderIds()).
    QSet<QString> older;
};

// The `older` of a plan about to be committed, from the week as it stands
// (origSprints): a copy, made anew, is none of its items; a moved copy keeps
// its id, and a twin already in the new slot is not it.
QSet<QString> olderIds(const QList<Sprint> &week, const Plan &plan);

// A copy of `orig` whose people are its people less the user (sorted); an
// item without people list stays without one.
Sprint othersCopy(const Sprint &orig, const QString &user);

// The console line printed before a copy is sent; empty for other changes.
QString consoleLine(const Plan &plan);

// Runs the plan through the multi-person operations:
//  - move or resize for everyone: every person's copy is updated;
//  - for the user alone: only the user's copy is updated; when others share
//    the item their copies are kept as they were, and are shown meanwhile;
//  - copy: one new item per person (everyone) or for the user alone.
// Throws what the operation throws (a refusal included).
QCoro::Task<> commit(WeekOperations &operations, Plan plan);

// After a commit whose answer was lost: reads the week again and says which
// of the plan's people hold the item as sent. Never throws.
QCoro::Task<CopyCheck> check(WeekOperations &operations, Plan plan);

} // namespace BlockCommits
