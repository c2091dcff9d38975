/*
 * Maps RRULE frequency and weekday texts to the rule's enumerations and back through two fixed
 * tables, and keeps COUNT and UNTIL from both being set through the setters. Each table row pairs
 * an enumerator with its file text and its case name. Lookups by enumerator index a table directly
 * by the enumerator's value, so the rows must stay in declaration order. Lookups by text scan the
 * rows and compare exactly.
 */
#include "ICRRule.h"

#include <array>
#include <utility>

namespace iCalendarParser {

namespace {

struct FrequencyName {
    ICRRule::Frequency frequency;
    const char16_t *text;
    const char16_t *caseName;
};

// In the enumeration's order, so that a case indexes its own entry.
constexpr std::array<FrequencyName, 7> frequencyNames{{
    {ICRRule::Frequency::secondly, u"SECONDLY", u"secondly"},
    {ICRRule::Frequency::minutely, u"MINUTELY", u"minutely"},
    {ICRRule::Frequency::hourly, u"HOURLY", u"hourly"},
    {ICRRule::Frequency::daily, u"DAILY", u"daily"},
    {ICRRule::Frequency::weekly, u"WEEKLY", u"weekly"},
    {ICRRule::Frequency::monthly, u"MONTHLY", u"monthly"},
    {ICRRule::Frequency::yearly, u"YEARLY", u"yearly"},
}};

struct DayName {
    ICRRule::DayOfWeek day;
    const char16_t *text;
    const char16_t *caseName;
    // Sunday-first number from 1 to 7: monday's row holds 2, and sunday's row, last in the table,
    // holds 1.
    int calendarWeekday;
};

// Ordered Monday to Sunday like DayOfWeek, not by calendarWeekday, because dayName() indexes it by
// the enumerator's value.
constexpr std::array<DayName, 7> dayNames{{
    {ICRRule::DayOfWeek::monday, u"MO", u"monday", 2},
    {ICRRule::DayOfWeek::tuesday, u"TU", u"tuesday", 3},
    {ICRRule::DayOfWeek::wednesday, u"WE", u"wednesday", 4},
    {ICRRule::DayOfWeek::thursday, u"TH", u"thursday", 5},
    {ICRRule::DayOfWeek::friday, u"FR", u"friday", 6},
    {ICRRule::DayOfWeek::saturday, u"SA", u"saturday", 7},
    {ICRRule::DayOfWeek::sunday, u"SU", u"sunday", 1},
}};

const DayName &dayName(ICRRule::DayOfWeek day)
{
    // The index is the enumerator's value: tuesday is 1, so row 1, whose text is "TU".
    return dayNames[static_cast<std::size_t>(day)];
}

} // namespace

ICRRule::ICRRule(std::optional<QList<Day>> byDay, std::optional<IntList> byDayOfMonth,
                 std::optional<IntList> byDayOfYear, std::optional<IntList> byHour,
                 std::optional<IntList> byMinute, std::optional<IntList> byMonth,
                 std::optional<IntList> bySecond, std::optional<IntList> bySetPos,
                 std::optional<IntList> byWeekOfYear, std::optional<qint64> count,
                 Frequency frequency, std::optional<qint64> interval,
                 std::optional<DayOfWeek> startOfWorkweek, std::optional<ICDateTime> until)
    : byDay(std::move(byDay)),
      byDayOfMonth(std::move(byDayOfMonth)),
      byDayOfYear(std::move(byDayOfYear)),
      byHour(std::move(byHour)),
      byMinute(std::move(byMinute)),
      byMonth(std::move(byMonth)),
      bySecond(std::move(bySecond)),
      bySetPos(std::move(bySetPos)),
      byWeekOfYear(std::move(byWeekOfYear)),
      frequency(frequency),
      interval(interval),
      startOfWorkweek(startOfWorkweek),
      m_count(count),
      m_until(std::move(until))
{
}

void ICRRule::setCount(std::optional<qint64> count)
{
    // Until is cleared before the count is stored, so after setUntil(x) and then setCount(5),
    // until() is empty and count() is 5.
    if (count)
        m_until.reset();
    m_count = count;
}

void ICRRule::setUntil(std::optional<ICDateTime> until)
{
    if (until)
        m_count.reset();
    m_until = std::move(until);
}

std::optional<ICRRule::Frequency> frequencyFromText(QStringView text)
{
    for (const auto &name : frequencyNames) {
        // Exact comparison: "weekly" or " WEEKLY" with a leading space matches no row and gives
        // nullopt.
        if (text == QStringView(name.text))
            return name.frequency;
    }
    return std::nullopt;
}

std::optional<ICRRule::DayOfWeek> dayOfWeekFromText(QStringView text)
{
    for (const auto &name : dayNames) {
        // Each text appears in only one row, so the first match is the only one.
        if (text == QStringView(name.text))
            return name.day;
    }
    return std::nullopt;
}

int calendarWeekday(ICRRule::DayOfWeek dayOfWeek)
{
    return dayName(dayOfWeek).calendarWeekday;
}

QString caseName(ICRRule::Frequency frequency)
{
    // Direct index by the enumerator's value: yearly is 6, the table's last row.
    return QString::fromUtf16(frequencyNames[static_cast<std::size_t>(frequency)].caseName);
}

QString caseName(ICRRule::DayOfWeek dayOfWeek)
{
    return QString::fromUtf16(dayName(dayOfWeek).caseName);
}

} // namespace iCalendarParser
