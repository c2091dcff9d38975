// scripts/demo.sh run for real, as the README runs it (./scripts/demo.sh from
// the checkout), with the stand-in planning service and a stand-in program in
// the build folder's places: files reach the program, closing the program ends
// the demo, a relaunched program keeps the demo and its service, a later call
// hands its files to the program that runs, and --stop ends the service and the
// program. Whenever and however the demo is stopped (during its build, while
// its service starts, before its window is up or after; by --stop, Ctrl+C, a
// TERM or a HUP, or by closing its window; with a display and without one),
// nothing it started is left: no X server, program, service, build, session
// bus, or temporary folder. The first demo of a fresh checkout, which has no
// build folder yet, starts and stops like any other; one demo at a time runs
// from a build folder, even when two start together; the demo's programs start
// no session bus of their own; and the demo never signals a process that is not
// its own: neither a stranger that took a number it knew, nor what its window
// opened for the user through the desktop's opener. --stop finds every demo of
// its build folder: one that has taken the lock and not named itself yet, and
// the programs of one whose script was killed outright. A line that an earlier
// service left in the service's log never counts for the demo's own.
//
// Every process the demo starts carries a mark of this test in its environment,
// and the demo's temporary folder is one of the test's own: that is how what
// the demo left is told from the processes and folders of others on the
// machine.
#include "LoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A process that has ended, also one its parent has not reaped yet, is gone.
bool alive(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && text.mid(end + 2, 1) != "Z";
}

// A stand-in program of the demo's that still runs. Its number alone would
// not tell: on a machine that starts many processes (a build beside), an ended
// stand-in's number soon goes to another program.
bool standInRuns(qint64 pid)
{
    const QString target = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid));
    const QString standIn = QFileInfo(QStringLiteral(QUORVEL_DEMO_STANDIN)).canonicalFilePath();
    return alive(pid) && (target == standIn || target == standIn + u" (deleted)"_s);
}

