#include "ICDateValues.h"

#include "ICLineCursor.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace iCalendarParser {

namespace {

constexpr qint64 msPerDay = 86'400'000;
// Julian day of 1 January 1970.
constexpr qint64 epochJulianDay = 2'440'588;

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

constexpr const char *zoneFolders[] = {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/",
                                       "/usr/share/lib/zoneinfo/"};

// The identifiers the zone database lists: the zones and links of its compiled source
// (tzdata.zi, beside the zone files), and whatever the platform lists itself. Absent when
// the database ships no such source.
const std::optional<QSet<QString>> &listedIdentifiers()
{
    static const std::optional<QSet<QString>> identifiers = []() -> std::optional<QSet<QString>> {
        for (const char *folder : zoneFolders) {
            QFile source(QString::fromLatin1(folder) + QStringLiteral("tzdata.zi"));
            if (!source.open(QIODevice::ReadOnly))
                continue;
            QSet<QString> names;
            for (const QByteArray &id : QTimeZone::availableTimeZoneIds())
                names.insert(QString::fromLatin1(id));
            // "Z Europe/Paris ..." names a zone, "L Europe/Paris Europe/Monaco" a link.
            for (const QByteArray &line : source.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() >= 2 && fields[0] == "Z")
                    names.insert(QString::fromLatin1(fields[1]));
                else if (fields.size() >= 3 && fields[0] == "L")
                    names.insert(QString::fromLatin1(fields[2]));
            }
            return names;
        }
        return std::nullopt;
    }();
    return identifiers;
}

// Without that list, a zone is an identifier with a compiled zone file of its name.
bool hasZoneFile(QStringView tzId)
{
    for (const char *folder : zoneFolders) {
        QFile file(QString::fromLatin1(folder) + tzId.toString());
        if (file.open(QIODevice::ReadOnly))
            return file.read(4) == "TZif";
    }
    return false;
}

std::optional<QTimeZone> lookUpDatabaseZone(QStringView tzId)
{
    if (!isZoneIdentifierShaped(tzId))
        return std::nullopt;
    const auto &listed = listedIdentifiers();
    if (listed ? !listed->contains(tzId.toString()) : !hasZoneFile(tzId))
        return std::nullopt;
    QTimeZone zone(tzId.toLatin1());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

// Wall-clock times of one zone made instants. Most values of a calendar fall in a few
// stretches between two offset changes; within a stretch, and away from its ends (where a
// wall-clock time can be skipped or happen twice), the offset is a constant, so the platform
// is asked once per stretch instead of once per value.
class ZoneClock
{
public:
    explicit ZoneClock(QTimeZone zone) : m_zone(std::move(zone)) {}

    const QTimeZone &zone() const { return m_zone; }

    QDateTime instant(QDate date, QTime time)
    {
        const qint64 local = (date.toJulianDay() - epochJulianDay) * msPerDay
                             + time.msecsSinceStartOfDay();
        for (const Stretch &stretch : m_stretches) {
            const qint64 utc = local - qint64(stretch.offsetSeconds) * 1000;
            if (utc >= stretch.safeFrom && utc < stretch.safeTo)
                return QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC);
        }
        const QDateTime result = slowInstant(date, time);
        remember(result.toMSecsSinceEpoch());
        return result;
    }

private:
    struct Stretch {
        qint64 safeFrom;
        qint64 safeTo;
        int offsetSeconds;
    };

    QDateTime slowInstant(QDate date, QTime time) const
    {
        const QDateTime local(date, time, m_zone);
        if (local.isValid())
            return local.toUTC();
        // Skipped by a daylight-saving change: take the offset in force the day before.
        const QDateTime asUtc(date, time, QTimeZone::utc());
        return asUtc.addSecs(-m_zone.offsetFromUtc(asUtc.addDays(-1)));
    }

    void remember(qint64 utc)
    {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC);
        Stretch stretch{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                        m_zone.offsetFromUtc(at)};
        if (m_zone.hasTransitions()) {
            const auto before = m_zone.previousTransition(at.addMSecs(1));
            const auto after = m_zone.nextTransition(at);
            // A day's margin on both sides covers every offset change there is.
            if (before.atUtc.isValid())
                stretch.safeFrom = before.atUtc.toMSecsSinceEpoch() + msPerDay;
            if (after.atUtc.isValid())
                stretch.safeTo = after.atUtc.toMSecsSinceEpoch() - msPerDay;
        }
        if (stretch.safeFrom >= stretch.safeTo)
            return;
        m_stretches[m_next] = stretch;
        m_next = (m_next + 1) % m_stretches.size();
    }

    QTimeZone m_zone;
    // Empty stretches (from > to) until filled.
    std::array<Stretch, 4> m_stretches{{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}};
    std::size_t m_next = 0;
};

