/*
 * Tests date parsing: parseDateTime takes a property's name part with its parameters and its
 * value, and returns either nothing or a UTC instant, a date or date-time kind and an optional
 * zone id. knownTimeZone admits only exact ids of the zone database. Expected instants are written
 * as wall-clock text plus a zone, and the instant helper turns them into UTC, so each row holds on
 * a computer in any zone. Rows naming the computer's zone expect the value to be read as local
 * time.
 */
#include "ICDateValues.h"

#include <QTest>
#include <QTimeZone>

using namespace iCalendarParser;
using namespace Qt::StringLiterals;

namespace {

// Marker name that the instant helper maps to the system zone instead of looking it up as a
// database id.
const QString computerZone = u"system"_s;

// The instant of a wall-clock time in a zone ("system" is the computer's zone).
QDateTime instant(const QString &wallClock, const QString &zoneName)
{
    // The wall clock is parsed without a zone, then rebuilt in the given zone so that day's offset
    // applies; toUTC lets the comparison ignore how the zone is held.
    const QDateTime naive = QDateTime::fromString(wallClock, u"yyyy-MM-dd HH:mm:ss"_s);
    const QTimeZone zone = zoneName == computerZone ? QTimeZone::systemTimeZone()
                                                  : QTimeZone(zoneName.toLatin1());
    return QDateTime(naive.date(), naive.time(), zone).toUTC();
}

} // namespace

class TestDates : public QObject
{
    Q_OBJECT

private slots:
    void parseDateTime_data();
    void parseDateTime();
    void skippedWallClockUsesOffsetBeforeTheChange();
    void knownTimeZone_data();
    void knownTimeZone();
};

