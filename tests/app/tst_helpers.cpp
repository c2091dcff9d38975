/*
 * Tests the date helpers (week labels, start of week, weekday headings and numbers, same-week
 * checks), removing a final full stop, the HTML to plain text conversion and its bounded excerpt,
 * and the ascending striped rectangle's geometry and painting. Each check is a Qt Test slot, and
 * most have a `_data` slot whose rows QFETCH reads back column by column. The local helper `at`
 * builds every local-time date the rows use, so expectations follow the machine's time zone.
 * `initTestCase` runs before all other slots and aborts the run when the locale it checks does not
 * give the expected first day of the week.
 */
#include "TimeRatio.h"
#include "Watchdog.h"

#include "kit/Helpers.h"
#include "kit/StripedRectangleAscending.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Qt Test runs these private slots in their declared order, so each data slot must sit before its
// test slot.
class TstHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void weekLabels_data();
    void weekLabels();
    void startOfWeek_data();
    void startOfWeek();
    void weekDayHeadings_data();
    void weekDayHeadings();
    void todayIsTheFullDate();
    void weekdayNumbers_data();
    void weekdayNumbers();
    void sameWeek_data();
    void sameWeek();
    void textInsideASentence_data();
    void textInsideASentence();
    void plainTextOfHtml_data();
    void plainTextOfHtml();
    void plainTextOpensNoResource_data();
    void plainTextOpensNoResource();
    void plainTextOfHugeHostileHtml_data();
    void plainTextOfHugeHostileHtml();
    void plainTextExcerpt_data();
    void plainTextExcerpt();

    void stripeGeometry_data();
    void stripeGeometry();
    void stripesCycleTheirColours();
    void stripesWithoutColoursOrWidthDrawNothing();
};

namespace {

// Defaults to noon so that a date-only row stays clear of midnight. Qt::LocalTime ties the result
// to the time zone of the test run.
QDateTime at(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

} // namespace

void TstHelpers::initTestCase()
{
    // The run under a language whose weeks start on another day checks that
    // the language really gives that day; otherwise it would prove nothing.
    const QByteArray firstDay = qgetenv("QUORVEL_TEST_FIRST_DAY");
    // Qt numbers Monday 1 to Sunday 7. A non-numeric value reads as 0, which no locale gives, so
    // the run stops at once. A QCOMPARE failing here fails the whole test case, not just one row.
    if (!firstDay.isEmpty())
        QCOMPARE(int(QLocale::system().firstDayOfWeek()), firstDay.toInt());
}

void TstHelpers::weekLabels_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("label");
    // Labels are "S" plus the ISO week number. 1 January 2021 falls in week 53 of 2020, and 31
    // December 2024 in week 1 of 2025, so the label never uses the calendar year.
    QTest::newRow("Friday 1 January 2021") << at(2021, 1, 1) << "S53";
    QTest::newRow("Tuesday 31 December 2024") << at(2024, 12, 31) << "S1";
    // ISO week 10 of 2024 runs from Monday 4 March to Sunday 10 March. The next row at 00:00
    // checks that the label changes exactly at midnight on Monday.
    QTest::newRow("Sunday ends the week") << at(2024, 3, 10) << "S10";
    QTest::newRow("Monday starts the next") << at(2024, 3, 11, 0, 0) << "S11";
}

void TstHelpers::weekLabels()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, label);
    QCOMPARE(weekLabel(date), label);
}

void TstHelpers::startOfWeek_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("monday");
    // Every expected start is Monday at 02:00 local time, whatever weekday or hour comes in. The
    // Monday 01:00 row therefore expects a result later than its input. The weeks start on Monday
    // even when the system locale starts them on another day.
    QTest::newRow("Sunday: six days back") << at(2024, 3, 17, 18) << at(2024, 3, 11, 2);
    QTest::newRow("Monday 01:00: later the same day") << at(2024, 3, 11, 1) << at(2024, 3, 11, 2);
    QTest::newRow("Saturday: five days back") << at(2024, 3, 16, 9) << at(2024, 3, 11, 2);
    QTest::newRow("Wednesday") << at(2024, 3, 13, 23, 59) << at(2024, 3, 11, 2);
    // 31 March 2024 is a Sunday, so the week of that clock change still starts on Monday 25 March.
    // The next row checks the first week after it.
    QTest::newRow("Sunday of the clock change") << at(2024, 3, 31, 12) << at(2024, 3, 25, 2);
    QTest::newRow("week after the clock change") << at(2024, 4, 2, 12) << at(2024, 4, 1, 2);
    // Wednesday 1 January 2025 belongs to the week that started on Monday 30 December 2024.
    QTest::newRow("across the year") << at(2025, 1, 1, 12) << at(2024, 12, 30, 2);
}

