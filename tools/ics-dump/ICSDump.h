#pragma once

#include "ICRecords.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The JSON form of what the calendar reader makes of a file. Members carry the records'
// field names, in alphabetical order; an absent optional field is left out rather than
// written as null, so that a missing value and an empty one stay apart. Instants are ISO
// 8601 in UTC. Texts are written as the reader keeps them (TEXT escapes as in the file).
namespace icsdump {

// Reads a calendar file's bytes the way the importer does (line ends made CR LF with the
// reader's normalisedLineEnds(), then folds joined on the bytes), so that the dump shows
// what an import would see. Absent when the bytes are not UTF-8 or hold no usable PRODID.
std::optional<iCalendarParser::ICalendar> readCalendar(QByteArrayView fileBytes);

// The calendar as indented UTF-8 JSON text ending with a line feed; "null" for an absent
// calendar. Written straight into one buffer, in a single pass over the records.
QByteArray calendarJsonText(const std::optional<iCalendarParser::ICalendar> &calendar);

// An instant as the dump writes it: ISO 8601 in UTC, whole seconds, astronomical years
// (1 BC is 0000) written with a sign outside 0000-9999.
QByteArray instantText(const QDateTime &instant);

} // namespace icsdump
