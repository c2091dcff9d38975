/*
 * Tests parseRRule and the ICRRule type it returns. describe turns a parsed rule into one
 * canonical string of its present fields, built with dayText and listText, so each data row of
 * parseRRule compares a single string and a null expectation means no rule. The remaining slots
 * check that setCount and setUntil clear each other, that the field-wise constructor keeps both
 * ends, and how weekday numbers and the Day helpers relate.
 */
#include "ICRecurrence.h"

#include <QTest>
#include <QTimeZone>

using namespace iCalendarParser;
using namespace Qt::StringLiterals;

namespace {

QString dayText(const ICRRule::Day &day)
{
    // Uses the first two letters of the weekday's case name, upper-cased, and prefixes the ordinal
    // when there is one; a positive ordinal shows without its sign, so +2TU renders as 2TU.
    const QString weekday = caseName(day.dayOfWeek).left(2).toUpper();
    return day.week ? QString::number(*day.week) + weekday : weekday;
}

QString listText(const IntList &numbers)
{
    QStringList texts;
    for (qint64 n : numbers)
        texts << QString::number(n);
    return texts.join(u',');
}

// The fields that are present, in declaration order, as "name=value".
QString describe(const ICRRule &rule)
{
    QStringList parts;
    if (rule.byDay) {
        QStringList days;
        for (const auto &day : *rule.byDay)
            days << dayText(day);
        parts << u"byDay="_s + days.join(u',');
    }
    // The table points at the rule's own optionals, so absent lists are skipped without copying
    // the present ones.
    const std::pair<const char *, const std::optional<IntList> *> lists[] = {
        {"byDayOfMonth", &rule.byDayOfMonth}, {"byDayOfYear", &rule.byDayOfYear},
        {"byHour", &rule.byHour},             {"byMinute", &rule.byMinute},
        {"byMonth", &rule.byMonth},           {"bySecond", &rule.bySecond},
        {"bySetPos", &rule.bySetPos},         {"byWeekOfYear", &rule.byWeekOfYear},
    };
    for (const auto &[name, list] : lists) {
        if (*list)
            parts << QString::fromLatin1(name) + u'=' + listText(**list);
    }
    if (rule.count())
        parts << u"count="_s + QString::number(*rule.count());
    parts << u"frequency="_s + caseName(rule.frequency);
    if (rule.interval)
        parts << u"interval="_s + QString::number(*rule.interval);
    if (rule.startOfWorkweek)
        parts << u"startOfWorkweek="_s + caseName(*rule.startOfWorkweek);
    if (rule.until())
        parts << u"until="_s + rule.until()->date.toString(Qt::ISODate);
    return parts.join(u' ');
}

} // namespace

class TestRRule : public QObject
{
    Q_OBJECT

private slots:
    void parseRRule_data();
    void parseRRule();
    void ruleParametersInTheNameDoNotMatter();
    void countAndUntilExcludeEachOtherThroughSetters();
    void fieldWiseConstructionKeepsBothEnds();
    void weekdayNumbersStartOnSunday();
};

