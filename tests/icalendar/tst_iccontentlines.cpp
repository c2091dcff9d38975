/*
 * Tests the content-line layer of iCalendarParser: cutting text into name and value lines with
 * unfolding, the octet path that unfolds and then decodes UTF-8, line-end normalisation, prefix
 * lookup of properties, grouping lines into named blocks, splitting parameters, parsing integers
 * and unescaping text. Each data-driven test pairs a _data function that fills QTest rows with a
 * test function that fetches the columns and compares them. Results are flattened to string lists
 * by the describe helpers, so QCOMPARE prints readable differences. Every contentLines row is
 * checked through both the string and the octet entry points, so the two must cut identical lines.
 */
#include "ICContentLines.h"

#include <QTest>

using namespace iCalendarParser;
using namespace Qt::StringLiterals;

namespace {

// Flattens each line to "name|value". The name part keeps everything before the separating colon,
// parameters included, so expected strings such as "ATTENDEE;DELEGATED-FROM=...|..." pin down
// exactly where the split falls.
QStringList describe(const QList<ContentLine> &lines)
{
    QStringList out;
    for (const ContentLine &line : lines)
        out << line.name + u'|' + line.value;
    return out;
}

// Flattens parameters to "name=value", so an empty value shows as a trailing "=" and the order and
// duplicates stay visible.
QStringList describe(const QList<Parameter> &parameters)
{
    QStringList out;
    for (const Parameter &parameter : parameters)
        out << parameter.name + u'=' + parameter.value;
    return out;
}

// One entry per block: its own lines, then " || " and its child lines.
QStringList describe(const QList<ICComponent> &components)
{
    // An empty child list still leaves " || " at the end, which is why the expected strings for
    // flat blocks end in " || ".
    QStringList out;
    for (const ICComponent &component : components)
        out << describe(component.properties).join(u',') + QStringLiteral(" || ")
                   + describe(component.childProperties).join(u',');
    return out;
}

} // namespace

class TestContentLines : public QObject
{
    Q_OBJECT

private slots:
    void contentLines_data();
    void contentLines();
    void unfoldOctetsJoinsSplitCharacters();
    void decodedContentLines_data();
    void decodedContentLines();
    void normalisedLineEnds_data();
    void normalisedLineEnds();
    void propertyLookUpMatchesPrefixesInFileOrder();
    void componentsNamed_data();
    void componentsNamed();
    void propertyParameters_data();
    void propertyParameters();
    void parseInteger_data();
    void parseInteger();
    void unescapeText_data();
    void unescapeText();
};

