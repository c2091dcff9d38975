/*
 * Data-driven Qt tests of four text helpers on ICSParser: the meeting addresses taken from a
 * description, the cut after a number of words, the text dump of a parsed recurrence rule and the
 * character limit applied to an alert. Each pair of slots follows QTest's pattern: the _data slot
 * declares typed columns and adds named rows, and the matching slot fetches one row and compares
 * the helper's result with the expected value. The recurrence check first runs parseRRule on the
 * row's rule text, so a parse failure fails the row before any dump is compared.
 */
#include "import/ICSparser.h"

#include "ICRecurrence.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace iCalendarParser;

// The texts the importer builds from a calendar: meeting links, the confirmation's word
// cut, the recurrence dump and the bounds of what an alert shows.
class TestImportTexts : public QObject
{
    Q_OBJECT

private slots:
    void meetingLinks_data();
    void meetingLinks();
    void firstWords_data();
    void firstWords();
    void describeMirror_data();
    void describeMirror();
    void boundedForAlert_data();
    void boundedForAlert();
};

void TestImportTexts::meetingLinks_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("links");

    // Both addresses come back in text order, and the word between them belongs to neither.
    QTest::newRow("Meet then Teams")
        << u"Meet : https://meet.google.com/abc-defg-hij puis https://teams.microsoft.com/l/meetup-join/19%3ameeting_x"_s
        << QStringList{u"https://meet.google.com/abc-defg-hij"_s,
                       u"https://teams.microsoft.com/l/meetup-join/19%3ameeting_x"_s};
    QTest::newRow("plain page is no meeting")
        << u"Doc : https://docs.example.org/agenda"_s << QStringList{};
    // Taken with the next row, this pins case handling: one capital letter in the host is kept as
    // written, while an address written wholly in capitals yields nothing.
    QTest::newRow("capital T in the host is kept")
        << u"https://Teams.microsoft.com/l/meetup-join/abc"_s
        << QStringList{u"https://Teams.microsoft.com/l/meetup-join/abc"_s};
    QTest::newRow("whole address in capitals")
        << u"HTTPS://TEAMS.MICROSOFT.COM/L/MEETUP-JOIN/ABC"_s << QStringList{};
    // Only https addresses are expected here, so an http one gives an empty list even on a meeting
    // host.
    QTest::newRow("plain http")
        << u"http://zoom.us/j/123"_s << QStringList{};
    QTest::newRow("customer zoom sub-domain")
        << u"https://acme.zoom.us/j/81234567890"_s << QStringList{};
    // These rows fix where an address ends: before '#', ':', a backslash, '~' or '@'. With
    // ":8443", only the scheme and host survive.
    QTest::newRow("stops at a number sign")
        << u"https://zoom.us/j/812?pwd=Ab1#success"_s << QStringList{u"https://zoom.us/j/812?pwd=Ab1"_s};
    QTest::newRow("stops at a colon after the host")
        << u"https://meet.example.org:8443/room"_s << QStringList{u"https://meet.example.org"_s};
    // In C++ source, "\\n" is a backslash followed by n, as a calendar file escapes a line break,
    // so the cut happens at the backslash.
    QTest::newRow("stops at a backslash")
        << u"https://meet.google.com/abc\\nSuite"_s << QStringList{u"https://meet.google.com/abc"_s};
    QTest::newRow("stops at a tilde and an at sign")
        << u"https://teams.example.org/~x https://teams.example.org/u@x"_s
        << QStringList{u"https://teams.example.org/"_s, u"https://teams.example.org/u"_s};
    // The closing '>' ends the address, while percent escapes, '?' and '=' inside it stay.
    QTest::newRow("inside angle brackets")
        << u"Rejoindre<https://teams.microsoft.com/l/meetup-join/19%3ameeting_y%40thread.v2/0?context=%7b%7d>"_s
        << QStringList{u"https://teams.microsoft.com/l/meetup-join/19%3ameeting_y%40thread.v2/0?context=%7b%7d"_s};
}

void TestImportTexts::meetingLinks()
{
    QFETCH(QString, description);
    QFETCH(QStringList, links);
    QCOMPARE(ICSParser::meetingLinks(description), links);
}