QByteArray readProc(qint64 pid, const char *what)
{
    QFile file(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1StringView(what)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// When a process started, in clock ticks since the machine's start.
qint64 startTime(qint64 pid)
{
    const QByteArray stat = readProc(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toLongLong() : -1;
}

// Holds a lock file's lock, as a demo does while it runs, until released or
// destroyed. Not inherited by the processes the test starts.
class HeldLock
{
public:
    explicit HeldLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            release();
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;
    bool held() const { return m_fd >= 0; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Whether a process has ended, or ends within the time given.
bool ends(QProcess *process, int ms)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(ms);
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A child of the test that waits to be ended, with the process number asked
// for, which must be free: the system gives the next number after the last
// one it gave, and others may take numbers meanwhile, so it is tried again.
// 0 when the system does not let the test choose (that needs root).
pid_t childWithNumber(pid_t wanted)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        QFile last(u"/proc/sys/kernel/ns_last_pid"_s);
        if (!last.open(QIODevice::WriteOnly) || last.write(QByteArray::number(wanted - 1)) < 0 || !last.flush())
            return 0;
        last.close();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (child == wanted || child < 0)
            return child < 0 ? 0 : child;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return 0;
}

// When the demo is stopped.
enum class Moment {
    build,          // while it builds (held by the build stand-in)
    serviceStart,   // while its service starts (held by the service stand-in)
    windowStarting, // as soon as it goes on to open the window
    windowUp,       // once the program runs
};

// How it is stopped.
enum class Way {
    stopCommand, // demo.sh --stop from another shell
    interrupt,   // Ctrl+C: SIGINT to the demo's foreground process group
    terminate,   // SIGTERM to the script
    hangUp,      // SIGHUP to the script
    closeWindow, // the program ends (started with --quit)
    killScript,  // SIGKILL to the script, then demo.sh --stop
};

// Whose process number a stop could reach.
enum class Stranger {
    namesTheScript, // an editor with demo.sh open, named by a stale demo.pid
    tookTheService, // a process that took the number of the service, ended by it
};

// The session bus the user has.
enum class UserBus {
    none,
    own, // DBUS_SESSION_BUS_ADDRESS set
};

} // namespace

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Stranger)
Q_DECLARE_METATYPE(UserBus)

class TstDemoScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void filesReachTheProgramAndClosingItEndsTheDemo();
    void demoLastsUntilStopped_data();
    void demoLastsUntilStopped();
    void nothingIsLeftOnceStopped_data();
    void nothingIsLeftOnceStopped();
    void firstDemoOfAFreshCheckout_data();
    void firstDemoOfAFreshCheckout();
    void oneDemoPerBuildFolder();
    void programsStartNoSessionBus_data();
    void programsStartNoSessionBus();
    void strangersAreNotSignalled_data();
    void strangersAreNotSignalled();
    void openedProgramsAreTheUsers_data();
    void openedProgramsAreTheUsers();
    void stopWaitsForADemoNamingItself();
    void killedScriptsProgramsAreStopped_data();
    void killedScriptsProgramsAreStopped();
    void staleServiceLineIsNotTaken();

private:
    // A checkout as far as the script reaches: the script itself, installing
    // that finds nothing to do, a build that makes the build folder and puts
    // the two programs there (or lasts until it is ended, when the test asks),
    // and no build folder yet. The service is the real one, or one that never
    // starts listening, when the test asks.
    bool makeCheckout(const QString &path);
    QProcess *startDemo(const QStringList &arguments, const QProcessEnvironment &environment);
    QProcess *startDemo(const QStringList &arguments) { return startDemo(arguments, m_environment); }
    // Runs the script to its end; its output, or a null text when it did not end.
    QString runDemo(const QStringList &arguments, int *exitCode);
    QString output();
    // Process numbers of the stand-in's lines "stand-in PID <what>", in order.
    QList<qint64> standIns(const QString &what);
    bool serviceAnswers() const;
    QString fileUrl(const QString &name) const;
    // The processes that carry this test's mark, other than the test itself.
    QList<qint64> markedProcesses() const;
    // What the demo left: its processes, the entries of its temporary folder,
    // its process number file, its service's port. Empty when nothing.
    QStringList leftovers() const;
    // Stops the running demo with --stop: it says so, ends, and leaves nothing.
    void stopLeavesNothing(QProcess *running);
    // Stops the running demo m_demo the way given, and waits for its end.
    void stopDemo(Way way);
    // The processes that the stand-in opener started, as it wrote them down.
    QList<qint64> opened() const;
    // Ends whatever the demo left, after a failure.
    void sweep();

    QTemporaryDir m_root;
    // The checkout the demo runs from, and its build folder: the test's own,
    // or a fresh one.
    QString m_checkout;
    QString m_build;
    int m_freshCheckouts = 0;
    QString m_tmp;
    quint16 m_port = 0;
    QByteArray m_mark;
    QProcessEnvironment m_environment;
    QProcess *m_demo = nullptr;
    QString m_output;
    // A second demo, started beside the first.
    std::unique_ptr<QProcess> m_second;
    // A process of the test's own that the demo must leave alone.
    pid_t m_stranger = 0;
    // What the stand-in opener started for the demo's window: the user's own,
    // which the demo must leave alone.
    QList<qint64> m_opened;
    // An X server of the test's own, standing for a user's display.
    std::unique_ptr<QProcess> m_display;
    QString m_displayName;
};

bool TstDemoScript::makeCheckout(const QString &path)
{
    const QDir root(path);
    const QString flock = QStandardPaths::findExecutable(u"flock"_s);
    if (flock.isEmpty() || !root.mkpath(u"scripts"_s) || !root.mkpath(u"stand-ins/opener"_s)
        || !root.mkpath(u"stand-ins/hold"_s)
        || !QFile::link(QStringLiteral(QUORVEL_DEMO_SCRIPT), root.filePath(u"scripts/demo.sh"_s)))
        return false;
    const QList<std::pair<QString, QByteArray>> scripts{
        {u"scripts/deps.sh"_s, "#!/bin/sh\nexit 0\n"},
        // Not exec: the demo ends what its build started too.
        {u"scripts/build.sh"_s,
         "#!/bin/sh\n"
         "build=\"$(cd \"$(dirname \"$0\")/..\" && pwd)/build\"\n"
         "mkdir -p \"$build/Quorvel/shell\" \"$build/tools/planning-service\" || exit 1\n"
         "ln -sf '" QUORVEL_DEMO_STANDIN "' \"$build/Quorvel/shell/quorvel\" || exit 1\n"
         "ln -sf \"$build/../stand-ins/quorvel-planning-service\" \"$build/tools/planning-service/\" || exit 1\n"
         "if [ \"$QUORVEL_DEMO_TEST_HOLD\" = build ]; then\n"
         "  echo 'build held'\n"
         "  sleep 600\n"
         "fi\n"
         "exit 0\n"},
        {u"stand-ins/quorvel-planning-service"_s,
         "#!/bin/sh\n"
         "if [ \"$QUORVEL_DEMO_TEST_HOLD\" = service ]; then\n"
         "  echo 'service held'\n"
         "  exec sleep 600\n"
         "fi\n"
         "exec '" QUORVEL_SERVICE_EXE "' \"$@\"\n"},
        // The desktop's opener when no browser runs yet: the browser it starts
        // stays once the opener has returned. Found first on the PATH of the
        // rows that give it.
        {u"stand-ins/opener/xdg-open"_s,
         "#!/bin/sh\n"
         "sleep 600 </dev/null >/dev/null 2>&1 &\n"
         "echo \"$!\" >>'" + QFile::encodeName(QDir(m_root.path()).filePath(u"opened"_s)) + "'\n"},
        // flock, which holds a demo that has just taken its lock, before it
        // names itself, until the test lets it go (the file it names exists).
        {u"stand-ins/hold/flock"_s,
         "#!/bin/sh\n"
         "'" + QFile::encodeName(flock) + "' \"$@\" || exit\n"
         "if [ \"$1 $2\" = '-n 9' ] && [ -n \"$QUORVEL_DEMO_TEST_GO\" ]; then\n"
         "  echo 'lock taken'\n"
         "  while [ ! -e \"$QUORVEL_DEMO_TEST_GO\" ]; do sleep 0.05; done\n"
         "fi\n"},
    };
    for (const auto &[name, text] : scripts) {
        if (!writeFile(root.filePath(name), text)
            || !QFile::setPermissions(root.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
    }
    return !root.exists(u"build"_s);
}

void TstDemoScript::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(makeCheckout(m_root.path()));
    const QDir root(m_root.path());
    QVERIFY(root.mkpath(u"run"_s));
    QVERIFY(QFile::setPermissions(root.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(root.mkpath(u"tmp"_s));
    m_tmp = root.filePath(u"tmp"_s);
    for (const QString &name : {u"invitation.ics"_s, u"second.ics"_s})
        QVERIFY(writeFile(root.filePath(name), {}));

    // The demos' service port, for the whole test: out of the range the tests
    // that run meanwhile take theirs from.
    m_port = portBelowTheSystemsRange();
    QVERIFY(m_port != 0);

    m_mark = "tst_demoscript-" + QByteArray::number(QCoreApplication::applicationPid()) + '-'
             + QByteArray::number(QRandomGenerator::system()->generate64(), 16);

    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // The user's display: an X server of the test's own, which connections
    // from this machine may use.
    m_display = std::make_unique<QProcess>();
    m_display->setProcessEnvironment(system);
    m_display->setProcessChannelMode(QProcess::SeparateChannels);
    m_display->setStandardErrorFile(QProcess::nullDevice());
    m_display->start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s,
                                 u"640x480x24"_s});
    QVERIFY2(m_display->waitForStarted(), qPrintable(m_display->errorString()));
    QVERIFY(QTest::qWaitFor([&] { return m_display->canReadLine() || m_display->state() != QProcess::Running; },
                            60000));
    const QByteArray number = m_display->readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "the test's own X server did not start");
    m_displayName = u":"_s + QString::fromLatin1(number);

    // No display, and no session bus: the demo runs its program inside a
    // virtual X server.
    m_environment = system;
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"XAUTHORITY"_s, u"QT_QPA_PLATFORM"_s,
                                u"DBUS_SESSION_BUS_ADDRESS"_s, u"QUORVEL_BUILD_DIR"_s, u"QUORVEL_DEMO_TEST_HOLD"_s})
        m_environment.remove(name);
    m_environment.insert(u"QUORVEL_DEMO_PORT"_s, QString::number(m_port));
    m_environment.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"run"_s));
    m_environment.insert(u"TMPDIR"_s, m_tmp);
    m_environment.insert(u"QUORVEL_DEMO_TEST_MARK"_s, QString::fromLatin1(m_mark));
}

