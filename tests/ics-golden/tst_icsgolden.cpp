/*
 * Checks the calendar dump against golden JSON fixtures. Each .ics file in the golden folder is
 * read and rendered in process, or through the separate dump tool started with QProcess. The
 * result is compared, as values, with the .json file of the same base name. A structural diff
 * walks both values side by side and lists the differences by path, so a failure names where the
 * output changed. Further tests cover the tool's exit codes and messages, instants at both ends of
 * the year range, and 64-bit integers written without loss.
 */
#include "ICSDump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// QUORVEL_TEST_DATA is joined to the folder name by literal concatenation, so it must expand to a
// string literal.
QString goldenFolder()
{
    return QStringLiteral(QUORVEL_TEST_DATA "/ics");
}

// Gives an empty optional only when the file cannot be opened, so a readable empty file still
// yields an empty array.
std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Any JSON value, "null" included: a document alone takes only an object or an array.
std::optional<QJsonValue> parseJson(const QByteArray &text, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &parseError);
    // Wrapping in brackets lets any single value parse. An empty text or two values separated by a
    // comma give an array whose size is not one, so they are refused too.
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    return document.array().first();
}

QString shown(const QJsonValue &value)
{
    // The value is serialised inside a one-element array and the brackets are cut off, so a string
    // comes out quoted and escaped: the string a gives ["a"], then "a".
    QString text = QString::fromUtf8(
        QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).sliced(1));
    // Long values are cut to 100 characters so that one huge text does not bury the other
    // differences in the failure message.
    if (text.size() > 100)
        text = text.left(100) + u"…"_s;
    return text;
}

// Long texts differ somewhere in the middle: show where, with a little context.
QString textDifference(const QString &expected, const QString &actual)
{
    // The index of the first differing character. When one text is a prefix of the other, it stops
    // at the shorter one's size.
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    // The context starts 20 characters before the difference and spans 60: a difference at 150
    // shows characters 130 to 189 of each text. At 5 it starts at 0.
    const qsizetype from = qMax<qsizetype>(0, at - 20);
    const auto window = [&](const QString &text) {
        return shown(QJsonValue(text.mid(from, 60)));
    };
    return u"texts differ at character %1: expected …%2…, got …%3…"_s.arg(at)
        .arg(window(expected), window(actual));
}

void collectDifferences(const QJsonValue &expected, const QJsonValue &actual, const QString &path,
                        QStringList &differences)
{
    // Once 40 differences are recorded, further calls add nothing, which keeps the failure message
    // readable when a whole subtree differs.
    if (differences.size() >= 40)
        return;
    const QString here = path.isEmpty() ? u"(top)"_s : path;
    // A type change is reported whole, with no descent into either side.
    if (expected.type() != actual.type()) {
        differences << here + u": expected "_s + shown(expected) + u", got "_s + shown(actual);
        return;
    }
    if (expected.isObject()) {
        const QJsonObject e = expected.toObject();
        const QJsonObject a = actual.toObject();
        // The union of both key sets, sorted, so missing and unexpected members are both reported
        // in a stable order.
        QStringList keys = e.keys() + a.keys();
        keys.removeDuplicates();
        keys.sort();
        for (const QString &key : keys) {
            const QString at = path + u'.' + key;
            if (!a.contains(key))
                differences << at + u": missing, expected "_s + shown(e.value(key));
            else if (!e.contains(key))
                differences << at + u": not expected, got "_s + shown(a.value(key));
            else
                collectDifferences(e.value(key), a.value(key), at, differences);
        }
        return;
    }
    if (expected.isArray()) {
        const QJsonArray e = expected.toArray();
        const QJsonArray a = actual.toArray();
        // A length mismatch is reported once, and the common leading elements are still compared,
        // so a shifted array shows where it starts to differ.
        if (e.size() != a.size())
            differences << here + u": %1 elements expected, %2 got"_s.arg(e.size()).arg(a.size());
        for (qsizetype i = 0; i < qMin(e.size(), a.size()); ++i)
            collectDifferences(e.at(i), a.at(i), path + u"[%1]"_s.arg(i), differences);
        return;
    }
    if (expected == actual)
        return;
    // Strings above 60 characters are reported by where they first differ rather than in full. The
    // types already matched, so actual is a string too.
    if (expected.isString() && (expected.toString().size() > 60 || actual.toString().size() > 60))
        differences << here + u": "_s + textDifference(expected.toString(), actual.toString());
    else
        differences << here + u": expected "_s + shown(expected) + u", got "_s + shown(actual);
}

