#pragma once

#include <QDate>
#include <QTime>

#include <optional>

namespace iCalendarParser {
struct ICTimeZone;
}

// A zone as a calendar file defines it in its own VTIMEZONE block: the offsets of its
// STANDARD and DAYLIGHT parts and the yearly rules (RRULE) that say when each begins.
// Calendars name such zones freely ("Eastern", "Kuala Lumpur, Singapore"); the block is
// then the only thing that says what the name means.
namespace FileTimeZone {

// The distance from UTC, in seconds (positive east), of a wall-clock time in the zone, or
// absent when the block gives no readable offset. A part's onset is the local time of its
// DTSTART, repeated every year by a rule of the usual form (FREQ=YEARLY with BYMONTH and
// one BYDAY such as 2SU or -1SU); the part whose latest onset is nearest before the time
// is in force.
std::optional<int> offsetAt(const iCalendarParser::ICTimeZone &zone, QDate date, QTime time);

// "+0100", "-0500", "+053000": seconds east of UTC, or absent.
std::optional<int> parseOffset(const QString &text);

} // namespace FileTimeZone
