// A colleague of the user's own firm whose pseudo from the service is 10 MB:
// every person of the own firm is named in the week's reads, whose query goes
// in the address. The week of the others is drawn, the colleague is left out
// of the reads with one console line, and the window keeps answering at the
// start and as people are added to the week. What the thread does between two
// turns of its event loop is measured on its processor time against the same
// run with a colleague of an ordinary name.
#include "ConsoleCapture.h"
#include "Heartbeat.h"
#include "HugeRecords.h"
#include "HugeText.h"
#include "ServiceFixture.h"

#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/Settings.h"
#include "kit/SelectionRules.h"
#include "shell/ContentView.h"
#include "shell/FilterView.h"
#include "shell/MyApp.h"
#include "shell/PersonRow.h"
#include "week/CalendarView.h"
#include "week/DaysGrid.h"
#include "week/EventView.h"
#include "week/TimeGrid.h"
#include "week/WeekReloader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace hugetext;

namespace {

// Wednesday 13 March 2024: the week runs Monday 11 to Saturday 16.
const QDateTime shownDay(QDate(2024, 3, 13), QTime(10, 15));

QJsonObject item(const QString &id, const QString &who, const QString &day)
{
    return QJsonObject{{"id", id},
                       {"title", u"Atelier de "_s + who},
                       {"project_id", "10"},
                       {"time", 0.5},
                       {"start_date", day},
                       {"start_hour", "09:00"},
                       {"end_date", day},
                       {"end_hour", "12:00"},
                       {"assigned_people", who},
                       {"last_update", "2024-03-01 10:00:00"}};
}

// The people added to the week from the sidebar, one after the other: of the
// other firm, so each addition reads the week again, the own firm included.
const QStringList added{u"bruno"_s, u"chloé"_s};

bool isDroppedLine(const QString &line)
{
    return line.startsWith(u"⚠️ Personne laissée hors de la lecture de la semaine"_s);
}

} // namespace

enum class Scenario { start, peopleAdded };
Q_DECLARE_METATYPE(Scenario)

class TstHugeColleague : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void weekDrawnAndWindowAnswering_data();
    void weekDrawnAndWindowAnswering();

private:
    struct Measure {
        qint64 longestCpu = 0;  // the longest stall, processor time of the thread
        qint64 longestWall = 0; // the same, as the clock on the wall saw it
    };
    // One start of the client and window with `colleague` as tia's colleague
    // of the own firm, to the week drawn; with peopleAdded, then the people of
    // `added` added one by one from the sidebar, each to their item drawn. The
    // measure covers the start, or the additions. Nothing, with the reason in
    // m_why, when it did not end so.
    std::optional<Measure> run(const QString &colleague, Scenario scenario);
    std::optional<Measure> failed(const QString &why)
    {
        m_why = why;
        return std::nullopt;
    }
    // The last console lines, for a failure's message.
    static QString lastLines(const ConsoleCapture &console)
    {
        QStringList out;
        for (const QString &line : console.lines().mid(std::max<qsizetype>(0, console.lines().size() - 12)))
            out.append(line.left(200));
        return u"\n  "_s + out.join(u"\n  "_s);
    }

    std::unique_ptr<ServiceFixture> m_fixture;
    QString m_why;
};

void TstHugeColleague::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    Clock::setSource([] { return shownDay; });
    Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
}

void TstHugeColleague::cleanup()
{
    m_fixture.reset();
    Clock::setSource({});
}

