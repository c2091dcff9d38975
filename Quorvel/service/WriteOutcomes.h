#pragma once

#include "platform/Errors.h"
#include "service/Sprint.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// Why the service refused a write, from its answer's message: its texts
// joined with " ; ", each bounded first (a refusal of megabytes is cut
// before anything copies it whole); `otherwise` when it gave no text.
QString refusalReason(const std::optional<QMap<QString, QString>> &message, const QString &otherwise);

// What a write for several people did to each person's copy, person by
// person in the order they were handled. A write that did part of its work
// is told as such: whose copy was changed, created or deleted, whose the
// service refused and why, and whose was never asked for.
struct CopyOutcomes {
    enum class Write { create, change, remove };
    enum class Result {
        done,    // the service confirmed it
        refused, // the service said no, or the call could not go out: the copy is as it was
        unclear, // the answer was lost: the service may have carried it out or not
        notSent, // never asked: the write stopped at an earlier failure
    };
    struct Outcome {
        QString person; // whole; text() bounds it
        Write write;
        Result result;
        QString reason; // why, when not done; bounded (boundedText)
    };
    QList<Outcome> outcomes;

    void add(const QString &person, Write write, Result result, const QString &reason = {});
    QStringList people(Result result) const;
    bool any(Result result) const;
    bool isEmpty() const { return outcomes.isEmpty(); }
    // Some copy was changed, created or deleted, but not every one.
    bool partly() const;

    // A line per person: "Copie modifiée pour a", "Copie non modifiée pour
    // b : verrouillé", "Copie peut-être supprimée pour c : …". A name is cut
    // at 100 characters; the reasons share the length a failure's
    // description keeps, so that the last person's is told as well as the
    // first's and the whole stays within that length.
    QString text() const;
};

// A write for several people that did not do all of its work, carrying each
// person's outcome; its description is their text(). Thrown only when the
// outcome of every call is known (a lost answer keeps its own failure).
class CopyWriteError : public DomainError
{
public:
    explicit CopyWriteError(CopyOutcomes outcomes);
    const CopyOutcomes &outcomes() const { return m_outcomes; }

private:
    CopyOutcomes m_outcomes;
};

// The outcomes a failed write carries, when it is a CopyWriteError.
std::optional<CopyOutcomes> copyOutcomes(std::exception_ptr error);

// What a multi-person deletion did, person by person. The same report serves
// a booking's deletion, whose one person has no name.
struct DeletionReport : CopyOutcomes {
    QStringList deleted() const { return people(Result::done); }    // the service confirmed it
    QStringList refused() const { return people(Result::refused); } // the service said no: the copy stays
    QStringList unclear() const { return people(Result::unclear); } // the answer was lost: the copy may be gone or not
    // Why, for each person refused or unclear, in order; each bounded.
    QStringList reasons() const;

    bool clean() const { return !any(Result::refused) && !any(Result::unclear); }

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
