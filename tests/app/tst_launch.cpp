// The real program, started twice: a later launch hands its files to the
// running window and ends; files other than calendars change nothing.
#include "LoopbackPort.h"
#include "ProgramSocket.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs the built program as real child processes; every launch in one test function shares one
// temporary home, and so one set of settings and one runtime socket.
class TstLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void laterLaunchesHandTheirFilesOver();

private:
    QProcess *launch(const QStringList &arguments);
    QString output(QProcess *process);

    std::unique_ptr<QTemporaryDir> m_home;
    QProcessEnvironment m_environment;
    QList<QProcess *> m_processes;
    QHash<QProcess *, QString> m_output;
};

void TstLaunch::init()
{
    // A new temporary directory for each test function. Its four subfolders become the XDG
    // folders, so config, data, cache and the runtime socket stay inside it.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    for (const QString &folder : {u"config"_s, u"data"_s, u"cache"_s, u"run"_s})
        QVERIFY(QDir(m_home->path()).mkpath(folder));
    // Owner-only access on the runtime folder, as the XDG base directory specification requires of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(m_home->filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A service address on which nobody answers: the client's start-up fails
    // at once and quietly, which is all this test needs.
    const quint16 port = portBelowTheSystemsRange();
    // Zero is taken as failure to find a port, so init stops here instead of pointing the client
    // at port 0.
    QVERIFY(port != 0);

    // Built once from the system environment; each launch gets a copy with these overrides, and
    // offscreen lets the window start without a display.
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u"config"_s));
    m_environment.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"data"_s));
    m_environment.insert(u"XDG_CACHE_HOME"_s, m_home->filePath(u"cache"_s));
    m_environment.insert(u"XDG_RUNTIME_DIR"_s, m_home->filePath(u"run"_s));
    m_environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    m_environment.insert(u"QUORVEL_SERVICE_URL"_s, u"http://127.0.0.1:%1"_s.arg(port));
    m_environment.insert(u"QUORVEL_SERVICE_USER"_s, u"nobody"_s);
    m_environment.insert(u"QUORVEL_SERVICE_PASSWORD"_s, u"nothing"_s);
    // Removed so that a value in the shell running the tests never reaches the child processes.
    m_environment.remove(u"QUORVEL_UPDATE_FEED"_s);
    m_environment.remove(u"QUORVEL_GOOGLE_CLIENT_ID"_s);
}

void TstLaunch::cleanup()
{
    // The first instance is still running here. It gets terminate, then kill after 5 s, and a
    // second wait, so a QProcess is never deleted while its child runs.
    for (QProcess *process : std::as_const(m_processes)) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        delete process;
    }
    m_processes.clear();
    m_output.clear();
    // The home goes last, once every child has ended and left its files.
    m_home.reset();
}

QProcess *TstLaunch::launch(const QStringList &arguments)
{
    // Ownership stays with m_processes and cleanup; callers must not delete the returned process.
    // start is asynchronous, so callers wait for the state they need.
    auto *process = new QProcess;
    m_processes.append(process);
    process->setProcessEnvironment(m_environment);
    process->setWorkingDirectory(m_home->path());
    // Standard output, read by output(), then holds only the program's console lines; standard
    // error is kept apart.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(QUORVEL_PROGRAM), arguments);
    return process;
}

QString TstLaunch::output(QProcess *process)
{
    // readAllStandardOutput drains the pipe, so each process's text builds up in m_output. A QTRY
    // loop can call this again and again without losing earlier lines.
    m_output[process] += QString::fromUtf8(process->readAllStandardOutput());
    return m_output[process];
}

void TstLaunch::laterLaunchesHandTheirFilesOver()
{
    // The file does not exist; the relative name resolves against the working directory, the
    // temporary home.
    QProcess *first = launch({u"some.ics"_s});
    QVERIFY(first->waitForStarted());
    const QString socket = programSocket(m_environment);
    // The socket file appearing marks the first instance as listening; no second launch starts
    // before that.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);
    // The missing file reaches the importer, which says so; the window lives on.
    const QString some = QUrl::fromLocalFile(m_home->filePath(u"some.ics"_s)).toString();
    QTRY_VERIFY_WITH_TIMEOUT(output(first).contains(u"OPEN ICS "_s + some), 20000);

    QFile other(m_home->filePath(u"other.ics"_s));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("not a calendar\r\n");
    other.close();
    // The second instance hands other.ics over and ends with code 0, without starting a window of
    // its own.
    QProcess *second = launch({u"other.ics"_s});
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    const QString otherUrl = QUrl::fromLocalFile(m_home->filePath(u"other.ics"_s)).toString();
    QTRY_VERIFY_WITH_TIMEOUT(output(first).contains(u"OPEN ICS "_s + otherUrl), 20000);
    // Standard output is read straight from the pipe here, since output() was never called on this
    // process.
    QVERIFY(!QString::fromUtf8(second->readAllStandardOutput()).contains(u"INIT quorvel API"_s));

    QProcess *third = launch({u"notes.txt"_s});
    QVERIFY(third->waitForFinished(20000));
    QCOMPARE(third->exitCode(), 0);
    // The first instance is still there and saw nothing to import.
    QProcess *fourth = launch({u"last.ics"_s});
    QVERIFY(fourth->waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT(output(first).contains(u"last.ics"_s), 20000);
    QVERIFY(!output(first).contains(u"notes.txt"_s));
    QCOMPARE(first->state(), QProcess::Running);
    // Three imports: some.ics, other.ics and last.ics.
    QCOMPARE(output(first).count(u"OPEN ICS "_s), 3);
}

QTEST_GUILESS_MAIN(TstLaunch)
#include "tst_launch.moc"
