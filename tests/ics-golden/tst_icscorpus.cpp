#include "ICSDump.h"
#include "TimeRatio.h"

#include "ICContentLines.h"
#include "ICParser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using iCalendarParser::ICalendar;
using iCalendarParser::ICParser;

namespace {

// Calendar files come from outside. Whatever they hold, reading one must end quickly: a
// step that is quadratic in the file's size takes seconds to minutes on the megabyte
// inputs below, while a linear reading of them takes some times what Qt takes to decode
// the same bytes from UTF-8 and cut them into lines, which is the reference. It is none
// of the reader's own passes, so that one of them gone quadratic shows. The bound, in
// times the reference, sits about the geometric middle of the two readings' worst beside
// 16 memory loops (86 times, a megabyte of quotes left open in a name) and of a line-end
// pass that looked for the next LF again from each CR (1,480 times over a megabyte of
// lone CRs).
constexpr double timeFactor = 400;

volatile qsizetype linesCut = 0; // so that the work is not left out

// The reference: the file's bytes, repeated to a megabyte at least (a small file's
// reading is mostly the reader's fixed costs, which a pass over its few bytes would not
// show), decoded from UTF-8 and cut into lines.
qint64 decodingOf(const QByteArray &padded)
{
    return timeratio::threadTimeOf([&] { linesCut = QString::fromUtf8(padded).split(u'\n').size(); });
}

QByteArray calendarAround(const QByteArray &body)
{
    return "BEGIN:VCALENDAR\r\nPRODID:-//Quorvel//Corpus//FR\r\nVERSION:2.0\r\n" + body
           + "END:VCALENDAR\r\n";
}

QByteArray eventAround(const QByteArray &lines)
{
    return calendarAround("BEGIN:VEVENT\r\nUID:genere\r\nDTSTAMP:20250101T000000Z\r\n" + lines
                          + "END:VEVENT\r\n");
}

// The piece repeated to about `size` bytes.
QByteArray filled(const QByteArray &piece, qsizetype size)
{
    return piece.repeated(qMax<qsizetype>(1, size / piece.size()));
}

struct Bounds {
    qsizetype textSize = 0;
    qsizetype events = 0;
    qsizetype timeZones = 0;
    qsizetype attendees = 0;
    qsizetype extensions = 0;
};

// What the text can give at most: a block needs its BEGIN line, an attendee its ATTENDEE
// line, an extension its "X-" name; texts come out of the file, never longer than it.
Bounds boundsOf(QStringView unfolded)
{
    Bounds bounds;
    bounds.textSize = unfolded.size();
    bounds.events = unfolded.count(u"BEGIN:VEVENT");
    bounds.timeZones = unfolded.count(u"BEGIN:VTIMEZONE");
    bounds.attendees = unfolded.count(u"ATTENDEE");
    bounds.extensions = unfolded.count(u"X-");
    return bounds;
}

// Every text of the dump (members' names included) is a piece of the file or a short
// fixed text such as an instant.
qsizetype longestText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().size();
    qsizetype longest = 0;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            longest = qMax(longest, longestText(element));
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            longest = std::max({longest, it.key().size(), longestText(it.value())});
    }
    return longest;
}

void checkSizes(const std::optional<ICalendar> &calendar, const Bounds &bounds)
{
    if (!calendar)
        return;
    QVERIFY2(calendar->events.size() <= bounds.events,
             qPrintable(u"%1 events from %2 BEGIN:VEVENT"_s.arg(calendar->events.size())
                            .arg(bounds.events)));
    QVERIFY(calendar->timeZones.size() <= bounds.timeZones);
    qsizetype attendees = 0;
    qsizetype extensions = 0;
    for (const auto &event : calendar->events) {
        attendees += event.attendees ? event.attendees->size() : 0;
        extensions += event.nonStandardProperties ? event.nonStandardProperties->size() : 0;
    }
    for (const auto &zone : calendar->timeZones)
        extensions += zone.nonStandardProperties ? zone.nonStandardProperties->size() : 0;
    // Events do not share lines, so the file's ATTENDEE and X- lines bound the sums.
    QVERIFY2(attendees <= bounds.attendees,
             qPrintable(u"%1 attendees, %2 ATTENDEE"_s.arg(attendees).arg(bounds.attendees)));
    QVERIFY(extensions <= bounds.extensions);

    const QByteArray text = icsdump::calendarJsonText(calendar);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &parseError);
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));
    const QJsonValue json = document.array().first();
    const qsizetype fixedTextSize = 32;
    QVERIFY(longestText(json) <= qMax(bounds.textSize, fixedTextSize));
    QVERIFY2(text.size() <= 64 * bounds.textSize + 65536,
             qPrintable(u"%1 bytes of JSON from %2 characters"_s.arg(text.size())
                            .arg(bounds.textSize)));
}

} // namespace

