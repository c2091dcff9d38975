#include "import/ICSparser.h"

#include "ICContentLines.h"
#include "ICParser.h"

#include <QFile>

#include <QTest>

#include <algorithm>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace iCalendarParser;

// Runs twice: with TZ=Europe/Paris and with TZ=America/New_York. Expected
// local texts and instants that depend on the computer's zone have one column
// per zone; times given in a zone the reader knows give the same instants on
// both computers.
class TestEventDates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eventDates_data();
    void eventDates();
    void zonesNamedOutsideTheDatabase_data();
    void zonesNamedOutsideTheDatabase();

private:
    bool m_paris = true;
};

namespace {

ICEvent eventFrom(const QString &dtStart, const QString &dtEnd)
{
    const QString text = u"BEGIN:VCALENDAR\r\nPRODID:-//Example//Test//FR\r\nVERSION:2.0\r\n"
                         u"BEGIN:VEVENT\r\nUID:1\r\n"_s
                         + dtStart + u"\r\n"_s + dtEnd
                         + u"\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"_s;
    const auto calendar = ICParser::parseCalendar(text);
    if (!calendar || calendar->events.size() != 1)
        return {};
    return calendar->events.first();
}

QDateTime utc(const char *iso)
{
    QDateTime at = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    return at.toUTC();
}

} // namespace

void TestEventDates::initTestCase()
{
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    QVERIFY2(zone == "Europe/Paris" || zone == "America/New_York", zone.constData());
    m_paris = zone == "Europe/Paris";
}

