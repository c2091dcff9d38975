#include "service/WeekRange.h"

#include "service/LocalDates.h"

QDate mondayOf(const QDate &day)
{
    // Qt numbers the days of the week Monday = 1 … Sunday = 7, whatever the locale.
    return day.addDays(1 - day.dayOfWeek());
}

std::optional<std::pair<QString, QString>> weekRange(int week, int weekYear)
{
    if (week < 1 || week > 53)
        return std::nullopt;
    // 4 January always lies in week 1 of its week-numbering year.
    const QDate jan4(weekYear, 1, 4);
    if (!jan4.isValid())
        return std::nullopt;
    const QDate monday = mondayOf(jan4).addDays(qint64(week - 1) * 7);
    int checkYear = 0;
    if (monday.weekNumber(&checkYear) != week || checkYear != weekYear)
        return std::nullopt; // week 53 of a year that has only 52
    return std::make_pair(LocalDates::dayText(monday), LocalDates::dayText(monday.addDays(5)));
}

std::pair<int, int> isoWeekOf(const QDate &day)
{
    int year = 0;
    const int week = day.weekNumber(&year);
    return {week, year};
}

std::optional<std::pair<QString, QString>> weekRangeOf(const QDateTime &displayed)
{
    const auto [week, year] = isoWeekOf(LocalDates::toSystemZone(displayed).date());
    return weekRange(week, year);
}
