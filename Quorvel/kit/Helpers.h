#pragma once

#include "platform/HtmlPlainText.h" // htmlToPlainText
#include "service/Colors.h" // hexString: one definition, shared with the client

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Small date and text helpers shared by the views. Weeks are ISO weeks: they
// start on Monday whatever the user's locale says.

// One day heading of the displayed week.
struct DayHeading {
    QString text;  // "Lun. 14 Décembre", "Mar. 15", …
    bool isToday = false;
    friend bool operator==(const DayHeading &, const DayHeading &) = default;
};

// Monday to Friday of the week of `date`, in French, each word capitalised.
// Monday and a first day of a month carry their month. Today is recognised by
// its full date, as of `now`.
QList<DayHeading> weekDayHeaders(const QDateTime &date, const QDateTime &now);
QList<DayHeading> weekDayHeaders(const QDateTime &date); // now: Clock::now()

// The Monday of the week of `date`, at 02:00 local time.
QDateTime startOfWeek(const QDateTime &date);

// 1 = Sunday, 2 = Monday, … 7 = Saturday; 0 for an invalid date.
int weekdayNumber(const QDateTime &date);

// Both in the same ISO week of the same week-based year.
bool isSameWeek(const QDateTime &a, const QDateTime &b);

// "S" and the ISO week number of `date`: "S1", "S53".
QString weekLabel(const QDateTime &date);

// People named in a sentence: "ana, bea"; of a pseudo of any length, its start.
QString joinedNames(const QStringList &people);

// A text set inside a sentence of ours, as "(…)" or before " ; ": without its
// one final full stop.
QString withoutFinalStop(const QString &text);
