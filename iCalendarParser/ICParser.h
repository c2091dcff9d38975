#pragma once

#include "ICContentLines.h"
#include "ICRecords.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace iCalendarParser {

// Reads calendar text into records. Nothing is reported: a property that does not read
// leaves its field absent. Single values come from the first line whose name begins with
// the property's name. Values are kept as written: TEXT escapes (a backslash and an n)
// stay, for the caller to decode where it shows them.
//
// The text is read in one pass, a line at a time, each event from its own lines as they
// come: no copy of the whole text is made, so reading costs the records it gives.
class ICParser
{
public:
    // Absent only when no PRODID line with a usable identifier exists.
    static std::optional<ICalendar> parseCalendar(QStringView text);
    // The same for a file's bytes: folds are joined before UTF-8 decoding, so a character
    // cut by a fold comes back whole. Absent also when the bytes are not UTF-8.
    // Lines must already end with CR LF (see normalisedLineEnds()).
    static std::optional<ICalendar> parseCalendar(QByteArrayView utf8);
    // The same for content lines already cut (contentLines(), decodedContentLines()).
    static std::optional<ICalendar> parseCalendar(const QList<ContentLine> &lines);

    static QList<ICEvent> parseEvents(const QList<ICComponent> &components);
    // Reads the block's own lines, those written after a nested VALARM included; the lines
    // inside nested blocks are not the event's.
    static ICEvent parseEvent(const ICComponent &component);
    static QList<ICAttendee> parseAttendees(const QList<ContentLine> &lines);
    static ICAttendee parseAttendee(const ContentLine &line);
    static std::optional<qint64> parseIntegerProperty(QStringView key,
                                                      const QList<ContentLine> &lines);
    // Every "X-" line keyed by its full name; a repeated name keeps its last value.
    static std::optional<NonStandardProperties>
    parseNonStandardProperties(const QList<ContentLine> &lines);
    static QList<ICTimeZone> parseTimeZones(const QList<ICComponent> &components);
    // Absent when the block's own lines have no TZID.
    static std::optional<ICTimeZone> parseTimeZone(const ICComponent &component);
    // Absent without DTSTART, TZOFFSETTO and TZOFFSETFROM, or with an unreadable DTSTART.
    static std::optional<ICSubTimeZone> parseSubTimeZone(const ICComponent &component);
};

} // namespace iCalendarParser