// A null expected string means parseRRule must return nothing; an empty one is never used as an
// expectation.
void TestRRule::parseRRule_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // empty: no rule

    QTest::newRow("weekly on two days") << u"FREQ=WEEKLY;BYDAY=MO,WE"_s
                                        << u"byDay=MO,WE frequency=weekly"_s;
    QTest::newRow("no FREQ") << u"BYDAY=MO;COUNT=3"_s << QString();
    QTest::newRow("FREQ in lower case") << u"FREQ=weekly"_s << QString();
    QTest::newRow("unknown frequency") << u"FREQ=FORTNIGHTLY"_s << QString();
    QTest::newRow("part names are case-sensitive") << u"freq=DAILY"_s << QString();
    QTest::newRow("empty value") << QString() << QString();
    QTest::newRow("first FREQ wins") << u"FREQ=WEEKLY;FREQ=DAILY"_s << u"frequency=weekly"_s;
    QTest::newRow("FREQ after other parts") << u"INTERVAL=2;FREQ=DAILY"_s
                                            << u"frequency=daily interval=2"_s;
    // Of COUNT and UNTIL the later part wins, the other being cleared.
    QTest::newRow("later UNTIL replaces COUNT")
        << u"FREQ=DAILY;COUNT=10;UNTIL=20250430T215959Z"_s
        << u"frequency=daily until=2025-04-30T21:59:59Z"_s;
    QTest::newRow("later COUNT replaces UNTIL")
        << u"FREQ=DAILY;UNTIL=20250430T215959Z;COUNT=10"_s << u"count=10 frequency=daily"_s;
    // A date-only UNTIL does not read, and a part that fails does not clear the COUNT set before
    // it.
    QTest::newRow("date-only UNTIL unreadable, COUNT stays")
        << u"FREQ=DAILY;COUNT=10;UNTIL=20250430"_s << u"count=10 frequency=daily"_s;
    QTest::newRow("unreadable COUNT clears COUNT, UNTIL stays")
        << u"FREQ=DAILY;UNTIL=20250430T215959Z;COUNT=x"_s
        << u"frequency=daily until=2025-04-30T21:59:59Z"_s;
    // The expected text is computed at run time, since a floating UNTIL is read in the system zone
    // and shown in UTC.
    QTest::newRow("floating UNTIL is local time")
        << u"FREQ=DAILY;UNTIL=20250430T100000"_s
        << u"frequency=daily until="_s
               + QDateTime(QDate(2025, 4, 30), QTime(10, 0)).toUTC().toString(Qt::ISODate);
    QTest::newRow("ordinals of days") << u"FREQ=MONTHLY;BYDAY=1MO,-1FR,XX"_s
                                      << u"byDay=1MO,-1FR frequency=monthly"_s;
    // Lower-case and malformed entries are dropped, while ordinals such as 60 and 0 are kept: only
    // the form of an entry is checked, not its range.
    QTest::newRow("empty and unreadable day entries dropped")
        << u"FREQ=WEEKLY;BYDAY=MO,,xMO,mo,+2TU,60SU,0SA,M"_s
        << u"byDay=MO,MO,2TU,60SU,0SA frequency=weekly"_s;
    // An empty BYDAY still gives a present but empty list, shown as "byDay=".
    QTest::newRow("empty day list") << u"FREQ=WEEKLY;BYDAY="_s << u"byDay= frequency=weekly"_s;
    QTest::newRow("integer lists skip what does not read")
        << u"FREQ=MONTHLY;BYMONTHDAY=1,,15,x,-1"_s
        << u"byDayOfMonth=1,15,-1 frequency=monthly"_s;
    QTest::newRow("no range test") << u"FREQ=YEARLY;BYMONTH=13;BYHOUR=99"_s
                                   << u"byHour=99 byMonth=13 frequency=yearly"_s;
    QTest::newRow("every list part")
        << u"FREQ=YEARLY;BYSECOND=1;BYMINUTE=2;BYHOUR=3;BYYEARDAY=-4;BYWEEKNO=5;"
           "BYMONTH=6;BYSETPOS=-1"_s
        << u"byDayOfYear=-4 byHour=3 byMinute=2 byMonth=6 bySecond=1 bySetPos=-1 "
           "byWeekOfYear=5 frequency=yearly"_s;
    QTest::newRow("later part replaces earlier") << u"FREQ=DAILY;INTERVAL=2;INTERVAL=3"_s
                                                 << u"frequency=daily interval=3"_s;
    // An unreadable INTERVAL clears the earlier readable one rather than leaving it in place.
    QTest::newRow("INTERVAL not a number") << u"FREQ=DAILY;INTERVAL=2;INTERVAL=two"_s
                                           << u"frequency=daily"_s;
    QTest::newRow("INTERVAL zero") << u"FREQ=DAILY;INTERVAL=0"_s
                                   << u"frequency=daily interval=0"_s;
    QTest::newRow("week start") << u"FREQ=WEEKLY;WKST=SU"_s
                                << u"frequency=weekly startOfWorkweek=sunday"_s;
    // The unknown WKST value clears the SU read before it.
    QTest::newRow("unknown week start") << u"FREQ=WEEKLY;WKST=SU;WKST=XX"_s
                                        << u"frequency=weekly"_s;
    QTest::newRow("unknown parts and segments without = ignored")
        << u"FREQ=DAILY;X-NAME=1;RSCALE;COUNT=2"_s << u"count=2 frequency=daily"_s;
}

