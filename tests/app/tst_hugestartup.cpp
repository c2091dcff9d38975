// A person's pseudo of 10 MB from the service, at the program's start and in
// use: the window keeps answering while the people, their colours and the
// projects are fetched and kept in the store, read back from it at a later
// start, or while a colour is picked for someone in the sidebar. What the
// thread does between two turns of its event loop is measured on its processor
// time against the time Qt's JSON reader takes over the people's answer of
// 10 MB, taken in turn.
#include "Heartbeat.h"
#include "HugeRecords.h"
#include "HugeText.h"
#include "ServiceFixture.h"
#include "ThreadClock.h"
#include "TimeRatio.h"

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
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;
using namespace hugetext;

namespace {

const QList<QColor> pickedColours{QColor(0x10, 0x20, 0x30), QColor(0x40, 0x50, 0x60), QColor(0x70, 0x80, 0x90)};

// The people with the pseudo, the projects, what the service answers of the
// people, and the store a first start leaves: made once for the program,
// since with a pseudo of 10 MB making them takes longer than a start of the
// window takes to read them.
struct Cast {
    explicit Cast(qsizetype size)
        : pseudo(wordsOf(size, u"Réunion"_s))
        , users{User{u"1"_s, pseudo, u"tessaro"_s}, User{u"2"_s, u"tia"_s, u"tessaro"_s}}
        , projects{hugerecords::project(u"10"_s, u"Audit"_s), hugerecords::project(u"11"_s, u"Collecte"_s)}
        , people(users)
    {
    }
    QString pseudo;
    QList<User> users;
    QList<Project> projects;
    hugerecords::People people;
    // The file of the store as a first start leaves it, once written.
    QString earlierStore;
};

Cast &hugeCast()
{
    static Cast made(10 << 20);
    return made;
}

// A long pseudo, but of a size that costs nothing.
Cast &longCast()
{
    static Cast made(4000);
    return made;
}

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
    // for the person with the pseudo, each published, the last kept. With
    // `check`, what the run kept is then read back from the file. Nothing,
    // with the reason in m_why, when it did not end so.
    std::optional<Measure> run(Cast &cast, Scenario scenario, bool check);
    std::optional<Measure> failed(const QString &why)
    {
        m_why = why;
        return std::nullopt;
    }
    // The store's file as an earlier start left it, written once for the
    // program and copied to `path`.
    bool placeEarlierStore(Cast &cast, const QString &path);

    std::unique_ptr<ServiceFixture> m_fixture;
    QTemporaryDir m_kept; // what lasts across the rows: the earlier store's file
    QString m_why;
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

bool TstHugeStartup::placeEarlierStore(Cast &people, const QString &path)
{
    if (people.earlierStore.isEmpty()) {
        const QString made = m_kept.filePath(u"earlier-kvstore-%1.json"_s.arg(people.pseudo.size()));
        KeyValueStore earlier(made);
        Caches::storeUsers(earlier, people.users);
        Caches::storeTexts(earlier, CacheKeys::usersColorData,
                           {{people.pseudo, u"#112233"_s}, {u"tia"_s, u"#445566"_s}});
        Caches::storeProjects(earlier, people.projects);
        if (!earlier.synchronize())
            return false;
        people.earlierStore = made;
    }
    return QFile::copy(people.earlierStore, path);
}

std::optional<TstHugeStartup::Measure> TstHugeStartup::run(Cast &cast, Scenario scenario, bool check)
{
    const QString &pseudo = cast.pseudo;
    const QList<User> &users = cast.users;
    hugerecords::servePeople(m_fixture->service, cast.people);
    hugerecords::serveProjects(m_fixture->service, cast.projects);

    QDir().mkpath(m_fixture->dir.filePath(u"startup"_s));
    const QString path = m_fixture->dir.filePath(u"startup/kvstore.json"_s);
    QFile::remove(path);
    if (scenario != Scenario::firstStart && !placeEarlierStore(cast, path))
        return failed(u"the earlier store was not written"_s);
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
            return failed(u"the lists were not shown and kept"_s);

        if (scenario == Scenario::colourPicked) {
            FilterView *sidebar = app.window().filterView();
            sidebar->changeColor(users.first());
            auto *popover = sidebar->findChild<ColorPopover *>();
            if (!popover)
                return failed(u"no colour chooser"_s);
            // Each colour published once kept: counted, not looked up (a
            // look-up hashes the pseudo, megabytes, and would be measured).
            int published = 0;
            QObject::connect(&client, &QuorvelAPI::usersColorsChanged, &client, [&published] { ++published; });
            // One after the other, each published before the next, without
            // waiting for each to be written: the writes of megabytes that
            // come meanwhile are gathered, and the last colour is kept.
            heartbeat.restart();
            for (const QColor colour : pickedColours) {
                const int before = published;
                popover->picker()->setCurrentColor(colour);
                if (!QTest::qWaitFor([&] { return published > before; }, 120000))
                    return failed(u"the colour %1 was not published"_s.arg(colour.name()));
            }
            if (!QTest::qWaitFor([&] { return !store.writePending(); }, 120000))
                return failed(u"the colours were not kept"_s);
        }
        measured.longestCpu = heartbeat.longestCpu();
        measured.longestWall = heartbeat.longestWall();
        measured.wall = whole.nsecsElapsed();
    }
    if (!check)
        return measured;
    // Everything the run kept is on the disk.
    const KeyValueStore reread(path);
    const std::optional<QList<User>> kept = Caches::users(reread);
    if (!kept || kept->size() != 2 || kept->first().pseudo != pseudo || !Caches::projects(reread))
        return failed(u"the people or the projects were not kept"_s);
    const auto colours = Caches::colorTexts(reread);
    if (!colours || !colours->contains(pseudo))
        return failed(u"the colours were not kept"_s);
    if (scenario == Scenario::colourPicked && colours->value(pseudo) != pickedColours.last().name())
        return failed(u"the colour kept is not the last one picked"_s);
    return measured;
}

