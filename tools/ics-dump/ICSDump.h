#pragma once

#include "ICRecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

// The JSON form of what the calendar reader makes of a file. Members carry the records'
// field names; an absent optional field is left out rather than written as null, so that a
// missing value and an empty one stay apart. Instants are ISO 8601 in UTC.
namespace icsdump {

// The file's bytes with every line end (CR LF, lone LF, lone CR) made CR LF and a leading
// UTF-8 byte-order mark dropped: what the program's importer does before it reads a file,
// so that the dump shows what an import would see.
QByteArray withCrLfLineEnds(QByteArrayView bytes);

// Reads a calendar file's bytes the way the importer does. Absent when the bytes are not
// UTF-8 or hold no usable PRODID.
std::optional<iCalendarParser::ICalendar> readCalendar(QByteArrayView fileBytes);

QJsonObject dateTimeJson(const iCalendarParser::ICDateTime &value);
QJsonObject ruleJson(const iCalendarParser::ICRRule &rule);
QJsonObject attendeeJson(const iCalendarParser::ICAttendee &attendee);
QJsonObject eventJson(const iCalendarParser::ICEvent &event);
QJsonObject timeZoneJson(const iCalendarParser::ICTimeZone &zone);
// Null for an absent calendar.
QJsonValue calendarJson(const std::optional<iCalendarParser::ICalendar> &calendar);

// Indented UTF-8 JSON text of any value, null included, ending with a line feed.
QByteArray jsonText(const QJsonValue &value);

} // namespace icsdump