void TestEventDates::eventDates_data()
{
    QTest::addColumn<QString>("dtStart");
    QTest::addColumn<QString>("dtEnd");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("text");

    auto row = [this](const char *name, const QString &dtStart, const QString &dtEnd,
                      const char *startParis, const char *endParis, const QString &textParis,
                      const char *startNewYork, const char *endNewYork, const QString &textNewYork) {
        QTest::newRow(name) << dtStart << dtEnd << utc(m_paris ? startParis : startNewYork)
                            << utc(m_paris ? endParis : endNewYork) << (m_paris ? textParis : textNewYork);
    };

    row("Windows zone name",
        u"DTSTART;TZID=Romance Standard Time:20250303T090000"_s,
        u"DTEND;TZID=Romance Standard Time:20250303T100000"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 09:00 à 10:00"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 03:00 à 04:00"_s);
    row("IANA zone: read by the reader, not corrected",
        u"DTSTART;TZID=Europe/Paris:20250303T090000"_s,
        u"DTEND;TZID=Europe/Paris:20250303T100000"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 09:00 à 10:00"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 03:00 à 04:00"_s);
    row("UTC with Z",
        u"DTSTART:20250303T080000Z"_s, u"DTEND:20250303T090000Z"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 09:00 à 10:00"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 03:00 à 04:00"_s);
    row("TZID UTC is a database zone",
        u"DTSTART;TZID=UTC:20250303T080000"_s, u"DTEND;TZID=UTC:20250303T090000"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 09:00 à 10:00"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 03:00 à 04:00"_s);
    row("Windows name in other letter case stays uncorrected",
        u"DTSTART;TZID=romance standard time:20250303T090000"_s,
        u"DTEND;TZID=romance standard time:20250303T100000"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:00:00Z", u"le lundi 3 mars 2025\nde 09:00 à 10:00"_s,
        "2025-03-03T14:00:00Z", "2025-03-03T15:00:00Z", u"le lundi 3 mars 2025\nde 09:00 à 10:00"_s);
    row("overnight",
        u"DTSTART;TZID=Romance Standard Time:20250303T230000"_s,
        u"DTEND;TZID=Romance Standard Time:20250304T010000"_s,
        "2025-03-03T22:00:00Z", "2025-03-04T00:00:00Z",
        u"du lundi 3 mars 2025 à 23:00\nau  mardi 4 mars 2025 à 01:00"_s,
        "2025-03-03T22:00:00Z", "2025-03-04T00:00:00Z", u"le lundi 3 mars 2025\nde 17:00 à 19:00"_s);
    row("all day",
        u"DTSTART;VALUE=DATE:20250303"_s, u"DTEND;VALUE=DATE:20250304"_s,
        "2025-03-02T23:00:00Z", "2025-03-03T23:00:00Z",
        u"du lundi 3 mars 2025 à 00:00\nau  mardi 4 mars 2025 à 00:00"_s,
        "2025-03-03T05:00:00Z", "2025-03-04T05:00:00Z",
        u"du lundi 3 mars 2025 à 00:00\nau  mardi 4 mars 2025 à 00:00"_s);
    // America moves to summer time on 9 March 2025, Europe on 30 March: for
    // three weeks New York is five hours behind Paris instead of six.
    row("between the two summer-time changes",
        u"DTSTART;TZID=Romance Standard Time:20250310T090000"_s,
        u"DTEND;TZID=Romance Standard Time:20250310T100000"_s,
        "2025-03-10T08:00:00Z", "2025-03-10T09:00:00Z", u"le lundi 10 mars 2025\nde 09:00 à 10:00"_s,
        "2025-03-10T08:00:00Z", "2025-03-10T09:00:00Z", u"le lundi 10 mars 2025\nde 04:00 à 05:00"_s);
    // Read as Paris time, 05:00 lies before New York's change; the meeting
    // itself lies after it. Offsets taken at the instant as read would put it
    // an hour late.
    row("New York's change morning",
        u"DTSTART;TZID=Eastern Standard Time:20250309T050000"_s,
        u"DTEND;TZID=Eastern Standard Time:20250309T060000"_s,
        "2025-03-09T09:00:00Z", "2025-03-09T10:00:00Z", u"le dimanche 9 mars 2025\nde 10:00 à 11:00"_s,
        "2025-03-09T09:00:00Z", "2025-03-09T10:00:00Z", u"le dimanche 9 mars 2025\nde 05:00 à 06:00"_s);
    // The same seen from New York: 01:30 in Paris on its change night is still
    // winter time there, read as New York time it lies after Paris's change.
    row("Paris's change night",
        u"DTSTART;TZID=Romance Standard Time:20250330T013000"_s,
        u"DTEND;TZID=Romance Standard Time:20250330T033000"_s,
        "2025-03-30T00:30:00Z", "2025-03-30T01:30:00Z", u"le dimanche 30 mars 2025\nde 01:30 à 03:30"_s,
        "2025-03-30T00:30:00Z", "2025-03-30T01:30:00Z", u"le samedi 29 mars 2025\nde 20:30 à 21:30"_s);
    row("week after Paris's change",
        u"DTSTART;TZID=W. Europe Standard Time:20250331T090000"_s,
        u"DTEND;TZID=W. Europe Standard Time:20250331T093000"_s,
        "2025-03-31T07:00:00Z", "2025-03-31T07:30:00Z", u"le lundi 31 mars 2025\nde 09:00 à 09:30"_s,
        "2025-03-31T07:00:00Z", "2025-03-31T07:30:00Z", u"le lundi 31 mars 2025\nde 03:00 à 03:30"_s);
    // Each date keeps its own zone: an end written in UTC is already right.
    row("Windows start, UTC end",
        u"DTSTART;TZID=Romance Standard Time:20250303T090000"_s, u"DTEND:20250303T093000Z"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:30:00Z", u"le lundi 3 mars 2025\nde 09:00 à 10:30"_s,
        "2025-03-03T08:00:00Z", "2025-03-03T09:30:00Z", u"le lundi 3 mars 2025\nde 03:00 à 04:30"_s);
    row("Windows zone far east",
        u"DTSTART;TZID=Tokyo Standard Time:20250303T090000"_s,
        u"DTEND;TZID=Tokyo Standard Time:20250303T100000"_s,
        "2025-03-03T00:00:00Z", "2025-03-03T01:00:00Z", u"le lundi 3 mars 2025\nde 01:00 à 02:00"_s,
        "2025-03-03T00:00:00Z", "2025-03-03T01:00:00Z", u"le dimanche 2 mars 2025\nde 19:00 à 20:00"_s);
}

void TestEventDates::eventDates()
{
    QFETCH(QString, dtStart);
    QFETCH(QString, dtEnd);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QString, text);

    const ICEvent event = eventFrom(dtStart, dtEnd);
    QVERIFY(event.dtStart && event.dtEnd);

    const ICSParser::EventDates dates = ICSParser::eventDates(event);
    QCOMPARE(dates.start.toUTC(), start);
    QCOMPARE(dates.end.toUTC(), end);
    QCOMPARE(dates.text, text);
}

