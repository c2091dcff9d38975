/*
 * Turns the results of multi-person writes into data and text. refusalReason condenses a service
 * refusal into one bounded reason. CopyOutcomes records each person's outcome and renders it as
 * alert lines whose reasons share a length budget. CopyWriteError carries those outcomes inside a
 * thrown exception, and copyOutcomes takes them back out. DeletionReport records each deletion
 * call, as refused, unclear or done, through one outcomes list.
 */
#include "service/WriteOutcomes.h"

#include "platform/DisplayText.h"
#include "platform/Errors.h"

#include <algorithm>

QString refusalReason(const std::optional<QMap<QString, QString>> &message, const QString &otherwise)
{
    QStringList texts;
    // The map's values come in key order. Empty texts are skipped, so a message holding only empty
    // texts yields `otherwise`, and the joined text is bounded again because many bounded parts
    // can still add up to too much.
    if (message) {
        for (const QString &text : *message) {
            if (!text.isEmpty())
                texts.append(boundedText(text));
        }
    }
    return texts.isEmpty() ? otherwise : boundedText(texts.join(QLatin1String(" ; ")));
}

void CopyOutcomes::add(const QString &person, Write write, Result result, const QString &reason)
{
    // The service's own words, of any length: the outcomes go into an alert.
    outcomes.append({person, write, result, boundedText(reason)});
}

QStringList CopyOutcomes::people(Result result) const
{
    QStringList out;
    for (const Outcome &o : outcomes) {
        if (o.result == result)
            out.append(o.person);
    }
    return out;
}

bool CopyOutcomes::any(Result result) const
{
    return std::any_of(outcomes.cbegin(), outcomes.cend(), [result](const Outcome &o) { return o.result == result; });
}

bool CopyOutcomes::partly() const
{
    // Needs at least one confirmed outcome and at least one other, so an empty list or a list with
    // only one kind of result is not partial.
    return any(Result::done)
        && std::any_of(outcomes.cbegin(), outcomes.cend(), [](const Outcome &o) { return o.result != Result::done; });
}

namespace {

// The longest person's name a line tells whole.
constexpr qsizetype maxShownName = 100;
// What a line takes besides its reason, at most: its words, the name cut
// (and its "…"), the separator and the line break.
constexpr qsizetype lineWithoutReason = 40 + maxShownName + 1;

QString participle(CopyOutcomes::Write write)
{
    switch (write) {
    case CopyOutcomes::Write::create:
        return QStringLiteral("créée");
    case CopyOutcomes::Write::change:
        return QStringLiteral("modifiée");
    case CopyOutcomes::Write::remove:
        break;
    }
    // Reached by Write::remove through the break, and also by any value outside the enumerators.
    return QStringLiteral("supprimée");
}

} // namespace

QString CopyOutcomes::text() const
{
    const qsizetype told = std::count_if(outcomes.cbegin(), outcomes.cend(),
                                         [](const Outcome &o) { return o.result != Result::done; });
    // The reasons share what the lines leave of a description's length.
    const qsizetype share =
        told == 0 ? 0 : std::max<qsizetype>((maxShownText - lineWithoutReason * outcomes.size()) / told, 80);
    QStringList lines;
    lines.reserve(outcomes.size());
    for (const Outcome &o : outcomes) {
        const QString who = QStringLiteral(" pour ") + boundedText(o.person, maxShownName);
        const QString what = participle(o.write);
        switch (o.result) {
        case Result::done:
            lines.append(QStringLiteral("Copie ") + what + who);
            break;
        case Result::unclear:
            lines.append(QStringLiteral("Copie peut-être ") + what + who + QStringLiteral(" : ")
                         + boundedText(o.reason, share));
            break;
        case Result::refused:
        case Result::notSent:
            lines.append(QStringLiteral("Copie non ") + what + who + QStringLiteral(" : ")
                         + boundedText(o.reason, share));
            break;
        }
    }
    return lines.join(u'\n');
}

CopyWriteError::CopyWriteError(CopyOutcomes outcomes)
    : DomainError(QStringLiteral("SprintCreationError"), 1, outcomes.text())
    , m_outcomes(std::move(outcomes))
{
}

std::optional<CopyOutcomes> copyOutcomes(std::exception_ptr error)
{
    // A null pointer is not rethrown and gives nothing, as does any exception other than
    // CopyWriteError.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CopyWriteError &e) {
        return e.outcomes();
    } catch (...) {
    }
    return std::nullopt;
}

QStringList DeletionReport::reasons() const
{
    QStringList out;
    // Collects every outcome that is not done, which includes notSent as well as refused and
    // unclear.
    for (const Outcome &o : outcomes) {
        if (o.result != Result::done)
            out.append(o.reason);
    }
    return out;
}

void DeletionReport::note(const QString &person, std::exception_ptr error)
{
    // outcomeUnknown decides whether the service may have acted anyway. The exception's
    // description becomes the reason, which add bounds.
    add(person, Write::remove, outcomeUnknown(error) ? Result::unclear : Result::refused, describeException(error));
}

bool DeletionReport::note(const QString &person, const DeleteResponse &answer)
{
    if (answer.success) {
        add(person, Write::remove, Result::done);
        return true;
    }
    // Falls back to a fixed French reason when the answer's message has no non-empty text.
    refuse(person, refusalReason(answer.message, QStringLiteral("le service a refusé la suppression")));
    return false;
}

void DeletionReport::refuse(const QString &person, const QString &reason)
{
    add(person, Write::remove, Result::refused, reason);
}
