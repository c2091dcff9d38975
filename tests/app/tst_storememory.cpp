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

// Each write encodes the whole store, buffers of several times its size.
// Freed, they stayed resident in the allocator arena of whichever pool thread
// had run the write, one arena after another: 8 picks took the program from
// under 200 MB to over 800 MB. With one writer thread but its arena kept
// after each write, the program still grew by 93 to 162 MB, one write's
// buffers, against 2 MB less to 20 MB less once they are given back. Once the
// picks are written, the program holds at most the store's size more than
// before them: about 30 MB, far from both.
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
    QList<qint64> afterEach;
    for (int i = 0; i < 8; ++i) {
        last = QColor::fromRgb(0x10 + 0x11 * i, 0x80 - 0x0d * i, 0x33 + 0x17 * i);
        const int earlier = published;
        popover->picker()->setCurrentColor(last);
        QVERIFY2(QTest::qWaitFor([&] { return published > earlier && !store.writePending(); }, 120000),
                 qPrintable(u"pick %1 not kept"_s.arg(i + 1)));
        afterEach.append(residentBytes());
    }
    QStringList each;
    for (qint64 r : afterEach) each.append(QString::number(r / 1e6, 'f', 0));
    qInfo("EACH %s", qPrintable(each.join(u' ')));
    const qint64 after = residentBytes();
    qInfo("resident memory: %.0f MB before the picks, %.0f MB after; store of %.0f MB", before / 1e6, after / 1e6,
          QFileInfo(path).size() / 1e6);

    // The picks were written, every one of them.
    const KeyValueStore reread(path);
    const auto colours = Caches::colorTexts(reread);
    QVERIFY(colours);
    QCOMPARE(colours->value(pseudo), hexString(last));

    const qint64 storeBytes = QFileInfo(path).size();
    QVERIFY(storeBytes > 20'000'000);
    QVERIFY2(after - before <= storeBytes,
             qPrintable(u"%1 MB resident after 8 picks, %2 MB before them, for a store of %3 MB"_s
                            .arg(after / 1e6, 0, 'f', 0)
                            .arg(before / 1e6, 0, 'f', 0)
                            .arg(storeBytes / 1e6, 0, 'f', 0)));
}

QTEST_MAIN(TstStoreMemory)
#include "tst_storememory.moc"