ZoneClock &systemClock()
{
    // Kept while TZ says the same thing, so that a program (or a test) that changes TZ
    // gets the new zone.
    thread_local std::optional<std::string> cachedTz;
    thread_local std::optional<ZoneClock> cached;
    const char *tz = std::getenv("TZ");
    const bool same = cached && (tz ? cachedTz && *cachedTz == tz : !cachedTz);
    if (!same) {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        cached.emplace(zone.isValid() ? zone : QTimeZone::utc());
        cachedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    return *cached;
}

struct KnownZone {
    QString name;
    std::optional<ZoneClock> clock;
};

// Each look-up reads the zone file; a calendar names the same few zones over and over.
// The cache is bounded, since the names come from the file.
KnownZone &knownZoneEntry(QStringView tzId)
{
    thread_local QHash<QString, KnownZone> cache;
    thread_local KnownZone *last = nullptr;
    if (last && last->name == tzId)
        return *last;
    const QString key = tzId.toString();
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() >= 64)
            cache.clear();
        KnownZone entry{key, std::nullopt};
        if (auto zone = lookUpDatabaseZone(tzId))
            entry.clock.emplace(std::move(*zone));
        it = cache.insert(key, std::move(entry));
    }
    last = &it.value();
    return *last;
}

ZoneClock &clockFor(QStringView tzId)
{
    KnownZone &entry = knownZoneEntry(tzId);
    return entry.clock ? *entry.clock : systemClock();
}

int twoDigits(const QChar *at)
{
    const int tens = at[0].unicode() - u'0';
    const int ones = at[1].unicode() - u'0';
    if (tens < 0 || tens > 9 || ones < 0 || ones > 9)
        return -1;
    return tens * 10 + ones;
}

std::optional<QDate> dateAt(QStringView value)
{
    const int century = twoDigits(value.data());
    const int years = twoDigits(value.data() + 2);
    const int month = twoDigits(value.data() + 4);
    const int day = twoDigits(value.data() + 6);
    if (century < 0 || years < 0 || month < 0 || day < 0)
        return std::nullopt;
    const QDate date(century * 100 + years, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// "yyyyMMdd'T'HHmmss" exactly.
std::optional<std::pair<QDate, QTime>> dateTimeAt(QStringView value)
{
    if (value.size() != 15 || value[8] != u'T')
        return std::nullopt;
    const auto day = dateAt(value);
    const int hour = twoDigits(value.data() + 9);
    const int minute = twoDigits(value.data() + 11);
    const int second = twoDigits(value.data() + 13);
    if (!day || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return std::nullopt;
    return std::pair{*day, time};
}

std::optional<QDateTime> midnightIn(QStringView value, const QTimeZone &zone)
{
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

// A date-time under a TZID (read in `clock`), or without one: "Z" makes it UTC, a time
// without it is the computer's wall-clock time.
std::optional<QDateTime> readDateTime(QStringView value, ZoneClock *clock)
{
    if (!clock && value.size() == 16 && value[15] == u'Z') {
        const auto parts = dateTimeAt(value.first(15));
        if (!parts)
            return std::nullopt;
        return QDateTime(parts->first, parts->second, Qt::UTC);
    }
    const auto parts = dateTimeAt(value);
    if (!parts)
        return std::nullopt;
    return (clock ? *clock : systemClock()).instant(parts->first, parts->second);
}

} // namespace

QTimeZone systemZone()
{
    return systemClock().zone();
}

std::optional<QTimeZone> knownTimeZone(QStringView tzId)
{
    if (!isZoneIdentifierShaped(tzId))
        return std::nullopt;
    const KnownZone &entry = knownZoneEntry(tzId);
    if (!entry.clock)
        return std::nullopt;
    return entry.clock->zone();
}

std::optional<ICDateTime> parseDateTime(QStringView name, QStringView value)
{
    // Only the first VALUE and the first TZID parameter count; the name is walked in place.
    bool dateTime = true;
    bool valueSeen = false;
    std::optional<QStringView> rawTzId;
    bool tzIdQuoted = false;
    detail::scanParameters(name, [&](QStringView parameter, QStringView text, bool quotes) {
        if (!valueSeen && detail::unquotedEquals(parameter, quotes, u"VALUE")) {
            valueSeen = true;
            dateTime = !detail::unquotedEquals(text, quotes, u"DATE");
        } else if (!rawTzId && detail::unquotedEquals(parameter, quotes, u"TZID")) {
            rawTzId = text;
            tzIdQuoted = quotes && text.contains(u'"');
        }
        return valueSeen && rawTzId;
    });

    QString tzIdText;
    QStringView tzId;
    if (rawTzId) {
        if (tzIdQuoted) {
            tzIdText = detail::unquoted(*rawTzId, true);
            tzId = tzIdText;
        } else {
            tzId = *rawTzId;
        }
    }

    if (!dateTime) {
        const QTimeZone zone = rawTzId ? clockFor(tzId).zone() : systemZone();
        if (const auto midnight = midnightIn(value, zone))
            return ICDateTime(*midnight);
        return std::nullopt;
    }
    const auto instant = readDateTime(value, rawTzId ? &clockFor(tzId) : nullptr);
    if (!instant)
        return std::nullopt;
    std::optional<QString> keptTzId;
    if (rawTzId) {
        // A calendar names the same zone in value after value: they share one text.
        thread_local QString lastTzId;
        if (lastTzId != tzId)
            lastTzId = tzId.toString();
        keptTzId = lastTzId;
    }
    ICDateTime result(*instant, DateTimeType::dateTime, std::move(keptTzId));
    result.floating = !rawTzId && !value.endsWith(u'Z');
    return result;
}

} // namespace iCalendarParser