class TestIcsCorpus : public QObject
{
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestIcsCorpus::replay_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The hostile inputs, and the golden fixtures as realistic ones.
    for (const QString &folderName : {u"ics-corpus"_s, u"ics"_s}) {
        const QDir folder(QStringLiteral(QUORVEL_TEST_DATA "/") + folderName);
        const QFileInfoList files = folder.entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            if (file.suffix() == u"json"_s || file.fileName().startsWith(u'.'))
                continue;
            QFile input(file.absoluteFilePath());
            if (!input.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(file.absoluteFilePath()));
            QTest::newRow(qPrintable(folderName + u'/' + file.fileName())) << input.readAll();
        }
    }

    // Too big to keep as files.
    const qsizetype megabyte = 1 << 20;
    QTest::newRow("1 MB description line")
        << eventAround("DESCRIPTION:" + filled("caf\xC3\xA9 \\, \\n ", megabyte) + "\r\n");
    QTest::newRow("1 MB line without a line end")
        << calendarAround(filled("A;B=\"C:D\";E=F:G", megabyte));
    QTest::newRow("1 MB of unbalanced quotes in a name")
        << eventAround("ATTENDEE;CN=" + filled("\"a;b=c", megabyte) + ":mailto:x@example.org\r\n");
    QTest::newRow("1 MB of folds") << eventAround("SUMMARY:" + filled("\r\n x", megabyte) + "\r\n");
    QTest::newRow("1 MB of lone CRs") << eventAround(filled("SUMMARY:a\r", megabyte));
    QTest::newRow("1 MB of colons") << calendarAround(filled(":", megabyte) + "\r\n");
    QTest::newRow("1 MB of NULs") << calendarAround(QByteArray(megabyte, '\0'));
    QByteArray attendees;
    for (int i = 0; i < 20000; ++i)
        attendees += "ATTENDEE;CN=\"P" + QByteArray::number(i)
                     + ", X\";PARTSTAT=ACCEPTED;ROLE=REQ-PARTICIPANT:mailto:p"
                     + QByteArray::number(i) + "@example.org\r\n";
    QTest::newRow("20,000 attendees") << eventAround(attendees);
    QTest::newRow("50,000 nested blocks in an event")
        << eventAround(QByteArray("BEGIN:X-N\r\n").repeated(50000) + "SUMMARY:x\r\n"
                       + QByteArray("END:X-N\r\n").repeated(50000));
    QTest::newRow("50,000 nested blocks never closed")
        << eventAround(QByteArray("BEGIN:VALARM\r\nBEGIN:X-A\r\n").repeated(25000) + "SUMMARY:x\r\n");
    QTest::newRow("50,000 END lines that close nothing")
        << eventAround("BEGIN:VALARM\r\n" + QByteArray("END:X-NONE\r\n").repeated(50000)
                       + "END:VALARM\r\nSUMMARY:x\r\n");
    QTest::newRow("50,000 nested blocks, then 50,000 END lines that close none of them")
        << eventAround(QByteArray("BEGIN:X-N\r\n").repeated(50000)
                       + QByteArray("END:X-NONE\r\n").repeated(50000) + "SUMMARY:x\r\n");
    QTest::newRow("20,000 events never closed")
        << calendarAround(QByteArray("BEGIN:VEVENT\r\nUID:x\r\n").repeated(20000));
    QTest::newRow("20,000 time zones")
        << calendarAround(QByteArray("BEGIN:VTIMEZONE\r\nTZID:Z\r\nBEGIN:STANDARD\r\n"
                                     "DTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\n"
                                     "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n")
                              .repeated(20000));
    QTest::newRow("100,000 extension lines")
        << eventAround(QByteArray("X-A;P=1:v\r\nX-B:w\r\n").repeated(50000));
    QTest::newRow("RRULE with 100,000 days")
        << eventAround("RRULE:FREQ=WEEKLY;BYDAY=" + QByteArray("-1MO,").repeated(100000) + "\r\n");
}

void TestIcsCorpus::replay()
{
    QFETCH(QByteArray, bytes);
    const qsizetype megabyte = 1 << 20;
    const QByteArray padded = bytes.isEmpty() ? QByteArray(megabyte, 'x')
                                              : bytes.repeated((megabyte + bytes.size() - 1) / bytes.size());
    const auto reference = [&] { return decodingOf(padded); };

    // As the tool and the importer read files: line ends made CR LF, folds joined on the
    // octets, then UTF-8; and the text entry point on the raw decoded text, without any
    // line-end conversion. Both are timed together, against one reference.
    const QString text = QString::fromUtf8(bytes);
    std::optional<ICalendar> fromFile;
    std::optional<ICalendar> fromText;
    const timeratio::Least reading = timeratio::least(
        [&] {
            return timeratio::threadTimeOf([&] {
                fromFile = icsdump::readCalendar(bytes);
                fromText = ICParser::parseCalendar(QStringView(text));
            });
        },
        reference, timeFactor);
    QVERIFY2(reading.within(), qPrintable(u"the file read both ways: "_s + reading.text()));

    const QByteArray unfolded = iCalendarParser::unfoldOctets(iCalendarParser::normalisedLineEnds(bytes));
    checkSizes(fromFile, boundsOf(QString::fromUtf8(unfolded)));
    if (QTest::currentTestFailed())
        return;
    checkSizes(fromText, boundsOf(iCalendarParser::unfold(text)));
}

QTEST_GUILESS_MAIN(TestIcsCorpus)
#include "tst_icscorpus.moc"