// The rows pin down unfolding and cutting: only CR LF ends a line, a fold drops exactly one
// leading space or tab, lines with an empty name or an empty value are dropped, and the first
// colon outside a quoted parameter value separates name from value.
void TestContentLines::contentLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // Each fold removes only its first blank, so "  third" keeps one space: "first" + "second" + "
    // third".
    QTest::newRow("three-line fold, one space dropped per fold")
        << u"DESCRIPTION:first\r\n second\r\n  third\r\nUID:1\r\n"_s
        << QStringList{u"DESCRIPTION|firstsecond third"_s, u"UID|1"_s};
    QTest::newRow("fold with a tab")
        << u"DESCRIPTION:first\r\n\tsecond\r\n"_s << QStringList{u"DESCRIPTION|firstsecond"_s};
    // Unfolding happens before the name is cut, so a fold may split the property name itself.
    QTest::newRow("fold inside the name")
        << u"DTST\r\n ART:20240105T090000Z\r\n"_s << QStringList{u"DTSTART|20240105T090000Z"_s};
    // A bare LF does not end a line, so the whole text is one line whose value runs to the end,
    // LFs included.
    QTest::newRow("bare line feeds do not end lines")
        << u"SUMMARY:a\nDTSTART:b\n"_s << QStringList{u"SUMMARY|a\nDTSTART:b\n"_s};
    QTest::newRow("lone carriage return is text")
        << u"SUMMARY:a\rb\r\n"_s << QStringList{u"SUMMARY|a\rb"_s};
    QTest::newRow("no final line break") << u"UID:1\r\nUID:2"_s
                                         << QStringList{u"UID|1"_s, u"UID|2"_s};
    // "SUMMARY:" has an empty value and the line disappears, while a single space counts as a
    // value, as the next row shows.
    QTest::newRow("empty value dropped") << u"SUMMARY:\r\nUID:1\r\n"_s
                                         << QStringList{u"UID|1"_s};
    QTest::newRow("one space is a value") << u"SUMMARY: \r\n"_s << QStringList{u"SUMMARY| "_s};
    QTest::newRow("colons after the name stay in the value")
        << u"DESCRIPTION:a:b\r\nNAME::x\r\n"_s
        << QStringList{u"DESCRIPTION|a:b"_s, u"NAME|:x"_s};
    // Colons before the name are skipped, so ":A:B" gives name A and value B.
    QTest::newRow("leading colons passed over") << u":A:B\r\n"_s << QStringList{u"A|B"_s};
    // No colon, only colons, a lone colon and an empty line each yield no line.
    QTest::newRow("lines without name and value dropped")
        << u"no colon here\r\n::\r\n:\r\n\r\nUID:1\r\n"_s << QStringList{u"UID|1"_s};
    QTest::newRow("colon inside a quoted parameter")
        << u"ATTENDEE;DELEGATED-FROM=\"mailto:a@x.org\":mailto:b@x.org\r\n"_s
        << QStringList{u"ATTENDEE;DELEGATED-FROM=\"mailto:a@x.org\"|mailto:b@x.org"_s};
    // Without a closing quote the quote protects nothing, so the first colon is the split.
    QTest::newRow("unclosed quote: first colon ends the name")
        << u"X-A;P=\"x:y\r\n"_s << QStringList{u"X-A;P=\"x|y"_s};
    QTest::newRow("quotes in the value do not matter")
        << u"SUMMARY:say \"a:b\r\n"_s << QStringList{u"SUMMARY|say \"a:b"_s};
    // Unfolded once: the empty line is a line, and the fold after it joins it, not the
    // SUMMARY; joining twice would make "SUMMARY:A" CR LF " B" and then "AB".
    QTest::newRow("a fold after an empty line continues the empty line")
        << u"SUMMARY:A\r\n\r\n  B\r\nUID:1\r\n"_s << QStringList{u"SUMMARY|A"_s, u"UID|1"_s};
    // The fold removes only the space; the tab after it stays and becomes the first character of
    // the name "\tB".
    QTest::newRow("a fold after an empty line, with a tab")
        << u"SUMMARY:A\r\n\r\n \tB:x\r\n"_s << QStringList{u"SUMMARY|A"_s, u"\tB|x"_s};
    // The continuation " " appends nothing, and " B" then still joins the same logical line,
    // giving "AB".
    QTest::newRow("a continuation holding one blank joins nothing more")
        << u"SUMMARY:A\r\n \r\n B\r\n"_s << QStringList{u"SUMMARY|AB"_s};
    // Removing the fold's CR LF and space puts the earlier CR right before the later LF, and that
    // new pair ends the line, so lines are cut on the already unfolded text.
    QTest::newRow("CR before a fold and LF after it end the line")
        << u"A:1\r\r\n \nB:2\r\n"_s << QStringList{u"A|1"_s, u"B|2"_s};
}

void TestContentLines::contentLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(iCalendarParser::contentLines(text)), expected);
    // The octet form cuts the same lines.
    const auto fromOctets = iCalendarParser::decodedContentLines(text.toUtf8());
    QVERIFY(fromOctets);
    QCOMPARE(describe(*fromOctets), expected);
}

void TestContentLines::unfoldOctetsJoinsSplitCharacters()
{
    // "é" is C3 A9: a writer folding at 75 octets may put the line break between them.
    const QByteArray folded = "SUMMARY:caf\xC3\r\n \xA9\r\nLOCATION:a\r\n\tb\r\n";
    // The octet form unfolds bytes before any decoding, so the two halves of the split character
    // meet again as one valid sequence; the tab fold is removed the same way.
    QCOMPARE(unfoldOctets(folded), QByteArray("SUMMARY:caf\xC3\xA9\r\nLOCATION:ab\r\n"));
}