void TstDemoScript::cleanupTestCase()
{
    if (m_display) {
        m_display->terminate();
        if (!m_display->waitForFinished(10000)) {
            m_display->kill();
            m_display->waitForFinished(5000);
        }
    }
}

void TstDemoScript::init()
{
    m_checkout = m_root.path();
    m_build = m_checkout + u"/build"_s;
    m_output.clear();
    QFile::remove(m_build + u"/demo-service.log"_s);
    QFile::remove(QDir(m_root.path()).filePath(u"opened"_s));
}

void TstDemoScript::cleanup()
{
    // Whatever a failed test left running ends here: the demo first, then
    // anything it left.
    for (QProcess *demo : {m_demo, m_second.get()}) {
        if (demo && demo->state() != QProcess::NotRunning) {
            int code = 0;
            runDemo({u"--stop"_s}, &code);
            if (!demo->waitForFinished(15000))
                demo->kill();
            demo->waitForFinished(5000);
        }
    }
    output();
    sweep();
    delete m_demo;
    m_demo = nullptr;
    m_second.reset();
    if (m_stranger > 0) {
        ::kill(m_stranger, SIGKILL);
        ::waitpid(m_stranger, nullptr, 0);
        m_stranger = 0;
    }
    for (const qint64 pid : std::as_const(m_opened)) {
        if (alive(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    m_opened.clear();
}

QProcess *TstDemoScript::startDemo(const QStringList &arguments, const QProcessEnvironment &environment)
{
    auto *demo = new QProcess;
    demo->setProcessEnvironment(environment);
    demo->setWorkingDirectory(m_checkout);
    demo->setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, as a shell gives the command it runs in
    // the foreground: Ctrl+C reaches that whole group.
    demo->setChildProcessModifier([] { ::setpgid(0, 0); });
    demo->start(u"./scripts/demo.sh"_s, arguments);
    demo->waitForStarted();
    return demo;
}

QString TstDemoScript::runDemo(const QStringList &arguments, int *exitCode)
{
    std::unique_ptr<QProcess> run(startDemo(arguments));
    if (!run->waitForFinished(60000)) {
        run->kill();
        run->waitForFinished(5000);
        return {};
    }
    *exitCode = run->exitCode();
    return QString::fromUtf8(run->readAll());
}

QString TstDemoScript::output()
{
    if (m_demo)
        m_output += QString::fromUtf8(m_demo->readAll());
    return m_output;
}

QList<qint64> TstDemoScript::standIns(const QString &what)
{
    static const QRegularExpression line(u"^stand-in (\\d+) (\\S+)"_s, QRegularExpression::MultilineOption);
    QList<qint64> pids;
    for (const QRegularExpressionMatch &m : line.globalMatch(output())) {
        if (m.captured(2).startsWith(what))
            pids.append(m.captured(1).toLongLong());
    }
    return pids;
}

bool TstDemoScript::serviceAnswers() const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    return socket.waitForConnected(2000);
}

QString TstDemoScript::fileUrl(const QString &name) const
{
    return QUrl::fromLocalFile(QDir(m_root.path()).filePath(name)).toString();
}

QList<qint64> TstDemoScript::markedProcesses() const
{
    const QByteArray entry = "QUORVEL_DEMO_TEST_MARK=" + m_mark;
    const qint64 self = QCoreApplication::applicationPid();
    QList<qint64> pids;
    const QStringList names = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || pid == self || !alive(pid))
            continue;
        if (readProc(pid, "environ").split('\0').contains(entry))
            pids.append(pid);
    }
    return pids;
}

void TstDemoScript::stopLeavesNothing(QProcess *running)
{
    int code = -1;
    const QString stopping = runDemo({u"--stop"_s}, &code);
    QVERIFY2(code == 0 && stopping.contains(u"Demo stopped."_s), qPrintable(stopping));
    QVERIFY(ends(running, 15000));
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
}

QStringList TstDemoScript::leftovers() const
{
    QStringList left;
    for (const qint64 pid : markedProcesses()) {
        if (m_opened.contains(pid))
            continue;
        QByteArray commandLine = readProc(pid, "cmdline");
        commandLine.replace('\0', ' ');
        QByteArray state = readProc(pid, "stat");
        state = state.mid(state.lastIndexOf(')') + 2, 1);
        left.append(u"process %1 (%2, state %3, waiting in %4): %5"_s.arg(pid)
                        .arg(QString::fromUtf8(readProc(pid, "comm").trimmed()), QString::fromLatin1(state),
                             QString::fromLatin1(readProc(pid, "wchan")), QString::fromUtf8(commandLine.trimmed())));
    }
    const QStringList entries = QDir(m_tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        left.append(u"in the temporary folder: "_s + entry);
    if (QFile::exists(m_build + u"/demo.pid"_s))
        left.append(u"build/demo.pid"_s);
    if (serviceAnswers())
        left.append(u"something listens on the service's port %1"_s.arg(m_port));
    return left;
}

QList<qint64> TstDemoScript::opened() const
{
    QFile file(QDir(m_root.path()).filePath(u"opened"_s));
    QList<qint64> pids;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                pids.append(line.toLongLong());
        }
    }
    return pids;
}

