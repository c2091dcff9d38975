// The memory the program holds while the cache store is rewritten again and
// again: a pseudo of 10 MB in the stored people, and colours picked for that
// person one after the other, each picked colour a write of the whole store.
// A program of its own: the resident memory it compares is the process's, and
// nothing run before may have grown it.
#include "HugeRecords.h"
#include "HugeText.h"
#include "ServiceFixture.h"
#include "ThreadClock.h"

#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "service/Caches.h"
#include "service/Colors.h"
#include "shell/ColorPopover.h"
#include "shell/ContentView.h"
#include "shell/FilterView.h"
#include "shell/MyApp.h"

#include <QColorDialog>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The process's resident memory in bytes, as the system counts it; 0 when unknown.
qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

class TstStoreMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void colourPicksKeepNoWriteResident();

private:
    std::unique_ptr<ServiceFixture> m_fixture;
};

void TstStoreMemory::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    Clock::setSource([] { return QDateTime(QDate(2024, 3, 13), QTime(10, 15)); });
}

void TstStoreMemory::cleanup()
{
    m_fixture.reset();
    Clock::setSource({});
}

// Each write makes the colours' JSON (buffers of several times its size) and
// writes the whole store. Freed, those buffers stayed resident in the
// allocator arena of whichever pool thread had run the write, one arena after
// another: 8 picks took the program from under 200 MB to over 800 MB. With
// one writer thread whose freed buffers are kept, the program grows by one
// write's buffers. Given back after each write, the program holds less after
// the picks than before them. The growth is compared with the store's own
// size (its file, 32 MB): given back, 0.37 times the store less, idle or beside
// 16 memory-heavy loops (the writer that built the whole file in memory left
// up to 40 MB more now and then: a thread arena's free top, which giving back
// does not reach); kept, 1.03 times more (2.7 to 5 times with that writer).
// The bound sits about the middle.
void TstStoreMemory::colourPicksKeepNoWriteResident()
{
    if (addressSanitizer) {
        QSKIP("AddressSanitizer keeps freed memory in its quarantine and allocates from pools of its own, "
              "so the resident memory says nothing of the allocator's arenas");
    }
    const QString pseudo = hugetext::wordsOf(10 << 20, u"Réunion"_s);
    const QList<User> users{User{u"1"_s, pseudo, u"tessaro"_s}, User{u"2"_s, u"tia"_s, u"tessaro"_s}};
    const QList<Project> projects{hugerecords::project(u"10"_s, u"Audit"_s), hugerecords::project(u"11"_s, u"Collecte"_s)};
    hugerecords::servePeople(m_fixture->service, users);
    hugerecords::serveProjects(m_fixture->service, projects);

    // A store of 10 MB left by an earlier run.
    const QString path = m_fixture->dir.filePath(u"memory/kvstore.json"_s);
    {
        KeyValueStore earlier(path);
        Caches::storeUsers(earlier, users);
        Caches::storeTexts(earlier, CacheKeys::usersColorData, {{pseudo, u"#112233"_s}, {u"tia"_s, u"#445566"_s}});
        Caches::storeProjects(earlier, projects);
        QVERIFY(earlier.synchronize());
    }

    KeyValueStore store(path);
    QuorvelAPI::Options options;
    options.tokenTimer = false;
    options.cache = &store;
    QuorvelAPI client(m_fixture->config(), options);
    MyApp app(m_fixture->config(), &client);
    app.showWindow();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return client.users().size() == 2 && client.projects().size() == 2 && !store.writePending()
                && store.data(CacheKeys::usersData) && store.data(CacheKeys::projectsData);
        },
        120000));

    FilterView *sidebar = app.window().filterView();
    sidebar->changeColor(users.first());
    auto *popover = sidebar->findChild<ColorPopover *>();
    QVERIFY(popover);
    int published = 0;
    QObject::connect(&client, &QuorvelAPI::usersColorsChanged, &client, [&published] { ++published; });
    QCoreApplication::processEvents();

    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    QColor last;
    QStringList afterEach; // in MB, for the report
    for (int i = 0; i < 8; ++i) {
        last = QColor::fromRgb(0x10 + 0x11 * i, 0x80 - 0x0d * i, 0x33 + 0x17 * i);
        const int earlier = published;
        popover->picker()->setCurrentColor(last);
        QVERIFY2(QTest::qWaitFor([&] { return published > earlier && !store.writePending(); }, 120000),
                 qPrintable(u"pick %1 not kept"_s.arg(i + 1)));
        afterEach.append(QString::number(residentBytes() / 1e6, 'f', 0));
    }
    const qint64 after = residentBytes();
    const QString figures = u"%1 MB resident before the picks, %2 MB after each, a store of %3 MB"_s
                                .arg(before / 1e6, 0, 'f', 0)
                                .arg(afterEach.join(u", "_s))
                                .arg(QFileInfo(path).size() / 1e6, 0, 'f', 0);
    qInfo("%s: a growth of %.2f times the store", qPrintable(figures), double(after - before) / QFileInfo(path).size());

    // The picks were written, every one of them.
    const KeyValueStore reread(path);
    const auto colours = Caches::colorTexts(reread);
    QVERIFY(colours);
    QCOMPARE(colours->value(pseudo), hexString(last));

    const qint64 storeBytes = QFileInfo(path).size();
    QVERIFY(storeBytes > 10'000'000);
    constexpr double bound = 0.35;
    QVERIFY2(after - before <= bound * storeBytes,
             qPrintable(figures
                        + u": a growth of %1 times the store, against a bound of %2 times"_s
                              .arg(double(after - before) / storeBytes, 0, 'f', 2)
                              .arg(bound)));
}

QTEST_MAIN(TstStoreMemory)
#include "tst_storememory.moc"
