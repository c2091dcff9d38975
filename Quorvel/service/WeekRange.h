#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

// The Monday and the following Saturday of an ISO 8601 week, as "yyyy-MM-dd".
// Always Gregorian and Monday-first, whatever the user's locale.
std::optional<std::pair<QString, QString>> weekRange(int week, int weekYear);

// The Monday of the ISO week holding the day, whatever the user's locale says.
QDate mondayOf(const QDate &day);

// The ISO week number and week-numbering year of a day.
std::pair<int, int> isoWeekOf(const QDate &day);

// The bounds of the week that holds the displayed instant, in the local time zone.
std::optional<std::pair<QString, QString>> weekRangeOf(const QDateTime &displayed);
