/*
 * Checks pseudos against maxPseudoLength, so that reads name only those that fit, and builds the
 * console line for each one left out. split keeps the fitting pseudos in order with their repeats,
 * and lists each too-long pseudo once.
 */
#include "service/QueryPeople.h"

#include "platform/Console.h"
#include "platform/DisplayText.h"

#include <utility>

namespace QueryPeople {

Split split(const QStringList &people)
{
    Split out;
    out.kept.reserve(people.size());
    for (const QString &pseudo : people) {
        if (fits(pseudo))
            out.kept.append(pseudo);
        // Equal pseudos of megabytes compare in a few milliseconds; a list of
        // them holds only the few a service got wrong.
        else if (!out.dropped.contains(pseudo))
            out.dropped.append(pseudo);
    }
    return out;
}

QStringList kept(const QStringList &people)
{
    QStringList out;
    out.reserve(people.size());
    for (const QString &pseudo : people) {
        if (fits(pseudo))
            out.append(pseudo);
    }
    return out;
}

// Each distinct too-long pseudo is printed once, because split already removed the repeats.
QStringList keptTellingDropped(const QStringList &people)
{
    Split parts = split(people);
    for (const QString &pseudo : std::as_const(parts.dropped))
        console(droppedLine(pseudo));
    return std::move(parts.kept);
}

QString droppedLine(const QString &pseudo)
{
    // Gives the full length and only an excerpt bounded by excerptLength, so a pseudo of megabytes
    // never reaches the console whole.
    return QStringLiteral("⚠️ Personne laissée hors de la lecture de la semaine, son pseudo a %1 caractères : %2")
        .arg(QString::number(pseudo.size()), boundedText(pseudo, excerptLength));
}

} // namespace QueryPeople