void TestRRule::parseRRule()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // The first argument is the property name with any parameters, which
    // ruleParametersInTheNameDoNotMatter shows are ignored.
    const auto rule = iCalendarParser::parseRRule(u"RRULE", value);
    QCOMPARE(rule.has_value(), !expected.isNull());
    if (rule)
        QCOMPARE(describe(*rule), expected);
}

void TestRRule::ruleParametersInTheNameDoNotMatter()
{
    const auto plain = iCalendarParser::parseRRule(u"RRULE", u"FREQ=DAILY;COUNT=4");
    const auto withParameters =
        iCalendarParser::parseRRule(u"RRULE;X-PARAM=1;VALUE=DATE", u"FREQ=DAILY;COUNT=4");
    QVERIFY(plain && withParameters);
    QCOMPARE(describe(*withParameters), describe(*plain));
}

// Setting one end clears the other, while passing nullopt to one setter leaves the other end as it
// was.
void TestRRule::countAndUntilExcludeEachOtherThroughSetters()
{
    const ICDateTime until(QDateTime(QDate(2025, 4, 30), QTime(0, 0), QTimeZone::utc()),
                           DateTimeType::dateTime, std::nullopt);
    ICRRule rule(ICRRule::Frequency::daily);

    rule.setUntil(until);
    rule.setCount(5);
    QCOMPARE(rule.count(), std::optional<qint64>(5));
    QVERIFY(!rule.until());

    rule.setUntil(until);
    QVERIFY(!rule.count());
    QCOMPARE(rule.until(), std::optional<ICDateTime>(until));

    rule.setCount(std::nullopt);
    QCOMPARE(rule.until(), std::optional<ICDateTime>(until));
    rule.setUntil(std::nullopt);
    rule.setCount(3);
    rule.setUntil(std::nullopt);
    QCOMPARE(rule.count(), std::optional<qint64>(3));
}

void TestRRule::fieldWiseConstructionKeepsBothEnds()
{
    const ICDateTime until(QDateTime(QDate(2025, 4, 30), QTime(0, 0), QTimeZone::utc()),
                           DateTimeType::dateTime, std::nullopt);
    // The nine empty list arguments come before count, so this form can set count and until
    // together, which the setters never allow.
    const ICRRule rule({}, {}, {}, {}, {}, {}, {}, {}, {}, 7, ICRRule::Frequency::weekly, 2,
                       ICRRule::DayOfWeek::monday, until);
    QCOMPARE(rule.count(), std::optional<qint64>(7));
    QCOMPARE(rule.until(), std::optional<ICDateTime>(until));
    QCOMPARE(rule.interval, std::optional<qint64>(2));
}

void TestRRule::weekdayNumbersStartOnSunday()
{
    // calendarWeekday numbers days from 1 for Sunday to 7 for Saturday.
    QCOMPARE(calendarWeekday(ICRRule::DayOfWeek::sunday), 1);
    QCOMPARE(calendarWeekday(ICRRule::DayOfWeek::monday), 2);
    QCOMPARE(calendarWeekday(ICRRule::DayOfWeek::saturday), 7);
    QCOMPARE(ICRRule::Day::first(ICRRule::DayOfWeek::monday),
             ICRRule::Day(1, ICRRule::DayOfWeek::monday));
    QCOMPARE(ICRRule::Day::last(ICRRule::DayOfWeek::friday).week, std::optional<qint64>(-1));
    // A Day without an ordinal differs from Day::first, which carries week 1.
    QVERIFY(ICRRule::Day(ICRRule::DayOfWeek::monday) != ICRRule::Day::first(ICRRule::DayOfWeek::monday));
}

QTEST_GUILESS_MAIN(TestRRule)
#include "tst_icrrule.moc"
