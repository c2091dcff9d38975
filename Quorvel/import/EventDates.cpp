#include "import/ICSparser.h"
#include "import/TZConvert.h"

#include "ICRecords.h"

#include <QLocale>
#include <QTimeZone>

using namespace iCalendarParser;

namespace {

QTimeZone systemZone()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone.isValid() ? zone : QTimeZone::utc();
}

// The reader has taken a time written under a Windows zone name as wall-clock
// time of the computer's zone. The same wall-clock date and time are read again
// in the zone the name stands for; offsets are taken where the time really is,
// so a date across a daylight-saving change lands right.
QDateTime inZone(const QDateTime &readAsSystem, const QTimeZone &zone)
{
    const QDateTime wallClock = readAsSystem.toTimeZone(systemZone());
    const QDateTime rebuilt(wallClock.date(), wallClock.time(), zone);
    if (rebuilt.isValid())
        return rebuilt.toUTC();
    // Skipped by a daylight-saving change in that zone: the offset in force
    // before it, as the reader does for zones it knows.
    const QDateTime asUtc(wallClock.date(), wallClock.time(), QTimeZone::utc());
    return asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
}

QDateTime corrected(const ICDateTime &value)
{
    if (value.tzId) {
        if (const auto zone = ICSParser::TZConvert::zoneFor(*value.tzId))
            return inZone(value.date, *zone);
    }
    return value.date;
}

} // namespace

ICSParser::EventDates ICSParser::eventDates(const ICEvent &event)
{
    // The importer completes a missing end before it gets here; should an
    // event still lack a date, it gets no dates rather than a crash.
    if (!event.dtStart)
        return EventDates{};
    // Each date is corrected by its own TZID: an end written in UTC or in a
    // zone the database knows was already read right.
    const QDateTime start = corrected(*event.dtStart);
    const QDateTime end = event.dtEnd ? corrected(*event.dtEnd) : start;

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
