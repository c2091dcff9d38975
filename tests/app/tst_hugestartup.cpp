// A person's pseudo of 10 MB from the service, at the program's start and in
// use: the window keeps answering while the people, their colours and the
// projects are fetched and kept in the store, read back from it at a later
// start, or while a colour is picked for someone in the sidebar. What the
// thread does between two turns of its event loop is measured on its processor
// time, and reported beside the same run with a pseudo of 4,000 characters.
#include "Heartbeat.h"
#include "HugeRecords.h"
#include "HugeText.h"
#include "ServiceFixture.h"
#include "ThreadClock.h"

#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "service/Caches.h"
#include "shell/ColorPopover.h"
#include "shell/ContentView.h"
#include "shell/FilterView.h"
#include "shell/MyApp.h"

#include <QColorDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace hugetext;

namespace {

const QList<QColor> pickedColours{QColor(0x10, 0x20, 0x30), QColor(0x40, 0x50, 0x60), QColor(0x70, 0x80, 0x90)};

} // namespace

enum class Scenario { firstStart, laterStart, colourPicked };
Q_DECLARE_METATYPE(Scenario)

class TstHugeStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowKeepsAnswering_data();
    void windowKeepsAnswering();

private:
    struct Measure {
        qint64 longestCpu = 0;  // the longest stall, processor time of the thread
        qint64 longestWall = 0; // the same, as the clock on the wall saw it
        qint64 opening = 0;     // the store opened on its file, processor time
        qint64 wall = 0;        // the whole run, to everything stored
    };
    // One start of the program's client and window over the store's file, to
    // the lists shown and kept; with colourPicked, then three colours picked
    // for the person with the pseudo, each kept. Nothing when it did not end so.
    std::optional<Measure> run(const QString &pseudo, Scenario scenario);

    std::unique_ptr<ServiceFixture> m_fixture;
};

void TstHugeStartup::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    Clock::setSource([] { return QDateTime(QDate(2024, 3, 13), QTime(10, 15)); });
}

void TstHugeStartup::cleanup()
{
    m_fixture.reset();
    Clock::setSource({});
}

std::optional<TstHugeStartup::Measure> TstHugeStartup::run(const QString &pseudo, Scenario scenario)
{
    const QList<User> users{User{u"1"_s, pseudo, u"tessaro"_s}, User{u"2"_s, u"tia"_s, u"tessaro"_s}};
    const QList<Project> projects{hugerecords::project(u"10"_s, u"Audit"_s), hugerecords::project(u"11"_s, u"Collecte"_s)};
    hugerecords::servePeople(m_fixture->service, users);
    hugerecords::serveProjects(m_fixture->service, projects);

    const QString path = m_fixture->dir.filePath(u"startup/kvstore.json"_s);
    QFile::remove(path);
    if (scenario != Scenario::firstStart) {
        KeyValueStore earlier(path);
        Caches::storeUsers(earlier, users);
        Caches::storeTexts(earlier, CacheKeys::usersColorData, {{pseudo, u"#112233"_s}, {u"tia"_s, u"#445566"_s}});
        Caches::storeProjects(earlier, projects);
        if (!earlier.synchronize())
            return std::nullopt;
    }
    // What an earlier run left to do, outside the measure.
    QCoreApplication::processEvents();

    Measure measured;
    QElapsedTimer whole;
    whole.start();
    // As the program does: the store opened, then the client, then the window.
    const qint64 opening = threadCpuNanoseconds();
    KeyValueStore store(path);
    measured.opening = threadCpuNanoseconds() - opening;
    Heartbeat heartbeat;
    QuorvelAPI::Options options;
    options.tokenTimer = false;
    options.cache = &store;
    QuorvelAPI client(m_fixture->config(), options);
    {
        MyApp app(m_fixture->config(), &client);
        app.showWindow();
        const auto kept = [&] {
            return client.users().size() == 2 && client.projects().size() == 2 && !store.writePending()
                && store.data(CacheKeys::usersData) && store.data(CacheKeys::projectsData);
        };
        if (!QTest::qWaitFor(kept, 120000))
            return std::nullopt;

        if (scenario == Scenario::colourPicked) {
            FilterView *sidebar = app.window().filterView();
            sidebar->changeColor(users.first());
            auto *popover = sidebar->findChild<ColorPopover *>();
            if (!popover)
                return std::nullopt;
            // Each colour published once kept: counted, not looked up (a
            // look-up hashes the pseudo, megabytes, and would be measured).
            int published = 0;
            QObject::connect(&client, &QuorvelAPI::usersColorsChanged, &client, [&published] { ++published; });
            heartbeat.restart();
            for (const QColor colour : pickedColours) {
                const int before = published;
                popover->picker()->setCurrentColor(colour);
                if (!QTest::qWaitFor([&] { return published > before && !store.writePending(); }, 120000))
                    return std::nullopt;
            }
        }
        measured.longestCpu = heartbeat.longestCpu();
        measured.longestWall = heartbeat.longestWall();
        measured.wall = whole.nsecsElapsed();
    }
    // Everything the run kept is on the disk.
    const KeyValueStore reread(path);
    const std::optional<QList<User>> kept = Caches::users(reread);
    if (!kept || kept->size() != 2 || kept->first().pseudo != pseudo || !Caches::projects(reread))
        return std::nullopt;
    const auto colours = Caches::colorTexts(reread);
    if (!colours || !colours->contains(pseudo))
        return std::nullopt;
    if (scenario == Scenario::colourPicked && colours->value(pseudo) != pickedColours.last().name())
        return std::nullopt;
    return measured;
}

