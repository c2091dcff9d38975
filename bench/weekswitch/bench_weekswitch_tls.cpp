// The week switch and a block's move over a distant network: the real main
// window offscreen, fifty selected people of one firm, Ctrl+Right / Ctrl+Left
// between two weeks, a block dragged with the mouse, and the client talking
// to the stand-in planning service through
//
//   client ── https://localhost:P ── DelayRelay ── TlsFront ── PlanningService
//
// the relay holding every piece of data half a round trip in each direction
// (the TLS handshakes pay their round trips too), the TLS front taking the
// tests' certificate for "localhost", each of the three in a thread of its
// own. The client trusts a bundle of the system's certificates followed by
// the tests' authority (AuthorityBundle), so that it builds its certificate
// store from as much as the program does.
//
// Start-up, once per run: from the window's creation to its first week drawn,
// the week's reads going out beside the projects' read as at a first start;
// the new connections, and the opens of the bundle (inotify, FileOpens).
//
// Week switch (--mode switch or both): a switch reads the week's items,
// post-its and absences, one after the other. For each round trip, per switch:
//
//  - key to drawn: from the key press to the end of the last paint of the new
//    week (the window repaints nothing more afterwards); and its two ends
//    that are the client's own: from the key press to the first bytes of
//    its first read reaching the relay, and from the last answer bytes the
//    relay handed to the client to the last paint;
//  - main-thread CPU: the processor time of the thread that paints, meanwhile;
//  - new connections: accepted by the relay (each one a TCP and a TLS
//    handshake);
//  - bytes through the relay, both ways, TLS records as sent.
//
// Block move, a write (--mode write or both): one block of a single person
// dragged a day and an hour on, then back (BlockMoves), each move one write.
// Per move: release to drawn (from the mouse release to the last paint once
// the block's commit has ended) and its two ends as above, main-thread CPU,
// new connections, bundle opens and bytes.
//
//   bench_weekswitch_tls [--items N] [--rtt MS]... [--mode switch|write|both]
//                        [--switches S] [--writes M] [--warmup W]
//                        [--tcp-handshake 0|1] [--raw] [--tls-dir DIR]
//                        [--service-port P] [--front-port P]
//
// Defaults: 1,000 item copies a week, round trips 0, 20 and 60 ms, both
// measures, 20 timed switches and 20 timed moves per round trip (half each
// way) after 2 warm-up ones of each, the TCP handshake counted; the start-up
// runs at the first round trip given. --raw prints one line per timed switch,
// move and start-up as well, for compare_weekswitch_tls.py to pool the runs
// of several builds.
// --service-port listens the stand-in service on that port of 127.0.0.1, and
// --front-port relays to a TLS front of one's own choosing listening there
// (a web server in front of that port, with the same certificate) in place
// of the bench's.
#include "AuthorityBundle.h"
#include "BenchApp.h"
#include "BlockMoves.h"
#include "BusyFirm.h"
#include "EventLoopWaits.h"
#include "DelayRelay.h"
#include "Exchange.h"
#include "FileOpens.h"
#include "PlanningService.h"
#include "TlsFront.h"

#include "kit/WindowState.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"
#include "shell/ContentView.h"
#include "week/CalendarView.h"
#include "week/DaysGrid.h"
#include "week/TimeGrid.h"
#include "week/WeekReloader.h"

// The same source builds against the program's earlier HTTP clients.
#if __has_include("platform/HttpTransfer.h")
#define CLIENT_NAME "libcurl"
#elif __has_include("platform/HttpExchange.h")
#define CLIENT_NAME "own HTTP/1.1 client"
#else
#define CLIENT_NAME "Qt network access manager"
#endif

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

const QDate weekA(2025, 3, 10);
const QDate weekB(2025, 3, 17);

