#pragma once

#include "service/Sprint.h"
#include "service/User.h"
#include "service/WriteOutcomes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

class QuorvelAPI;

// Saves the sheet's item for its people through the client's multi-person
// create (new item) or update (saved item), and remembers between attempts
// which person's copy the service already holds.
//
// The first attempt is the plain create or update. When an attempt fails half
// way, some people have a copy and others not, and some copies may hold the
// new values and others the old ones: the next attempt updates each copy from
// whatever it holds, creates copies only for the people who have none yet and
// removes the copies of people no longer chosen, so that no retry makes a
// second copy for anybody.
//
// When an attempt's answer is lost (its outcome unknown: no answer, a 5xx, a
// cut-off or unreadable one), a creation it sent may have been carried out
// all the same. The service is then read again, and a copy found there for a
// person, with the title and hours sent, counts as that person's, unless the
// client knew it before the attempt (an older twin in the same slot belongs
// to somebody else's save). Until that read has succeeded, nothing is
// created again.
class SprintSaver : public QObject
{
    Q_OBJECT

public:
    SprintSaver(QuorvelAPI &client, SprintViewType mode, QObject *parent = nullptr);

    // Throws what the client threw (or, while a lost answer is still
    // unchecked and the service cannot be read, how that answer was lost);
    // the saver then knows what the service holds, and lastCheck() says what
    // a read after a lost answer found: which chosen people now have their
    // copy and which have none.
    QCoro::Task<> save(Sprint sprintSave, Sprint item, QList<User> people);

    // Per person, the id of the copy of this item the service holds, as far as
    // the client knows; empty before the first attempt ends.
    const QHash<QString, QString> &copies() const { return m_copies; }

    // Empty unless the last save's outcome was unknown and the service was read.
    const std::optional<CopyCheck> &lastCheck() const { return m_check; }

private:
    QCoro::Task<> attempt(Sprint sprintSave, Sprint item, QList<User> people);
    // Reads the service again for the people of the lost attempt that have no
    // known copy, and takes the copies found there as theirs.
    QCoro::Task<> recognise();
    QCoro::Task<> firstAttempt(Sprint sprintSave, Sprint item, QList<User> people);
    QCoro::Task<> retry(Sprint item, QList<User> people);
    // Runs one client call, then notes which copies it made or removed, also
    // when it failed half way.
    QCoro::Task<> tracked(std::function<QCoro::Task<>()> call, QStringList pseudos);
    QSet<QString> knownIds() const;
    // After a call, successful or not: copies gone from the client's list are
    // dropped, copies made for the call's people since `before` are added.
    void noteCopies(const QSet<QString> &before, const QStringList &people);

    QuorvelAPI &m_client;
    SprintViewType m_mode;
    bool m_attempted = false;
    QHash<QString, QString> m_copies;
    // The attempt whose answer was lost, until the service has been read
    // again after it: the item and people it sent, how it failed, and the
    // ids the client knew before it.
    struct Lost {
        Sprint item;
        QList<User> people;
        QString failure;
        QSet<QString> older;
    };
    std::optional<Lost> m_lost;
    std::optional<CopyCheck> m_check;
};
