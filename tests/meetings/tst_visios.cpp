// Today's meetings as data: which items are listed, which rows stand out and
// what their first line says; no widget involved.
#include "ConsoleCapture.h"
#include "MeetingItem.h"
#include "ServiceFixture.h"
#include "TestAwait.h"
#include "meetings/Visio.h"
#include "platform/Clock.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Parses only the "yyyy-MM-dd HH:mm:ss" shape. Text without seconds gives an invalid QDateTime, so
// every time in this file is written with seconds, e.g. "2024-03-13 10:15:00".
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
}

// "-" for an absent hour.
std::optional<QString> hour(const QString &text)
{
    // Only "-" becomes an absent hour. Any other text, the empty string included, stays a present
    // value. So "Journée Meet" has no start hour but a present empty end hour.
    if (text == u"-")
        return std::nullopt;
    return text;
}

Sprint item(const QString &title, const QString &day, const QString &start, const QString &end,
            const std::optional<QString> &description, const QString &person = u"amaury"_s)
{
    // The id comes from qHash of title plus person, modulo 100000. Equal title and person pairs
    // give equal ids, and copies that differ only by person get separate ids unless their hashes
    // collide.
    return meetingItem(QString::number(qHash(title + person) % 100000), title, day, hour(start), hour(end), description,
                       person);
}

// The address sits on the second line of the text, so it has to be found inside multi-line text.
const QString teams = u"Réunion Teams\nhttps://teams.microsoft.com/l/meetup-join/19%3ameeting_AbC%40thread.v2/0"_s;
// The address follows a label on the same line.
const QString meet = u"Participer avec Google Meet : https://meet.google.com/qzx-wvbn-ktr"_s;
// The whole description is the bare address.
const QString zoom = u"https://us06web.zoom.us/j/81234567890?pwd=aBc"_s;
// weekdayFilter lists "Visio client" on Wednesday but not "Page wiki". So it is the host that
// decides, not merely the presence of an https address.
const QString visio = u"Salle : https://visio.example-company.fr/salle/direction"_s;

// One week, Monday 11 to Friday 15 March 2024, as the client's displayed list
// holds it, in that order, and one Wednesday item of the week after.
QList<Sprint> week()
{
    // The expected titles follow this order. Take Wednesday: "Point Teams" and "Visio client" are
    // listed. "Revue sans lien" has no address, "Page wiki" has a non-meeting host and "Sans
    // description" has none, so these three are not. "Zoom de la semaine suivante" (20 March) and
    // "Journée Meet" (no start hour) are listed too, giving four rows.
    return {
        item(u"Point Teams"_s, u"2024-03-13"_s, u"09:00"_s, u"09:30"_s, teams),
        item(u"Atelier Meet"_s, u"2024-03-12"_s, u"14:00"_s, u"16:00"_s, meet),
        item(u"Revue sans lien"_s, u"2024-03-13"_s, u"11:00"_s, u"12:00"_s, u"Salle 3, pas de lien"_s),
        item(u"Page wiki"_s, u"2024-03-13"_s, u"13:00"_s, u"14:00"_s, u"https://wiki.example.org/planning"_s),
        item(u"Sans description"_s, u"2024-03-13"_s, u"15:00"_s, u"16:00"_s, std::nullopt),
        item(u"Visio client"_s, u"2024-03-13"_s, u"16:00"_s, u"17:00"_s, visio),
        item(u"Zoom de la semaine suivante"_s, u"2024-03-20"_s, u"10:00"_s, u"11:00"_s, zoom),
        item(u"Journée Meet"_s, u"2024-03-13"_s, u"-"_s, u""_s, meet),
        item(u"Lundi Zoom"_s, u"2024-03-11"_s, u"08:00"_s, u"09:00"_s, zoom),
        item(u"Jeudi teams en majuscules"_s, u"2024-03-14"_s, u"10:00"_s, u"11:00"_s,
             u"HTTPS://TEAMS.MICROSOFT.COM/L/MEETUP-JOIN/1"_s),
    };
}

// The titles keep the order todayVisios returned, so comparing them checks order as well as
// membership.
QStringList titles(const QList<Visio> &visios)
{
    QStringList out;
    for (const Visio &v : visios)
        out.append(v.event.title);
    return out;
}

} // namespace

class TestVisios : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void weekdayFilter_data();
    void weekdayFilter();
    void sharedItemsFollowTheList();
    void loadsTheClientsItemsAsOfNow();
    void highlight_data();
    void highlight();
    void firstLine_data();
    void firstLine();
    void rowIdentityIsTheWholeValue();
};

// Passes an empty source after every test function, so a time fixed by loadsTheClientsItemsAsOfNow
// does not carry into later tests.
void TestVisios::cleanup()
{
    Clock::setSource({});
}