void TstDemoScript::stopDemo(Way way)
{
    const pid_t demo = pid_t(m_demo->processId());
    int code = -1;
    switch (way) {
    case Way::stopCommand: {
        const QString stopping = runDemo({u"--stop"_s}, &code);
        QVERIFY2(code == 0 && stopping.contains(u"Demo stopped."_s), qPrintable(stopping));
        break;
    }
    case Way::interrupt:
        QCOMPARE(::kill(-demo, SIGINT), 0);
        break;
    case Way::terminate:
        QCOMPARE(::kill(demo, SIGTERM), 0);
        break;
    case Way::hangUp:
        QCOMPARE(::kill(demo, SIGHUP), 0);
        break;
    case Way::closeWindow:
        break;
    case Way::killScript: {
        QCOMPARE(::kill(demo, SIGKILL), 0);
        QVERIFY(ends(m_demo, 60000));
        const QString stopping = runDemo({u"--stop"_s}, &code);
        QVERIFY2(code == 0
                     && stopping == u"Demo stopped: its script had been killed, and what it had started is ended now.\n"_s,
                 qPrintable(stopping));
        break;
    }
    }
    QVERIFY2(ends(m_demo, 60000),
             qPrintable(u"the demo did not end; it said:\n"_s + output() + u"\nstill there:\n"_s
                        + leftovers().join(u'\n')));
}

void TstDemoScript::sweep()
{
    QList<qint64> left = markedProcesses();
    for (const qint64 pid : std::as_const(m_opened))
        left.removeAll(pid);
    for (const qint64 pid : left)
        ::kill(pid_t(pid), SIGTERM);
    if (!QTest::qWaitFor([&] { return markedProcesses().isEmpty(); }, 10000)) {
        for (const qint64 pid : markedProcesses())
            ::kill(pid_t(pid), SIGKILL);
        if (!QTest::qWaitFor([&] { return markedProcesses().isEmpty(); }, 5000))
            qWarning("processes of the demo still run after a KILL");
    }
    QDir tmp(m_tmp);
    for (const QString &entry : tmp.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFileInfo info(tmp.filePath(entry));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
    QFile::remove(m_build + u"/demo.pid"_s);
}

void TstDemoScript::filesReachTheProgramAndClosingItEndsTheDemo()
{
    m_demo = startDemo({u"--quit"_s, u"invitation.ics"_s});
    QVERIFY(ends(m_demo, 60000));
    QVERIFY2(m_demo->exitStatus() == QProcess::NormalExit && m_demo->exitCode() == 0, qPrintable(output()));
    QVERIFY2(output().contains(u"running with: "_s + fileUrl(u"invitation.ics"_s) + u'\n'), qPrintable(output()));
    QVERIFY(!serviceAnswers());
    QVERIFY(!QFile::exists(m_build + u"/demo.pid"_s));
}

void TstDemoScript::demoLastsUntilStopped_data()
{
    QTest::addColumn<bool>("relaunched");
    QTest::newRow("the program it started") << false;
    // The data reset starts a new copy and ends the running one.
    QTest::newRow("a relaunched program") << true;
}

void TstDemoScript::demoLastsUntilStopped()
{
    QFETCH(bool, relaunched);
    m_demo = startDemo(relaunched ? QStringList{u"--relaunch"_s} : QStringList{});
    if (relaunched) {
        static const QRegularExpression followed(u"Quorvel was relaunched \\(process (\\d+)\\): the demo goes on\\."_s);
        // The demo goes on with the new copy, or ends: whichever comes first.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return followed.match(output()).hasMatch() || m_demo->state() == QProcess::NotRunning;
                     },
                     60000),
                 qPrintable(output()));
        QVERIFY2(followed.match(output()).hasMatch(), qPrintable(output()));
        const QList<qint64> running = standIns(u"running"_s);
        QCOMPARE(running.size(), 2);
        QCOMPARE(followed.match(output()).captured(1).toLongLong(), running.last());
        QVERIFY(!standInRuns(running.first()));
    } else {
        QVERIFY2(QTest::qWaitFor([&] { return !standIns(u"running"_s).isEmpty(); }, 60000), qPrintable(output()));
    }
    const qint64 program = standIns(u"running"_s).last();
    QVERIFY2(m_demo->state() == QProcess::Running, qPrintable(output()));
    QVERIFY(alive(program));
    QVERIFY(serviceAnswers());
    QVERIFY(QFile::exists(m_build + u"/demo.pid"_s));

    // A later call hands its file to the program that runs.
    int code = -1;
    const QString handing = runDemo({u"second.ics"_s}, &code);
    QVERIFY2(code == 0, qPrintable(handing));
    QVERIFY2(handing.contains(u"handed over: "_s + fileUrl(u"second.ics"_s)), qPrintable(handing));
    QVERIFY2(QTest::qWaitFor([&] {
                 return output().contains(u"stand-in %1 received: %2\n"_s.arg(program).arg(fileUrl(u"second.ics"_s)));
             }),
             qPrintable(output()));

    const QString stopping = runDemo({u"--stop"_s}, &code);
    QVERIFY2(code == 0, qPrintable(stopping));
    QVERIFY2(stopping.contains(u"Demo stopped."_s), qPrintable(stopping));
    QVERIFY(ends(m_demo, 15000));
    QVERIFY(!standInRuns(program));
    QVERIFY(!serviceAnswers());
    QVERIFY(!QFile::exists(m_build + u"/demo.pid"_s));
    QCOMPARE(runDemo({u"--stop"_s}, &code), u"No demo is running from %1.\n"_s.arg(m_build));
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
}