// A thread of its own for one of the client's far ends: their work is not
// the client's.
class Far
{
public:
    Far()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~Far()
    {
        m_thread.quit();
        m_thread.wait();
    }
    // Runs `fn` in the thread and waits for it.
    void run(const std::function<void()> &fn)
    {
        QMetaObject::invokeMethod(&m_context, fn, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return f.readAll();
}

struct Switch {
    Exchange exchange; // from the key press
    int reads = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApp app(argc, argv);
    int items = 1000;
    QList<int> roundTrips;
    int switches = 20;
    int writes = 20;
    int warmUp = 2;
    QString mode = QStringLiteral("both");
    bool countTcpHandshake = true;
    bool raw = false;
    QString tlsDir = QStringLiteral(QUORVEL_TLS_DATA);
    quint16 fixedServicePort = 0;
    quint16 outsideFrontPort = 0;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--raw")) {
            raw = true;
            continue;
        }
        if (a == QLatin1String("--items"))
            items = std::max(1, value.toInt());
        else if (a == QLatin1String("--rtt"))
            roundTrips.append(std::max(0, value.toInt()));
        else if (a == QLatin1String("--switches"))
            switches = std::max(2, value.toInt());
        else if (a == QLatin1String("--writes"))
            writes = std::max(2, value.toInt());
        else if (a == QLatin1String("--mode"))
            mode = value;
        else if (a == QLatin1String("--warmup"))
            warmUp = std::max(0, value.toInt());
        else if (a == QLatin1String("--tcp-handshake"))
            countTcpHandshake = value.toInt() != 0;
        else if (a == QLatin1String("--tls-dir"))
            tlsDir = value;
        else if (a == QLatin1String("--service-port"))
            fixedServicePort = quint16(value.toUInt());
        else if (a == QLatin1String("--front-port"))
            outsideFrontPort = quint16(value.toUInt());
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
        ++i;
    }
    if (roundTrips.isEmpty())
        roundTrips = {0, 20, 60};
    if (mode != QLatin1String("switch") && mode != QLatin1String("write") && mode != QLatin1String("both")) {
        std::fprintf(stderr, "--mode is switch, write or both, not %s\n", qPrintable(mode));
        return 2;
    }
    const bool timeSwitches = mode != QLatin1String("write");
    const bool timeWrites = mode != QLatin1String("switch");

