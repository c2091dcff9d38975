#include "service/WeekRange.h"

QString isoDayText(const QDate &day)
{
    // QDate::toString with a format uses the Gregorian calendar and no locale.
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<std::pair<QString, QString>> weekRange(int week, int weekYear)
{
    if (week < 1 || week > 53)
        return std::nullopt;
    // 4 January always lies in week 1 of its week-numbering year.
    const QDate jan4(weekYear, 1, 4);
    if (!jan4.isValid())
        return std::nullopt;
    const QDate monday = jan4.addDays(1 - jan4.dayOfWeek()).addDays(qint64(week - 1) * 7);
    int checkYear = 0;
    if (monday.weekNumber(&checkYear) != week || checkYear != weekYear)
        return std::nullopt; // week 53 of a year that has only 52
    return std::make_pair(isoDayText(monday), isoDayText(monday.addDays(5)));
}

std::pair<int, int> isoWeekOf(const QDate &day)
{
    int year = 0;
    const int week = day.weekNumber(&year);
    return {week, year};
}

std::optional<std::pair<QString, QString>> weekRangeOf(const QDateTime &displayed)
{
    const auto [week, year] = isoWeekOf(displayed.toLocalTime().date());
    return weekRange(week, year);
}