// decodedContentLines returns an optional that is empty when the octets are not valid UTF-8, even
// where the bad octets sit in a line that would be dropped; empty input is valid and gives no
// lines.
void TestContentLines::decodedContentLines_data()
{
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QStringList>("expected");

    // "é" is C3 A9.
    QTest::newRow("fold inside a character")
        << QByteArray("SUMMARY:R\xC3\r\n \xA9union\r\n") << true << QStringList{u"SUMMARY|Réunion"_s};
    // A lone lead octet followed by ASCII is invalid UTF-8, and the whole result is absent, not
    // just that line.
    QTest::newRow("invalid octet") << QByteArray("SUMMARY:P\xE9riode\r\n") << false << QStringList{};
    // "X\xFF" has no colon and would be dropped as a line, yet its invalid octet still fails the
    // whole text, so validity is checked before lines are discarded.
    QTest::newRow("invalid octet in a line without a value")
        << QByteArray("X\xFF\r\nUID:1\r\n") << false << QStringList{};
    // With no fold after the break, the lead octet is followed by CR and the sequence stays cut.
    QTest::newRow("character cut at the end of a line")
        << QByteArray("SUMMARY:caf\xC3\r\nUID:1\r\n") << false << QStringList{};
    QTest::newRow("character cut at the end of the text")
        << QByteArray("UID:1\r\nSUMMARY:caf\xC3") << false << QStringList{};
    QTest::newRow("empty") << QByteArray() << true << QStringList{};
}

void TestContentLines::decodedContentLines()
{
    QFETCH(QByteArray, octets);
    QFETCH(bool, utf8);
    QFETCH(QStringList, expected);
    const auto lines = iCalendarParser::decodedContentLines(octets);
    // Only successful decodes have their lines compared; the expected lists of failing rows are
    // never read.
    QCOMPARE(lines.has_value(), utf8);
    if (utf8)
        QCOMPARE(describe(*lines), expected);
}

// normalisedLineEnds is expected to turn each bare CR, bare LF or CR LF pair into one CR LF, and
// to drop one byte-order mark at the very start.
void TestContentLines::normalisedLineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray crlf = "BEGIN:VEVENT\r\nSUMMARY:Point\r\nEND:VEVENT\r\n";
    QTest::newRow("CR LF kept") << crlf << crlf;
    QTest::newRow("bare LF") << QByteArray("BEGIN:VEVENT\nSUMMARY:Point\nEND:VEVENT\n") << crlf;
    QTest::newRow("bare CR") << QByteArray("BEGIN:VEVENT\rSUMMARY:Point\rEND:VEVENT\r") << crlf;
    QTest::newRow("mixed, one CR LF among LFs")
        << QByteArray("BEGIN:VEVENT\r\nSUMMARY:Point\nEND:VEVENT\n") << crlf;
    QTest::newRow("blank lines keep their breaks")
        << QByteArray("A:1\n\nB:2\r\rC:3") << QByteArray("A:1\r\n\r\nB:2\r\n\r\nC:3");
    // LF then CR is not a pair: each is its own end, giving two CR LF.
    QTest::newRow("LF then CR is two ends") << QByteArray("A:1\n\rB:2") << QByteArray("A:1\r\n\r\nB:2");
    // The first CR stands alone and the CR LF after it is one end, so two ends result.
    QTest::newRow("CR before CR LF") << QByteArray("A:1\r\r\nB:2") << QByteArray("A:1\r\n\r\nB:2");
    QTest::newRow("CR at the very end") << QByteArray("A:1\r") << QByteArray("A:1\r\n");
    // The space after each rewritten break is untouched, so later unfolding still sees CR LF
    // followed by a blank.
    QTest::newRow("folds stay folds") << QByteArray("SUMMARY:Poi\n nt\n") << QByteArray("SUMMARY:Poi\r\n nt\r\n");
    QTest::newRow("byte-order mark dropped")
        << QByteArray("\xEF\xBB\xBF" "BEGIN:VEVENT\n") << QByteArray("BEGIN:VEVENT\r\n");
    // Only one mark at the very start is removed; a second one stays as data.
    QTest::newRow("only the first byte-order mark")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "A:1\n") << QByteArray("\xEF\xBB\xBF" "A:1\r\n");
    // A mark cut to two bytes does not match and is kept as it is.
    QTest::newRow("cut byte-order mark kept") << QByteArray("\xEF\xBB") << QByteArray("\xEF\xBB");
    QTest::newRow("empty") << QByteArray() << QByteArray();

    // A long mix, compared with the plain rule applied one byte at a time.
    QByteArray mix;
    // Three pieces repeat 5000 times so bare CR, bare LF and CR LF sit next to each other, for
    // example "a\r" then "bc\n" must give "a\r\nbc\r\n".
    for (int i = 0; i < 5000; ++i)
        mix += i % 3 == 0 ? "a\r" : i % 3 == 1 ? "bc\n" : "d\r\n";
    QByteArray slow;
    // The reference rule: any CR or LF emits CR LF, and a CR directly followed by LF also consumes
    // that LF so the pair gives one end; the bound check keeps i + 1 inside the array at the last
    // byte.
    for (qsizetype i = 0; i < mix.size(); ++i) {
        if (mix[i] == '\r' || mix[i] == '\n') {
            slow += "\r\n";
            if (mix[i] == '\r' && i + 1 < mix.size() && mix[i + 1] == '\n')
                ++i;
        } else {
            slow += mix[i];
        }
    }
    QTest::newRow("long mix") << mix << slow;
}