// Compares the values, not the texts: member order and spacing do not matter.
void compareJson(const QByteArray &actualText, const QString &expectedPath)
{
    // The QVERIFY2 checks here return only from this helper. A caller that goes on after it must
    // test QTest::currentTestFailed() first.
    const auto expectedText = fileBytes(expectedPath);
    QVERIFY2(expectedText, qPrintable(u"cannot read "_s + expectedPath));
    QString error;
    const auto expected = parseJson(*expectedText, &error);
    QVERIFY2(expected, qPrintable(expectedPath + u" is not JSON: "_s + error));
    const auto actual = parseJson(actualText, &error);
    QVERIFY2(actual, qPrintable(u"the dump is not JSON: "_s + error));
    QStringList differences;
    collectDifferences(*expected, *actual, QString(), differences);
    QVERIFY2(differences.isEmpty(),
             qPrintable(QFileInfo(expectedPath).fileName() + u" differs:\n    "_s
                        + differences.join(u"\n    "_s)));
}

// Follows the tool's reading path, which tool() confirms by comparing the tool's output byte for
// byte with this text.
QByteArray renderedInProcess(const QByteArray &calendarBytes)
{
    return icsdump::calendarJsonText(icsdump::readCalendar(calendarBytes));
}

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Waits up to 30 seconds. If the tool does not start, times out or crashes, the run keeps exit
// code -1 with empty outputs, which fails every comparison in the callers.
ToolRun runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUORVEL_ICS_DUMP), arguments);
    ToolRun run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestIcsGolden : public QObject
{
    Q_OBJECT

private slots:
    void fixturesComeInPairs();
    void inProcess_data();
    void inProcess();
    void tool_data();
    void tool();
    void toolRefusals_data();
    void toolRefusals();
    void instants_data();
    void instants();
    void integersKeepEveryDigit();
};

// Both lists come sorted by name, so any .ics file without a matching .json file, or the reverse,
// makes them differ. completeBaseName drops only the last suffix, so a.b.ics pairs with a.b.json.
void TestIcsGolden::fixturesComeInPairs()
{
    const QDir folder(goldenFolder());
    const QStringList calendars = folder.entryList({u"*.ics"_s}, QDir::Files, QDir::Name);
    const QStringList expectations = folder.entryList({u"*.json"_s}, QDir::Files, QDir::Name);
    QVERIFY2(!calendars.isEmpty(), qPrintable(u"no fixture in "_s + goldenFolder()));
    QStringList calendarNames;
    for (const QString &name : calendars)
        calendarNames << QFileInfo(name).completeBaseName();
    QStringList expectationNames;
    for (const QString &name : expectations)
        expectationNames << QFileInfo(name).completeBaseName();
    QCOMPARE(expectationNames, calendarNames);
}

void TestIcsGolden::inProcess_data()
{
    QTest::addColumn<QString>("calendarPath");
    QTest::addColumn<QString>("expectedPath");

    const QDir folder(goldenFolder());
    // The expected path is built without checking that it exists; fixturesComeInPairs reports a
    // missing expectation, and compareJson fails on reading it.
    for (const QFileInfo &file : folder.entryInfoList({u"*.ics"_s}, QDir::Files, QDir::Name)) {
        QTest::newRow(qPrintable(file.completeBaseName()))
            << file.absoluteFilePath()
            << folder.absoluteFilePath(file.completeBaseName() + u".json"_s);
    }
}

void TestIcsGolden::inProcess()
{
    QFETCH(QString, calendarPath);
    QFETCH(QString, expectedPath);
    const auto bytes = fileBytes(calendarPath);
    QVERIFY2(bytes, qPrintable(u"cannot read "_s + calendarPath));
    compareJson(renderedInProcess(*bytes), expectedPath);
}

void TestIcsGolden::tool_data()
{
    QTest::addColumn<QString>("name");

    // A CR LF file with a character cut by a fold, a bare-LF file, and a file without
    // calendar (the tool prints null).
    QTest::newRow("windows server invitation") << u"windows-server-invitation"_s;
    QTest::newRow("desktop export, LF line ends") << u"desktop-calendar-export"_s;
    QTest::newRow("no PRODID") << u"no-product-identifier"_s;
}

