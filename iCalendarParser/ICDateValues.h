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

// The value of a property whose name (with its parameters) is `name`. The TZID is kept as
// written for date-times; date values carry none.
std::optional<ICDateTime> parseDateTime(QStringView name, QStringView value);

} // namespace iCalendarParser