// Calendars that name their zone with a word of their own ("Eastern", a list of cities) or
// put a vendor's prefix in front of a database name. Each row's instants are the same on
// both computers: the zone the file means is found and applied.
void TestEventDates::zonesNamedOutsideTheDatabase_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");

    // The file's own VTIMEZONE: US Eastern rules, second Sunday of March to first Sunday
    // of November.
    QTest::newRow("word zone, winter") << u"word-zone-eastern.ics"_s << u"winter"_s
                                       << utc("2025-03-03T14:00:00Z") << utc("2025-03-03T15:00:00Z");
    QTest::newRow("word zone, day summer time begins")
        << u"word-zone-eastern.ics"_s << u"first-summer-day"_s << utc("2025-03-09T13:00:00Z")
        << utc("2025-03-09T14:00:00Z");
    QTest::newRow("word zone, summer") << u"word-zone-eastern.ics"_s << u"summer"_s
                                       << utc("2025-07-07T13:00:00Z") << utc("2025-07-07T14:30:00Z");
    QTest::newRow("word zone, day summer time ends")
        << u"word-zone-eastern.ics"_s << u"back-to-winter"_s << utc("2025-11-02T14:00:00Z")
        << utc("2025-11-02T15:00:00Z");
    // One offset all year, named by a list of cities.
    QTest::newRow("city list") << u"city-list-zone.ics"_s << u"plain"_s
                               << utc("2025-03-03T01:00:00Z") << utc("2025-03-03T02:00:00Z");
    QTest::newRow("city list, quoted TZID") << u"city-list-zone.ics"_s << u"quoted"_s
                                            << utc("2025-07-07T09:00:00Z") << utc("2025-07-07T10:00:00Z");
    // The database zone behind the prefix wins over the file's outdated rules (first
    // Sunday of April), which would put 20 March in winter time.
    QTest::newRow("vendor prefix, winter") << u"vendor-prefixed-zone.ics"_s << u"winter"_s
                                           << utc("2025-03-03T16:00:00Z") << utc("2025-03-03T17:00:00Z");
    QTest::newRow("vendor prefix, summer") << u"vendor-prefixed-zone.ics"_s << u"summer"_s
                                           << utc("2025-07-07T15:00:00Z") << utc("2025-07-07T16:00:00Z");
    QTest::newRow("vendor prefix, rules changed since the file")
        << u"vendor-prefixed-zone.ics"_s << u"between-rules"_s << utc("2025-03-20T15:00:00Z")
        << utc("2025-03-20T16:00:00Z");
}

void TestEventDates::zonesNamedOutsideTheDatabase()
{
    QFETCH(QString, fixture);
    QFETCH(QString, uid);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);

    QFile file(QStringLiteral(QUORVEL_TEST_DATA "/icalendar/") + fixture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto calendar = ICParser::parseCalendar(QByteArrayView(normalisedLineEnds(file.readAll())));
    QVERIFY(calendar);
    QCOMPARE(calendar->timeZones.size(), 1);
    const auto event = std::find_if(calendar->events.cbegin(), calendar->events.cend(),
                                    [&](const ICEvent &e) { return e.uid == uid; });
    QVERIFY(event != calendar->events.cend());

    const ICSParser::EventDates dates = ICSParser::eventDates(*event, calendar->timeZones);
    QCOMPARE(dates.start.toUTC(), start);
    QCOMPARE(dates.end.toUTC(), end);

    // Without the file's zones, a word is left as the reader read it: the computer's
    // wall-clock time, not UTC.
    if (!event->dtStart->tzId->contains(u'/')) {
        const ICSParser::EventDates uncorrected = ICSParser::eventDates(*event);
        QCOMPARE(uncorrected.start, event->dtStart->date);
        QCOMPARE(uncorrected.start.toTimeZone(QTimeZone::systemTimeZone()).time(),
                 start.toTimeZone(QTimeZone(event->dtStart->tzId == u"Eastern" ? "America/New_York"
                                                                               : "Asia/Singapore"))
                     .time());
    }
}

QTEST_GUILESS_MAIN(TestEventDates)
#include "tst_eventdates.moc"
