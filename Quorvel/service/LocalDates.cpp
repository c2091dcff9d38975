#include "service/LocalDates.h"

#include "platform/Clock.h"

namespace LocalDates {

namespace {

// Exactly `count` ASCII digits at `pos`; -1 when any is not a digit.
int digits(QStringView text, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

const QTimeZone &systemZone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

QDate readDay(QStringView text)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return {};
    const int y = digits(text, 0, 4);
    const int m = digits(text, 5, 2);
    const int d = digits(text, 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d); // invalid for month 13, 30 February, …
}

QTime readHour(QStringView text)
{
    if (text.size() != 5 || text[2] != u':')
        return {};
    const int h = digits(text, 0, 2);
    const int m = digits(text, 3, 2);
    if (h < 0 || m < 0 || h > 23 || m > 59)
        return {};
    return QTime(h, m);
}

QTime readOptionalHour(const std::optional<QString> &hour)
{
    return (hour && !hour->isEmpty()) ? readHour(*hour) : QTime(0, 0);
}

QDateTime readDayTime(QStringView text)
{
    if (text.size() != 19 || text[10] != u' ' || text[16] != u':')
        return {};
    const QDate day = readDay(text.first(10));
    const QTime hour = readHour(text.sliced(11, 5));
    const int seconds = digits(text, 17, 2);
    if (!day.isValid() || !hour.isValid() || seconds < 0 || seconds > 59)
        return {};
    return at(day, hour.addSecs(seconds));
}

QDateTime at(const QDate &day, const QTime &time)
{
    if (!day.isValid() || !time.isValid())
        return {};
    const QTimeZone &zone = systemZone();
    // The wall time written as if it were UTC, then shifted by an offset of
    // the zone: the offset in force a day earlier first, so that an hour
    // repeated when summer time ends reads as its first occurrence.
    const qint64 wall = QDateTime(day, time, Qt::UTC).toMSecsSinceEpoch();
    const auto offsetAt = [&zone](qint64 msecs) {
        return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC))) * 1000;
    };
    constexpr qint64 dayMs = 24 * 3600 * 1000;
    const qint64 before = offsetAt(wall - dayMs);
    const qint64 first = wall - before;
    if (offsetAt(first) == before)
        return QDateTime::fromMSecsSinceEpoch(first, zone);
    const qint64 after = offsetAt(wall + dayMs);
    const qint64 second = wall - after;
    if (offsetAt(second) == after)
        return QDateTime::fromMSecsSinceEpoch(second, zone);
    // Skipped by the change to summer time: as many minutes past the gap's
    // start as the wall time lies past it.
    return QDateTime::fromMSecsSinceEpoch(first, zone);
}

QDateTime orNow(const QDateTime &instant)
{
    return instant.isValid() ? instant : Clock::now();
}

QString dayText(const QDate &d)
{
    return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
}

QString hourText(const QTime &t)
{
    return QString::asprintf("%02d:%02d", t.hour(), t.minute());
}

QDateTime toSystemZone(const QDateTime &instant)
{
    return instant.toTimeZone(systemZone());
}

} // namespace LocalDates
