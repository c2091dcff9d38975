/*
 * Checks that the dump tool prepares a file's bytes the same way the importer does. The tool's
 * path (line ends made CR LF, then folds joined on the octets) must give exactly the importer's
 * normalised bytes, for a set of hand-made edge cases and for every .ics file in both test
 * folders.
 */
#include "ICSDump.h"
#include "import/ICSparser.h"

#include "ICContentLines.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// The dump is meant to show what an import sees, so the tool must prepare a file's bytes
// exactly as the importer does before reading them.
class TestIcsDumpReading : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheImporter_data();
    void sameBytesAsTheImporter();
};

// Edge cases for line ends, byte-order marks and folds. Each row is plain bytes, so both sides see
// the very same input, which need not be a calendar.
void TestIcsDumpReading::sameBytesAsTheImporter_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("CR LF") << QByteArray("A:1\r\nB:2\r\n");
    QTest::newRow("bare LF") << QByteArray("A:1\nB:2\n");
    QTest::newRow("bare CR") << QByteArray("A:1\rB:2\r");
    QTest::newRow("mixed") << QByteArray("A:1\r\nB:2\nC:3\rD:4\n\r");
    QTest::newRow("CR at the very end") << QByteArray("A:1\r");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "A:1\n");
    QTest::newRow("byte-order mark twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "A:1\n");
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("cut byte-order mark") << QByteArray("\xEF\xBB");
    QTest::newRow("empty") << QByteArray();
    // The dump side converts line ends before it unfolds, so folds that start after a bare LF or a
    // bare CR must be joined here exactly as the importer joins them.
    QTest::newRow("folds after bare line ends") << QByteArray("A:1\n 2\r\t3\r\n 4");

    for (const QString &folderName : {u"ics"_s, u"ics-corpus"_s}) {
        const QDir folder(QStringLiteral(QUORVEL_TEST_DATA "/") + folderName);
        for (const QFileInfo &file : folder.entryInfoList({u"*.ics"_s}, QDir::Files, QDir::Name)) {
            QFile input(file.absoluteFilePath());
            if (!input.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(file.absoluteFilePath()));
            QTest::newRow(qPrintable(folderName + u'/' + file.fileName())) << input.readAll();
        }
    }
}

void TestIcsDumpReading::sameBytesAsTheImporter()
{
    QFETCH(QByteArray, bytes);
    // Compared as bytes: any difference, even one CR, fails the row and shows both arrays.
    QCOMPARE(iCalendarParser::unfoldOctets(icsdump::withCrLfLineEnds(bytes)),
             ICSParser::normalisedCalendarBytes(bytes));
}

QTEST_GUILESS_MAIN(TestIcsDumpReading)
#include "tst_icsdumpreading.moc"
