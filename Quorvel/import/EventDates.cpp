#include "import/ICSparser.h"
#include "import/FileTimeZone.h"
#include "import/TZConvert.h"

#include "ICDateValues.h"
#include "ICRecords.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <utility>

using namespace iCalendarParser;

namespace {

// The wall-clock date and time the file wrote for a value read under a zone name the
// database does not know: the reader took them as the computer's local time.
std::pair<QDate, QTime> writtenWallClock(const QDateTime &readAsSystem)
{
    const QDateTime local = readAsSystem.toTimeZone(systemZone());
    return {local.date(), local.time()};
}

// The same wall-clock date and time read again in the zone the name stands for; offsets
// are taken where the time really is, so a date across a daylight-saving change lands right.
QDateTime inZone(const QDateTime &readAsSystem, const QTimeZone &zone)
{
    const auto [date, time] = writtenWallClock(readAsSystem);
    const QDateTime rebuilt(date, time, zone);
    if (rebuilt.isValid())
        return rebuilt.toUTC();
    // Skipped by a daylight-saving change in that zone: the offset in force
    // before it, as the reader does for zones it knows.
    const QDateTime asUtc(date, time, QTimeZone::utc());
    return asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
}

// A database zone named at the end of a TZID behind a vendor's prefix, as in
// "/mozilla.org/20050126_1/America/Boise": the longest tail of whole components the
// database knows.
std::optional<QTimeZone> databaseZoneAtEnd(const QString &tzId)
{
    const QStringList components = tzId.split(u'/');
    for (qsizetype first = 1; first < components.size(); ++first) {
        const QString tail = components.mid(first).join(u'/');
        if (const auto zone = knownTimeZone(tail))
            return zone;
    }
    return std::nullopt;
}

QDateTime corrected(const ICDateTime &value, const QList<ICTimeZone> &fileZones)
{
    if (!value.tzId || knownTimeZone(*value.tzId))
        return value.date; // no zone, or one the reader has applied
    const QString &tzId = *value.tzId;
    if (const auto zone = ICSParser::TZConvert::zoneFor(tzId))
        return inZone(value.date, *zone);
    if (const auto zone = databaseZoneAtEnd(tzId))
        return inZone(value.date, *zone);
    for (const ICTimeZone &fileZone : fileZones) {
        if (fileZone.timeZoneId != tzId)
            continue;
        const auto [date, time] = writtenWallClock(value.date);
        if (const auto offset = FileTimeZone::offsetAt(fileZone, date, time))
            return QDateTime(date, time, Qt::UTC).addSecs(-*offset);
        break;
    }
    return value.date;
}

// An item ends after it starts. An end at midnight before the start is the
// end of that day (a date written as the end of a timed event); any other
// such end, one equal to the start included, is as good as none, and the
// event gets the length of one without an end: a day from a date (an
// all-day event ending on its own day), an hour from a time (also at
// midnight).
QDateTime endAfterStart(const QDateTime &start, const QDateTime &end, DateTimeType startType)
{
    if (end > start)
        return end;
    const QTimeZone here = systemZone();
    const QDateTime localEnd = end.toTimeZone(here);
    if (end.isValid() && end < start && localEnd.time() == QTime(0, 0)) {
        const QDateTime endOfDay = QDateTime(localEnd.date().addDays(1), QTime(0, 0), here);
        if (endOfDay > start)
            return endOfDay;
    }
    if (startType == DateTimeType::date) {
        const QDateTime localStart = start.toTimeZone(here);
        return QDateTime(localStart.date().addDays(1), localStart.time(), here);
    }
    return start.addSecs(3600);
}

} // namespace

ICSParser::EventDates ICSParser::eventDates(const ICEvent &event,
                                            const QList<ICTimeZone> &fileZones)
{
    // The importer completes a missing end before it gets here; should an
    // event still lack a date, it gets no dates rather than a crash.
    if (!event.dtStart)
        return EventDates{};
    // Each date is corrected by its own TZID: an end written in UTC or in a
    // zone the database knows was already read right.
    const QDateTime start = corrected(*event.dtStart, fileZones);
    const QDateTime written = event.dtEnd ? corrected(*event.dtEnd, fileZones) : start;
    // What the alert shows is what is sent: an end that is not after the
    // start is mended first.
    const QDateTime end = endAfterStart(start, written, event.dtStart->type);

    const QLocale french(QLocale::French, QLocale::France);
    const QDateTime localStart = start.toTimeZone(systemZone());
    const QDateTime localEnd = end.toTimeZone(systemZone());
    const QString startDay = french.toString(localStart.date(), QLocale::LongFormat);
    const QString endDay = french.toString(localEnd.date(), QLocale::LongFormat);
    const QString startTime = french.toString(localStart.time(), QLocale::ShortFormat);
    const QString endTime = french.toString(localEnd.time(), QLocale::ShortFormat);

    QString text;
    if (startDay == endDay) {
        text = QStringLiteral("le ") + startDay + QStringLiteral("\nde ") + startTime
               + QStringLiteral(" à ") + endTime;
    } else {
        text = QStringLiteral("du ") + startDay + QStringLiteral(" à ") + startTime
               + QStringLiteral("\nau  ") + endDay + QStringLiteral(" à ") + endTime;
    }
    return EventDates{start, end, text};
}