void TestContentLines::normalisedLineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(iCalendarParser::normalisedLineEnds(bytes), expected);
}

// propertiesNamed matches the start of the whole name part, parameters included, case-sensitively,
// and keeps file order, so DTSTARTX matches DTSTART and lower case finds nothing;
// firstPropertyNamed returns the first such line or a result that tests false.
void TestContentLines::propertyLookUpMatchesPrefixesInFileOrder()
{
    const QList<ContentLine> lines = iCalendarParser::contentLines(
        u"DTSTART;VALUE=DATE:20240105\r\nSUMMARY:s\r\nDTSTART:20240106T090000Z\r\n"
        "DTSTARTX:other\r\nX-A;P=1:a\r\nX-B:b\r\n");

    QCOMPARE(describe(propertiesNamed(lines, u"DTSTART")),
             (QStringList{u"DTSTART;VALUE=DATE|20240105"_s, u"DTSTART|20240106T090000Z"_s,
                          u"DTSTARTX|other"_s}));
    QCOMPARE(describe(propertiesNamed(lines, u"X-")),
             (QStringList{u"X-A;P=1|a"_s, u"X-B|b"_s}));
    // The first DTSTART in file order is the VALUE=DATE line, so its value is the date.
    QCOMPARE(firstPropertyNamed(lines, u"DTSTART")->value, u"20240105"_s);
    QVERIFY(propertiesNamed(lines, u"dtstart").isEmpty());
    QVERIFY(!firstPropertyNamed(lines, u"LOCATION"));
}

