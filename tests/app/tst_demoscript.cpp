// scripts/demo.sh run for real, with the stand-in planning service and a
// stand-in program in the build folder's places: files reach the program,
// closing the program ends the demo, a relaunched program keeps the demo and
// its service, a later call hands its files to the program that runs, and
// --stop ends the service and the program. Whenever and however the demo is
// stopped (during its build, while its service starts, before its window is up
// or after; by --stop, Ctrl+C, a TERM or a HUP, or by closing its window; with
// a display and without one), nothing it started is left: no X server, program,
// service, build, or temporary folder.
//
// Every process the demo starts carries a mark of this test in its environment,
// and the demo's temporary folder is one of the test's own: that is how what
// the demo left is told from the processes and folders of others on the
// machine.
#include "LoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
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

QByteArray readProc(qint64 pid, const char *what)
{
    QFile file(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1StringView(what)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
};

} // namespace

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Way)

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

private:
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
    // Ends whatever the demo left, after a failure.
    void sweep();

    QTemporaryDir m_root;
    QString m_build;
    QString m_tmp;
    quint16 m_port = 0;
    QByteArray m_mark;
    QProcessEnvironment m_environment;
    QProcess *m_demo = nullptr;
    QString m_output;
    // An X server of the test's own, standing for a user's display.
    std::unique_ptr<QProcess> m_display;
    QString m_displayName;
};

void TstDemoScript::initTestCase()
{
    QVERIFY(m_root.isValid());
    // A copy of the repository's layout as far as the script reaches: the
    // script itself, installing and building that find nothing to do (or a
    // build that lasts until it is ended, when the test asks), and the two
    // programs where the build puts them. The service is the real one, or one
    // that never starts listening, when the test asks.
    const QDir root(m_root.path());
    QVERIFY(root.mkpath(u"scripts"_s));
    QVERIFY(QFile::link(QStringLiteral(QUORVEL_DEMO_SCRIPT), root.filePath(u"scripts/demo.sh"_s)));
    m_build = root.filePath(u"build"_s);
    QVERIFY(root.mkpath(u"build/Quorvel/shell"_s));
    QVERIFY(root.mkpath(u"build/tools/planning-service"_s));
    const QList<std::pair<QString, QByteArray>> scripts{
        {u"scripts/deps.sh"_s, "#!/bin/sh\nexit 0\n"},
        // Not exec: the demo ends what its build started too.
        {u"scripts/build.sh"_s,
         "#!/bin/sh\n"
         "if [ \"$QUORVEL_DEMO_TEST_HOLD\" = build ]; then\n"
         "  echo 'build held'\n"
         "  sleep 600\n"
         "fi\n"
         "exit 0\n"},
        {u"build/tools/planning-service/quorvel-planning-service"_s,
         "#!/bin/sh\n"
         "if [ \"$QUORVEL_DEMO_TEST_HOLD\" = service ]; then\n"
         "  echo 'service held'\n"
         "  exec sleep 600\n"
         "fi\n"
         "exec '" QUORVEL_SERVICE_EXE "' \"$@\"\n"},
    };
    for (const auto &[path, text] : scripts) {
        QFile stub(root.filePath(path));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write(text);
        stub.close();
        QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(QFile::link(QStringLiteral(QUORVEL_DEMO_STANDIN), m_build + u"/Quorvel/shell/quorvel"_s));
    QVERIFY(root.mkpath(u"run"_s));
    QVERIFY(QFile::setPermissions(root.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(root.mkpath(u"tmp"_s));
    m_tmp = root.filePath(u"tmp"_s);
    for (const QString &name : {u"invitation.ics"_s, u"second.ics"_s}) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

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

    // No display: the demo runs its program inside a virtual X server.
    m_environment = system;
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"XAUTHORITY"_s, u"QT_QPA_PLATFORM"_s,
                                u"QUORVEL_BUILD_DIR"_s, u"QUORVEL_DEMO_TEST_HOLD"_s})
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
    m_output.clear();
    QFile::remove(m_build + u"/demo-service.log"_s);
}

void TstDemoScript::cleanup()
{
    // Whatever a failed test left running ends here: the demo first, then
    // anything it left.
    if (m_demo && m_demo->state() != QProcess::NotRunning) {
        int code = 0;
        runDemo({u"--stop"_s}, &code);
        if (!m_demo->waitForFinished(15000))
            m_demo->kill();
        m_demo->waitForFinished(5000);
    }
    output();
    sweep();
    delete m_demo;
    m_demo = nullptr;
}

QProcess *TstDemoScript::startDemo(const QStringList &arguments, const QProcessEnvironment &environment)
{
    auto *demo = new QProcess;
    demo->setProcessEnvironment(environment);
    demo->setWorkingDirectory(m_root.path());
    demo->setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, as a shell gives the command it runs in
    // the foreground: Ctrl+C reaches that whole group.
    demo->setChildProcessModifier([] { ::setpgid(0, 0); });
    demo->start(u"bash"_s, QStringList{QDir(m_root.path()).filePath(u"scripts/demo.sh"_s)} + arguments);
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

QStringList TstDemoScript::leftovers() const
{
    QStringList left;
    for (const qint64 pid : markedProcesses()) {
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

void TstDemoScript::sweep()
{
    QList<qint64> left = markedProcesses();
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
    QVERIFY(m_demo->waitForFinished(60000));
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
        QVERIFY(!alive(running.first()));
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
    QVERIFY(m_demo->waitForFinished(15000));
    QVERIFY(!alive(program));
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

    const qint64 demo = m_demo->processId();
    switch (way) {
    case Way::stopCommand: {
        int code = -1;
        const QString stopping = runDemo({u"--stop"_s}, &code);
        QVERIFY2(code == 0 && stopping.contains(u"Demo stopped."_s), qPrintable(stopping));
        break;
    }
    case Way::interrupt:
        QCOMPARE(::kill(-pid_t(demo), SIGINT), 0);
        break;
    case Way::terminate:
        QCOMPARE(::kill(pid_t(demo), SIGTERM), 0);
        break;
    case Way::hangUp:
        QCOMPARE(::kill(pid_t(demo), SIGHUP), 0);
        break;
    case Way::closeWindow:
        break;
    }
    QVERIFY2(m_demo->waitForFinished(60000),
             qPrintable(u"the demo did not end; it said:\n"_s + output() + u"\nstill there:\n"_s
                        + leftovers().join(u'\n')));
    if (way == Way::closeWindow) {
        QVERIFY2(m_demo->exitStatus() == QProcess::NormalExit && m_demo->exitCode() == 0, qPrintable(output()));
        QVERIFY2(output().contains(u"running with: \n"_s), qPrintable(output()));
    }
    // Once the demo has ended (or said it stopped), at once: not a moment later.
    const QStringList left = leftovers();
    QVERIFY2(left.isEmpty(), qPrintable(u"left after the stop:\n"_s + left.join(u'\n') + u"\nthe demo said:\n"_s + output()));
}

QTEST_GUILESS_MAIN(TstDemoScript)
#include "tst_demoscript.moc"
