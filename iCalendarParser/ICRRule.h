#pragma once

#include "ICDateTime.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace iCalendarParser {

using IntList = QList<qint64>;

// One RRULE as read from a file. The rule is never expanded into occurrences.
class ICRRule
{
public:
    enum class Frequency { secondly, minutely, hourly, daily, weekly, monthly, yearly };
    enum class DayOfWeek { monday, tuesday, wednesday, thursday, friday, saturday, sunday };

    // One BYDAY entry: an optional signed ordinal in front of a weekday (1MO, -1FR, SU).
    struct Day {
        std::optional<qint64> week;
        DayOfWeek dayOfWeek = DayOfWeek::monday;

        Day(std::optional<qint64> week, DayOfWeek dayOfWeek) : week(week), dayOfWeek(dayOfWeek) {}
        explicit Day(DayOfWeek dayOfWeek) : dayOfWeek(dayOfWeek) {}
        static Day first(DayOfWeek dayOfWeek) { return Day(1, dayOfWeek); }
        static Day last(DayOfWeek dayOfWeek) { return Day(-1, dayOfWeek); }

        friend bool operator==(const Day &, const Day &) = default;
    };

    explicit ICRRule(Frequency frequency) : frequency(frequency) {}
    // Stores every value as given: COUNT and UNTIL are not made to exclude each other here.
    ICRRule(std::optional<QList<Day>> byDay, std::optional<IntList> byDayOfMonth,
            std::optional<IntList> byDayOfYear, std::optional<IntList> byHour,
            std::optional<IntList> byMinute, std::optional<IntList> byMonth,
            std::optional<IntList> bySecond, std::optional<IntList> bySetPos,
            std::optional<IntList> byWeekOfYear, std::optional<qint64> count, Frequency frequency,
            std::optional<qint64> interval, std::optional<DayOfWeek> startOfWorkweek,
            std::optional<ICDateTime> until);

    std::optional<QList<Day>> byDay;
    std::optional<IntList> byDayOfMonth;
    std::optional<IntList> byDayOfYear;
    std::optional<IntList> byHour;
    std::optional<IntList> byMinute;
    std::optional<IntList> byMonth;
    std::optional<IntList> bySecond;
    std::optional<IntList> bySetPos;
    std::optional<IntList> byWeekOfYear;

    std::optional<qint64> count() const { return m_count; }
    // A present count clears `until`; clearing the count leaves `until` alone.
    void setCount(std::optional<qint64> count);

    Frequency frequency;
    std::optional<qint64> interval;
    std::optional<DayOfWeek> startOfWorkweek;

    std::optional<ICDateTime> until() const { return m_until; }
    // A present until clears `count`; clearing it leaves `count` alone.
    void setUntil(std::optional<ICDateTime> until);

private:
    std::optional<qint64> m_count;
    std::optional<ICDateTime> m_until;
};

// The rule texts are exact and case-sensitive: "weekly" or "Mo" read as nothing.
std::optional<ICRRule::Frequency> frequencyFromText(QStringView text);
std::optional<ICRRule::DayOfWeek> dayOfWeekFromText(QStringView text);

// Gregorian weekday number with Sunday first: sunday 1, monday 2 ... saturday 7.
int calendarWeekday(ICRRule::DayOfWeek dayOfWeek);

// The case names ("weekly", "monday"), as dumps of a rule show them.
QString caseName(ICRRule::Frequency frequency);
QString caseName(ICRRule::DayOfWeek dayOfWeek);

} // namespace iCalendarParser