    const QByteArray authority = readFile(tlsDir + QStringLiteral("/ca.pem"));
    const QByteArray certificate = readFile(tlsDir + QStringLiteral("/server.pem"));
    const QByteArray key = readFile(tlsDir + QStringLiteral("/server.key"));

    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("authorities.pem"));
    if (!AuthorityBundle::write(bundle, authority)) {
        std::fprintf(stderr, "cannot write a bundle of %s and the tests' authority\n", AuthorityBundle::systemBundle);
        return 1;
    }
    const char *const trusted = AuthorityBundle::trust(bundle, authority);
    // Watched once written: the opens from now on are the client's.
    FileOpens bundleOpens(bundle);
    Settings &settings = Settings::instance();
    settings.setFile(dir.filePath(QStringLiteral("settings.ini")));
    settings.setValue(Keys::userName, BusyFirm::pseudo(0));
    settings.setValue(Keys::userId, QStringLiteral("1"));
    settings.setValue(Keys::userEntity, QStringLiteral("tessaro"));
    MemorySecretStore secrets;
    SecretStore::setShared(&secrets);
    // Now is in neither week: no now-marker, no timer repainting it.
    const QDateTime now(weekA.addDays(-12), QTime(10, 0));
    Clock::setSource([now] { return now; });
    setConsoleSink([](const QString &) {});

    KeyValueStore cache(dir.filePath(QStringLiteral("kvstore.json")));
    cache.set(QStringLiteral("projectsData"), QJsonDocument(BusyFirm::projects()).toJson(QJsonDocument::Compact));
    cache.set(QStringLiteral("proposalsData"), QJsonDocument(BusyFirm::proposals()).toJson(QJsonDocument::Compact));

    // The far ends, each in a thread of its own; made in their threads and
    // deleted there.
    Far serviceThread;
    Far frontThread;
    Far relayThread;
    PlanningService *service = nullptr;
    TlsFront *front = nullptr;
    DelayRelay *relay = nullptr;
    quint16 servicePort = 0;
    quint16 frontPort = 0;
    quint16 relayPort = 0;
    QString token;
    const QJsonArray copiesA = BusyFirm::itemCopies(weekA, items, 100000);
    serviceThread.run([&] {
        service = new PlanningService;
        servicePort = service->listen(QHostAddress::LocalHost, fixedServicePort);
        QJsonArray absences = BusyFirm::absences(weekA, 9000);
        for (const QJsonValue &v : BusyFirm::absences(weekB, 9100))
            absences.append(v);
        QJsonArray postits = BusyFirm::postits(weekA, 8000);
        for (const QJsonValue &v : BusyFirm::postits(weekB, 8100))
            postits.append(v);
        service->setRecords(QStringLiteral("User"), BusyFirm::users());
        service->setRecords(QStringLiteral("Absence"), absences);
        service->setRecords(QStringLiteral("Postit"), postits);
        QJsonArray projects;
        for (const QJsonValue &v : BusyFirm::projects()) {
            QJsonObject p = v.toObject();
            p.insert("actif", "1");
            projects.append(p);
        }
        service->setRecords(QStringLiteral("Project"), projects);
        // The week reads are answered as set before each; the writes change
        // the stored items.
        service->setRecords(QStringLiteral("Sprint"), copiesA);
        token = service->issueToken();
    });
    frontThread.run([&] {
        if (outsideFrontPort != 0) {
            frontPort = outsideFrontPort;
            return;
        }
        front = new TlsFront(servicePort, certificate, key);
        frontPort = front->listen();
    });
    relayThread.run([&] {
        relay = new DelayRelay(frontPort);
        relayPort = relay->listen();
    });
    const auto cleanUp = qScopeGuard([&] {
        relayThread.run([&] { delete relay; });
        frontThread.run([&] { delete front; });
        serviceThread.run([&] { delete service; });
    });
    if (servicePort == 0 || frontPort == 0 || relayPort == 0) {
        std::fprintf(stderr, "a far end does not listen (service %d, TLS front %d, relay %d)\n", servicePort,
                     frontPort, relayPort);
        return 1;
    }
    relay->setRoundTrip(roundTrips.first(), countTcpHandshake);

    Config config;
    config.serviceUrl = QStringLiteral("https://localhost:%1").arg(relayPort);
    config.serviceUser = QStringLiteral("demo");
    config.servicePassword = QStringLiteral("demo");
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &cache;
    QuorvelAPI api(config, options);
    api.setQuorvelTokenValidUntil(QuorvelAPI::iso8601UTCStyle(QDateTime::currentDateTimeUtc().addSecs(36000)));
    api.setQuorvelToken(token);
    QList<User> users;
    UserSet selection;
    for (const QJsonValue &v : BusyFirm::users()) {
        const User u = User::fromJson(v.toObject());
        users.append(u);
        selection.insert(u);
    }
    api.setUsers(users);
    api.setSelectPeople(selection);
    api.setUsersColors(BusyFirm::colors());
    QList<Project> projects;
    for (const QJsonValue &v : BusyFirm::projects())
        projects.append(Project::fromJson(v.toObject()));
    api.setProjects(projects);

    // The window's start-up as a first start of the program makes it, up to
    // its first week shown: the connections it makes and the reads of the
    // certificate bundle they cost.
    const int acceptedBefore = relay->accepted();
    const int opensBefore = bundleOpens.count();
    ContentView window(api);
    CalendarView *calendar = window.calendarView();
    WeekReloader &reloader = calendar->reloader();
    window.resize(1600, 1000);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fprintf(stderr, "the window did not become active\n");
        return 1;
    }

    const auto weekOf = [](const QDate &monday) { return QDateTime(monday.addDays(2), QTime(10, 0)); };
    const auto shows = [&api, &reloader](const QDate &monday, qsizetype count) {
        if (reloader.isReloading() || api.sprints().size() != count)
            return false;
        if (count == 0)
            return true;
        const QDate first = QDate::fromString(api.sprints().constFirst().start_date, QStringLiteral("yyyy-MM-dd"));
        return first >= monday && first < monday.addDays(7);
    };
    const auto answerNext = [&](const QByteArray &answer) {
        serviceThread.run([&] { service->answerNext("GET", QStringLiteral("/sprint/"), answer); });
    };
    const auto blocksShown = [calendar] {
        DaysGrid *grid = calendar->daysGrid();
        return grid ? grid->timeGrid()->blocks().size() : qsizetype(-1);
    };
    // Loads a week directly (not timed); how many items it shows.
    const auto load = [&](const QDate &monday, const QByteArray &answer) {
        answerNext(answer);
        if (window.state().weekDate() != weekOf(monday))
            window.state().setWeekDate(weekOf(monday));
        else
            window.state().toggleReload();
        runUntil([&] { return !reloader.isReloading(); }, 120000,
                 std::pair{&reloader, &WeekReloader::isReloadingChanged});
        settle(app.paints, 100);
        return api.sprints().size();
    };
    const auto measureSwitch = [&](bool forward, const QByteArray &answer, const QDate &monday, qsizetype count,
                                   qsizetype blocks) {
        answerNext(answer);
        serviceThread.run([&] { service->clearRequests(); });
        const ExchangeClock clock(app, *relay, bundleOpens);
        QTest::keyClick(&window, forward ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier);
        if (!runUntil([&] { return shows(monday, count); }, 120000, std::pair{&api, &QuorvelAPI::sprintsChanged},
                      std::pair{&reloader, &WeekReloader::isReloadingChanged})) {
            std::fprintf(stderr, "the week of %s did not come (%lld shown)\n", qPrintable(monday.toString()),
                         static_cast<long long>(api.sprints().size()));
            std::exit(1);
        }
        settle(app.paints, 100);
        Switch s{clock.stop(), 0};
        serviceThread.run([&] { s.reads = int(service->requests().size()); });
        if (blocksShown() != blocks) {
            std::fprintf(stderr, "the switch did not end on the week (%lld blocks of %lld)\n",
                         static_cast<long long>(blocksShown()), static_cast<long long>(blocks));
            std::exit(1);
        }
        return s;
    };

    const QByteArray answerA = BusyFirm::weekAnswer(copiesA);
    const QByteArray answerB = BusyFirm::weekAnswer(BusyFirm::itemCopies(weekB, items, 200000));
    // The projects' read goes out beside the first week's reads, as at a
    // first start, when the projects' cache is still empty.
    bool projectsRead = false;
    const auto readProjects = api.fetchAllProjects().then([&projectsRead] { projectsRead = true; },
                                                           [](const std::exception &error) {
                                                               std::fprintf(stderr, "projects: %s\n", error.what());
                                                               std::exit(1);
                                                           });
    const qsizetype shownB = load(weekB, answerB);
    if (!QTest::qWaitFor([&projectsRead] { return projectsRead; }, 120000)) {
        std::fprintf(stderr, "the projects did not come\n");
        return 1;
    }
    settle(app.paints, 100);
    const int startUpConnections = relay->accepted() - acceptedBefore;
    const int startUpOpens = bundleOpens.count() - opensBefore;
    const qsizetype blocksB = blocksShown();
    const qsizetype shownA = load(weekA, answerA);
    const qsizetype blocksA = blocksShown();

    std::printf("week switch and block moves over TLS, %s, %d people, %d copies a week (answers of %lld and %lld "
                "bytes), %d timed switches and %d timed moves per round trip after %d each, TCP handshake %s, "
                "trusting %s (Release build: %s)\n",
                CLIENT_NAME, BusyFirm::people, items, static_cast<long long>(answerA.size()),
                static_cast<long long>(answerB.size()), switches, writes, warmUp,
                countTcpHandshake ? "counted" : "free", trusted,
#ifdef NDEBUG
                "yes"
#else
                "no"
#endif
    );
    std::printf("start-up at %d ms: %d new connections, %d bundle opens%s\n", roundTrips.first(), startUpConnections,
                startUpOpens, bundleOpens.isWatching() ? "" : " (the bundle cannot be watched)");
    if (raw)
        std::printf("raw_startup client=\"%s\" rtt=%d connections=%d bundle_opens=%d\n", CLIENT_NAME,
                    roundTrips.first(), startUpConnections, startUpOpens);
    for (const int rtt : timeSwitches ? roundTrips : QList<int>{}) {
        relay->setRoundTrip(rtt, countTcpHandshake);
        ExchangePool pool;
        int readsMax = 0;
        for (int run = 0; run < warmUp + switches; ++run) {
            const bool forward = run % 2 == 0;
            const Switch s = forward ? measureSwitch(true, answerB, weekB, shownB, blocksB)
                                     : measureSwitch(false, answerA, weekA, shownA, blocksA);
            if (run < warmUp)
                continue;
            pool.add(s.exchange);
            readsMax = std::max(readsMax, s.reads);
            const Exchange &e = s.exchange;
            if (raw)
                std::printf("raw client=\"%s\" rtt=%d key_to_drawn=%.3f key_to_request=%.3f answer_to_drawn=%.3f "
                            "main_cpu=%.3f connections=%d bytes_up=%lld bytes_down=%lld bundle_opens=%d reads=%d\n",
                            CLIENT_NAME, rtt, e.toDrawn, e.toRequest, e.answerToDrawn, e.mainCpu, e.connections,
                            static_cast<long long>(e.bytesUp), static_cast<long long>(e.bytesDown), e.bundleOpens,
                            s.reads);
        }
        std::printf("week switch, round trip %d ms (%d reads per switch at most):\n", rtt, readsMax);
        pool.print("key");
    }
    if (!timeWrites)
        return 0;

    // The writes: one block moved on and back in week A.
    if (window.state().weekDate() != weekOf(weekA))
        load(weekA, answerA);
    BlockMoves moves(app, *calendar->daysGrid()->timeGrid(), *relay, bundleOpens);
    const QString moved = moves.choose(BusyFirm::pseudo(0), weekA);
    if (moved.isEmpty()) {
        std::fprintf(stderr, "the week shows no block of one person to move\n");
        return 1;
    }
    for (const int rtt : roundTrips) {
        relay->setRoundTrip(rtt, countTcpHandshake);
        ExchangePool pool;
        int sentMax = 0;
        int readsMax = 0;
        int questions = 0;
        for (int run = 0; run < warmUp + writes; ++run) {
            serviceThread.run([&] { service->clearRequests(); });
            const BlockMoves::Move m = moves.move(run % 2 == 0);
            int sent = 0;
            int reads = 0;
            serviceThread.run([&] {
                for (const PlanningService::Request &r : service->requests())
                    ++(r.method == "GET" ? reads : sent);
            });
            if (run < warmUp)
                continue;
            pool.add(m.exchange);
            sentMax = std::max(sentMax, sent);
            readsMax = std::max(readsMax, reads);
            questions += m.questions;
            const Exchange &e = m.exchange;
            if (raw)
                std::printf("raw_write client=\"%s\" rtt=%d release_to_drawn=%.3f release_to_request=%.3f "
                            "answer_to_drawn=%.3f main_cpu=%.3f connections=%d bytes_up=%lld bytes_down=%lld "
                            "bundle_opens=%d writes=%d reads=%d questions=%d\n",
                            CLIENT_NAME, rtt, e.toDrawn, e.toRequest, e.answerToDrawn, e.mainCpu, e.connections,
                            static_cast<long long>(e.bytesUp), static_cast<long long>(e.bytesDown), e.bundleOpens,
                            sent, reads, m.questions);
        }
        std::printf("block move (item %s), round trip %d ms (%d writes and %d reads per move at most, %d questions "
                    "answered):\n",
                    qPrintable(moved), rtt, sentMax, readsMax, questions);
        pool.print("release");
    }
    return 0;
}