void TstHelpers::startOfWeek()
{
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, monday);
    QCOMPARE(::startOfWeek(date), monday);
}

void TstHelpers::weekDayHeadings_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QStringList>("texts");
    // Five French headings run Monday to Friday, with an abbreviated day and a period. The month
    // name appears on the Monday and on any day that is the 1st, as in "Mer. 1 Mai".
    QTest::newRow("Monday long") << at(2024, 3, 13)
                                 << QStringList{"Lun. 11 Mars", "Mar. 12", "Mer. 13", "Jeu. 14", "Ven. 15"};
    QTest::newRow("first of the month long")
        << at(2024, 5, 2) << QStringList{"Lun. 29 Avril", "Mar. 30", "Mer. 1 Mai", "Jeu. 2", "Ven. 3"};
    QTest::newRow("Sunday gives the week before")
        << at(2024, 3, 17) << QStringList{"Lun. 11 Mars", "Mar. 12", "Mer. 13", "Jeu. 14", "Ven. 15"};
    QTest::newRow("accented month") << at(2024, 12, 4)
                                    << QStringList{"Lun. 2 Décembre", "Mar. 3", "Mer. 4", "Jeu. 5", "Ven. 6"};
}

void TstHelpers::weekDayHeadings()
{
    QFETCH(QDateTime, date);
    QFETCH(QStringList, texts);
    // "Now" is 1 January 2000, far from every row, so no heading may be flagged as today.
    const QList<DayHeading> headings = weekDayHeaders(date, at(2000, 1, 1));
    QStringList got;
    for (const DayHeading &h : headings) {
        got.append(h.text);
        QVERIFY(!h.isToday);
    }
    QCOMPARE(got, texts);
}

void TstHelpers::todayIsTheFullDate()
{
    const QDateTime now = at(2024, 3, 13, 10);
    // Only Wednesday 13 March matches the "now" of 10:00 that day, so the flag ignores the hour.
    const QList<DayHeading> thisWeek = weekDayHeaders(at(2024, 3, 11), now);
    QList<bool> flags;
    for (const DayHeading &h : thisWeek)
        flags.append(h.isToday);
    QCOMPARE(flags, (QList<bool>{false, false, true, false, false}));

    // The same day of the year one year later is not today.
    for (const DayHeading &h : weekDayHeaders(now.addYears(1), now))
        QVERIFY2(!h.isToday, qPrintable(h.text));
    for (const DayHeading &h : weekDayHeaders(at(2023, 3, 14), now))
        QVERIFY2(!h.isToday, qPrintable(h.text));
}

void TstHelpers::weekdayNumbers_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<int>("number");
    // Numbering runs from Sunday 1 to Saturday 7. This is Qt's Monday-1 numbering moved by one,
    // with Sunday wrapping to 1, and an invalid date gives 0.
    QTest::newRow("Sunday") << at(2024, 3, 17) << 1;
    QTest::newRow("Monday") << at(2024, 3, 11) << 2;
    QTest::newRow("Friday") << at(2024, 3, 15) << 6;
    QTest::newRow("Saturday") << at(2024, 3, 16) << 7;
    QTest::newRow("invalid") << QDateTime() << 0;
}

void TstHelpers::weekdayNumbers()
{
    QFETCH(QDateTime, date);
    QFETCH(int, number);
    QCOMPARE(weekdayNumber(date), number);
}

void TstHelpers::sameWeek_data()
{
    QTest::addColumn<QDateTime>("a");
    QTest::addColumn<QDateTime>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("same day") << at(2024, 3, 13, 1) << at(2024, 3, 13, 23) << true;
    QTest::newRow("Monday and Sunday") << at(2024, 3, 11, 0) << at(2024, 3, 17, 23) << true;
    QTest::newRow("Sunday and Monday after") << at(2024, 3, 17) << at(2024, 3, 18) << false;
    // These two dates share ISO week 1 of 2025 although their years differ.
    QTest::newRow("31 December and 1 January") << at(2024, 12, 31) << at(2025, 1, 1) << true;
    // 15 March 2023 and 13 March 2024 are both in ISO week 11. Matching the week number alone
    // would wrongly call them the same week.
    QTest::newRow("same week number, other year") << at(2023, 3, 15) << at(2024, 3, 13) << false;
}

void TstHelpers::sameWeek()
{
    QFETCH(QDateTime, a);
    QFETCH(QDateTime, b);
    QFETCH(bool, same);
    // Each row is checked in both orders, so the comparison must be symmetric.
    QCOMPARE(isSameWeek(a, b), same);
    QCOMPARE(isSameWeek(b, a), same);
}

