#pragma once

#include "service/QuorvelAPI.h"

#include <QCoroTask>

// Every call the week grid and its blocks make to the planning service goes
// through here, so that tests can watch the calls (and hold them back) while
// the client still talks to the real stand-in service behind them.
class WeekOperations
{
public:
    explicit WeekOperations(QuorvelAPI &client);
    virtual ~WeekOperations();
    WeekOperations(const WeekOperations &) = delete;
    WeekOperations &operator=(const WeekOperations &) = delete;

    QuorvelAPI &client() const { return m_client; }

    virtual QCoro::Task<> fetchSprints(QStringList users, QDateTime week, bool withPostits);
    virtual QCoro::Task<> fetchWeekReservations(QDateTime week);
    virtual QCoro::Task<PostItCreation> updatePostit(PostIt postit);
    virtual QCoro::Task<> createSprintForPeople(Sprint shown, Sprint sprint, QList<User> users, QStringList pseudos);
    virtual QCoro::Task<> updateSprintPeople(Sprint old, Sprint updated, QList<User> users, QStringList pseudos,
                                             bool skipDeletion);
    virtual QCoro::Task<DeletionReport> deleteSprintForPeople(QStringList pseudos, Sprint sprint);
    virtual QCoro::Task<DeleteResponse> deleteReservation(qint64 id);
    virtual QCoro::Task<CopyCheck> checkCopies(Sprint item, QStringList people, QSet<QString> older);

private:
    QuorvelAPI &m_client;
};
