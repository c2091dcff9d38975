// The week switch as the user feels it: the real main window offscreen, the
// stand-in planning service in a thread of its own answering at once, fifty
// selected people of one firm, and Ctrl+Right / Ctrl+Left between two busy
// weeks. For each size of week (stored item copies per week):
//
//  - key to last paint: from the key press to the end of the last paint of
//    the new week (the window repaints nothing more afterwards);
//  - answer to last paint: from the arrival of the week query's answer to
//    that same last paint (the client's share of the wait);
//  - client CPU: the processor time the process spent meanwhile, the service
//    thread's own left out; main-thread CPU alone beside it;
//  - bare window: the repaint of a bare window of the same size, the floor
//    any window pays; measured in turn with the switches;
//  - memory with the week shown, above the empty week: resident (VmRSS,
//    after unused heap pages are given back) and heap in use, per stored copy;
//    and the heap in use per block (the same week in the vehicle display,
//    which shows no blocks, set against it).
//
//   bench_weekswitch [--items N]... [--runs R] [--warmup W]
//
// Defaults: 1,000, 5,000 and 20,000 copies, 15 runs of each direction after 2
// warm-up switches. Medians, minima and maxima in milliseconds.
#include "BusyFirm.h"
#include "EventLoopWaits.h"
#include "PlanningService.h"
#include "Spread.h"
#include "ThreadClock.h"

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

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <functional>

namespace {

const QDate weekA(2025, 3, 10);
const QDate weekB(2025, 3, 17);

QElapsedTimer &elapsed()
{
    static QElapsedTimer timer;
    return timer;
}

double nowMs()
{
    return double(elapsed().nsecsElapsed()) / 1e6;
}

double threadCpuMs()
{
    return double(threadCpuNanoseconds()) / 1e6;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Bytes of heap in use, in every arena and in the large blocks mapped on
// their own.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// VmRSS and VmHWM, in kB.
std::pair<qint64, qint64> residentMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    qint64 rss = 0;
    qint64 hwm = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').first().toLongLong();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return {rss, hwm};
}

// Times the ends of paints, and the events that bring network answers in.
class BenchApp : public QApplication
{
public:
    using QApplication::QApplication;

    double lastPaintEnd = -1;
    int paints = 0;
    double lastReplyEvent = -1;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // The client reads its answers on the main thread, as the socket's
        // notifier fires; the service's own reads happen in its thread.
        if (type == QEvent::SockAct && QThread::currentThread() == thread())
            lastReplyEvent = nowMs();
        const bool result = QApplication::notify(receiver, event);
        if (type == QEvent::UpdateRequest || type == QEvent::Paint) {
            lastPaintEnd = nowMs();
            ++paints;
        }
        return result;
    }
};

// The stand-in service, living in a thread of its own: its work is not the
// client's.
class ServiceThread
{
public:
    ServiceThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this] {
            m_service = new PlanningService;
            m_port = m_service->listen();
        });
    }
    ~ServiceThread()
    {
        run([this] { delete m_service; });
        m_thread.quit();
        m_thread.wait();
    }

    // Runs `fn` in the service's thread and waits for it.
    void run(const std::function<void()> &fn)
    {
        QMetaObject::invokeMethod(&m_context, fn, Qt::BlockingQueuedConnection);
    }
    PlanningService &service() { return *m_service; }
    quint16 port() const { return m_port; }
    double cpuMs()
    {
        double ms = 0;
        run([&ms] { ms = threadCpuMs(); });
        return ms;
    }

private:
    QThread m_thread;
    QObject m_context;
    PlanningService *m_service = nullptr;
    quint16 m_port = 0;
};

struct Switch {
    double keyToPaint = 0;
    double answerToPaint = 0;
    double cpu = 0;
    double mainCpu = 0;
    int publications = 0;
    int layouts = 0;
};

struct Series {
    QList<double> keyToPaint, answerToPaint, cpu, mainCpu, bare;
    int publications = 0;
    int layouts = 0;
};

