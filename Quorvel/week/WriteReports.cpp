#include "week/WriteReports.h"

#include "kit/Helpers.h"

namespace WriteReports {

namespace {

// A text as the end of a sentence: with its final stop, never two.
QString sentence(const QString &text)
{
    return text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?') ? text : text + u'.';
}

// " (pour a, b)" when the people have names.
QString forPeople(QStringList people)
{
    people.removeAll(QString());
    return people.isEmpty() ? QString() : QStringLiteral(" (pour ") + joinedNames(people) + u')';
}

} // namespace

Alert refusedChange(const QString &failure)
{
    return {QStringLiteral("Modification non enregistrée"),
            QStringLiteral("La modification n'a pas pu être enregistrée.\n\n") + failure};
}

Alert lostChange(bool copy, const QString &failure, const CopyCheck &check)
{
    const QString what = copy ? QStringLiteral("la copie") : QStringLiteral("la modification");
    const QString done = copy ? QStringLiteral("créée") : QStringLiteral("enregistrée");
    const QString lead = QStringLiteral("Le service n'a pas confirmé ") + what + QStringLiteral(" : ") + sentence(failure)
        + QStringLiteral("\n\n");
    if (check.readFailure) {
        QString maybe = what + QStringLiteral(" a peut-être été ") + done;
        maybe[0] = maybe[0].toUpper();
        return {QStringLiteral("Modification incertaine"),
                lead + QStringLiteral("La semaine n'a pas pu être relue : ") + sentence(*check.readFailure) + u'\n'
                    + maybe + QStringLiteral(" ; rechargez la semaine pour le savoir.")};
    }
    if (check.missing.isEmpty()) {
        return {copy ? QStringLiteral("Copie créée") : QStringLiteral("Modification enregistrée"),
                lead + QStringLiteral("La semaine rechargée montre ") + what + u' ' + done + u'.'};
    }
    if (check.found.isEmpty()) {
        return {copy ? QStringLiteral("Copie non créée") : QStringLiteral("Modification non enregistrée"),
                lead + QStringLiteral("La semaine rechargée montre que ") + what + QStringLiteral(" n'a pas été ")
                    + done + u'.'};
    }
    return {QStringLiteral("Modification en partie enregistrée"),
            lead + QStringLiteral("La semaine rechargée montre ") + what + u' ' + done + QStringLiteral(" pour ")
                + joinedNames(check.found) + QStringLiteral(", mais pas pour ") + joinedNames(check.missing) + u'.'};
}

Alert failedDeletion(const QString &what, const DeletionReport &report)
{
    QStringList stripped;
    for (const QString &reason : report.reasons)
        stripped.append(withoutFinalStop(reason));
    const QString why = sentence(stripped.join(QLatin1String(" ; ")));
    const QString after = QStringLiteral("\n\nLa semaine est rechargée pour montrer ce que le service garde.");
    if (!report.unclear.isEmpty()) {
        return {QStringLiteral("Suppression incertaine"),
                QStringLiteral("Le service n'a pas confirmé la suppression de ") + what
                    + forPeople(report.unclear) + QStringLiteral(" : ") + why + after};
    }
    return {QStringLiteral("Suppression impossible"),
            QStringLiteral("Le service n'a pas supprimé ") + what + forPeople(report.refused) + QStringLiteral(" : ")
                + why + after};
}

} // namespace WriteReports
