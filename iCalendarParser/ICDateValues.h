#pragma once

#include "ICContentLines.h"
#include "ICDateTime.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

namespace iCalendarParser {

// The computer's zone (UTC when it has none that reads), looked up once and kept while the
// TZ variable says the same thing: asking the platform reads the zone files every time.
// Every reader of dates in the program uses this one.
QTimeZone systemZone();

// The zone a TZID names in the time-zone database, or absent. Only identifiers that the
// database lists (its zones and their links, such as Europe/Paris, Asia/Calcutta, UTC) are
// zones: the platform would otherwise make a zone of any word ("Eastern", "foo") as a
// rule text, at offset zero. The name comes from a file, so it is looked up only when it is
// shaped like a zone identifier (letter-led ASCII components separated by "/").
std::optional<QTimeZone> knownTimeZone(QStringView tzId);

// False only when the first VALUE parameter is exactly "DATE".
bool isDateTimeValue(const QList<Parameter> &parameters);

// Reads one DATE ("yyyyMMdd") or DATE-TIME ("yyyyMMdd'T'HHmmss", optionally followed by
// "Z") value into an instant.
struct DateFormatter {
    bool dateTime = true;
    // Values are read in this zone. Under the UTC form it is UTC.
    QTimeZone zone;
    // The UTC form: "Z" ends the value. A time written without it carries no zone of its
    // own and is read in `floatingZone`.
    bool utcForm = false;
    QTimeZone floatingZone;

    // The whole value must match, and name a real date and time; else absent. A wall-clock
    // time skipped by a daylight-saving change is read with the offset in force before it.
    std::optional<QDateTime> date(QStringView value) const;
};

// The parser for one value: under a TZID its zone (the computer's zone when the database
// does not know the name), else for a date-time the UTC form, whose times without "Z" are
// the computer's local time; a date without TZID is a day of the computer's zone.
DateFormatter makeDateFormatter(const std::optional<QString> &tzId, bool dateTime);

// The value of a property whose name (with its parameters) is `name`. The TZID is kept as
// written for date-times; date values carry none.
std::optional<ICDateTime> parseDateTime(QStringView name, QStringView value);

} // namespace iCalendarParser