void TstHelpers::textInsideASentence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("inside");
    QTest::newRow("final stop") << u"Délai dépassé."_s << u"Délai dépassé"_s;
    QTest::newRow("no stop") << u"Délai dépassé"_s << u"Délai dépassé"_s;
    // Only one trailing full stop goes. "..." becomes "..", while the single ellipsis character, a
    // final question mark and inner stops are kept.
    QTest::newRow("one stop of three") << u"Attendez..."_s << u"Attendez.."_s;
    QTest::newRow("ellipsis kept") << u"Attendez…"_s << u"Attendez…"_s;
    QTest::newRow("question kept") << u"Pourquoi ?"_s << u"Pourquoi ?"_s;
    QTest::newRow("stop inside kept") << u"v1.2 refusée"_s << u"v1.2 refusée"_s;
    // QString's == treats null and empty strings as equal, so these rows accept either.
    QTest::newRow("a stop alone") << u"."_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TstHelpers::textInsideASentence()
{
    QFETCH(QString, text);
    QFETCH(QString, inside);
    QCOMPARE(withoutFinalStop(text), inside);
}

void TstHelpers::plainTextOfHtml_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    // The result is trimmed at both ends.
    QTest::newRow("no markup, trimmed") << "  Appeler Anne \n" << "Appeler Anne";
    QTest::newRow("paragraphs") << "<p>Relire</p><p>le devis</p>" << "Relire\nle devis";
    QTest::newRow("entities") << "Caf&eacute; &amp; th&eacute;" << "Café & thé";
    QTest::newRow("script dropped") << "<b>Bon</b><script>alert(1)</script>" << "Bon";
    // An image becomes U+FFFC, the object replacement character, and its source is never loaded.
    QTest::newRow("image not fetched") << "<img src=\"https://example.invalid/x.png\">Note" << QString::fromUtf16(u"\uFFFCNote");

    // Text that is no markup stays.
    QTest::newRow("lone < and >") << "Budget 5 < 6 et 7 > 3 ok" << "Budget 5 < 6 et 7 > 3 ok";
    QTest::newRow("bare <") << "<" << "<";
    QTest::newRow("< before a digit") << "<b>Délai</b> <3 jours" << "Délai <3 jours";
    QTest::newRow("tag never closed") << "Voir x <y" << "Voir x <y";
    // A > inside a quoted attribute value does not end the tag.
    QTest::newRow("quoted > inside a tag") << "<a title=\"1 > 0\">lien</a> ok" << "lien ok";
    QTest::newRow("</ and no name") << "a </ b" << "a </ b";
    QTest::newRow("<! and no declaration") << "Super <!!" << "Super <!!";

    // White space, paragraphs and line breaks.
    QTest::newRow("white space collapsed") << "<p>  Relire\n  le   devis </p>\n\n<p>puis</p>" << "Relire le devis\npuis";
    QTest::newRow("empty paragraphs") << "<p>a</p><p></p><p> </p><p>b</p>" << "a\nb";
    QTest::newRow("text between blocks") << "a<p>b</p>c" << "a\nb\nc";
    QTest::newRow("nested blocks") << "<h1>Titre</h1><div>a<div>b</div>c</div>" << "Titre\na\nb\nc";
    QTest::newRow("br") << "a<br>b<BR/>c" << "a\nb\nc";
    // Each br gives its own break, so two of them leave a blank line. An hr also leaves a blank
    // line.
    QTest::newRow("two br") << "a<br><br>b" << "a\n\nb";
    QTest::newRow("hr") << "a<hr>b" << "a\n\nb";
    // Entity no-break spaces become plain spaces that are not merged together, but trailing ones
    // are still trimmed.
    QTest::newRow("nbsp") << "x&nbsp;&nbsp;y&nbsp;" << "x  y";
    QTest::newRow("literal nbsp") << QString::fromUtf16(u"x\u00A0y") << "x y";
    // Inside pre, white space is kept and CRLF becomes LF. Line breaks still separate the pre
    // block from the text around it.
    QTest::newRow("pre keeps its lines") << "x<pre>\n  a  b\r\n c</pre>d" << "x\n  a  b\n c\nd";
    QTest::newRow("table cells") << "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>" << "a\nb\nc";

    // Lists keep their bullets and numbers.
    QTest::newRow("bullets") << "<ul><li>un</li><li> deux</li></ul>après" << QString::fromUtf16(u"\u2022 un\n\u2022 deux\naprès");
    // Items without end tags close at the next li or at the end of the list.
    QTest::newRow("numbers") << "<ol><li>un<li>deux</ol>" << "1. un\n2. deux";
    // Each nested list level adds two spaces before its markers.
    QTest::newRow("nested list")
        << "<ul><li>a<ol><li>b</li><li>c</li></ol></li><li>d</li></ul>"
        << QString::fromUtf16(u"\u2022 a\n  1. b\n  2. c\n\u2022 d");
    QTest::newRow("item outside a list") << "<li>seul</li>" << QString::fromUtf16(u"\u2022 seul");

    // A block that opens a list item is on the marker's line, as rich-text
    // editors write every item (<li><p>); what follows it is not.
    QTest::newRow("editor's bullet") << "<ul><li><p>Acheter le papier</p></li></ul>"
                                     << QString::fromUtf16(u"\u2022 Acheter le papier");
    QTest::newRow("editor's numbers") << "<ol><li><p>Appeler</p></li><li><p>Relancer</p></li></ol>"
                                      << "1. Appeler\n2. Relancer";
    QTest::newRow("div in an item") << "<ul><li><div>x</div></li></ul>" << QString::fromUtf16(u"\u2022 x");
    QTest::newRow("heading in an item") << "<li><h3>T</h3></li>" << QString::fromUtf16(u"\u2022 T");
    QTest::newRow("table in an item") << "<ul><li><table><tr><td>x</td></tr></table></li></ul>"
                                      << QString::fromUtf16(u"\u2022 x");
    QTest::newRow("white space before the block")
        << "<ul>\n  <li>\n    <p> Acheter</p>\n  </li>\n</ul>" << QString::fromUtf16(u"\u2022 Acheter");
    QTest::newRow("empty block before the text") << "<ul><li><p></p><p>x</p></li></ul>"
                                                 << QString::fromUtf16(u"\u2022 x");
    QTest::newRow("second block of an item on its own line")
        << "<ul><li><p>Acheter</p><p>du papier</p></li><li><p>Poster</p></li></ul>"
        << QString::fromUtf16(u"\u2022 Acheter\ndu papier\n\u2022 Poster");
    QTest::newRow("block after the item's text") << "<li>a<p>b</p></li>" << QString::fromUtf16(u"\u2022 a\nb");
    QTest::newRow("block after the list") << "<ul><li><p>a</p></li></ul><p>b</p>"
                                          << QString::fromUtf16(u"\u2022 a\nb");
    QTest::newRow("editor's nested list")
        << "<ul><li><p>a</p><ul><li><p>b</p></li></ul></li><li><p>c</p></li></ul>"
        << QString::fromUtf16(u"\u2022 a\n  \u2022 b\n\u2022 c");
    // A list that opens an empty item puts its first marker on the outer marker's line.
    QTest::newRow("list nested in an empty item") << "<ul><li><ol><li><p>x</p></li><li>y</li></ol></li></ul>"
                                                  << QString::fromUtf16(u"\u2022 1. x\n  2. y");
    // An empty item still gets its number, with no trailing space after "1.".
    QTest::newRow("empty items") << "<ol><li></li><li><p>b</p></li><li><li>d</ol>" << "1.\n2. b\n3.\n4. d";

    // An ordered list counts from its start, read as HTML reads an integer.
    QTest::newRow("start") << "<ol start=\"3\"><li>Appeler</li></ol>" << "3. Appeler";
    QTest::newRow("start unquoted, in capitals") << "<OL START=3><li>a<li>b</OL>" << "3. a\n4. b";
    QTest::newRow("negative start") << "<ol start='-1'><li>a<li>b<li>c</ol>" << "-1. a\n0. b\n1. c";
    QTest::newRow("start with sign, spaces and more") << "<ol start=\" +7x\"><li>a</ol>" << "7. a";
    // A value with no digits leaves the count at 1.
    QTest::newRow("start not a number") << "<ol start=\"trois\"><li>a</ol>" << "1. a";
    QTest::newRow("start empty") << "<ol start=\"\"><li>a</ol>" << "1. a";
    QTest::newRow("start of a sign alone") << "<ol start=\"-\"><li>a</ol>" << "1. a";
    // A value too big for an int clamps to 2147483647. The next item shows 2147483648, so the
    // running count is wider than 32 bits.
    QTest::newRow("start too large") << "<ol start=\"99999999999999999999\"><li>a<li>b</ol>"
                                     << "2147483647. a\n2147483648. b";
    // Of repeated attributes, the first one wins.
    QTest::newRow("first start counts") << "<ol start=\"2\" start=\"9\"><li>a</ol>" << "2. a";
    QTest::newRow("start of a bullet list ignored") << "<ul start=\"4\"><li>a</ul>"
                                                    << QString::fromUtf16(u"\u2022 a");
    QTest::newRow("nested lists keep their own count")
        << "<ol start=\"5\"><li>a<ol start=\"2\"><li>b</li></ol></li><li>c</li></ol>" << "5. a\n  2. b\n6. c";

    // References.
    QTest::newRow("numeric references") << "&#233;&#xE9;&#X41;&#146;" << QString::fromUtf16(u"ééA\u2019");
    QTest::newRow("references out of range")
        << "&#0;&#x110000;&#xD800;&#99999999999;" << QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD\uFFFD");
    QTest::newRow("character outside the BMP") << "&#x1F600; <b>\U0001F4C5</b>" << QString::fromUtf16(u"\U0001F600 \U0001F4C5");
    // Unknown names, references with no digits and a bare & stay as written. &amp without a
    // semicolon decodes, but &eacutes stays.
    QTest::newRow("unknown and bare ampersands") << "&inconnu; AT&T &amp &eacutes &#; &" << "&inconnu; AT&T & &eacutes &#; &";
    QTest::newRow("named reference is case sensitive") << "&Eacute;&eacute;&EACUTE;" << "Éé&EACUTE;";
    // Named references match case exactly, except the capital forms HTML also knows. These decode
    // with or without a semicolon.
    QTest::newRow("references HTML knows in capitals")
        << "Dupont &AMP; fils &LT;b&GT; &QUOT;x&QUOT; &COPY; &REG;" << "Dupont & fils <b> \"x\" © ®";
    QTest::newRow("capitals without semicolon") << "a &AMP b &LT c" << "a & b < c";
    QTest::newRow("other references not in capitals") << "&NBSP;&Amp;&Lt;" << "&NBSP;&Amp;&Lt;";

    // Markup that is never shown.
    QTest::newRow("comment") << "a<!-- <p>x</p> -->b" << "ab";
    // A comment left open hides everything after it.
    QTest::newRow("comment left open") << "a<!-- b" << "a";
    QTest::newRow("head, title and style")
        << "<!DOCTYPE html><html><head><title>T</title><style>p{}</style></head><body>Corps</body></html>" << "Corps";
    QTest::newRow("style never closed") << "a<style>p { color: red }" << "a";
    // The end of a script is matched in any case and may have white space before >.
    QTest::newRow("script end in capitals") << "<script>x<y</SCRIPT >z" << "z";

    // A text with no UTF-8 form is returned as it is.
    QTest::newRow("lone surrogate") << QString::fromUtf16(u" <b>x</b> ") + QChar(0xD800) << QString::fromUtf16(u" <b>x</b> ") + QChar(0xD800);
}