// The zone column chooses how the expected wall clock is read, while tzId holds the id the result
// must keep; a null string there means the result must keep none.
void TestDates::parseDateTime_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("wallClock");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("dateOnly");
    QTest::addColumn<QString>("tzId"); // null: no tzId

    QTest::newRow("date: midnight of the computer's zone")
        << u"DTSTART;VALUE=DATE"_s << u"20240105"_s << true << u"2024-01-05 00:00:00"_s
        << computerZone << true << QString();
    // Paris is UTC+1 in January, so 09:00 local is 08:00 UTC; the next rows use New York at UTC-4
    // in July and Calcutta at UTC+5:30.
    QTest::newRow("known zone converted")
        << u"DTSTART;TZID=Europe/Paris"_s << u"20240105T090000"_s << true
        << u"2024-01-05 08:00:00"_s << u"UTC"_s << false << u"Europe/Paris"_s;
    QTest::newRow("known zone in summer")
        << u"DTEND;TZID=America/New_York"_s << u"20250704T090000"_s << true
        << u"2025-07-04 13:00:00"_s << u"UTC"_s << false << u"America/New_York"_s;
    QTest::newRow("older zone spelling known")
        << u"DTSTART;TZID=Asia/Calcutta"_s << u"20240105T090000"_s << true
        << u"2024-01-05 03:30:00"_s << u"UTC"_s << false << u"Asia/Calcutta"_s;
    // A name outside the database falls back to the computer's zone, yet the id is still kept as
    // written.
    QTest::newRow("unknown zone name read in the computer's zone, name kept")
        << u"DTSTART;TZID=Romance Standard Time"_s << u"20240105T090000"_s << true
        << u"2024-01-05 09:00:00"_s << computerZone << false << u"Romance Standard Time"_s;
    // Words the zone database does not list are no zones: the platform would read each
    // as a rule text of offset zero, that is UTC.
    QTest::newRow("zone named by a word, read in the computer's zone")
        << u"DTSTART;TZID=Eastern"_s << u"20240105T090000"_s << true
        << u"2024-01-05 09:00:00"_s << computerZone << false << u"Eastern"_s;
    QTest::newRow("city word read in the computer's zone")
        << u"DTSTART;TZID=Beijing"_s << u"20240705T090000"_s << true
        << u"2024-07-05 09:00:00"_s << computerZone << false << u"Beijing"_s;
    QTest::newRow("any word read in the computer's zone")
        << u"DTEND;TZID=foo"_s << u"20240105T090000"_s << true
        << u"2024-01-05 09:00:00"_s << computerZone << false << u"foo"_s;
    // For a date the id is not kept, and an unknown name again gives the computer's midnight.
    QTest::newRow("date under a word: the computer's midnight")
        << u"DTSTART;VALUE=DATE;TZID=Eastern"_s << u"20240105"_s << true
        << u"2024-01-05 00:00:00"_s << computerZone << true << QString();
    // A link of the database is accepted: New York in January is UTC-5, so 09:00 is 14:00 UTC.
    QTest::newRow("link of the database")
        << u"DTSTART;TZID=US/Eastern"_s << u"20240105T090000"_s << true
        << u"2024-01-05 14:00:00"_s << u"UTC"_s << false << u"US/Eastern"_s;
    // A path-like name is treated as unknown, like any other name outside the database.
    QTest::newRow("path-like zone name read in the computer's zone")
        << u"DTSTART;TZID=../../../etc/localtime"_s << u"20240105T090000"_s << true
        << u"2024-01-05 09:00:00"_s << computerZone << false << u"../../../etc/localtime"_s;
    // The quotes around the parameter value are removed both for the lookup and in the kept id.
    QTest::newRow("quoted zone name")
        << u"DTSTART;TZID=\"Europe/Paris\""_s << u"20240105T090000"_s << true
        << u"2024-01-05 08:00:00"_s << u"UTC"_s << false << u"Europe/Paris"_s;
    // Only the first TZID counts: Tokyo at UTC+9 turns 09:00 into 00:00 UTC.
    QTest::newRow("first TZID wins")
        << u"DTSTART;TZID=Asia/Tokyo;TZID=Europe/Paris"_s << u"20240105T090000"_s << true
        << u"2024-01-05 00:00:00"_s << u"UTC"_s << false << u"Asia/Tokyo"_s;
    QTest::newRow("UTC") << u"DTSTART"_s << u"20240105T090000Z"_s << true
                         << u"2024-01-05 09:00:00"_s << u"UTC"_s << false << QString();
    QTest::newRow("floating time is local")
        << u"DTSTART"_s << u"20240105T090000"_s << true << u"2024-01-05 09:00:00"_s
        << computerZone << false << QString();
    QTest::newRow("explicit DATE-TIME") << u"DTSTART;VALUE=DATE-TIME"_s << u"20240105T090000Z"_s
                                        << true << u"2024-01-05 09:00:00"_s << u"UTC"_s
                                        << false << QString();
    // For a date a known zone chooses whose midnight is used, here Tokyo's, yet no id is kept.
    QTest::newRow("zone of a date chooses its midnight, not kept")
        << u"DTSTART;VALUE=DATE;TZID=Asia/Tokyo"_s << u"20240105"_s << true
        << u"2024-01-05 00:00:00"_s << u"Asia/Tokyo"_s << true << QString();
    QTest::newRow("first VALUE decides")
        << u"DTSTART;VALUE=DATE;VALUE=DATE-TIME"_s << u"20240105"_s << true
        << u"2024-01-05 00:00:00"_s << computerZone << true << QString();

    // Adds a row expected to give no result; its other columns are never read because the test
    // returns early.
    const auto absent = [](const char *row, const QString &name, const QString &value) {
        QTest::newRow(row) << name << value << false << QString() << QString() << false
                           << QString();
    };
    // A UTC marker together with a TZID gives no result.
    absent("UTC marker under a TZID", u"DTSTART;TZID=Europe/Paris"_s, u"20240105T090000Z"_s);
    absent("date without VALUE=DATE", u"DTSTART"_s, u"20240105"_s);
    // VALUE is compared case-sensitively, so "date" leaves the value read as a date-time, which
    // fails without a time part.
    absent("VALUE=date in lower case is a date-time", u"DTSTART;VALUE=date"_s, u"20240105"_s);
    absent("time under VALUE=DATE", u"DTSTART;VALUE=DATE"_s, u"20240105T090000"_s);
    absent("month 13", u"DTSTART"_s, u"20241305T090000Z"_s);
    absent("30 February", u"DTSTART;VALUE=DATE"_s, u"20240230"_s);
    absent("hour 24", u"DTSTART"_s, u"20240105T240000Z"_s);
    absent("year 0", u"DTSTART;VALUE=DATE"_s, u"00000101"_s);
    absent("missing T", u"DTSTART"_s, u"20240105 090000Z"_s);
    absent("short time", u"DTSTART"_s, u"20240105T0900Z"_s);
    absent("trailing text", u"DTSTART"_s, u"20240105T090000Zx"_s);
    absent("lower-case z", u"DTSTART"_s, u"20240105T090000z"_s);
    absent("sign in the year", u"DTSTART;VALUE=DATE"_s, u"+2024105"_s);
    absent("non-ASCII digits", u"DTSTART;VALUE=DATE"_s, u"\u0662\u0660\u0662\u0664\u0660\u0661\u0660\u0665"_s);
}