void TstDemoScript::nothingIsLeftOnceStopped_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("display");

    const QList<std::pair<const char *, Way>> ways{
        {"--stop", Way::stopCommand},
        {"Ctrl+C", Way::interrupt},
        {"TERM", Way::terminate},
        {"HUP", Way::hangUp},
    };
    // The build and the service's start come before the demo looks for a
    // display: the rows without one stand for both.
    for (const auto &[name, way] : ways) {
        QTest::addRow("during the build, %s", name) << Moment::build << way << false;
        QTest::addRow("while the service starts, %s", name) << Moment::serviceStart << way << false;
    }
    for (const bool display : {false, true}) {
        const char *where = display ? "with a display" : "without a display";
        for (const auto &[name, way] : ways) {
            QTest::addRow("before the window is up, %s, %s", name, where) << Moment::windowStarting << way << display;
            QTest::addRow("once the window is up, %s, %s", name, where) << Moment::windowUp << way << display;
        }
        QTest::addRow("the window closed, %s", where) << Moment::windowUp << Way::closeWindow << display;
    }
}

void TstDemoScript::nothingIsLeftOnceStopped()
{
    QFETCH(Moment, moment);
    QFETCH(Way, way);
    QFETCH(bool, display);

    QProcessEnvironment environment = m_environment;
    if (display)
        environment.insert(u"DISPLAY"_s, m_displayName);
    if (moment == Moment::build)
        environment.insert(u"QUORVEL_DEMO_TEST_HOLD"_s, u"build"_s);
    else if (moment == Moment::serviceStart)
        environment.insert(u"QUORVEL_DEMO_TEST_HOLD"_s, u"service"_s);
    m_demo = startDemo(way == Way::closeWindow ? QStringList{u"--quit"_s} : QStringList{}, environment);

    // The moment has come.
    const QString serviceLog = m_build + u"/demo-service.log"_s;
    const auto reached = [&] {
        switch (moment) {
        case Moment::build:
            return output().contains(u"build held\n"_s);
        case Moment::serviceStart: {
            QFile log(serviceLog);
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("service held\n");
        }
        case Moment::windowStarting:
            // Without a display, as soon as the demo says so: it then starts
            // its X server, then the program.
            return output().contains(display ? u"Planning service: "_s : u"No display found"_s);
        case Moment::windowUp:
            return !standIns(u"running"_s).isEmpty();
        }
        return false;
    };
    if (way != Way::closeWindow) {
        QVERIFY2(QTest::qWaitFor([&] { return reached() || m_demo->state() == QProcess::NotRunning; }, 60000),
                 qPrintable(output()));
        QVERIFY2(m_demo->state() == QProcess::Running, qPrintable(output()));
    }

    stopDemo(way);
    if (QTest::currentTestFailed())
        return;
    if (way == Way::closeWindow) {
        QVERIFY2(m_demo->exitStatus() == QProcess::NormalExit && m_demo->exitCode() == 0, qPrintable(output()));
        QVERIFY2(output().contains(u"running with: \n"_s), qPrintable(output()));
    }
    // Once the demo has ended (or said it stopped), at once: not a moment later.
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(u"left after the stop:\n"_s + left.join(u'\n') + u"\nthe demo said:\n"_s + output()));
}

void TstDemoScript::firstDemoOfAFreshCheckout_data()
{
    QTest::addColumn<bool>("display");
    QTest::addColumn<Way>("way");
    for (const bool display : {false, true}) {
        const char *where = display ? "with a display" : "without a display";
        QTest::addRow("%s, stopped by Ctrl+C", where) << display << Way::interrupt;
        QTest::addRow("%s, stopped by --stop", where) << display << Way::stopCommand;
    }
}

void TstDemoScript::firstDemoOfAFreshCheckout()
{
    QFETCH(bool, display);
    QFETCH(Way, way);

    // The README's first command, in a checkout that has never been built.
    m_checkout = QDir(m_root.path()).filePath(u"fresh-%1"_s.arg(++m_freshCheckouts));
    m_build = m_checkout + u"/build"_s;
    QVERIFY(makeCheckout(m_checkout));
    QProcessEnvironment environment = m_environment;
    if (display)
        environment.insert(u"DISPLAY"_s, m_displayName);
    m_demo = startDemo({}, environment);
    QVERIFY2(QTest::qWaitFor([&] { return !standIns(u"running"_s).isEmpty() || m_demo->state() != QProcess::Running; },
                             60000),
             qPrintable(output()));
    QVERIFY2(m_demo->state() == QProcess::Running, qPrintable(output()));
    QVERIFY(serviceAnswers());

    if (way == Way::stopCommand) {
        int code = -1;
        const QString stopping = runDemo({u"--stop"_s}, &code);
        QVERIFY2(code == 0 && stopping.contains(u"Demo stopped."_s), qPrintable(stopping));
    } else {
        QCOMPARE(::kill(-pid_t(m_demo->processId()), SIGINT), 0);
    }
    QVERIFY2(ends(m_demo, 60000), qPrintable(output() + leftovers().join(u'\n')));
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(u"left after the stop:\n"_s + left.join(u'\n') + u"\nthe demo said:\n"_s + output()));
}