void TstHelpers::plainTextOfHtml()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(htmlToPlainText(html), text);
}

// Rows whose HTML names a resource; %1 stands for its path, a FIFO or /dev/zero.
void TstHelpers::plainTextOpensNoResource_data()
{
    QTest::addColumn<QString>("html");
    // Whichever path a row does not use, the FIFO is still created, and the final no-reader check
    // still applies to it.
    QTest::addColumn<bool>("onFifo"); // else on /dev/zero
    QTest::addColumn<QString>("text");

    const QString link = QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">Réunion");
    const QString import = QStringLiteral("<style>@import url(\"%1\");</style>Réunion");
    QTest::newRow("style sheet on /dev/zero") << link << false << "Réunion";
    QTest::newRow("@import of /dev/zero") << import << false << "Réunion";
    QTest::newRow("style sheet on a FIFO") << link << true << "Réunion";
    QTest::newRow("@import of a FIFO") << import << true << "Réunion";
    QTest::newRow("image on a FIFO") << "<img src=\"%1\">" << true << QString::fromUtf16(u"\uFFFC");
    QTest::newRow("background on a FIFO") << "<p style=\"background-image: url('%1')\">Réunion</p>" << true
                                          << "Réunion";
    QTest::newRow("table background on a FIFO") << "<table background=\"%1\"><tr><td>Réunion</td></tr></table>"
                                                << true << "Réunion";
}

