/*
 * Turns a Plan, a copy or a change of an item for one person or for all of its people, into calls
 * on WeekOperations. commit may first show the other people's unchanged copy, then creates or
 * updates the targets' sprints. check asks the operations to verify the copies against plan.older,
 * the set of ids olderIds builds from a week.
 */
#include "week/BlockCommits.h"

#include "week/GridModel.h"
#include "week/WeekOperations.h"

namespace BlockCommits {

Sprint othersCopy(const Sprint &orig, const QString &user)
{
    // Only when the item has a people list does the copy lose the user: {a, b, c} without b gives
    // {a, c}. Otherwise the copy is unchanged.
    Sprint others = orig;
    if (others._users) {
        QStringList people = GridModel::peopleOf(orig);
        people.removeAll(user);
        others._users = people;
    }
    return others;
}

QString consoleLine(const Plan &plan)
{
    // Only copies produce a console line; any other change gives an empty string.
    if (plan.change != Change::copy)
        return {};
    return (plan.forEveryone ? QStringLiteral("Duplication du sprint MULTI ")
                             : QStringLiteral("Duplication du sprint MONO "))
        + plan.sent.start_hour.value_or(QString());
}

namespace {

// The people whose copies the plan changes or creates.
QStringList targetsOf(const Plan &plan)
{
    // For everyone, the targets are all the people of the sent item; otherwise only the plan's
    // user.
    return plan.forEveryone ? GridModel::peopleOf(plan.sent) : QStringList{plan.user};
}

} // namespace

QSet<QString> olderIds(const QList<Sprint> &week, const Plan &plan)
{
    QSet<QString> older = sprintIds(week);
    // For a change, the targets' current copies leave the set, so they do not count as older.
    if (plan.change != Change::copy) {
        // The copies the update sends, found as the multi-person update finds them.
        for (const QString &person : targetsOf(plan)) {
            if (const std::optional<Sprint> moved = personCopy(week, plan.orig, person))
                older.remove(moved->id);
        }
    }
    return older;
}

// The plan is taken by value, so the coroutine frame owns it across its suspensions.
QCoro::Task<> commit(WeekOperations &operations, Plan plan)
{
    const bool shared = plan.sent._users && plan.sent._users->size() > 1;
    const QStringList targets = targetsOf(plan);
    const QList<User> noUsers;

    // One person leaving a shared item: the others' copy is added to the list before the call, so
    // it stays visible.
    if (!plan.forEveryone && shared) {
        // The others keep the item as it was: show it while the call runs.
        QuorvelAPI &client = operations.client();
        QList<Sprint> shown = client.sprints();
        shown.append(othersCopy(plan.orig, plan.user));
        client.setSprints(shown);
    }
    if (plan.change == Change::copy) {
        co_await operations.createSprintForPeople(plan.orig, plan.sent, noUsers, targets);
    } else {
        // skipDeletion is true in exactly that case, for one person of a shared item.
        const bool skipDeletion = !plan.forEveryone && shared;
        co_await operations.updateSprintPeople(plan.orig, plan.sent, noUsers, targets, skipDeletion);
    }
}

QCoro::Task<CopyCheck> check(WeekOperations &operations, Plan plan)
{
    co_return co_await operations.checkCopies(plan.sent, targetsOf(plan), plan.older);
}

} // namespace BlockCommits