void TstDemoScript::oneDemoPerBuildFolder()
{
    // Two demos started one right after the other, well within the time
    // either takes to get going.
    m_demo = startDemo({});
    m_second.reset(startDemo({}));
    QString second;
    const auto secondOutput = [&] { return second += QString::fromUtf8(m_second->readAll()); };
    static const QRegularExpression refusal(u"^A demo is (already running|starting or ending) from "_s,
                                            QRegularExpression::MultilineOption);
    // One gives way, or both go on: whichever comes first.
    const auto started = [](const QString &said) { return said.contains(u"Planning service: "_s); };
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_demo->state() == QProcess::NotRunning || m_second->state() == QProcess::NotRunning
                   || (started(output()) && started(secondOutput()));
        },
        60000));
    QVERIFY2(!started(output()) || !started(secondOutput()),
             qPrintable(u"both demos started:\n"_s + output() + u"\n"_s + second));
    QProcess *refused = m_demo->state() == QProcess::NotRunning ? m_demo : m_second.get();
    QProcess *running = refused == m_demo ? m_second.get() : m_demo;
    QVERIFY(ends(refused, 60000));
    const QString refusedSaid = refused == m_demo ? output() : secondOutput();
    QVERIFY2(refused->exitCode() == 1 && refusal.match(refusedSaid).hasMatch(), qPrintable(refusedSaid));
    QVERIFY2(!started(refusedSaid), qPrintable(refusedSaid));

    // The other one is the demo, with its window.
    static const QRegularExpression up(u"^stand-in \\d+ running with: "_s, QRegularExpression::MultilineOption);
    const auto runningSaid = [&] { return running == m_demo ? output() : secondOutput(); };
    QVERIFY2(QTest::qWaitFor([&] { return up.match(runningSaid()).hasMatch() || running->state() != QProcess::Running; },
                             60000),
             qPrintable(runningSaid()));
    QVERIFY2(running->state() == QProcess::Running, qPrintable(runningSaid()));
    stopLeavesNothing(running);
}

void TstDemoScript::programsStartNoSessionBus_data()
{
    QTest::addColumn<UserBus>("userBus");
    QTest::addColumn<bool>("display");
    // Without a session bus a program on an X display starts one of its own
    // (with dbus-x11 installed), which would outlive the demo.
    QTest::newRow("no session bus, the demo's X server") << UserBus::none << false;
    QTest::newRow("no session bus, the user's display") << UserBus::none << true;
    QTest::newRow("the user's session bus") << UserBus::own << false;
}

void TstDemoScript::programsStartNoSessionBus()
{
    QFETCH(UserBus, userBus);
    QFETCH(bool, display);

    QProcessEnvironment environment = m_environment;
    if (display)
        environment.insert(u"DISPLAY"_s, m_displayName);
    // Whether a bus answers there or not, it is the user's to keep.
    const QString usersBus = u"unix:path="_s + m_root.filePath(u"user-session-bus"_s);
    if (userBus == UserBus::own)
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, usersBus);
    m_demo = startDemo({}, environment);
    static const QRegularExpression line(u"^stand-in \\d+ session bus: (.*), (connected|not connected)$"_s,
                                         QRegularExpression::MultilineOption);
    QVERIFY2(QTest::qWaitFor([&] { return line.match(output()).hasMatch() || m_demo->state() != QProcess::Running; },
                             60000),
             qPrintable(output()));
    const QRegularExpressionMatch found = line.match(output());
    QVERIFY2(found.hasMatch(), qPrintable(output()));
    if (userBus == UserBus::own) {
        QCOMPARE(found.captured(1), usersBus);
    } else {
        // An address, so that none is looked for on the display, where no
        // bus answers.
        QVERIFY2(found.captured(1) != u"none"_s, qPrintable(output()));
        QCOMPARE(found.captured(2), u"not connected"_s);
    }

    stopLeavesNothing(m_demo);
}

void TstDemoScript::strangersAreNotSignalled_data()
{
    QTest::addColumn<Stranger>("stranger");
    // A demo has just taken the lock and not named itself yet; the demo.pid
    // of one killed earlier names a process that took its script's number
    // since, and whose command line names the script.
    QTest::newRow("an editor with the script open") << Stranger::namesTheScript;
    // The README tells how to stop a service by its number; the number is
    // free then, and another process may take it.
    QTest::newRow("a process with the number of the ended service") << Stranger::tookTheService;
}

void TstDemoScript::strangersAreNotSignalled()
{
    QFETCH(Stranger, stranger);

    if (stranger == Stranger::namesTheScript) {
        const QByteArray name = "python3 -m idlelib " + QDir(m_checkout).filePath(u"scripts/demo.sh"_s).toLocal8Bit();
        const pid_t editor = ::fork();
        if (editor == 0) {
            ::execl("/bin/bash", "bash", "-c", "exec -a \"$0\" sleep 600", name.constData(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        QVERIFY(editor > 0);
        m_stranger = editor;
        QVERIFY(QTest::qWaitFor([&] { return readProc(editor, "cmdline").contains("demo.sh"); }));
        QVERIFY(QDir().mkpath(m_build));
        HeldLock lock(m_build + u"/demo.lock"_s);
        QVERIFY(lock.held());
        // In the script's own form: its number, a start time (not the
        // editor's), its mark and its temporary folder.
        const qint64 started = startTime(editor);
        QVERIFY(started > 0);
        QVERIFY(writeFile(m_build + u"/demo.pid"_s,
                          QByteArray::number(editor) + ' ' + QByteArray::number(started + 1) + ' ' + QByteArray(32, 'a')
                              + ' ' + QFile::encodeName(m_tmp) + "/quorvel-demo.gone\n"));
        std::unique_ptr<QProcess> stop(startDemo({u"--stop"_s}));
        QString stopping;
        const auto said = [&] { return stopping += QString::fromUtf8(stop->readAll()); };
        const QString waiting = u"A demo is starting or ending from %1: waiting for it.\n"_s.arg(m_build);
        QVERIFY2(QTest::qWaitFor([&] {
                     return said().contains(waiting) || stop->state() != QProcess::Running || !alive(editor);
                 },
                                 60000),
                 qPrintable(said()));
        QVERIFY2(alive(editor), "the stranger was signalled");
        QVERIFY2(stop->state() == QProcess::Running, qPrintable(said()));
        // The demo that held the lock ends without naming itself.
        lock.release();
        QVERIFY(ends(stop.get(), 60000));
        QCOMPARE(said(), waiting + u"No demo is running from %1.\n"_s.arg(m_build));
        QCOMPARE(stop->exitCode(), 0);
        QVERIFY(!QFile::exists(m_build + u"/demo.pid"_s));
    } else {
        m_demo = startDemo({});
        QVERIFY2(QTest::qWaitFor([&] { return !standIns(u"running"_s).isEmpty() || m_demo->state() != QProcess::Running; },
                                 60000),
                 qPrintable(output()));
        static const QRegularExpression service(u"^Planning service: .*\\(process (\\d+),"_s,
                                                QRegularExpression::MultilineOption);
        const QRegularExpressionMatch found = service.match(output());
        QVERIFY2(found.hasMatch(), qPrintable(output()));
        const pid_t number = pid_t(found.captured(1).toLongLong());
        QCOMPARE(::kill(number, SIGTERM), 0);
        // Gone for good, its number free.
        QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(u"/proc/%1"_s.arg(number)); }, 30000));
        m_stranger = childWithNumber(number);
        if (m_stranger == 0)
            QSKIP("this machine does not let the test choose a process number (it needs root)");
        int code = -1;
        const QString stopping = runDemo({u"--stop"_s}, &code);
        QVERIFY2(code == 0 && stopping.contains(u"Demo stopped."_s), qPrintable(stopping));
        QVERIFY(ends(m_demo, 15000));
    }
    QVERIFY2(alive(m_stranger), "the stranger was signalled");
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
}