void TstHelpers::plainTextOpensNoResource()
{
    QFETCH(QString, html);
    QFETCH(bool, onFifo);
    QFETCH(QString, text);

    // Opening a FIFO for reading waits for a writer: a conversion that opens
    // it does not come back, and a writer that does not wait then finds it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("feuille.css")));
    // mkfifo returns 0 on success. The file is created fresh in the temporary directory for each
    // row, so the name cannot clash.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // arg fills every %1, so a style sheet and an @import both point at the same path.
    const QString source = html.arg(onFifo ? QFile::decodeName(fifo) : QStringLiteral("/dev/zero"));

    // This scope limits the watchdog's lifetime to the conversion alone, ending before the result
    // is compared.
    QString result;
    {
        // The timeout, 3000, is passed together with the FIFO's path.
        Watchdog watchdog("the conversion", 3000, QFile::decodeName(fifo));
        result = htmlToPlainText(source);
    }
    QCOMPARE(result, text);
    // Nobody holds the FIFO open for reading.
    QCOMPARE(::open(fifo.constData(), O_WRONLY | O_NONBLOCK), -1);
    QCOMPARE(errno, ENXIO);
}

void TstHelpers::plainTextOfHugeHostileHtml_data()
{
    // One unit is enough because all the work rests on repeating it.
    QTest::addColumn<QString>("unit");        // repeated up to one megabyte
    // A null QString skips the text check, while "" requires an empty result. Built from a
    // literal, "" is not null.
    QTest::addColumn<QString>("unitText");   // what each repetition leaves, when the test checks it
    QTest::newRow("<<<<") << "<" << "<";
    QTest::newRow("unclosed tags") << "<a " << "<a ";
    QTest::newRow("unclosed quotes") << "<a b=\"" << "<a b=\"";
    QTest::newRow("unclosed comments") << "<!--" << "";
    QTest::newRow("unclosed declarations") << "<!x" << "<!x";
    QTest::newRow("nested blocks") << "<div>" << "";
    QTest::newRow("nested bold") << "<b>x" << "x";
    QTest::newRow("nested tables") << "<table><tr><td>" << "";
    QTest::newRow("nested lists") << "<ul><li>" << QString();
    QTest::newRow("scripts never closed") << "<script>" << "";
    QTest::newRow("references") << "&amp;" << "&";
    QTest::newRow("references without digits") << "&#" << "&#";
    QTest::newRow("long reference numbers") << "&#99999999999999999999" << QString();
}