// componentsNamed is expected to return one entry per BEGIN whose value equals the name, up to the
// matching END: own lines run until the first nested BEGIN, and child lines take the rest through
// the closing END. Lines outside blocks are ignored.
void TestContentLines::componentsNamed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("componentName");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("plain event keeps its BEGIN and END lines")
        << u"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"_s
        << u"VEVENT"_s << QStringList{u"BEGIN|VEVENT,UID|1,END|VEVENT || "_s};
    // Once a nested block begins, every later line goes to the child list, even SUMMARY after
    // END:VALARM and the block's own END.
    QTest::newRow("lines after a nested block are child lines")
        << u"BEGIN:VEVENT\r\nUID:1\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nEND:VALARM\r\n"
           "SUMMARY:late\r\nEND:VEVENT\r\n"_s
        << u"VEVENT"_s
        << QStringList{u"BEGIN|VEVENT,UID|1 || BEGIN|VALARM,ACTION|DISPLAY,END|VALARM,"
                       "SUMMARY|late,END|VEVENT"_s};
    QTest::newRow("time zone with its TZID first and two nested blocks")
        << u"BEGIN:VTIMEZONE\r\nTZID:Z\r\nBEGIN:STANDARD\r\nTZOFFSETTO:+0100\r\n"
           "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
           "END:VTIMEZONE\r\n"_s
        << u"VTIMEZONE"_s
        << QStringList{u"BEGIN|VTIMEZONE,TZID|Z || BEGIN|STANDARD,TZOFFSETTO|+0100,"
                       "END|STANDARD,BEGIN|DAYLIGHT,TZOFFSETTO|+0200,END|DAYLIGHT,"
                       "END|VTIMEZONE"_s};
    QTest::newRow("several blocks in order, lines between them ignored")
        << u"UID:0\r\nBEGIN:VEVENT\r\nUID:1\r\nEND:VEVENT\r\nUID:x\r\n"
           "BEGIN:VEVENT\r\nUID:2\r\nEND:VEVENT\r\n"_s
        << u"VEVENT"_s
        << QStringList{u"BEGIN|VEVENT,UID|1,END|VEVENT || "_s,
                       u"BEGIN|VEVENT,UID|2,END|VEVENT || "_s};
    // The BEGIN value must equal the name exactly; "VEVENT " with a trailing space does not.
    QTest::newRow("BEGIN with a trailing space opens nothing")
        << u"BEGIN:VEVENT \r\nUID:1\r\nEND:VEVENT\r\n"_s << u"VEVENT"_s << QStringList{};
    // A block still open when the lines run out is not returned.
    QTest::newRow("block open at the end dropped")
        << u"BEGIN:VEVENT\r\nUID:1\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:2\r\n"_s
        << u"VEVENT"_s << QStringList{u"BEGIN|VEVENT,UID|1,END|VEVENT || "_s};
    // A repeated BEGIN of the same name stays an own line rather than opening a nested block, and
    // the first END of that name closes the merged block.
    QTest::newRow("missing END merges two events")
        << u"BEGIN:VEVENT\r\nUID:1\r\nBEGIN:VEVENT\r\nUID:2\r\nEND:VEVENT\r\n"_s
        << u"VEVENT"_s
        << QStringList{u"BEGIN|VEVENT,UID|1,BEGIN|VEVENT,UID|2,END|VEVENT || "_s};
    // An END naming another block is kept as an ordinary own line.
    QTest::newRow("END of another block closes nothing")
        << u"BEGIN:VEVENT\r\nEND:VALARM\r\nUID:1\r\nEND:VEVENT\r\n"_s << u"VEVENT"_s
        << QStringList{u"BEGIN|VEVENT,END|VALARM,UID|1,END|VEVENT || "_s};
    // Asking for the inner name finds the block inside its parent, holding only its own lines.
    QTest::newRow("nested blocks are found on their own")
        << u"BEGIN:VEVENT\r\nBEGIN:VALARM\r\nACTION:AUDIO\r\nEND:VALARM\r\nEND:VEVENT\r\n"_s
        << u"VALARM"_s << QStringList{u"BEGIN|VALARM,ACTION|AUDIO,END|VALARM || "_s};
}

void TestContentLines::componentsNamed()
{
    QFETCH(QString, text);
    QFETCH(QString, componentName);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(iCalendarParser::componentsNamed(iCalendarParser::contentLines(text),
                                                       componentName)),
             expected);
}

