/*
 * Tests displayText, which drops invisible direction controls from a shown text, and console,
 * which prints a line with control characters written as escapes and cuts texts longer than
 * maxShownText with "…". Each test feeds a text and compares the result with the expected one;
 * console's output is collected by ConsoleCapture. For the escape cases, consoleEscaped must give
 * the same line that console printed.
 */
#include "ConsoleCapture.h"

#include "platform/Console.h"
#include "platform/DisplayText.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

class TestDisplayText : public QObject
{
    Q_OBJECT

private slots:
    void directionControlsLeaveShownTexts_data();
    void directionControlsLeaveShownTexts();
    void consoleLinesEscapeControls_data();
    void consoleLinesEscapeControls();
    void consoleLinesBounded_data();
    void consoleLinesBounded();
};

void TestDisplayText::directionControlsLeaveShownTexts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("right-to-left override") << s(u"\u202Egnp.exe") << u"gnp.exe"_s;
    QTest::newRow("left-to-right override") << s(u"a\u202Dbc\u202C") << u"abc"_s;
    QTest::newRow("embeddings and their end") << s(u"\u202Aa\u202Bb\u202Cc") << u"abc"_s;
    QTest::newRow("isolates") << s(u"\u2066a\u2067b\u2068c\u2069") << u"abc"_s;
    // U+200E, U+200F and U+061C are direction marks; all of them go, leaving only the letters.
    QTest::newRow("marks") << s(u"\u200Fgnp\u200F.exe\u200E\u061C") << u"gnp.exe"_s;
    QTest::newRow("only controls") << s(u"\u202E\u2069\u200F") << QString();
    QTest::newRow("ordinary French") << u"Réunion d'équipe « bilan »"_s << u"Réunion d'équipe « bilan »"_s;
    // Right-to-left letters are text: only the invisible controls go.
    QTest::newRow("Hebrew and Arabic letters") << s(u"\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645")
                                               << s(u"\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645");
    // The zero-width joiner U+200D is not a direction control, so it stays and the two emoji keep
    // their sequence.
    QTest::newRow("joiners of an emoji stay") << s(u"\U0001F469\u200D\U0001F4BB") << s(u"\U0001F469\u200D\U0001F4BB");
    QTest::newRow("line breaks stay") << u"ligne 1\nligne 2"_s << u"ligne 1\nligne 2"_s;
}

void TestDisplayText::directionControlsLeaveShownTexts()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(displayText(stored), shown);
}

void TestDisplayText::consoleLinesEscapeControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");

    // Lines the program writes with ordinary texts come out as they are.
    QTest::newRow("opened file") << u"OPEN ICS file:///home/ana/Réunion équipe.ics"_s
                                 << u"OPEN ICS file:///home/ana/Réunion équipe.ics"_s;
    QTest::newRow("sign-in") << u"Utilisateur connecté : ana@example.org"_s
                             << u"Utilisateur connecté : ana@example.org"_s;
    QTest::newRow("emoji and quotes") << u"✅ createSprint « Point » \"x\""_s << u"✅ createSprint « Point » \"x\""_s;
    QTest::newRow("backslashes stay") << u"C:\\agenda\\n.ics"_s << u"C:\\agenda\\n.ics"_s;
    QTest::newRow("empty") << QString() << QString();

    // Controls inside texts from the service or a file are written as escapes.
    QTest::newRow("line feed") << u"delete title: \"a\nb\""_s << u"delete title: \"a\\nb\""_s;
    QTest::newRow("CR LF") << u"a\r\nb"_s << u"a\\r\\nb"_s;
    QTest::newRow("tab") << u"a\tb"_s << u"a\\tb"_s;
    // ESC is written as \e and BEL as \x07; controls without a short escape fall back to \x with
    // two hexadecimal digits, as the NUL, backspace and DEL row shows.
    QTest::newRow("terminal escape") << u"\x1B[2J\x1B]0;titre\x07ok"_s << u"\\e[2J\\e]0;titre\\x07ok"_s;
    QTest::newRow("NUL, backspace and DEL") << u"a\0b\bc\x7F"_s << u"a\\x00b\\x08c\\x7F"_s;
    QTest::newRow("C1 controls") << s(u"\u0085\u009B31m\u0080") << u"\\x85\\x9B31m\\x80"_s;
    QTest::newRow("direction controls") << s(u"OPEN ICS file:///tmp/\u202Egnp.exe\u2066\u200F")
                                        << u"OPEN ICS file:///tmp/\\u202Egnp.exe\\u2066\\u200F"_s;
    QTest::newRow("line and paragraph separators") << s(u"a\u2028b\u2029c") << u"a\\u2028b\\u2029c"_s;
}

void TestDisplayText::consoleLinesEscapeControls()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    ConsoleCapture capture;
    console(text);
    QCOMPARE(capture.lines(), QStringList{printed});
    // The printed line and consoleEscaped must agree, so both paths escape the same way.
    QCOMPARE(consoleEscaped(text), printed);
}

// A line holding a text of the service's of any length is written as its
// start, marked "…": a refusal of megabytes leaves a line of bounded length.
// The escapes are made after the cut, so none is cut in two.
void TestDisplayText::consoleLinesBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");

    const QString lead = u"❌ Erreur de suppression : "_s;
    // The line is exactly maxShownText units long, the lead included, so it is the longest text
    // printed whole.
    const QString line = lead + QString(maxShownText - lead.size(), u'x');
    QTest::newRow("as long as the bound: whole") << line << line;
    QTest::newRow("one past the bound: cut") << line + u'y' << line + u'…';
    QTest::newRow("megabytes: cut") << lead + u"refus "_s.repeated(1 << 20)
                                    << (lead + u"refus "_s.repeated(1000)).left(maxShownText) + u'…';
    QTest::newRow("control at the cut: escaped whole")
        << line.chopped(1) + u"\x1B[2J"_s << line.chopped(1) + u"\\e…"_s;
    // U+1F4C5 is two UTF-16 units: the cut never splits it.
    QTest::newRow("character outside the BMP at the cut")
        << line.chopped(1) + u"\U0001F4C5"_s << line.chopped(1) + u'…';
}

void TestDisplayText::consoleLinesBounded()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    ConsoleCapture capture;
    console(text);
    // Only the printed line is compared here, since the cut belongs to console rather than to
    // consoleEscaped.
    QCOMPARE(capture.lines(), QStringList{printed});
}

QTEST_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
