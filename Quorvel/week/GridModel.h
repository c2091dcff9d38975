#pragma once

#include "service/PostIt.h"
#include "service/Sprint.h"
#include "service/User.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// What the week grid shows, decided apart from any widget: the item that
// stands for no item, whose items and post-its go where, and the texts of the
// all-day chips.
namespace GridModel {

// The item that stands for no item: id "x", time 1, empty title, dates,
// person, rate card (present) and update; every other optional field absent.
Sprint placeholderSprint();
bool isPlaceholder(const Sprint &item);

// The people of an item: its _users sorted, else its assigned_people alone.
QStringList peopleOf(const Sprint &item);

// The selected people's pseudos.
QSet<QString> pseudosOf(const UserSet &selection);

// The item's people (its _users when present, else its assigned_people)
// share a pseudo with the selection.
bool sharesSelection(const Sprint &item, const QSet<QString> &selected);

// 0 Monday … 4 Friday for an instant, -1 on a weekend or an invalid date.
int dayIndexOf(const QDateTime &instant);

// A timed item of the displayed week that concerns a selected person and
// starts on a weekday: it gets a block in the time grid.
bool isTimedSprintInWeek(const Sprint &item, const QDateTime &weekDate, const QSet<QString> &selected);

// An all-day item of the displayed week, on weekday `day`, of a selected
// person. The week is checked so that a list still holding another week's
// items (a reload under way) shows nothing under this week's headings.
bool isAllDaySprintOnDay(const Sprint &item, int day, const QDateTime &weekDate, const QSet<QString> &selected);

// A post-it of a selected person dated on weekday `day` of the displayed week.
bool isPostItOnDay(const PostIt &postit, int day, const QDateTime &weekDate, const QSet<QString> &selected);

// The chip's hours: time × 8 in tenths of an hour, in 32-bit floating point,
// one decimal only when there is a fraction ("8", "1.5", "0.3").
QString allDayHoursText(float time);
// The chip's first line: "<hours>h • <title>", the title alone for 24 hours.
QString allDayTitleLine(const Sprint &item);

// A post-it row's background: its person's colour (yellow when none) blended
// 65 % toward white.
QColor postItTint(const PostIt &postit, const QHash<QString, QColor> &colors);

} // namespace GridModel

namespace GridModel {
// The item as a console line shows it: every field by name.
QString describeSprint(const Sprint &item);
} // namespace GridModel