void TestImportTexts::firstWords_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Builds "mot1 mot2 … motN" from `from` to `to` inclusive. For example, words(1, 3, " ") gives
    // "mot1 mot2 mot3".
    auto words = [](int from, int to, const QString &separator) {
        QStringList list;
        for (int i = from; i <= to; ++i)
            list.append(u"mot%1"_s.arg(i));
        return list.join(separator);
    };

    QTest::newRow("250 words, cut after the 200th")
        << 200 << words(1, 250, u" "_s) << words(1, 200, u" "_s);
    // A text with fewer words than the count comes back unchanged, trailing ".\n" included.
    QTest::newRow("120 words, whole") << 200 << words(1, 120, u" "_s) + u".\n"_s
                                      << words(1, 120, u" "_s) + u".\n"_s;
    // Once the count is reached, the punctuation and blank lines after the last counted word are
    // dropped: "un deux trois.  \n\n" becomes "un deux trois".
    QTest::newRow("exactly the count: what follows goes")
        << 3 << u"un deux trois.  \n\n"_s << u"un deux trois"_s;
    // Digits count as words and the dash does not, so with a count of 2 the result is "Salle" and
    // "3".
    QTest::newRow("punctuation and spaces are not words")
        << 2 << u"Salle 3 — étage 2"_s << u"Salle 3"_s;
    // The line break between two kept words is preserved rather than turned into a space.
    QTest::newRow("line breaks between words")
        << 3 << u"Salle B\npas de lien fourni\n\nle lundi"_s << u"Salle B\npas"_s;
    QTest::newRow("empty") << 200 << QString() << QString();
}

void TestImportTexts::firstWords()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ICSParser::firstWords(count, text), expected);
}

void TestImportTexts::describeMirror_data()
{
    QTest::addColumn<QString>("rrule");
    QTest::addColumn<QString>("dump");

    // The rows expect one line per value, with keys in alphabetical order and each list value
    // repeated under its own key.
    QTest::newRow("weekly on two days")
        << u"FREQ=WEEKLY;COUNT=10;BYDAY=MO,WE"_s
        << u"byDay: dayOfWeek: monday\nbyDay: dayOfWeek: wednesday\ncount: 10\nfrequency: weekly\n"_s;
    // The nested fields of a day entry follow on separate lines, and only the first carries the
    // "byDay:" prefix.
    QTest::newRow("last Friday")
        << u"FREQ=MONTHLY;BYDAY=-1FR"_s << u"byDay: week: -1\ndayOfWeek: friday\nfrequency: monthly\n"_s;
    QTest::newRow("lists, interval, week start, until")
        << u"FREQ=DAILY;INTERVAL=2;UNTIL=20250331T090000Z;WKST=SU;BYMONTH=3,4;BYHOUR=9"_s
        << u"byHour: 9\nbyMonth: 3\nbyMonth: 4\nfrequency: daily\ninterval: 2\nstartOfWorkweek: sunday\n"
           u"until: 31/03/2025 09:00:00 UTC\n"_s;
    // The rule still parses even though "x" yields no month days, and an empty list prints no line
    // at all.
    QTest::newRow("empty list gives no line") << u"FREQ=YEARLY;BYMONTHDAY=x"_s << u"frequency: yearly\n"_s;
}

void TestImportTexts::describeMirror()
{
    QFETCH(QString, rrule);
    QFETCH(QString, dump);

    // QVERIFY ends the row when parsing fails, so *rule is never read from an empty optional.
    const std::optional<ICRRule> rule = parseRRule(u"RRULE", rrule);
    QVERIFY(rule);
    QCOMPARE(ICSParser::describeMirror(*rule), dump);
}

void TestImportTexts::boundedForAlert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    // A text of at most `limit` characters is returned whole. A longer one is cut to `limit`
    // characters and gets U+2026 appended, so the result holds limit + 1 characters.
    QTest::newRow("short text whole") << u"Point projet"_s << 20 << u"Point projet"_s;
    QTest::newRow("exactly the limit") << u"abcde"_s << 5 << u"abcde"_s;
    QTest::newRow("cut by characters, not words")
        << u"Réunion hebdomadaire"_s << 7 << u"Réunion\u2026"_s;
    // With 50 'x' and a limit of 10, the result is ten 'x' followed by the ellipsis, and no word
    // boundary is sought.
    QTest::newRow("one long word is cut too") << QString(50, u'x') << 10 << QString(10, u'x') + u'\u2026';
    // U+1F4C5 is two UTF-16 units: the cut never splits it.
    QTest::newRow("character outside the BMP kept whole")
        << u"ab\U0001F4C5cd"_s << 3 << u"ab\u2026"_s;
}

void TestImportTexts::boundedForAlert()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QCOMPARE(ICSParser::boundedForAlert(text, limit), expected);
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestImportTexts)
#include "tst_importtexts.moc"