void TestVisios::weekdayFilter_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QStringList>("expected");

    const QStringList wednesday{u"Point Teams"_s, u"Visio client"_s, u"Zoom de la semaine suivante"_s,
                                u"Journée Meet"_s};
    // At 10:15 the 09:00 meeting is already over and is still listed: the filter is by day, not by
    // hour.
    QTest::newRow("Wednesday of the displayed week") << at(u"2024-03-13 10:15:00"_s) << wednesday;
    // Only the day of the week counts, not the date.
    QTest::newRow("a Wednesday two weeks later") << at(u"2024-03-27 08:00:00"_s) << wednesday;
    // The last second of Wednesday still gives Wednesday's rows.
    QTest::newRow("Wednesday just before midnight") << at(u"2024-03-13 23:59:59"_s) << wednesday;
    // The 14:00 meeting on Tuesday 12 March is the only Tuesday item.
    QTest::newRow("Tuesday") << at(u"2024-03-12 10:00:00"_s) << QStringList{u"Atelier Meet"_s};
    QTest::newRow("Monday") << at(u"2024-03-11 18:00:00"_s) << QStringList{u"Lundi Zoom"_s};
    // The capital-letter address is found, and its host names a meeting.
    QTest::newRow("Thursday") << at(u"2024-03-14 10:00:00"_s) << QStringList{u"Jeudi teams en majuscules"_s};
    // No item of week() falls on a weekend, so both weekend rows expect an empty list.
    QTest::newRow("Sunday") << at(u"2024-03-17 10:00:00"_s) << QStringList{};
    QTest::newRow("Saturday") << at(u"2024-03-16 10:00:00"_s) << QStringList{};
}

void TestVisios::weekdayFilter()
{
    QFETCH(QDateTime, now);
    QFETCH(QStringList, expected);

    // Collects the console output of todayVisios. Each call prints two fixed lines, then one "new
    // visio" per listed row: four rows on Wednesday give six lines.
    ConsoleCapture console;
    const QList<Visio> visios = todayVisios(week(), now);
    QCOMPARE(titles(visios), expected);

    QStringList lines{u"checkVisio"_s, u"checkVisio Events"_s};
    for (qsizetype i = 0; i < expected.size(); ++i)
        lines.append(u"new visio"_s);
    QCOMPARE(console.lines(), lines);

    // Each row carries its item's own meeting address.
    for (const Visio &v : visios) {
        // The Thursday address is written in capitals, so the test checks that the row's URL text
        // appears in its item's description, ignoring case.
        QVERIFY(v.event.description);
        QVERIFY2(v.event.description->contains(v.url.toString(), Qt::CaseInsensitive), qPrintable(v.url.toString()));
    }
}

void TestVisios::sharedItemsFollowTheList()
{
    const QDateTime wednesday = at(u"2024-03-13 10:15:00"_s);
    const QStringList people{u"amaury"_s, u"bérénice"_s, u"cyprien"_s};

    // Merged into one item by the client: one row.
    Sprint merged = item(u"Point hebdo"_s, u"2024-03-13"_s, u"09:00"_s, u"09:30"_s, teams);
    // One item carrying three people in _users still gives exactly one row.
    merged._users = people;
    QCOMPARE(todayVisios({merged}, wednesday).size(), 1);

    // One copy per person when the client does not merge: one row each.
    QList<Sprint> copies;
    for (const QString &person : people)
        copies.append(item(u"Point hebdo"_s, u"2024-03-13"_s, u"09:00"_s, u"09:30"_s, teams, person));
    const QList<Visio> rows = todayVisios(copies, wednesday);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1).event.assigned_people, u"bérénice"_s);
}

void TestVisios::loadsTheClientsItemsAsOfNow()
{
    ServiceFixture fixture;
    QVERIFY(fixture.ok());
    // The service is seeded with the same week as weekdayFilter. Only the clock decides the day,
    // since loadTodayVisios takes no time argument.
    std::unique_ptr<QuorvelAPI> api = fixture.makeApi(false);
    api->setSprints(week());
    Clock::setSource([] { return at(u"2024-03-12 17:00:00"_s); });

    ConsoleCapture console;
    // awaitTask runs the task to its end. finished and failed() are checked before value is
    // dereferenced.
    const TaskOutcome<QList<Visio>> tuesday = awaitTask(loadTodayVisios(*api));
    QVERIFY(tuesday.finished);
    QVERIFY(!tuesday.failed());
    QCOMPARE(titles(*tuesday.value), QStringList{u"Atelier Meet"_s});
    QCOMPARE(tuesday.value->first().url, QUrl(u"https://meet.google.com/qzx-wvbn-ktr"_s));
    QCOMPARE(console.lines(), (QStringList{u"checkVisio"_s, u"checkVisio Events"_s, u"new visio"_s}));

    // Nothing listed for a day without meetings.
    Clock::setSource([] { return at(u"2024-03-15 09:00:00"_s); });
    const TaskOutcome<QList<Visio>> friday = awaitTask(loadTodayVisios(*api));
    QVERIFY(friday.value);
    QVERIFY(friday.value->isEmpty());
}