// propertyParameters is expected to split on semicolons outside balanced quotes. Each part holding
// "=" gives one parameter, while parts without it, such as the property name or RSVP, give
// nothing. Balanced quotes around values are removed.
void TestContentLines::propertyParameters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("name and flag without value give nothing")
        << u"ATTENDEE;CN=A;ROLE=REQ-PARTICIPANT;RSVP"_s
        << QStringList{u"CN=A"_s, u"ROLE=REQ-PARTICIPANT"_s};
    QTest::newRow("empty value kept") << u"X;NAME="_s << QStringList{u"NAME="_s};
    // The value ends at the second equals sign, so "=c" is lost.
    QTest::newRow("text after a second equals sign lost") << u"X;A=b=c"_s
                                                            << QStringList{u"A=b"_s};
    QTest::newRow("order and duplicates kept")
        << u"X;B=2;A=1;B=3"_s << QStringList{u"B=2"_s, u"A=1"_s, u"B=3"_s};
    QTest::newRow("rule value") << u"FREQ=DAILY;COUNT=3"_s
                                << QStringList{u"FREQ=DAILY"_s, u"COUNT=3"_s};
    QTest::newRow("quoted value with separators, quotes removed")
        << u"ATTENDEE;CN=\"Doe; John=x\";ROLE=CHAIR"_s
        << QStringList{u"CN=Doe; John=x"_s, u"ROLE=CHAIR"_s};
    // The quotes of each list item are removed, and the commas between the items are kept.
    QTest::newRow("quoted list keeps its commas")
        << u"ATTENDEE;DELEGATED-FROM=\"mailto:a@x.org\",\"mailto:b@x.org\""_s
        << QStringList{u"DELEGATED-FROM=mailto:a@x.org,mailto:b@x.org"_s};
    // With no closing quote, the quote stays in the value and the semicolon still splits.
    QTest::newRow("unbalanced quote is an ordinary character")
        << u"X;CN=\"A;B=C"_s << QStringList{u"CN=\"A"_s, u"B=C"_s};
}

void TestContentLines::propertyParameters()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(iCalendarParser::propertyParameters(text)), expected);
}

// parseInteger is expected to accept only an optional sign followed by ASCII digits that fill the
// whole text and fit in qint64; anything else gives no value, and the expected column of those
// rows is not compared.
void TestContentLines::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("digits") << u"42"_s << true << qint64(42);
    QTest::newRow("plus sign") << u"+5"_s << true << qint64(5);
    QTest::newRow("minus sign") << u"-1"_s << true << qint64(-1);
    QTest::newRow("leading zeros") << u"007"_s << true << qint64(7);
    QTest::newRow("largest") << u"9223372036854775807"_s << true
                             << std::numeric_limits<qint64>::max();
    // The negative bound is one larger in magnitude than max, so it is accepted while the same
    // digits without a sign overflow in the next row.
    QTest::newRow("smallest") << u"-9223372036854775808"_s << true
                              << std::numeric_limits<qint64>::min();
    QTest::newRow("overflow") << u"9223372036854775808"_s << false << qint64(0);
    QTest::newRow("leading space") << u" 5"_s << false << qint64(0);
    QTest::newRow("trailing space") << u"5 "_s << false << qint64(0);
    QTest::newRow("sign alone") << u"-"_s << false << qint64(0);
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("exponent") << u"1e3"_s << false << qint64(0);
    QTest::newRow("hexadecimal") << u"0x10"_s << false << qint64(0);
    // A digit of another script is rejected; only ASCII 0 to 9 count.
    QTest::newRow("non-ASCII digit") << u"\u0663"_s << false << qint64(0);
}

void TestContentLines::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, expected);
    const auto number = iCalendarParser::parseInteger(text);
    QCOMPARE(number.has_value(), valid);
    if (valid)
        QCOMPARE(*number, expected);
}

void TestContentLines::unescapeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("line breaks") << u"a\\nb\\Nc"_s << u"a\nb\nc"_s;
    QTest::newRow("separators") << u"Point\\, salle 3\\; 2e"_s << u"Point, salle 3; 2e"_s;
    // Escapes are read in pairs from the left, so the doubled backslash becomes one before "n" is
    // seen, and no line break appears.
    QTest::newRow("escaped backslash before n") << u"C:\\\\new"_s << u"C:\\new"_s;
    QTest::newRow("unknown escape kept") << u"a\\tb"_s << u"a\\tb"_s;
    QTest::newRow("trailing backslash kept") << u"end\\"_s << u"end\\"_s;
}

void TestContentLines::unescapeText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(iCalendarParser::unescapeText(text), expected);
}

QTEST_GUILESS_MAIN(TestContentLines)
#include "tst_iccontentlines.moc"