void TstDemoScript::openedProgramsAreTheUsers_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("relaunched");
    // The window opens an address ("Dashboard", a meeting), and the desktop's
    // opener starts a browser, which is the user's: it outlives the demo,
    // however the demo ends. A Quorvel relaunched meanwhile is the demo's,
    // and ends with it.
    QTest::newRow("--stop") << Way::stopCommand << false;
    QTest::newRow("Ctrl+C, relaunched") << Way::interrupt << true;
    QTest::newRow("TERM") << Way::terminate << false;
    QTest::newRow("HUP, relaunched") << Way::hangUp << true;
    QTest::newRow("the window closed") << Way::closeWindow << false;
    QTest::newRow("the script killed, then --stop, relaunched") << Way::killScript << true;
}

void TstDemoScript::openedProgramsAreTheUsers()
{
    QFETCH(Way, way);
    QFETCH(bool, relaunched);

    QProcessEnvironment environment = m_environment;
    environment.insert(u"PATH"_s, m_checkout + u"/stand-ins/opener:"_s + environment.value(u"PATH"_s));
    const QString address = u"https://planning.example.com/dashboard"_s;
    QStringList arguments{u"--open"_s, address};
    if (relaunched)
        arguments.append(u"--relaunch"_s);
    if (way == Way::closeWindow)
        arguments.append(u"--quit"_s);
    m_demo = startDemo(arguments, environment);

    static const QRegularExpression followed(u"^Quorvel was relaunched \\(process \\d+\\): the demo goes on\\.$"_s,
                                             QRegularExpression::MultilineOption);
    const auto under = [&] {
        if (way == Way::closeWindow)
            return m_demo->state() == QProcess::NotRunning;
        return relaunched ? followed.match(output()).hasMatch() : !standIns(u"running"_s).isEmpty();
    };
    // The opener can record what it started before the program says that
    // it opened the address: both are waited for.
    const auto openedAll = [&] { return !opened().isEmpty() && output().contains(u"opened: "_s + address); };
    QVERIFY2(QTest::qWaitFor([&] { return (under() && openedAll()) || m_demo->state() != QProcess::Running; }, 60000),
             qPrintable(output()));
    QVERIFY2(output().contains(u"opened: "_s + address), qPrintable(output()));
    QVERIFY2(QTest::qWaitFor([&] { return !opened().isEmpty(); }), qPrintable(output()));
    m_opened = opened();
    QVERIFY2(under(), qPrintable(output()));
    for (const qint64 pid : std::as_const(m_opened))
        QVERIFY(alive(pid));

    stopDemo(way);
    if (QTest::currentTestFailed())
        return;
    for (const qint64 pid : std::as_const(m_opened))
        QVERIFY2(alive(pid), qPrintable(u"what the window opened (process %1) was ended with the demo"_s.arg(pid)));
    const QList<qint64> programs = standIns(u"running"_s);
    QCOMPARE(programs.size(), relaunched ? 2 : 1);
    // A copy that was ending by itself when the stop came (the one that
    // relaunched) can still be on its way out: a few seconds for that, where
    // one that nothing signals runs on.
    for (const qint64 pid : programs)
        QVERIFY2(QTest::qWaitFor([pid] { return !standInRuns(pid); }, 5000),
                 qPrintable(u"the demo's Quorvel (process %1) still runs"_s.arg(pid)));
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(u"left after the stop:\n"_s + left.join(u'\n') + u"\nthe demo said:\n"_s + output()));
}