// A megabyte of hostile HTML reads in time linear in its size: compared with
// the same reading of its first eighth, taken in turn, the whole takes about
// eight times as long (up to 10 beside 16 memory loops), where a reading that
// grows with the square of the size takes 64 times as long and more: Qt's own
// HTML reader, which this one replaced, took 4 to 12 times as long for each
// doubling of a nesting row (2.5 to 5 s for 64 KB, minutes for the megabyte).
void TstHelpers::plainTextOfHugeHostileHtml()
{
    QFETCH(QString, unit);
    QFETCH(QString, unitText);
    // The number of units that fit in 2^20 characters. For "<a " that is 1048576 / 3 = 349525, and
    // the eighth then holds 43690.
    const qsizetype count = (1 << 20) / unit.size();
    const QString html = unit.repeated(count);
    const QString eighth = unit.repeated(count / 8);

    QString text;
    // Only thread time is measured, so other work on the machine counts less.
    const auto measured = [&] { return timeratio::threadTimeOf([&] { text = htmlToPlainText(html); }); };
    const auto reference = [&] {
        return timeratio::threadTimeOf([&] {
            // Checking the length uses the reference's result. qFatal stops the whole run, since a
            // QVERIFY cannot be used inside the timed lambda.
            if (htmlToPlainText(eighth).size() > eighth.size())
                qFatal("the text is longer than its HTML");
        });
    };
    // The measured and reference timings go to timeratio::least, and its `within` decides the
    // check. Its `text` explains a failure.
    const timeratio::Least least = timeratio::least(measured, reference, 24);
    QVERIFY2(least.within(), qPrintable(least.text()));
    if (!unitText.isNull())
        QCOMPARE(text, unitText.repeated(count).trimmed());
}

