/*
 * Builds the title and message of the alert shown after a grid change or a deletion that did not
 * clearly succeed, choosing the wording from the outcomes it is given. Two local helpers shape the
 * pieces: one ends a reason with exactly one stop, the other appends the names of the people
 * concerned. The three public functions glue these to fixed French sentences.
 */
#include "week/WriteReports.h"

#include "kit/Helpers.h"

namespace WriteReports {

namespace {

// A text as the end of a sentence: with its final stop, never two.
QString sentence(const QString &text)
{
    // A stop is added only when the text ends in none of . ! ?: "Refusé" gives "Refusé.", "Refusé
    // ?" stays as it is, and an empty text becomes ".".
    return text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?') ? text : text + u'.';
}

// " (pour a, b)" when the people have names.
QString forPeople(QStringList people)
{
    // Empty names, such as a booking's, are dropped first; if none remain the result is empty and
    // no parenthesis appears.
    people.removeAll(QString());
    return people.isEmpty() ? QString() : QStringLiteral(" (pour ") + joinedNames(people) + u')';
}

} // namespace

Alert refusedChange(bool copy, const QString &failure, const std::optional<CopyOutcomes> &outcomes)
{
    // Said failed only when no copy was changed or created: a user told
    // nothing was saved does it again, and gets a duplicate.
    if (outcomes && outcomes->partly()) {
        // Without outcomes, or when none succeeded, a copy gets the same modification title as a
        // move below.
        if (copy) {
            return {QStringLiteral("Copie en partie créée"),
                    QStringLiteral("La copie n'a été créée que pour une partie des personnes.\n\n") + failure};
        }
        return {QStringLiteral("Modification en partie enregistrée"),
                QStringLiteral("La modification n'a été enregistrée que pour une partie des personnes.\n\n")
                    + failure};
    }
    return {QStringLiteral("Modification non enregistrée"),
            QStringLiteral("La modification n'a pas pu être enregistrée.\n\n") + failure};
}

Alert lostChange(bool copy, const QString &failure, const CopyCheck &check)
{
    const QString what = copy ? QStringLiteral("la copie") : QStringLiteral("la modification");
    const QString done = copy ? QStringLiteral("créée") : QStringLiteral("enregistrée");
    // Every lost-answer alert opens with the service's failure ended by one stop, then a blank
    // line.
    const QString lead = QStringLiteral("Le service n'a pas confirmé ") + what + QStringLiteral(" : ") + sentence(failure)
        + QStringLiteral("\n\n");
    // A failed re-read outweighs the check's lists: nothing can be said of them, so the user is
    // sent to reload.
    if (check.readFailure) {
        QString maybe = what + QStringLiteral(" a peut-être été ") + done;
        // The phrase starts its line, so its first letter is raised: "la copie" becomes "La
        // copie".
        maybe[0] = maybe[0].toUpper();
        return {QStringLiteral("Modification incertaine"),
                lead + QStringLiteral("La semaine n'a pas pu être relue : ") + sentence(*check.readFailure) + u'\n'
                    + maybe + QStringLiteral(" ; rechargez la semaine pour le savoir.")};
    }
    // No missing person counts as done, even when found is empty too.
    if (check.missing.isEmpty()) {
        return {copy ? QStringLiteral("Copie créée") : QStringLiteral("Modification enregistrée"),
                lead + QStringLiteral("La semaine rechargée montre ") + what + u' ' + done + u'.'};
    }
    if (check.found.isEmpty()) {
        return {copy ? QStringLiteral("Copie non créée") : QStringLiteral("Modification non enregistrée"),
                lead + QStringLiteral("La semaine rechargée montre que ") + what + QStringLiteral(" n'a pas été ")
                    + done + u'.'};
    }
    // Both lists are non-empty here; the title stays the modification one even for a copy.
    return {QStringLiteral("Modification en partie enregistrée"),
            lead + QStringLiteral("La semaine rechargée montre ") + what + u' ' + done + QStringLiteral(" pour ")
                + joinedNames(check.found) + QStringLiteral(", mais pas pour ") + joinedNames(check.missing) + u'.'};
}

Alert failedDeletion(const QString &what, const DeletionReport &report)
{
    const QString after = QStringLiteral("\n\nLa semaine est rechargée pour montrer ce que le service garde.");
    // With zero or one outcome, the single-line wording further down is used.
    if (report.outcomes.size() > 1) {
        // Several people: each one's outcome on a line of its own, its
        // reason beside it.
        const QString lines = QStringLiteral("\n\n") + report.text();
        // Any person deleted makes the result partial, ahead of unclear or refused answers.
        if (!report.deleted().isEmpty()) {
            return {QStringLiteral("Suppression en partie faite"),
                    QStringLiteral("Le service n'a supprimé ") + what
                        + QStringLiteral(" que pour une partie des personnes.") + lines + after};
        }
        if (!report.unclear().isEmpty()) {
            return {QStringLiteral("Suppression incertaine"),
                    QStringLiteral("Le service n'a pas confirmé la suppression de ") + what + u'.' + lines + after};
        }
        return {QStringLiteral("Suppression impossible"),
                QStringLiteral("Le service n'a pas supprimé ") + what + u'.' + lines + after};
    }
    QStringList stripped;
    for (const QString &reason : report.reasons())
        stripped.append(withoutFinalStop(reason));
    const QString why = sentence(stripped.join(QLatin1String(" ; ")));
    // A lost answer for anyone is told before a refusal, and only the unclear people are named.
    if (!report.unclear().isEmpty()) {
        return {QStringLiteral("Suppression incertaine"),
                QStringLiteral("Le service n'a pas confirmé la suppression de ") + what
                    + forPeople(report.unclear()) + QStringLiteral(" : ") + why + after};
    }
    return {QStringLiteral("Suppression impossible"),
            QStringLiteral("Le service n'a pas supprimé ") + what + forPeople(report.refused()) + QStringLiteral(" : ")
                + why + after};
}

} // namespace WriteReports
