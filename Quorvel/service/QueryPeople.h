#pragma once

#include <QString>
#include <QStringList>

// The people a read names in its query text: the "in" lists of the week's
// items, absences and post-its, and of the read-back after a lost write.
// A read sends its query in the address (GET ...?query=...), so every
// character of every pseudo named there goes into the address, percent-encoded.
namespace QueryPeople {

// The longest pseudo a read names, in UTF-16 code units. A pseudo is a short
// handle (a first name, initials, "prénom.nom", a compound name with accents):
// a few tens of characters. 256 leaves room for any real one several times
// over, and keeps each person's share of an address at a few kilobytes once
// percent-encoded. A longer pseudo can only come from a broken or hostile
// service: ten megabytes of it make an address that takes the main thread a
// second to build and that curl then refuses, so the week would load for
// nobody. Such a person is left out of the query; the week of the others
// loads, and the person, who can have no item there, shows none.
inline constexpr qsizetype maxPseudoLength = 256;

// How much of a left-out pseudo its console line shows.
inline constexpr qsizetype excerptLength = 40;

// The pseudo is short enough to be named in a query.
inline bool fits(const QString &pseudo)
{
    return pseudo.size() <= maxPseudoLength;
}

struct Split {
    QStringList kept;    // the pseudos that fit, in their order, repeats kept
    QStringList dropped; // the others, each distinct one once, in order of first appearance
};
Split split(const QStringList &people);

// The people that fit, in their order: what a query names.
QStringList kept(const QStringList &people);

// Prints one console line for each distinct pseudo of `people` too long to be
// named, by its first characters; returns the people that fit.
QStringList keptTellingDropped(const QStringList &people);

// The console line that names a left-out person.
QString droppedLine(const QString &pseudo);

} // namespace QueryPeople
