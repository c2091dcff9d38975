// scripts/demo.sh run for real, without a display (so inside xvfb-run), with
// the stand-in planning service and a stand-in program in the build folder's
// places: files reach the program, closing the program ends the demo, a
// relaunched program keeps the demo and its service, a later call hands its
// files to the program that runs, and --stop ends the service and the program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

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

} // namespace

class TstDemoScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void filesReachTheProgramAndClosingItEndsTheDemo();
    void demoLastsUntilStopped_data();
    void demoLastsUntilStopped();

private:
    QProcess *startDemo(const QStringList &arguments);
    // Runs the script to its end; its output, or a null text when it did not end.
    QString runDemo(const QStringList &arguments, int *exitCode);
    QString output();
    // Process numbers of the stand-in's lines "stand-in PID <what>", in order.
    QList<qint64> standIns(const QString &what);
    bool serviceAnswers() const;
    QString fileUrl(const QString &name) const;

    QTemporaryDir m_root;
    QString m_build;
    quint16 m_port = 0;
    QProcessEnvironment m_environment;
    QProcess *m_demo = nullptr;
    QString m_output;
};

void TstDemoScript::initTestCase()
{
    QVERIFY(m_root.isValid());
    // A copy of the repository's layout as far as the script reaches: the
    // script itself, installing and building that find nothing to do, and the
    // two programs where the build puts them.
    const QDir root(m_root.path());
    QVERIFY(root.mkpath(u"scripts"_s));
    QVERIFY(QFile::link(QStringLiteral(QUORVEL_DEMO_SCRIPT), root.filePath(u"scripts/demo.sh"_s)));
    for (const QString &script : {u"scripts/deps.sh"_s, u"scripts/build.sh"_s}) {
        QFile stub(root.filePath(script));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nexit 0\n");
        stub.close();
        QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    m_build = root.filePath(u"build"_s);
    QVERIFY(root.mkpath(u"build/Quorvel/shell"_s));
    QVERIFY(root.mkpath(u"build/tools/planning-service"_s));
    QVERIFY(QFile::link(QStringLiteral(QUORVEL_DEMO_STANDIN), m_build + u"/Quorvel/shell/quorvel"_s));
    QVERIFY(QFile::link(QStringLiteral(QUORVEL_SERVICE_EXE),
                        m_build + u"/tools/planning-service/quorvel-planning-service"_s));
    QVERIFY(root.mkpath(u"run"_s));
    QVERIFY(QFile::setPermissions(root.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const QString &name : {u"invitation.ics"_s, u"second.ics"_s}) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QTcpServer unused;
    QVERIFY(unused.listen(QHostAddress::LocalHost));
    m_port = unused.serverPort();
    unused.close();

    // No display: the demo runs its program inside xvfb-run, whose X server
    // ends with the command it runs.
    m_environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"QUORVEL_BUILD_DIR"_s})
        m_environment.remove(name);
    m_environment.insert(u"QUORVEL_DEMO_PORT"_s, QString::number(m_port));
    m_environment.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"run"_s));
}

void TstDemoScript::init()
{
    m_output.clear();
}

void TstDemoScript::cleanup()
{
    // Whatever a failed test left running ends here: the demo first, then any
    // stand-in it did not end.
    if (m_demo && m_demo->state() != QProcess::NotRunning) {
        int code = 0;
        runDemo({u"--stop"_s}, &code);
        if (!m_demo->waitForFinished(15000))
            m_demo->kill();
        m_demo->waitForFinished(5000);
    }
    output();
    for (const qint64 pid : standIns(u"running"_s)) {
        if (alive(pid))
            ::kill(pid_t(pid), SIGTERM);
    }
    delete m_demo;
    m_demo = nullptr;
}

QProcess *TstDemoScript::startDemo(const QStringList &arguments)
{
    auto *demo = new QProcess;
    demo->setProcessEnvironment(m_environment);
    demo->setWorkingDirectory(m_root.path());
    demo->setProcessChannelMode(QProcess::MergedChannels);
    demo->start(u"bash"_s, QStringList{m_root.filePath(u"scripts/demo.sh"_s)} + arguments);
    return demo;
}

QString TstDemoScript::runDemo(const QStringList &arguments, int *exitCode)
{
    std::unique_ptr<QProcess> run(startDemo(arguments));
    if (!run->waitForFinished(30000)) {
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
}

QTEST_GUILESS_MAIN(TstDemoScript)
#include "tst_demoscript.moc"
