#include "import/FileTimeZone.h"

#include "ICDateValues.h"
#include "ICRecords.h"

#include <QDateTime>
#include <QTimeZone>

using namespace iCalendarParser;

namespace {

// Wall-clock times are compared as plain date and time, carried in QDateTimes that say UTC.
QDateTime wallClock(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::UTC);
}

// The reader has read a part's DTSTART, a local time without zone, in the computer's zone;
// the same zone gives the written date and time back.
QDateTime writtenOnset(const ICSubTimeZone &part)
{
    const QDateTime local = part.dtStart.toTimeZone(systemZone());
    return wallClock(local.date(), local.time());
}

int weekdayNumber(ICRRule::DayOfWeek day)
{
    return int(day) + 1; // Monday 1 ... Sunday 7, as QDate counts
}

// The n-th (from the end when negative) given weekday of a month.
std::optional<QDate> nthWeekday(int year, int month, qint64 n, ICRRule::DayOfWeek day)
{
    const QDate first(year, month, 1);
    if (!first.isValid() || n == 0 || n > 5 || n < -5)
        return std::nullopt;
    QDate date;
    if (n > 0) {
        date = first.addDays((weekdayNumber(day) - first.dayOfWeek() + 7) % 7);
        date = date.addDays((n - 1) * 7);
    } else {
        const QDate last = first.addDays(first.daysInMonth() - 1);
        date = last.addDays(-((last.dayOfWeek() - weekdayNumber(day) + 7) % 7));
        date = date.addDays((n + 1) * 7);
    }
    if (date.month() != month)
        return std::nullopt;
    return date;
}

// The part's onset in a given year under its yearly rule.
std::optional<QDateTime> onsetInYear(const ICSubTimeZone &part, const QDateTime &start, int year)
{
    const ICRRule &rule = *part.recurrenceRule;
    const int month = rule.byMonth && !rule.byMonth->isEmpty() ? int(rule.byMonth->first())
                                                               : start.date().month();
    std::optional<QDate> day;
    if (rule.byDay && !rule.byDay->isEmpty()) {
        const ICRRule::Day &byDay = rule.byDay->first();
        day = nthWeekday(year, month, byDay.week.value_or(1), byDay.dayOfWeek);
    } else {
        const int dayOfMonth = rule.byDayOfMonth && !rule.byDayOfMonth->isEmpty()
                                   ? int(rule.byDayOfMonth->first())
                                   : start.date().day();
        const QDate date(year, month, dayOfMonth);
        if (date.isValid())
            day = date;
    }
    if (!day)
        return std::nullopt;
    return wallClock(*day, start.time());
}

// The latest onset of the part at or before the wall-clock time, if it has begun by then.
std::optional<QDateTime> latestOnset(const ICSubTimeZone &part, const QDateTime &at)
{
    const QDateTime start = writtenOnset(part);
    if (!start.isValid() || at < start)
        return std::nullopt;
    const auto &rule = part.recurrenceRule;
    if (!rule || rule->frequency != ICRRule::Frequency::yearly)
        return start;
    int year = at.date().year();
    QDateTime until;
    if (const auto end = rule->until()) {
        until = wallClock(end->date.toUTC().date(), end->date.toUTC().time());
        year = std::min(year, until.date().year());
    }
    for (const int candidate : {year, year - 1}) {
        const auto onset = onsetInYear(part, start, candidate);
        if (onset && *onset >= start && *onset <= at && (!until.isValid() || *onset <= until))
            return onset;
    }
    return start;
}

} // namespace

namespace FileTimeZone {

std::optional<int> parseOffset(const QString &text)
{
    if (text.size() != 5 && text.size() != 7)
        return std::nullopt;
    if (text[0] != u'+' && text[0] != u'-')
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    for (qsizetype i = 1; i < text.size(); i += 2) {
        const QChar tens = text[i];
        const QChar ones = text[i + 1];
        if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9')
            return std::nullopt;
        parts[i / 2] = (tens.unicode() - u'0') * 10 + (ones.unicode() - u'0');
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    const int seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return text[0] == u'-' ? -seconds : seconds;
}

std::optional<int> offsetAt(const ICTimeZone &zone, QDate date, QTime time)
{
    const QDateTime at = wallClock(date, time);
    std::optional<QDateTime> bestOnset;
    std::optional<int> bestOffset;
    const ICSubTimeZone *earliest = nullptr;
    for (const auto *part : {&zone.standard, &zone.daylight}) {
        if (!*part)
            continue;
        const auto offset = parseOffset((*part)->timeZoneOffsetTo);
        if (!offset)
            continue;
        if (!earliest || writtenOnset(**part) < writtenOnset(*earliest))
            earliest = &**part;
        const auto onset = latestOnset(**part, at);
        if (onset && (!bestOnset || *onset > *bestOnset)) {
            bestOnset = onset;
            bestOffset = offset;
        }
    }
    if (bestOffset)
        return bestOffset;
    // Before the zone's first onset: the offset its first part changed from.
    if (earliest) {
        if (const auto from = parseOffset(earliest->timeZoneOffsetFrom))
            return from;
        return parseOffset(earliest->timeZoneOffsetTo);
    }
    return std::nullopt;
}

} // namespace FileTimeZone
