#pragma once

#include "service/Sprint.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// Why the service refused a write, from its answer's message: its texts
// joined with " ; ", each bounded first (a refusal of megabytes is cut
// before anything copies it whole); `otherwise` when it gave no text.
QString refusalReason(const std::optional<QMap<QString, QString>> &message, const QString &otherwise);

// What a multi-person deletion did, person by person. The same report serves
// a booking's deletion, whose one person has no name.
struct DeletionReport {
    QStringList deleted; // the service confirmed it
    QStringList refused; // the service said no: the copy stays
    QStringList unclear; // the answer was lost: the copy may be gone or not
    QStringList reasons; // why, for each person refused or unclear, in order; each bounded (boundedText)

    bool clean() const { return refused.isEmpty() && unclear.isEmpty(); }

    // A deletion whose call threw: unclear when the service may have carried
    // it out all the same (a lost answer, a failure on its side), else refused.
    void note(const QString &person, std::exception_ptr error);
    // A deletion the service answered; true when it deleted.
    bool note(const QString &person, const DeleteResponse &answer);
    // A deletion that could not be sent at all.
    void refuse(const QString &person, const QString &reason);
};

// What the service holds of an item after a write whose answer was lost: the
// item's week read again, and who holds a copy of it as it was sent.
struct CopyCheck {
    std::optional<QString> readFailure; // the read failed too: nothing is known
    QStringList found;                  // hold it as sent
    QStringList missing;                // do not
    QList<Sprint> copies;               // the copies the read found, at most one per person
};