void TstHelpers::plainTextExcerpt_data()
{
    QTest::addColumn<QString>("html");
    // maxRead is how many HTML characters are read; maxText is the text size after which reading
    // stops.
    QTest::addColumn<int>("maxRead");
    QTest::addColumn<int>("maxText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("complete");

    QTest::newRow("read whole") << "<ul><li><p>Acheter</p></li></ul>" << 100 << 100
                                << QString::fromUtf16(u"\u2022 Acheter") << true;
    QTest::newRow("text of exactly maxText") << "<b>abc</b>" << 100 << 3 << "abc" << true;
    // With maxRead 12, exactly "Budget 5 < 6" is read. The lone < stays because what follows it is
    // not a tag.
    QTest::newRow("cut in the text") << "Budget 5 < 6 et 7 > 3 ok" << 12 << 100 << "Budget 5 < 6" << false;
    QTest::newRow("cut just after a lone <") << "Budget 5 < 6" << 11 << 100 << "Budget 5 <" << false;
    // Markup running past the cut is neither text nor left open.
    QTest::newRow("cut in a tag") << "Plan <img src=\"data:image/png;base64,AAAA\"> suite" << 20 << 100 << "Plan"
                                  << false;
    QTest::newRow("cut in a quoted value holding >") << "a<p title=\"x > y\">b</p>" << 14 << 100 << "a" << false;
    QTest::newRow("cut in an end tag") << "a<b>x</b>y" << 7 << 100 << "ax" << false;
    QTest::newRow("cut after <") << "a<b>x</b>" << 2 << 100 << "a" << false;
    QTest::newRow("cut after </") << "a</b>x" << 3 << 100 << "a" << false;
    QTest::newRow("cut after <!-") << "a<!-- c -->b" << 4 << 100 << "a" << false;
    QTest::newRow("cut in a comment") << "a<!-- c -->b" << 8 << 100 << "a" << false;
    // Reading 8 characters stops inside "<!DOCTYPE", so the excerpt is empty but not complete.
    QTest::newRow("cut in a declaration") << "<!DOCTYPE html>a" << 8 << 100 << "" << false;
    QTest::newRow("cut in a script") << "a<script>x</script>b" << 14 << 100 << "a" << false;
    // "Caf&eac" is read, and the cut reference is dropped instead of kept as written.
    QTest::newRow("cut in a reference") << "Caf&eacute;" << 7 << 100 << "Caf" << false;
    QTest::newRow("cut in a number") << "x &#2335;" << 6 << 100 << "x" << false;
    // Three UTF-16 units end on the high half of the emoji, so that half is dropped.
    QTest::newRow("cut between surrogates") << QString::fromUtf16(u"ab\U0001F600c") << 3 << 100 << "ab" << false;
    // Left open in a text read whole: as htmlToPlainText reads it.
    QTest::newRow("tag never closed, read whole") << "Voir x <y" << 100 << 100 << "Voir x <y" << true;
    QTest::newRow("comment never closed, read whole") << "a<!-- b" << 100 << 100 << "a" << true;
    // The reading stops once it has more than maxText characters.
    QTest::newRow("stops after maxText") << "abcdefgh" << 100 << 3 << "abcd" << false;
    // Each lone < counts as a character of text, so 10 allows 11 of them out of 50.
    QTest::newRow("stops after maxText of <") << QString(50, u'<') << 100 << 10 << QString(11, u'<') << false;
    QTest::newRow("lone surrogate: the part read as it is")
        << QString::fromUtf16(u"<b>\xD800</b> et la suite") << 6 << 100 << QString::fromUtf16(u"<b>\xD800</") << false;
    QTest::newRow("lone surrogate: at most maxText")
        << QString::fromUtf16(u"<b>\xD800</b>") << 100 << 4 << QString::fromUtf16(u"<b>\xD800") << false;
    QTest::newRow("lone surrogate, read whole") << QString::fromUtf16(u" <b>\xD800</b> ") << 100 << 100
                                                << QString::fromUtf16(u" <b>\xD800</b> ") << true;
}

void TstHelpers::plainTextExcerpt()
{
    QFETCH(QString, html);
    QFETCH(int, maxRead);
    QFETCH(int, maxText);
    QFETCH(QString, text);
    QFETCH(bool, complete);
    const PlainTextExcerpt excerpt = htmlToPlainTextExcerpt(html, maxRead, maxText);
    QCOMPARE(excerpt.text, text);
    QCOMPARE(excerpt.complete, complete);
}

void TstHelpers::stripeGeometry_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QList<qreal>>("starts");
    // Starts step by width − 1, here 49, so neighbouring stripes overlap by one unit. The first
    // start is −height, which puts the first stripe's top edge at x = 0.
    QTest::newRow("100x40 by 50") << QSizeF(100, 40) << 50.0 << QList<qreal>{-40, 9, 58, 107, 156};
    // The expected counts equal floor(w/width) + floor(h/width) + 3. Here that is 1 + 2 + 3 = 6,
    // and for 100x40 it is 2 + 0 + 3 = 5.
    QTest::newRow("quotients truncated") << QSizeF(99, 149) << 50.0 << QList<qreal>{-149, -100, -51, -2, 47, 96};
    QTest::newRow("smaller than a stripe") << QSizeF(10, 10) << 50.0 << QList<qreal>{-10, 39, 88};
    // A width of zero or less gives no stripes, and the count agrees.
    QTest::newRow("zero width") << QSizeF(100, 40) << 0.0 << QList<qreal>{};
    QTest::newRow("negative width") << QSizeF(100, 40) << -5.0 << QList<qreal>{};
}

