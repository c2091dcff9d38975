#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QTimeZone>

#include <optional>

// The service's date texts carry no zone: "yyyy-MM-dd" days and "HH:mm" hours
// are wall-clock times of the system's time zone, in the Gregorian calendar,
// whatever the user's locale. Every reader of such a text in the client goes
// through here.
namespace LocalDates {

// The system's time zone, looked up once. Building a local time through the C
// library makes it check the zone file again for every date; the week assembly
// builds thousands.
const QTimeZone &systemZone();

// Exactly "yyyy-MM-dd" with ASCII digits; an invalid date otherwise (month 13,
// 30 February, a blank, a sign…).
QDate readDay(QStringView text);
// Exactly "HH:mm", 00:00 to 23:59; an invalid time otherwise.
QTime readHour(QStringView text);
// An item's optional hour: absent or empty reads as midnight.
QTime readOptionalHour(const std::optional<QString> &hour);
// Exactly "yyyy-MM-dd HH:mm:ss"; an invalid date-time otherwise.
QDateTime readDayTime(QStringView text);

// The instant of a wall-clock time in the system's zone. A time skipped by the
// change to summer time reads past the gap, as the same number of minutes
// after the gap began. Invalid when the date or the time is.
QDateTime at(const QDate &day, const QTime &time);
// The client reads an unreadable date as the current moment.
QDateTime orNow(const QDateTime &instant);

// An instant's wall-clock day and hour in the system's zone, as texts.
QString dayText(const QDate &day);
QString hourText(const QTime &time);
QDateTime toSystemZone(const QDateTime &instant);

} // namespace LocalDates
