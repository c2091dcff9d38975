#pragma once

#include <QByteArray>

// Synthetic calendars for the reader's benchmark, shaped like what the importer meets:
// exports of a Windows-based calendar server (a Windows zone name as TZID with its own
// VTIMEZONE), UTF-8 text folded at 75 octets (a fold may cut a character in two), TEXT
// escapes, attendees with quoted parameters, alarms nested in events, all-day events,
// times in UTC, extension properties and one event in ten recurring. The same count gives
// the same bytes on every run, so figures of two runs compare.
namespace icsbench {

QByteArray generateCalendar(int events);

} // namespace icsbench