// Runs the real tool on a fixture. It must exit with 0, write nothing to standard error, match the
// golden JSON, and then match the in-process rendering byte for byte.
void TestIcsGolden::tool()
{
    QFETCH(QString, name);
    const QString calendarPath = goldenFolder() + u'/' + name + u".ics"_s;
    const ToolRun run = runTool({calendarPath});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    compareJson(run.out, goldenFolder() + u'/' + name + u".json"_s);
    // compareJson's failures return only from it, so this stops the test before the byte
    // comparison adds a second, redundant failure.
    if (QTest::currentTestFailed())
        return;
    const auto bytes = fileBytes(calendarPath);
    QVERIFY(bytes);
    QCOMPARE(run.out, renderedInProcess(*bytes));
}

// Exit code 1 for a path that cannot be read as a file, where the message names that path; 2 for a
// wrong number of arguments, where the message mentions usage. Standard output must stay empty in
// every case.
void TestIcsGolden::toolRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString missing = goldenFolder() + u"/does-not-exist.ics"_s;
    QTest::newRow("missing file") << QStringList{missing} << 1 << missing;
    QTest::newRow("a folder") << QStringList{goldenFolder()} << 1 << goldenFolder();
    QTest::newRow("no file named") << QStringList() << 2 << u"usage"_s;
    QTest::newRow("two files") << QStringList{missing, missing} << 2 << u"usage"_s;
}

void TestIcsGolden::toolRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const ToolRun run = runTool(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
}

void TestIcsGolden::instants_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("UTC") << u"DTSTART:20250310T083000Z"_s << u"2025-03-10T08:30:00Z"_s;
    // Paris kept its local mean time, 9 min 21 s ahead, until 1911.
    QTest::newRow("first day of year 1, 1 BC once in UTC")
        << u"DTSTART;VALUE=DATE:00010101"_s << u"0000-12-31T23:50:39Z"_s;
    // 23:00 at UTC−5 is 04:00 the next day in UTC, which falls in year 10000. An ISO 8601 year
    // beyond four digits carries a sign, hence +10000.
    QTest::newRow("last evening of 9999 in New York, year 10000 in UTC")
        << u"DTSTART;TZID=America/New_York:99991231T230000"_s << u"+10000-01-01T04:00:00Z"_s;
}

void TestIcsGolden::instants()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    // A minimal calendar around the one line. The instant is read from events[0].dtStart.date of
    // the rendered JSON.
    const QByteArray text = "BEGIN:VCALENDAR\r\nPRODID:-//Quorvel//Tests//FR\r\nBEGIN:VEVENT\r\n"
                            + line.toUtf8() + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    QString error;
    const auto calendar = parseJson(renderedInProcess(text), &error);
    QVERIFY2(calendar, qPrintable(error));
    const QJsonValue start = (*calendar)[u"events"_s][0][u"dtStart"_s][u"date"_s];
    QCOMPARE(start.toString(), expected);
}

void TestIcsGolden::integersKeepEveryDigit()
{
    // Beyond 2^53 a JSON number held as a double would lose its last digits.
    const QByteArray text = "BEGIN:VCALENDAR\r\nPRODID:-//Quorvel//Tests//FR\r\nBEGIN:VEVENT\r\n"
                            "DTSTAMP:20250101T000000Z\r\nPRIORITY:9223372036854775807\r\n"
                            "SEQUENCE:-9223372036854775808\r\nRRULE:FREQ=DAILY;COUNT=9007199254740993"
                            "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const QByteArray json = renderedInProcess(text);
    // Checked on the text rather than on parsed values, so the result does not depend on how a
    // JSON parser stores numbers. The values are the 64-bit signed limits and 2^53 + 1, the first
    // integer a double cannot hold.
    QVERIFY2(json.contains("\"priority\": 9223372036854775807"), json.constData());
    QVERIFY2(json.contains("\"sequence\": -9223372036854775808"), json.constData());
    QVERIFY2(json.contains("\"count\": 9007199254740993"), json.constData());
}

QTEST_GUILESS_MAIN(TestIcsGolden)
#include "tst_icsgolden.moc"