void TstDemoScript::stopWaitsForADemoNamingItself()
{
    // The demo has taken its lock and not yet named itself in demo.pid, and
    // stays so until --stop has seen it that way.
    const QString go = QDir(m_root.path()).filePath(u"go"_s);
    QFile::remove(go);
    QProcessEnvironment environment = m_environment;
    environment.insert(u"PATH"_s, m_checkout + u"/stand-ins/hold:"_s + environment.value(u"PATH"_s));
    environment.insert(u"QUORVEL_DEMO_TEST_GO"_s, go);
    m_demo = startDemo({}, environment);
    QVERIFY2(QTest::qWaitFor([&] { return output().contains(u"lock taken\n"_s) || m_demo->state() != QProcess::Running; },
                             60000),
             qPrintable(output()));
    QVERIFY2(m_demo->state() == QProcess::Running, qPrintable(output()));
    QVERIFY(!QFile::exists(m_build + u"/demo.pid"_s));

    std::unique_ptr<QProcess> stop(startDemo({u"--stop"_s}));
    QString stopping;
    const auto said = [&] { return stopping += QString::fromUtf8(stop->readAll()); };
    QVERIFY2(QTest::qWaitFor([&] { return said().contains(u"waiting for it."_s) || stop->state() != QProcess::Running; },
                             60000),
             qPrintable(said()));
    QVERIFY2(stop->state() == QProcess::Running, qPrintable(u"--stop did not wait for the demo: "_s + said()));
    QVERIFY(writeFile(go, {}));
    QVERIFY(ends(stop.get(), 60000));
    QVERIFY2(stop->exitCode() == 0 && said().endsWith(u"Demo stopped.\n"_s), qPrintable(said()));
    QVERIFY2(ends(m_demo, 15000), qPrintable(output()));
    QVERIFY2(!output().contains(u"Planning service: "_s), qPrintable(output()));
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(u"left after the stop:\n"_s + left.join(u'\n') + u"\nthe demo said:\n"_s + output()));
}

void TstDemoScript::killedScriptsProgramsAreStopped_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("relaunched");
    QTest::newRow("during the build") << Moment::build << false << false;
    QTest::newRow("once the window is up, without a display") << Moment::windowUp << false << false;
    QTest::newRow("once the window is up, with a display") << Moment::windowUp << true << false;
    QTest::newRow("once a relaunched window is up") << Moment::windowUp << false << true;
}

void TstDemoScript::killedScriptsProgramsAreStopped()
{
    QFETCH(Moment, moment);
    QFETCH(bool, display);
    QFETCH(bool, relaunched);

    QProcessEnvironment environment = m_environment;
    if (display)
        environment.insert(u"DISPLAY"_s, m_displayName);
    if (moment == Moment::build)
        environment.insert(u"QUORVEL_DEMO_TEST_HOLD"_s, u"build"_s);
    m_demo = startDemo(relaunched ? QStringList{u"--relaunch"_s} : QStringList{}, environment);
    static const QRegularExpression followed(u"^Quorvel was relaunched \\(process \\d+\\): the demo goes on\\.$"_s,
                                             QRegularExpression::MultilineOption);
    const auto reached = [&] {
        if (moment == Moment::build)
            return output().contains(u"build held\n"_s);
        return relaunched ? followed.match(output()).hasMatch() : !standIns(u"running"_s).isEmpty();
    };
    QVERIFY2(QTest::qWaitFor([&] { return reached() || m_demo->state() != QProcess::Running; }, 60000),
             qPrintable(output()));
    QVERIFY2(m_demo->state() == QProcess::Running, qPrintable(output()));

    // Killed outright: it ends nothing, and its demo.pid stays.
    QCOMPARE(::kill(pid_t(m_demo->processId()), SIGKILL), 0);
    QVERIFY(ends(m_demo, 60000));
    QVERIFY(!leftovers().isEmpty());
    QVERIFY(QFile::exists(m_build + u"/demo.pid"_s));

    // What it left is a demo of this build folder still: a new one does not
    // start beside it, and says how to stop it.
    int code = -1;
    const QString refused = runDemo({}, &code);
    QVERIFY2(code == 1 && refused.contains(u"was killed before it could end its programs"_s)
                 && refused.contains(u"--stop"_s) && !refused.contains(u"Planning service: "_s),
             qPrintable(refused));

    const QString stopping = runDemo({u"--stop"_s}, &code);
    QVERIFY2(code == 0 && stopping == u"Demo stopped: its script had been killed, and what it had started is ended now.\n"_s,
             qPrintable(stopping));
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(u"left after the stop:\n"_s + left.join(u'\n') + u"\nthe demo said:\n"_s + output()));
    QCOMPARE(runDemo({u"--stop"_s}, &code), u"No demo is running from %1.\n"_s.arg(m_build));
}

void TstDemoScript::staleServiceLineIsNotTaken()
{
    // An earlier demo's service said it listened; this demo's service never
    // will. Whoever opens the log to empty it waits a moment first, so that
    // the demo reads the log well before its service starts writing it.
    QVERIFY(QDir().mkpath(m_build));
    const QString log = m_build + u"/demo-service.log"_s;
    QVERIFY(writeFile(log, "quorvel-planning-service: listening on http://127.0.0.1:" + QByteArray::number(m_port) + "\n"));
    QProcessEnvironment environment = m_environment;
    environment.insert(u"QUORVEL_DEMO_TEST_HOLD"_s, u"service"_s);
    environment.insert(u"LD_PRELOAD"_s, QStringLiteral(QUORVEL_SLOW_TRUNCATE));
    environment.insert(u"QUORVEL_TEST_SLOW_TRUNCATE"_s, QFileInfo(log).canonicalFilePath());
    m_demo = startDemo({}, environment);
    QVERIFY2(QTest::qWaitFor([&] { return m_demo->state() == QProcess::NotRunning || output().contains(u"Planning service: "_s); },
                             120000),
             qPrintable(output()));
    QVERIFY2(!output().contains(u"Planning service: "_s), qPrintable(u"the demo took an earlier service's line:\n"_s + output()));
    QVERIFY2(m_demo->exitCode() == 1 && output().contains(u"did not start listening within 10 seconds"_s),
             qPrintable(output()));
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(u"left:\n"_s + left.join(u'\n') + u"\nthe demo said:\n"_s + output()));
}

QTEST_GUILESS_MAIN(TstDemoScript)
#include "tst_demoscript.moc"