void TstHugeStartup::windowKeepsAnswering_data()
{
    QTest::addColumn<Scenario>("scenario");
    // The longest stall allowed with the pseudo of 10 MB, in milliseconds of
    // the thread's processor time: about the geometric middle between what
    // the window's thread takes now on a machine loaded with memory-heavy work
    // (work over megabytes slows down with the machine's load, processor time
    // or not) and what it took when the work below was done on it.
    QTest::addColumn<int>("boundMs");
    // The answer of 10 MB parsed and the lists published: 25 to 190 ms; the
    // store's rewrites on this thread took 2 to 3.9 s.
    QTest::newRow("first start: the lists fetched and kept") << Scenario::firstStart << 600;
    // The window shown: 15 to 50 ms; the stored people and colours decoded on
    // this thread took 170 ms on an idle machine, 450 ms on a loaded one.
    QTest::newRow("later start: the lists read from the store") << Scenario::laterStart << 95;
    // A colour kept and published: 13 to 110 ms; the chips' decoding of the
    // colours at each paint took 330 ms on an idle machine, 1 s on a loaded
    // one, the store written on this thread 1 to 2.6 s.
    QTest::newRow("use: colours picked for the person in the sidebar") << Scenario::colourPicked << 190;
}

// The longest stall with a pseudo of 10 MB stays far below what the work
// done on the window's thread used to take. Written on the main thread, the
// store's three rewrites of the whole file at a first start (the people, their
// colours, the projects, each base64 and JSON of megabytes, the lists' own
// JSON made there too) held the window for seconds; so did each colour picked,
// and the chips' decoding of the colours, one chip after the other; so did the
// decoding of the stored lists at a later start. The bound sits as far from
// the new figures as from the old ones: processor time of the thread does not
// count the other programs of a busy machine, but their use of the memory
// still slows work over megabytes.
// The store's opening, before the window exists, reads the whole file: it is
// reported, not compared.
void TstHugeStartup::windowKeepsAnswering()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, boundMs);
    const QString huge = wordsOf(10 << 20, u"Réunion"_s);
    const QString small = wordsOf(4000, u"Réunion"_s);
    QList<std::pair<bool, Measure>> runs;
    const auto measure = [&](bool large) -> qint64 {
        const std::optional<Measure> m = run(large ? huge : small, scenario);
        if (!m)
            return 0;
        runs.append({large, *m});
        return std::max<qint64>(m->longestCpu, 1);
    };
    // The sanitizer build runs this work three to five times slower, the old
    // ways alike: the project's common factor of ten would let them pass.
    constexpr int slowdown = addressSanitizer ? 4 : 1;
    const qint64 boundNs = qint64(boundMs) * 1'000'000 * slowdown;
    const auto [smallNs, largeNs] = leastTimes(measure, [boundNs](qint64) { return boundNs; });
    for (const auto &[large, m] : std::as_const(runs)) {
        qInfo("%s pseudo: longest stall %.1f ms of processor time, %.1f ms on the wall; store opened in %.1f ms; "
              "whole run %.1f ms",
              large ? "10 MB" : "4,000-character", m.longestCpu / 1e6, m.longestWall / 1e6, m.opening / 1e6,
              m.wall / 1e6);
    }
    QVERIFY2(smallNs > 0 && largeNs > 0, "the run did not end with the lists shown and kept");
    QVERIFY2(largeNs <= boundNs, qPrintable(timesText(smallNs, largeNs) + u", against a bound of %1 ms"_s.arg(boundNs / 1e6)));
}

QTEST_MAIN(TstHugeStartup)
#include "tst_hugestartup.moc"
