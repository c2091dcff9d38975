#include "import/CalendarFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// How much of an opened calendar file is read; what the importer makes of a
// refusal is in tst_icsimport.
class TestCalendarFile : public QObject
{
    Q_OBJECT

private slots:
    void readsUpToTheLimit_data();
    void readsUpToTheLimit();
    void neverReadsPastTheLimit();
};

void TestCalendarFile::readsUpToTheLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("empty") << qint64(0) << true;
    QTest::newRow("under the limit") << qint64(999) << true;
    QTest::newRow("at the limit") << qint64(1000) << true;
    QTest::newRow("one byte above") << qint64(1001) << false;
}

void TestCalendarFile::readsUpToTheLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, read);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"taille.ics"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(size, 'x')) == size);
    file.close();

    const CalendarFileRead result = readCalendarFile(path, 1000);
    QCOMPARE(result.bytes.has_value(), read);
    if (read) {
        QCOMPARE(result.bytes->size(), size);
        QVERIFY(result.failure.isEmpty());
    } else {
        QCOMPARE(result.failure, u"Le calendrier %1 n'est pas importé : il dépasse 1000 octets."_s.arg(path));
    }
}

// A file can hold more than its size said when it was looked at: it is read
// no further than one byte past the limit. The kernel's files say they are
// empty and are not.
void TestCalendarFile::neverReadsPastTheLimit()
{
    const QString path = u"/proc/self/maps"_s;
    QCOMPARE(QFileInfo(path).size(), 0);
    QFile whole(path);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QVERIFY(whole.readAll().size() > 64);

    const CalendarFileRead result = readCalendarFile(path, 64);
    QVERIFY(!result.bytes);
    QCOMPARE(result.failure, u"Le calendrier %1 n'est pas importé : il dépasse 64 octets."_s.arg(path));
}

QTEST_MAIN(TestCalendarFile)
#include "tst_calendarfile.moc"