void printRow(const char *name, const Spread &s, double floor)
{
    std::printf("  %-28s median %8.2f ms   min %8.2f   max %8.2f", name, s.median, s.min, s.max);
    if (floor > 0)
        std::printf("   ×%.1f of the bare window", s.median / floor);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    elapsed().start();
    BenchApp app(argc, argv);
    QList<int> sizes;
    int runs = 15;
    int warmUp = 2;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--items"))
            sizes.append(args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--warmup"))
            warmUp = std::max(0, args.at(i + 1).toInt());
    }
    if (sizes.isEmpty())
        sizes = {1000, 5000, 20000};

    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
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

    // The answer of the week query is in when the client prints its count:
    // the last network event before that line brought its end.
    double answerArrival = -1;
    setConsoleSink([&](const QString &line) {
        if (line.startsWith(QStringLiteral("✅ Week Sprints trouvés")))
            answerArrival = app.lastReplyEvent;
    });

    KeyValueStore cache(dir.filePath(QStringLiteral("kvstore.json")));
    cache.set(QStringLiteral("projectsData"), QJsonDocument(BusyFirm::projects()).toJson(QJsonDocument::Compact));
    cache.set(QStringLiteral("proposalsData"), QJsonDocument(BusyFirm::proposals()).toJson(QJsonDocument::Compact));

    ServiceThread serviceThread;
    if (serviceThread.port() == 0) {
        std::fprintf(stderr, "the stand-in service does not listen\n");
        return 1;
    }
    QString token;
    serviceThread.run([&] {
        QJsonArray absences = BusyFirm::absences(weekA, 9000);
        for (const QJsonValue &v : BusyFirm::absences(weekB, 9100))
            absences.append(v);
        QJsonArray postits = BusyFirm::postits(weekA, 8000);
        for (const QJsonValue &v : BusyFirm::postits(weekB, 8100))
            postits.append(v);
        serviceThread.service().setRecords(QStringLiteral("User"), BusyFirm::users());
        serviceThread.service().setRecords(QStringLiteral("Absence"), absences);
        serviceThread.service().setRecords(QStringLiteral("Postit"), postits);
        token = serviceThread.service().issueToken();
    });

    Config config;
    config.serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(serviceThread.port());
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

    ContentView window(api);
    window.resize(1600, 1000);
    window.show();
    QWidget bare;
    bare.setAttribute(Qt::WA_ShowWithoutActivating);
    bare.resize(window.size());
    bare.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fprintf(stderr, "the window did not become active\n");
        return 1;
    }
    CalendarView *calendar = window.calendarView();
    WeekReloader &reloader = calendar->reloader();

    // Counts what a switch does more than once.
    int publications = 0;
    int layouts = 0;
    QObject::connect(&api, &QuorvelAPI::sprintsChanged, [&publications] { ++publications; });

    const auto weekOf = [](const QDate &monday) { return QDateTime(monday.addDays(2), QTime(10, 0)); };
    const auto shows = [&api, &reloader](const QDate &monday, qsizetype count) {
        if (reloader.isReloading() || api.sprints().size() != count)
            return false;
        if (count == 0)
            return true;
        const QDate first = QDate::fromString(api.sprints().constFirst().start_date, QStringLiteral("yyyy-MM-dd"));
        return first >= monday && first < monday.addDays(7);
    };
    const auto answerNext = [&serviceThread](const QByteArray &answer) {
        serviceThread.run([&] { serviceThread.service().answerNext("GET", QStringLiteral("/sprint/"), answer); });
    };
    const auto waitFor = [&](const QDate &monday, qsizetype count) {
        if (!runUntil([&] { return shows(monday, count); }, 120000,
                      std::pair{&api, &QuorvelAPI::sprintsChanged},
                      std::pair{&reloader, &WeekReloader::isReloadingChanged})) {
            std::fprintf(stderr, "the week of %s did not come (%lld shown)\n", qPrintable(monday.toString()),
                         static_cast<long long>(api.sprints().size()));
            std::exit(1);
        }
        settle(app.paints, 100);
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

    // The week as loaded once, to know what a switch must end on.
    const auto blocksShown = [calendar] {
        DaysGrid *grid = calendar->daysGrid();
        return grid ? grid->timeGrid()->blocks().size() : qsizetype(-1);
    };

    const auto measureSwitch = [&](bool forward, const QByteArray &answer, const QDate &monday, qsizetype count,
                                   qsizetype blocks) {
        DaysGrid *grid = calendar->daysGrid();
        const QMetaObject::Connection counting =
            QObject::connect(grid, &DaysGrid::layoutApplied, [&layouts] { ++layouts; });
        answerNext(answer);
        answerArrival = -1;
        publications = 0;
        layouts = 0;
        const double serviceCpu = serviceThread.cpuMs();
        const double processCpu = processCpuMs();
        const double mainCpu = threadCpuMs();
        app.lastPaintEnd = -1;
        const double start = nowMs();
        QTest::keyClick(&window, forward ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier);
        waitFor(monday, count);
        Switch s;
        s.mainCpu = threadCpuMs() - mainCpu;
        s.cpu = processCpuMs() - processCpu - (serviceThread.cpuMs() - serviceCpu);
        s.keyToPaint = app.lastPaintEnd - start;
        s.answerToPaint = app.lastPaintEnd - answerArrival;
        s.publications = publications;
        s.layouts = layouts;
        QObject::disconnect(counting);
        if (answerArrival < 0 || blocksShown() != blocks) {
            std::fprintf(stderr, "the switch did not end on the week (%lld blocks of %lld)\n",
                         static_cast<long long>(blocksShown()), static_cast<long long>(blocks));
            std::exit(1);
        }
        return s;
    };
    const auto measureBare = [&] {
        app.lastPaintEnd = -1;
        const double start = nowMs();
        bare.update();
        settle(app.paints, 30);
        return app.lastPaintEnd - start;
    };

    // The empty week: what the memory of a week is counted from.
    const QByteArray empty = BusyFirm::weekAnswer({});
    load(weekA, empty);
    settle(app.paints, 100);
    malloc_trim(0);
    const qint64 emptyRss = residentMemory().first;
    const qint64 emptyHeap = heapInUse();

    std::printf("week switch, %d people selected, window %dx%d, %d runs each way (Release build: %s)\n",
                BusyFirm::people, window.width(), window.height(), runs,
#ifdef NDEBUG
                "yes"
#else
                "no"
#endif
    );
    for (const int items : sizes) {
        const QByteArray answerA = BusyFirm::weekAnswer(BusyFirm::itemCopies(weekA, items, 100000));
        const QByteArray answerB = BusyFirm::weekAnswer(BusyFirm::itemCopies(weekB, items, 200000));
        const qsizetype shownA = load(weekA, answerA);
        const qsizetype blocksA = blocksShown();
        malloc_trim(0);
        const auto [rss, hwm] = residentMemory();
        const qint64 heap = heapInUse();
        // The same week without its blocks (the vehicle display shows none),
        // then with them made again: what the blocks cost beside their items.
        window.state().setCarEnable(true);
        settle(app.paints, 200);
        const qint64 heapWithoutBlocks = heapInUse();
        window.state().setCarEnable(false);
        settle(app.paints, 200);
        const qint64 heapWithBlocks = heapInUse();
        const qsizetype shownB = load(weekB, answerB);
        const qsizetype blocksB = blocksShown();
        load(weekA, answerA);

        Series series;
        for (int run = 0; run < warmUp + runs; ++run) {
            const bool kept = run >= warmUp;
            // Ours and the floor in turn: switch, bare, bare, switch, …
            for (int half = 0; half < 2; ++half) {
                const bool forward = half == 0;
                const bool bareFirst = (run + half) % 2 == 1;
                double floor = 0;
                if (bareFirst)
                    floor = measureBare();
                const Switch s = forward ? measureSwitch(true, answerB, weekB, shownB, blocksB)
                                         : measureSwitch(false, answerA, weekA, shownA, blocksA);
                if (!bareFirst)
                    floor = measureBare();
                if (kept) {
                    series.keyToPaint.append(s.keyToPaint);
                    series.answerToPaint.append(s.answerToPaint);
                    series.cpu.append(s.cpu);
                    series.mainCpu.append(s.mainCpu);
                    series.bare.append(floor);
                    series.publications = std::max(series.publications, s.publications);
                    series.layouts = std::max(series.layouts, s.layouts);
                }
            }
        }
        const Spread bareSpread = spreadOf(series.bare);
        std::printf("%d copies a week: %lld and %lld items shown, %lld and %lld blocks; at most %d publications and "
                    "%d layouts of the grid per switch\n",
                    items, static_cast<long long>(shownA), static_cast<long long>(shownB),
                    static_cast<long long>(blocksA), static_cast<long long>(blocksB), series.publications,
                    series.layouts);
        printRow("key to last paint", spreadOf(series.keyToPaint), bareSpread.median);
        printRow("answer to last paint", spreadOf(series.answerToPaint), bareSpread.median);
        printRow("client CPU", spreadOf(series.cpu), 0);
        printRow("main-thread CPU", spreadOf(series.mainCpu), 0);
        printRow("bare window repaint", bareSpread, 0);
        // The two answers the bench holds are not the client's.
        const double answers = double(answerA.size() + answerB.size());
        std::printf("  resident memory %.1f MB (empty week %.1f MB, peak so far %.1f MB): %.0f bytes per copy; "
                    "heap in use %.0f bytes per copy, of which %.0f bytes per block\n",
                    double(rss) / 1024.0, double(emptyRss) / 1024.0, double(hwm) / 1024.0,
                    (double(rss - emptyRss) * 1024.0 - answers) / items, (double(heap - emptyHeap) - answers) / items,
                    double(heapWithBlocks - heapWithoutBlocks) / double(blocksA));
    }
    return 0;
}
