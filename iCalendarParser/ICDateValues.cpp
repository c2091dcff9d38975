#include "ICDateValues.h"

#include <QHash>
#include <optional>

namespace iCalendarParser {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isZoneIdentifierShaped(QStringView id)
{
    if (id.isEmpty() || id.size() > 128)
        return false;
    bool componentStart = true;
    for (const QChar c : id) {
        if (c == u'/') {
            if (componentStart)
                return false;
            componentStart = true;
            continue;
        }
        const bool allowed = isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_'
                             || c == u'-' || c == u'+' || c == u'.';
        if (!allowed || (componentStart && !isAsciiLetter(c)))
            return false;
        componentStart = false;
    }
    return !componentStart;
}

QTimeZone systemZone()
{
    // Asking Qt for the system zone reads the environment and the zone files
    // every time; a calendar asks once per date. Keep the answer while TZ says
    // the same thing.
    thread_local QByteArray cachedTz;
    thread_local std::optional<QTimeZone> cached;
    const QByteArray tz = qgetenv("TZ");
    if (!cached || tz != cachedTz) {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        cached = zone.isValid() ? zone : QTimeZone::utc();
        cachedTz = tz;
    }
    return *cached;
}

std::optional<int> digitsAt(QStringView value, qsizetype position, qsizetype count)
{
    int number = 0;
    for (qsizetype i = position; i < position + count; ++i) {
        const QChar c = value[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

std::optional<QDate> dateAt(QStringView value)
{
    const auto year = digitsAt(value, 0, 4);
    const auto month = digitsAt(value, 4, 2);
    const auto day = digitsAt(value, 6, 2);
    if (!year || !month || !day)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QDateTime atWallClock(QDate date, QTime time, const QTimeZone &zone)
{
    const QDateTime local(date, time, zone);
    if (local.isValid())
        return local.toUTC();
    // Skipped by a daylight-saving change: take the offset in force the day before.
    const QDateTime asUtc(date, time, QTimeZone::utc());
    return asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
}

} // namespace

std::optional<QTimeZone> knownTimeZone(QStringView tzId)
{
    if (!isZoneIdentifierShaped(tzId))
        return std::nullopt;
    // Each look-up opens the zone file; a calendar names the same few zones
    // over and over. The cache is bounded, since the names come from the file.
    thread_local QHash<QString, std::optional<QTimeZone>> cache;
    const QString key = tzId.toString();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    if (cache.size() >= 64)
        cache.clear();
    QTimeZone zone(tzId.toLatin1());
    std::optional<QTimeZone> found;
    if (zone.isValid())
        found = zone;
    cache.insert(key, found);
    return found;
}

bool isDateTimeValue(const QList<Parameter> &parameters)
{
    for (const Parameter &parameter : parameters) {
        if (parameter.name == u"VALUE")
            return parameter.value != u"DATE";
    }
    return true;
}

std::optional<QDateTime> DateFormatter::date(QStringView value) const
{
    if (!dateTime) {
        if (value.size() != 8)
            return std::nullopt;
        const auto day = dateAt(value);
        if (!day)
            return std::nullopt;
        const QDateTime midnight = day->startOfDay(zone);
        if (!midnight.isValid())
            return std::nullopt;
        return midnight.toUTC();
    }

    QTimeZone readIn = zone;
    if (utcForm && value.size() == 16 && value[15] == u'Z')
        value.chop(1);
    else if (utcForm && value.size() == 15)
        readIn = floatingZone;
    if (value.size() != 15 || value[8] != u'T')
        return std::nullopt;
    const auto day = dateAt(value);
    const auto hour = digitsAt(value, 9, 2);
    const auto minute = digitsAt(value, 11, 2);
    const auto second = digitsAt(value, 13, 2);
    if (!day || !hour || !minute || !second)
        return std::nullopt;
    const QTime time(*hour, *minute, *second);
    if (!time.isValid())
        return std::nullopt;
    return atWallClock(*day, time, readIn);
}

DateFormatter makeDateFormatter(const std::optional<QString> &tzId, bool dateTime)
{
    DateFormatter formatter;
    formatter.dateTime = dateTime;
    if (tzId) {
        formatter.zone = knownTimeZone(*tzId).value_or(systemZone());
    } else if (dateTime) {
        formatter.zone = QTimeZone::utc();
        formatter.utcForm = true;
        formatter.floatingZone = systemZone();
    } else {
        formatter.zone = systemZone();
    }
    return formatter;
}

std::optional<ICDateTime> parseDateTime(QStringView name, QStringView value)
{
    const QList<Parameter> parameters = propertyParameters(name);
    const bool dateTime = isDateTimeValue(parameters);
    std::optional<QString> tzId;
    for (const Parameter &parameter : parameters) {
        if (parameter.name == u"TZID") {
            tzId = parameter.value;
            break;
        }
    }
    const auto date = makeDateFormatter(tzId, dateTime).date(value);
    if (!date)
        return std::nullopt;
    if (dateTime)
        return ICDateTime(*date, DateTimeType::dateTime, tzId);
    return ICDateTime(*date);
}

} // namespace iCalendarParser