std::optional<TstHugeColleague::Measure> TstHugeColleague::run(const QString &colleague, Scenario scenario)
{
    const QList<User> users{User{u"1"_s, colleague, u"tessaro"_s}, User{u"2"_s, u"tia"_s, u"tessaro"_s},
                            User{u"3"_s, u"bruno"_s, u"selvane"_s}, User{u"4"_s, u"chloé"_s, u"selvane"_s}};
    hugerecords::servePeople(m_fixture->service, users);
    m_fixture->service.setRecords(
        u"Sprint"_s,
        QJsonArray{item(u"21"_s, u"tia"_s, u"2024-03-12"_s), item(u"22"_s, u"bruno"_s, u"2024-03-14"_s),
                   item(u"23"_s, u"chloé"_s, u"2024-03-15"_s)});
    m_fixture->service.clearRequests();

    const QString path = m_fixture->dir.filePath(u"colleague/kvstore.json"_s);
    QFile::remove(path);
    // tia was selected when the program last quit: her week loads at the start.
    Settings::instance().setValue(Keys::selectPeople, SelectionRules::encodeSelection(UserSet{users.at(1)}));
    // What an earlier run left to do, outside the measure.
    QCoreApplication::processEvents();

    ConsoleCapture console;
    Measure measured;
    KeyValueStore store(path);
    Heartbeat heartbeat;
    QuorvelAPI::Options options;
    options.tokenTimer = false;
    options.cache = &store;
    QuorvelAPI client(m_fixture->config(), options);
    {
        MyApp app(m_fixture->config(), &client);
        app.showWindow();
        CalendarView *calendar = app.window().calendarView();
        const auto drawn = [&](const QString &who) {
            DaysGrid *grid = calendar->daysGrid(); // none while the week is veiled
            if (calendar->reloader().isReloading() || !grid)
                return false;
            for (EventView *block : grid->timeGrid()->blocks()) {
                if (block->item().assigned_people == who)
                    return true;
            }
            return false;
        };
        // Waits for `who`'s item drawn, or for the week's load to fail.
        const auto shown = [&](const QString &who) {
            const bool ended = QTest::qWaitFor(
                [&] {
                    return (client.users().size() == users.size() && drawn(who))
                        || (!calendar->reloader().isReloading() && calendar->reloader().failure());
                },
                120000);
            return ended && drawn(who);
        };
        // What a failure says of the week and of the longest stall so far.
        const auto state = [&] {
            return u" (%1; longest stall so far %2 ms of processor time)"_s
                       .arg(calendar->reloader().failure().value_or(u"no failure"_s).left(300))
                       .arg(heartbeat.longestCpu() / 1e6)
                + lastLines(console);
        };
        if (!shown(u"tia"_s))
            return failed(u"tia's item was not drawn"_s + state());

        if (scenario == Scenario::peopleAdded) {
            heartbeat.restart();
            for (const QString &who : added) {
                PersonRow *row = nullptr;
                for (PersonRow *r : app.window().filterView()->rows()) {
                    if (r->user().pseudo == who)
                        row = r;
                }
                if (!row)
                    return failed(u"no row in the sidebar for "_s + who);
                QTest::mouseClick(row, Qt::LeftButton);
                if (!shown(who))
                    return failed(who + u"'s item was not drawn"_s + state());
            }
        }
        measured.longestCpu = heartbeat.longestCpu();
        measured.longestWall = heartbeat.longestWall();
        if (calendar->reloader().failure())
            return failed(u"the week failed: "_s + *calendar->reloader().failure());
    }

    // What was asked of the service, and told on the console.
    const QList<PlanningService::Request> requests = m_fixture->service.requests();
    int weekReads = 0;
    for (const PlanningService::Request &r : requests) {
        const bool read = r.path.endsWith(u"/sprint/"_s) || r.path.endsWith(u"/absence/"_s)
            || r.path.endsWith(u"/postit/"_s);
        if (!read)
            continue;
        weekReads += r.path.endsWith(u"/sprint/"_s);
        // Of the huge name, neither its first word nor the one it repeats.
        if (colleague.size() > 1000 && (r.query.contains(u"Réunion"_s) || r.query.contains(u"équipe"_s)))
            return failed(u"the query to %1 holds the huge name (%2 characters)"_s.arg(r.path).arg(r.query.size()));
        if (colleague.size() <= 1000 && !r.query.contains(colleague))
            return failed(u"the query to %1 leaves out the colleague %2"_s.arg(r.path, colleague));
        if (!r.query.contains(u"\"tia\""_s))
            return failed(u"the query to %1 leaves out tia"_s.arg(r.path));
    }
    const QStringList told = console.lines().filter(u"Personne laissée"_s);
    if (colleague.size() > 1000) {
        // Once for each load, each naming the start of the pseudo, bounded.
        if (told.size() != weekReads || weekReads != (scenario == Scenario::start ? 1 : 1 + added.size()))
            return failed(u"%1 lines told of the colleague for %2 week reads"_s.arg(told.size()).arg(weekReads));
        for (const QString &line : told) {
            if (!isDroppedLine(line) || !line.contains(colleague.left(40)) || line.size() > 200)
                return failed(u"the console line: "_s + line.left(300));
        }
    } else if (!told.isEmpty()) {
        return failed(u"an ordinary name was told left out: "_s + told.first());
    }
    return measured;
}

