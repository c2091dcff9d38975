// A colleague of the user's own firm whose pseudo from the service is 10 MB:
// every person of the own firm is named in the week's reads, whose query goes
// in the address. The week of the others is drawn, the colleague is left out
// of the reads with one console line, and the window keeps answering at the
// start and as people are added to the week. What the thread does between two
// turns of its event loop is measured on its processor time against the time
// Qt's JSON reader takes over the people's answer of 10 MB, taken in turn.
#include "ConsoleCapture.h"
#include "Heartbeat.h"
#include "HugeRecords.h"
#include "HugeText.h"
#include "ServiceFixture.h"
#include "TimeRatio.h"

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

#include <QElapsedTimer>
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

// The people of a run, with tia's colleague of the own firm, and what the
// service answers of them.
struct Cast {
    explicit Cast(const QString &colleague)
        : colleague(colleague)
        , users{User{u"1"_s, colleague, u"tessaro"_s}, User{u"2"_s, u"tia"_s, u"tessaro"_s},
                User{u"3"_s, u"bruno"_s, u"selvane"_s}, User{u"4"_s, u"chloé"_s, u"selvane"_s}}
        , people(users)
    {
    }
    QString colleague;
    QList<User> users;
    hugerecords::People people;
};

// Made once for the program: its 10 MB answer takes longer to make than a run
// of the window takes to read it.
const Cast &hugeCast()
{
    static const Cast cast(wordsOf(10 << 20, u"Réunion"_s));
    return cast;
}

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
        qint64 wall = 0;        // the whole run, on the wall
    };
    // One start of the client and window with `colleague` as tia's colleague
    // of the own firm, to the week drawn; with peopleAdded, then the people of
    // `added` added one by one from the sidebar, each to their item drawn. The
    // measure covers the start, or the additions. Nothing, with the reason in
    // m_why, when it did not end so.
    std::optional<Measure> run(const Cast &cast, Scenario scenario);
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

std::optional<TstHugeColleague::Measure> TstHugeColleague::run(const Cast &cast, Scenario scenario)
{
    const QString &colleague = cast.colleague;
    const QList<User> &users = cast.users;
    hugerecords::servePeople(m_fixture->service, cast.people);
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
    QElapsedTimer whole;
    whole.start();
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
        measured.wall = whole.nsecsElapsed();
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
    // The longest stall allowed with the colleague of 10 MB, in times what
    // Qt's JSON reader takes over the people's answer of 10 MB (work over the
    // same megabytes, which the client does anyway, as the window's thread
    // does now), about the geometric middle between the ratio of the window's
    // thread now beside memory-heavy loops and that of the 10 MB address
    // built on it on an idle machine.
    QTest::addColumn<double>("factor");
    // Figures in times the reference, the new code's worst beside 16 memory
    // loops and the old way's best, in the plain build (then under the
    // sanitizers, where the bound is a quarter): 27 (up to 280 ms) and 142
    // for the address built (1.2 to 2.2 s); 4.4 and 52.
    QTest::newRow("the start: the week of the others drawn") << Scenario::start << 60.0;
    // 2.3 (up to 33 ms) and 229 for the address built (1.2 to 2.1 s); 0.4
    // and 68.
    QTest::newRow("two people of the other firm added from the sidebar") << Scenario::peopleAdded << 22.0;
}

// The week is drawn for tia, and for the people added, with a colleague of
// 10 MB, and the longest stall stays far below what the 10 MB address took
// (processor time of the thread, compared with Qt's JSON reader over the
// people's answer). Named in the reads, the 10 MB pseudo made an address of
// 10 MB built and percent-encoded on the main thread (about a second at each
// load), which the transport then refused: the week was never drawn. A run
// with a colleague of an ordinary name, first, shows that such a colleague is
// named in the reads, and what the stall is without megabytes.
void TstHugeColleague::weekDrawnAndWindowAnswering()
{
    QFETCH(Scenario, scenario);
    QFETCH(double, factor);
    // The first run, the warm-up, has a colleague of an ordinary name: it warms
    // what a start warms (fonts, caches, the code's first use) at no cost,
    // where a run of 10 MB costs seconds, and shows that such a colleague is
    // named in the reads.
    const Cast ordinary(u"Zoë-Éléonore Aubigné"_s);
    const Cast &huge = hugeCast();
    int runs = 0;
    QString why;
    const auto measured = [&]() -> qint64 {
        const bool warmUp = runs++ == 0;
        const std::optional<Measure> m = run(warmUp ? ordinary : huge, scenario);
        const char *name = warmUp ? "ordinary" : "10 MB";
        if (!m) {
            why = QString::fromLatin1(name) + u" colleague: "_s + m_why;
            return 0;
        }
        qInfo("%s colleague: longest stall %.1f ms of processor time, %.1f ms on the wall; whole run %.1f ms", name,
              m->longestCpu / 1e6, m->longestWall / 1e6, m->wall / 1e6);
        return std::max<qint64>(m->longestCpu, 1);
    };
    const auto reference = [&] { return hugerecords::answerReadingTime(huge.people); };
    const timeratio::Least least =
        timeratio::least(measured, reference, factor / hugerecords::sanitizerRatioShare);
    qInfo("%s", qPrintable(least.text()));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(least.within(), qPrintable(least.text()));
}

QTEST_MAIN(TstHugeColleague)
#include "tst_hugecolleague.moc"
