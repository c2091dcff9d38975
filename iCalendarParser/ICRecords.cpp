/*
 * Reads participation statuses, cuts product identifiers into segments that compare, and picks a
 * calendar's single event or time zone.
 */
#include "ICRecords.h"

namespace iCalendarParser {

std::optional<ParticipationStatus> participationStatusFromText(QStringView text)
{
    // Exact, case-sensitive match: "accepted" or any other text gives nullopt.
    if (text == u"NEEDS-ACTION")
        return ParticipationStatus::needsAction;
    if (text == u"ACCEPTED")
        return ParticipationStatus::accepted;
    if (text == u"DECLINED")
        return ParticipationStatus::declined;
    if (text == u"TENTATIVE")
        return ParticipationStatus::tenative;
    return std::nullopt;
}

QStringList ICProductIdentifier::segments() const
{
    QStringList result;
    // Example: "-//Org//Tool//EN" gives Org, Tool and EN. The leading "-" is dropped, and
    // SkipEmptyParts drops the empty text that a "////" run leaves.
    for (const QString &segment : raw.split(QStringLiteral("//"), Qt::SkipEmptyParts)) {
        if (segment != u"-")
            result.append(segment);
    }
    return result;
}

std::optional<ICEvent> ICalendar::onlyEvent() const
{
    // Zero events and more than one both give nullopt.
    if (events.size() != 1)
        return std::nullopt;
    return events.first();
}

std::optional<ICTimeZone> ICalendar::onlyTimeZone() const
{
    if (timeZones.size() != 1)
        return std::nullopt;
    return timeZones.first();
}

} // namespace iCalendarParser