void TstHelpers::stripeGeometry()
{
    QFETCH(QSizeF, size);
    QFETCH(qreal, width);
    QFETCH(QList<qreal>, starts);
    const QList<QPolygonF> stripes = StripedRectangleAscending::stripes(size, width);
    // The count function must agree with the stripes actually built.
    QCOMPARE(StripedRectangleAscending::stripeCount(size, width), starts.size());
    QCOMPARE(stripes.size(), starts.size());
    const qreal h = size.height();
    for (qsizetype i = 0; i < stripes.size(); ++i) {
        const QPolygonF &s = stripes.at(i);
        const qreal x0 = starts.at(i);
        QCOMPARE(s.size(), 4);
        // Bottom left, top left, top right, bottom right: a band of width s at 45 degrees.
        QCOMPARE(s.at(0), QPointF(x0, h));
        QCOMPARE(s.at(1), QPointF(x0 + h, 0));
        QCOMPARE(s.at(2), QPointF(x0 + h + width, 0));
        QCOMPARE(s.at(3), QPointF(x0 + width, h));
    }
}

void TstHelpers::stripesCycleTheirColours()
{
    const QList<QColor> colors{Qt::red, Qt::green, Qt::blue};
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The rectangle is 200x40 with stripe width 50, so the starts are −40, 9, 58, 107, ….
    StripedRectangleAscending::paint(p, QRectF(0, 0, 200, 40), colors, 50);
    p.end();
    // Along the top edge stripe i covers x in [i·49, i·49 + 50): the first
    // stripe's top starts at the left edge, and the fourth starts the colours again.
    QCOMPARE(image.pixelColor(5, 1), QColor(Qt::red));
    QCOMPARE(image.pixelColor(60, 1), QColor(Qt::green));
    QCOMPARE(image.pixelColor(110, 1), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(160, 1), QColor(Qt::red));
    // Along the bottom edge stripe i starts at i·49 − 40.
    QCOMPARE(image.pixelColor(5, 38), QColor(Qt::red));
    QCOMPARE(image.pixelColor(20, 38), QColor(Qt::green));
    QCOMPARE(image.pixelColor(70, 38), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(120, 38), QColor(Qt::red));

    // One colour fills the whole frame; nothing is drawn outside it.
    QImage single(60, 30, QImage::Format_ARGB32);
    single.fill(Qt::transparent);
    QPainter q(&single);
    // A frame offset to (10, 5) checks that painting follows the rectangle's position, not the
    // image origin.
    StripedRectangleAscending::paint(q, QRectF(10, 5, 40, 20), {QColor(Qt::magenta)}, 50);
    q.end();
    // The samples start one pixel inside the frame, which runs over x 10 to 50 and y 5 to 25, and
    // step by 3.
    for (int y = 6; y < 24; y += 3)
        for (int x = 11; x < 49; x += 3)
            QCOMPARE(single.pixelColor(x, y), QColor(Qt::magenta));
    // Points left of, right of and below the frame stay fully transparent, so nothing is painted
    // outside it.
    QCOMPARE(single.pixelColor(5, 15).alpha(), 0);
    QCOMPARE(single.pixelColor(55, 15).alpha(), 0);
    QCOMPARE(single.pixelColor(30, 27).alpha(), 0);
}

void TstHelpers::stripesWithoutColoursOrWidthDrawNothing()
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // No colours, zero width or NaN width: each of these calls must leave the image untouched.
    StripedRectangleAscending::paint(p, QRectF(0, 0, 40, 40), {}, 50);
    StripedRectangleAscending::paint(p, QRectF(0, 0, 40, 40), {QColor(Qt::red)}, 0);
    StripedRectangleAscending::paint(p, QRectF(0, 0, 40, 40), {QColor(Qt::red)}, qQNaN());
    p.end();
    // The centre pixel is one that any stripe would cover.
    QCOMPARE(image.pixelColor(20, 20).alpha(), 0);

    // The widget paints the same way into its own rectangle.
    StripedRectangleAscending widget({QColor(Qt::blue)}, 50);
    widget.resize(30, 20);
    const QImage grabbed = widget.grab().toImage();
    QCOMPARE(grabbed.pixelColor(15, 10), QColor(Qt::blue));
}

// QTEST_MAIN supplies `main` and the application object that the widget grab needs. The moc
// include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstHelpers)
#include "tst_helpers.moc"