void TstHugeColleague::weekDrawnAndWindowAnswering_data()
{
    QTest::addColumn<Scenario>("scenario");
    // The longest stall allowed with the colleague of 10 MB, in milliseconds
    // of the thread's processor time: about the geometric middle between what
    // the window's thread takes now on a machine loaded with memory-heavy work
    // (work over megabytes slows down with the machine's load, processor time
    // or not) and what the 10 MB address built on it took on an idle one.
    QTest::addColumn<int>("boundMs");
    // The first 10 MB run of the process: 83 to 103 ms idle, 126 to 212 ms
    // loaded; the address built took 950 to 980 ms.
    QTest::newRow("the start: the week of the others drawn") << Scenario::start << 450;
    // 20 to 26 ms idle, 22 to 31 ms loaded; the address built took 860 to 930 ms.
    QTest::newRow("two people of the other firm added from the sidebar") << Scenario::peopleAdded << 160;
}

// The week is drawn for tia, and for the people added, with a colleague of
// 10 MB, and the longest stall stays far below what the 10 MB address took
// (processor time of the thread; the run with a colleague of an ordinary name
// is reported beside it). Named in the reads, the 10 MB pseudo made an address
// of 10 MB built and percent-encoded on the main thread (about a second at
// each load), which the transport then refused: the week was never drawn.
void TstHugeColleague::weekDrawnAndWindowAnswering()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, boundMs);
    const QString huge = wordsOf(10 << 20, u"Réunion"_s);
    const QString ordinary = u"Zoë-Éléonore Aubigné"_s;
    QList<std::pair<bool, Measure>> runs;
    QString why;
    const auto measure = [&](bool large) -> qint64 {
        const std::optional<Measure> m = run(large ? huge : ordinary, scenario);
        if (!m) {
            why = (large ? u"10 MB colleague: "_s : u"ordinary colleague: "_s) + m_why;
            return 0;
        }
        runs.append({large, *m});
        return std::max<qint64>(m->longestCpu, 1);
    };
    // The sanitizer build runs this work three to five times slower, the old
    // way alike: the project's common factor of ten would let it pass.
    constexpr int slowdown = addressSanitizer ? 4 : 1;
    const qint64 boundNs = qint64(boundMs) * 1'000'000 * slowdown;
    const auto [smallNs, largeNs] = leastTimes(measure, [boundNs](qint64) { return boundNs; });
    for (const auto &[large, m] : std::as_const(runs)) {
        qInfo("%s colleague: longest stall %.1f ms of processor time, %.1f ms on the wall",
              large ? "10 MB" : "ordinary", m.longestCpu / 1e6, m.longestWall / 1e6);
    }
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(smallNs > 0 && largeNs > 0, "the run did not end with the week drawn");
    QVERIFY2(largeNs <= boundNs,
             qPrintable(timesText(smallNs, largeNs) + u", against a bound of %1 ms"_s.arg(boundNs / 1e6)));
}

QTEST_MAIN(TstHugeColleague)
#include "tst_hugecolleague.moc"