void TestDates::parseDateTime()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, present);
    QFETCH(QString, wallClock);
    QFETCH(QString, zone);
    QFETCH(bool, dateOnly);
    QFETCH(QString, tzId);

    const auto result = iCalendarParser::parseDateTime(name, value);
    QCOMPARE(result.has_value(), present);
    if (!present)
        return;
    QCOMPARE(result->date, instant(wallClock, zone));
    QCOMPARE(result->type, dateOnly ? DateTimeType::date : DateTimeType::dateTime);
    // Presence is compared with whether the column is null, which is why absent ids are written as
    // QString() rather than an empty literal.
    QCOMPARE(result->tzId.has_value(), !tzId.isNull());
    if (!tzId.isNull())
        QCOMPARE(*result->tzId, tzId);
}

// A wall time inside a spring-forward gap is placed with the offset in force before the change:
// Paris at +1 gives 01:30 UTC, and New York at -5 gives 07:30 UTC.
void TestDates::skippedWallClockUsesOffsetBeforeTheChange()
{
    // 02:30 does not exist in Paris on 30 March 2025; before the change the offset was +1.
    const auto paris = iCalendarParser::parseDateTime(u"DTSTART;TZID=Europe/Paris",
                                                      u"20250330T023000");
    QVERIFY(paris);
    QCOMPARE(paris->date, QDateTime(QDate(2025, 3, 30), QTime(1, 30), QTimeZone::utc()));

    const auto newYork = iCalendarParser::parseDateTime(u"DTSTART;TZID=America/New_York",
                                                        u"20250309T023000");
    QVERIFY(newYork);
    QCOMPARE(newYork->date, QDateTime(QDate(2025, 3, 9), QTime(7, 30), QTimeZone::utc()));
}

// knownTimeZone is expected to return a zone only for exact, case-sensitive ids of the zone
// database, links included; Windows names, bare words, rule texts, files of the zone folder,
// vendor prefixes, paths with "..", leading or trailing slashes, spaces and non-ASCII text are
// rejected.
void TestDates::knownTimeZone_data()
{
    QTest::addColumn<QString>("tzId");
    QTest::addColumn<bool>("known");

    QTest::newRow("IANA") << u"Europe/Paris"_s << true;
    QTest::newRow("UTC") << u"UTC"_s << true;
    QTest::newRow("fixed offset") << u"Etc/GMT+5"_s << true;
    QTest::newRow("three components") << u"America/Argentina/Buenos_Aires"_s << true;
    QTest::newRow("older spelling, a link") << u"Asia/Calcutta"_s << true;
    QTest::newRow("link outside zone.tab") << u"US/Eastern"_s << true;
    QTest::newRow("Windows name") << u"Romance Standard Time"_s << false;
    QTest::newRow("zone named by a word") << u"Eastern"_s << false;
    QTest::newRow("city word") << u"Beijing"_s << false;
    QTest::newRow("any word") << u"foo"_s << false;
    QTest::newRow("rule text") << u"EST5"_s << false;
    QTest::newRow("file of the zone folder") << u"zone.tab"_s << false;
    QTest::newRow("vendor prefix") << u"mozilla.org/20050126_1/America/Boise"_s << false;
    QTest::newRow("wrong case") << u"europe/paris"_s << false;
    QTest::newRow("trailing space") << u"Europe/Paris "_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("parent folder") << u"../../../etc/localtime"_s << false;
    QTest::newRow("parent folder inside") << u"Europe/../Europe/Paris"_s << false;
    QTest::newRow("absolute path") << u"/etc/localtime"_s << false;
    QTest::newRow("trailing slash") << u"Europe/Paris/"_s << false;
    QTest::newRow("non-ASCII") << u"Europe/Zürich"_s << false;
}

void TestDates::knownTimeZone()
{
    QFETCH(QString, tzId);
    QFETCH(bool, known);
    const auto zone = iCalendarParser::knownTimeZone(tzId);
    QCOMPARE(zone.has_value(), known);
    if (known)
        QCOMPARE(zone->id(), tzId.toLatin1());
}

QTEST_GUILESS_MAIN(TestDates)
#include "tst_icdates.moc"
