/*
 * Forwards each call unchanged to the same-named call of the client it was built with, awaiting it
 * and handing back its result or exception. The methods are virtual, so a subclass can intercept
 * any call before or instead of forwarding. The client is held by reference, not owned, and must
 * outlive this object.
 */
#include "week/WeekOperations.h"

WeekOperations::WeekOperations(QuorvelAPI &client)
    : m_client(client)
{
}

WeekOperations::~WeekOperations() = default;

// Arguments are taken by value and moved on, so the coroutine frame owns them while it is
// suspended and the caller's copies may go.
QCoro::Task<> WeekOperations::fetchSprints(QStringList users, QDateTime week, bool withPostits)
{
    co_await m_client.fetchSprints(std::move(users), std::move(week), withPostits);
}

QCoro::Task<> WeekOperations::fetchWeekReservations(QDateTime week)
{
    co_await m_client.fetchWeekReservations(std::move(week));
}

QCoro::Task<PostItCreation> WeekOperations::updatePostit(PostIt postit)
{
    co_return co_await m_client.updatePostit(std::move(postit));
}

QCoro::Task<> WeekOperations::createSprintForPeople(Sprint shown, Sprint sprint, QList<User> users,
                                                    QStringList pseudos)
{
    co_await m_client.createSprintForPeople(std::move(shown), std::move(sprint), std::move(users), std::move(pseudos));
}

QCoro::Task<> WeekOperations::updateSprintPeople(Sprint old, Sprint updated, QList<User> users, QStringList pseudos,
                                                 bool skipDeletion)
{
    co_await m_client.updateSprintPeople(std::move(old), std::move(updated), std::move(users), std::move(pseudos),
                                         skipDeletion);
}

QCoro::Task<DeletionReport> WeekOperations::deleteSprintForPeople(QStringList pseudos, Sprint sprint)
{
    co_return co_await m_client.deleteSprintForPeople(std::move(pseudos), std::move(sprint));
}

QCoro::Task<DeleteResponse> WeekOperations::deleteReservation(qint64 id)
{
    co_return co_await m_client.deleteReservation(id);
}

QCoro::Task<CopyCheck> WeekOperations::checkCopies(Sprint item, QStringList people, QSet<QString> older)
{
    // No holders are ever passed from here: callers can only give the people and the older set.
    const QStringList noHolders;
    co_return co_await m_client.checkCopies(std::move(item), std::move(people), noHolders, std::move(older));
}
