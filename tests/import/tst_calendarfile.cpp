#include "ConsoleCapture.h"
#include "ScriptedAlerts.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "import/CalendarFile.h"
#include "import/ICSparser.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray calendar = "BEGIN:VCALENDAR\r\n"
                            "PRODID:-//Example Corp//Agenda 16.0//FR\r\n"
                            "VERSION:2.0\r\n"
                            "BEGIN:VEVENT\r\n"
                            "UID:1\r\n"
                            "SUMMARY:Point\r\n"
                            "DTSTART:20250303T080000Z\r\n"
                            "DTEND:20250303T090000Z\r\n"
                            "END:VEVENT\r\n"
                            "END:VCALENDAR\r\n";

// Opening a FIFO for reading waits until a writer comes. Should the code under
// test do so, this unblocks it once the deadline has passed (opening the FIFO
// for writing without waiting succeeds only while someone is reading it) and
// notes that it had to, so that the test fails instead of hanging.
class FifoWatch
{
public:
    explicit FifoWatch(const QString &fifo)
        : m_fifo(QFile::encodeName(fifo))
    {
        m_thread.reset(QThread::create([this] {
            QMutexLocker lock(&m_mutex);
            QDeadlineTimer deadline(5000);
            while (!m_stopped && !deadline.hasExpired())
                m_stop.wait(&m_mutex, deadline);
            if (m_stopped)
                return;
            const int writer = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                m_readerWaited = true;
                ::close(writer);
            }
        }));
        m_thread->start();
    }
    ~FifoWatch() { stop(); }
    FifoWatch(const FifoWatch &) = delete;
    FifoWatch &operator=(const FifoWatch &) = delete;

    // True when a reader was found waiting on the FIFO.
    bool stop()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stopped = true;
            m_stop.wakeAll();
        }
        m_thread->wait();
        return m_readerWaited;
    }

private:
    QByteArray m_fifo;
    QMutex m_mutex;
    QWaitCondition m_stop;
    bool m_stopped = false;
    bool m_readerWaited = false;
    std::unique_ptr<QThread> m_thread;
};

enum class Fixture { fifo, linkToFifo, linkToDevZero, folder, aboveLimit };

} // namespace

Q_DECLARE_METATYPE(Fixture)

class TestCalendarFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readsUpToTheLimit_data();
    void readsUpToTheLimit();
    void neverReadsPastTheLimit();
    void refusedFiles_data();
    void refusedFiles();
    void linkToACalendarImports();

private:
    std::optional<QDateTime> import(const QString &path);

    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<ICSParser> m_parser;
    std::unique_ptr<ScriptedAlerts> m_alerts;
    std::unique_ptr<ConsoleCapture> m_console;
};

void TestCalendarFile::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_fixture->service.setRecords(u"Sprint"_s, {});
    m_api = m_fixture->makeApi();
    m_parser = std::make_unique<ICSParser>(*m_api);
    m_alerts = std::make_unique<ScriptedAlerts>();
    m_console = std::make_unique<ConsoleCapture>();
    Settings::instance().setValue(Keys::userName, u"alice"_s);
    Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
}

void TestCalendarFile::cleanup()
{
    m_console.reset();
    m_alerts.reset();
    m_parser.reset();
    m_api.reset();
    m_fixture.reset();
}

std::optional<QDateTime> TestCalendarFile::import(const QString &path)
{
    const auto outcome = awaitTask(m_parser->importCalendarFile(QUrl::fromLocalFile(path)));
    if (!outcome.finished || outcome.failed()) {
        qWarning("import did not finish cleanly: %s", qPrintable(outcome.errorText()));
        return QDateTime(); // an invalid date: never what a test expects
    }
    return *outcome.value;
}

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
    const QString path = m_fixture->dir.filePath(u"taille.ics"_s);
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

void TestCalendarFile::refusedFiles_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("reason");
    const QString notRegular = u"ce n'est pas un fichier ordinaire."_s;
    QTest::newRow("FIFO") << Fixture::fifo << notRegular;
    QTest::newRow("link to a FIFO") << Fixture::linkToFifo << notRegular;
    QTest::newRow("link to /dev/zero") << Fixture::linkToDevZero << notRegular;
    QTest::newRow("folder") << Fixture::folder << notRegular;
    QTest::newRow("just above the limit") << Fixture::aboveLimit << u"il dépasse 16 Mio."_s;
}

void TestCalendarFile::refusedFiles()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, reason);

    const QDir dir(m_fixture->dir.path());
    const QString fifo = dir.filePath(u"tube.ics"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString path = dir.filePath(u"invitation.ics"_s);
    switch (fixture) {
    case Fixture::fifo:
        path = fifo;
        break;
    case Fixture::linkToFifo:
        QVERIFY(QFile::link(fifo, path));
        break;
    case Fixture::linkToDevZero:
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
        break;
    case Fixture::folder:
        QVERIFY(dir.mkdir(u"invitation.ics"_s));
        break;
    case Fixture::aboveLimit: {
        // A valid calendar, then holes up to one byte past the limit: nothing
        // is written to the disk.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(calendar), calendar.size());
        QVERIFY(file.resize(calendarFileLimit + 1));
        break;
    }
    }

    FifoWatch watch(fifo);
    const std::optional<QDateTime> start = import(path);
    QVERIFY2(!watch.stop(), "the import waited on a FIFO");

    QCOMPARE(start, std::nullopt);
    QCOMPARE(m_console->lines(), QStringList{u"Le calendrier %1 n'est pas importé : %2"_s.arg(path, reason)});
    QVERIFY(m_alerts->shown().isEmpty());
    QVERIFY(m_alerts->unexpected().isEmpty());
    QVERIFY(m_fixture->service.records(u"Sprint"_s).isEmpty());
}

// Links are followed: a link to a regular calendar file is that file.
void TestCalendarFile::linkToACalendarImports()
{
    const QDir dir(m_fixture->dir.path());
    const QString target = dir.filePath(u"vrai.ics"_s);
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(calendar), calendar.size());
    file.close();
    const QString link = dir.filePath(u"lien.ics"_s);
    QVERIFY(QFile::link(target, link));
    m_alerts->answer(u"Ajouter"_s);

    QCOMPARE(import(link), std::optional<QDateTime>(QDateTime(QDate(2025, 3, 3), QTime(8, 0), Qt::UTC)));
    QCOMPARE(m_alerts->titles(), QStringList{u"Point"_s});
    QCOMPARE(m_fixture->service.records(u"Sprint"_s).size(), 1);
}

QTEST_MAIN(TestCalendarFile)
#include "tst_calendarfile.moc"