void TstHugeStartup::windowKeepsAnswering_data()
{
    QTest::addColumn<Scenario>("scenario");
    // The longest stall allowed with the pseudo of 10 MB, in times what Qt's
    // JSON reader takes over the people's answer of 10 MB (work over the same
    // megabytes, which the client does anyway), about the geometric middle
    // between the ratio of the window's thread now beside memory-heavy loops
    // and that of the old way on an idle machine.
    QTest::addColumn<double>("factor");
    // Figures in times the reference, the new code's worst beside 16 memory
    // loops and the old way's best, in the plain build (then under the
    // sanitizers, where the bound is a quarter): the answer parsed and the
    // lists published, 21 (up to 270 ms), and 321 for the store's rewrites
    // on this thread (2.7 s); 2.4 and 79.
    QTest::newRow("first start: the lists fetched and kept") << Scenario::firstStart << 80.0;
    // The window shown, 4.7, and 49 for the stored people and colours
    // decoded on this thread (265 to 915 ms); 1.4 and 9.4.
    QTest::newRow("later start: the lists read from the store") << Scenario::laterStart << 15.0;
    // A colour kept and published, 3.2, and 83 for the chips' decoding of
    // the colours at each paint (680 ms to 1.7 s); 0.3 and 15.
    QTest::newRow("use: colours picked for the person in the sidebar") << Scenario::colourPicked << 16.0;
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
// still slows work over megabytes, as it slows the JSON reader over the same
// megabytes.
// The store's opening, before the window exists, reads the whole file: it is
// reported, not compared.
void TstHugeStartup::windowKeepsAnswering()
{
    QFETCH(Scenario, scenario);
    QFETCH(double, factor);
    // The first run, the warm-up, has a pseudo of 4,000 characters: it warms
    // what a start warms (fonts, caches, the code's first use) at no cost,
    // where a run of 10 MB costs seconds. What a run kept is read back after
    // the warm-up and the first run of 10 MB: the later ones run the same
    // code, and reading megabytes back costs more than a run.
    int runs = 0;
    QString why;
    const auto measured = [&]() -> qint64 {
        Cast &cast = runs == 0 ? longCast() : hugeCast();
        const std::optional<Measure> m = run(cast, scenario, runs++ < 2);
        const char *size = cast.pseudo.size() > 4000 ? "10 MB" : "4,000-character";
        if (!m) {
            why = QString::fromLatin1(size) + u" pseudo: "_s + m_why;
            return 0;
        }
        qInfo("%s pseudo: longest stall %.1f ms of processor time, %.1f ms on the wall; store opened in %.1f ms; "
              "whole run %.1f ms",
              size, m->longestCpu / 1e6, m->longestWall / 1e6, m->opening / 1e6, m->wall / 1e6);
        return std::max<qint64>(m->longestCpu, 1);
    };
    const auto reference = [&] { return hugerecords::answerReadingTime(hugeCast().people); };
    const timeratio::Least least =
        timeratio::least(measured, reference, factor / hugerecords::sanitizerRatioShare);
    qInfo("%s", qPrintable(least.text()));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(least.within(), qPrintable(least.text()));
}

QTEST_MAIN(TstHugeStartup)
#include "tst_hugestartup.moc"