void TestVisios::highlight_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("highlighted");

    // A meeting from 10:00 to 11:00 on Wednesday 13 March 2024.
    const QString s = u"10:00"_s, e = u"11:00"_s;
    // Taken together, these rows give the highlight window. It runs from strictly after start
    // minus 20 minutes up to the end, inclusive. For a meeting shorter than 20 minutes it also
    // runs until strictly before start plus 20 minutes. With a 10:00 start, 09:40:00 is off and
    // 09:40:01 is on; with an 11:00 end, 11:00:00 is on and 11:00:01 is off.
    QTest::newRow("running") << s << e << u"10:30:00"_s << true;
    QTest::newRow("at its start") << s << e << u"10:00:00"_s << true;
    QTest::newRow("at its end") << s << e << u"11:00:00"_s << true;
    QTest::newRow("starting in 19 minutes") << s << e << u"09:41:00"_s << true;
    QTest::newRow("starting in 20 minutes and a second") << s << e << u"09:39:59"_s << false;
    QTest::newRow("starting in exactly 20 minutes") << s << e << u"09:40:00"_s << false;
    QTest::newRow("starting in just under 20 minutes") << s << e << u"09:40:01"_s << true;
    QTest::newRow("starting in 21 minutes") << s << e << u"09:39:00"_s << false;
    QTest::newRow("ended a second ago") << s << e << u"11:00:01"_s << false;
    QTest::newRow("ended 19 minutes ago") << s << e << u"11:19:00"_s << false;
    QTest::newRow("ended 21 minutes ago") << s << e << u"11:21:00"_s << false;
    QTest::newRow("earlier the same day") << s << e << u"08:00:00"_s << false;

    // Over, but its start is still less than 20 minutes back.
    QTest::newRow("short: ended 5 minutes ago") << s << u"10:10"_s << u"10:15:00"_s << true;
    QTest::newRow("short: just before 10:20") << s << u"10:10"_s << u"10:19:59"_s << true;
    QTest::newRow("short: at 10:20") << s << u"10:10"_s << u"10:20:00"_s << false;
    // A meeting with no length, ended 19 and 21 minutes ago.
    QTest::newRow("instant: ended 19 minutes ago") << s << s << u"10:19:00"_s << true;
    QTest::newRow("instant: ended 21 minutes ago") << s << s << u"10:21:00"_s << false;
}

void TestVisios::highlight()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, now);
    QFETCH(bool, highlighted);

    // The URL has nothing to do with the description. Only the item's day and hours feed
    // isVisioNow, and the time of day from the row is prefixed with the meeting's date.
    const Visio visio{item(u"Réunion"_s, u"2024-03-13"_s, start, end, teams), QUrl(u"https://teams.example"_s)};
    QCOMPARE(isVisioNow(visio, at(u"2024-03-13 "_s + now)), highlighted);
}

void TestVisios::firstLine_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("line");

    // The line is "de <start> à <end>". An absent hour leaves its slot empty, which yields the
    // double space in "de  à 11:00".
    QTest::newRow("both hours") << u"10:00"_s << u"11:30"_s << u"de 10:00 à 11:30"_s;
    QTest::newRow("no start hour") << u"-"_s << u"11:00"_s << u"de  à 11:00"_s;
    QTest::newRow("no end hour") << u"09:00"_s << u"-"_s << u"de 09:00 à "_s;
    // A present empty end hour prints the same as an absent one.
    QTest::newRow("item without hours") << u"09:00"_s << u""_s << u"de 09:00 à "_s;
    // Hours are printed as stored, with no padding: "9:5" stays "9:5".
    QTest::newRow("hours as the service wrote them") << u"9:5"_s << u"10:00"_s << u"de 9:5 à 10:00"_s;
}

void TestVisios::firstLine()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, line);
    // The description is absent, showing that the hours line does not depend on a meeting address.
    QCOMPARE(visioHours(item(u"x"_s, u"2024-03-13"_s, start, end, std::nullopt)), line);
}

void TestVisios::rowIdentityIsTheWholeValue()
{
    const Sprint a = item(u"Point"_s, u"2024-03-13"_s, u"09:00"_s, u"09:30"_s, teams);
    Sprint b = a;
    b.last_update = u"2024-03-10 17:42:10"_s; // any field of the item counts
    const QUrl link(u"https://teams.microsoft.com/l/a"_s);
    const QUrl other(u"https://teams.microsoft.com/l/b"_s);

    // Both equality and qHash take in every field. Two of the four values are identical. b differs
    // from a only by last_update, and the last differs only by URL, so the set holds 3.
    const QSet<Visio> rows{Visio{a, link}, Visio{a, link}, Visio{b, link}, Visio{a, other}};
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows.contains(Visio{b, link}));
    QVERIFY(!(Visio{a, link} == Visio{b, link}));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, so no test here may build a widget.
QTEST_GUILESS_MAIN(TestVisios)
#include "tst_visios.moc"
