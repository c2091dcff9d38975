// The README's commands for finding and stopping a stand-in service started by
// hand, run as a newcomer would paste them into a shell, against a service
// that runs: the listing names the service's process number and port, and the
// stop command ends it.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The lines of the README's shell blocks that start with `word`.
QStringList shellLines(const QString &readme, const QString &word)
{
    QStringList found;
    bool inShell = false;
    for (const QString &line : readme.split(u'\n')) {
        if (line.startsWith(u"```"_s)) {
            inShell = !inShell && line.trimmed() == u"```sh"_s;
            continue;
        }
        if (inShell && line.startsWith(word + u' '))
            found.append(line);
    }
    return found;
}

// What a command line prints on standard output and error, run by bash as
// a user's shell would; the exit code through `exitCode`.
QString runShell(const QString &command, int *exitCode)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(u"/bin/bash"_s, {u"-c"_s, command});
    if (!shell.waitForFinished(20000)) {
        shell.kill();
        shell.waitForFinished();
        *exitCode = -1;
        return {};
    }
    *exitCode = shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    return QString::fromUtf8(shell.readAll());
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

class TstReadmeCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listingNamesTheServiceAndKillStopsIt();

private:
    QString m_readme;
};

void TstReadmeCommands::initTestCase()
{
    QFile readme(QStringLiteral(QUORVEL_README));
    QVERIFY2(readme.open(QIODevice::ReadOnly), qPrintable(readme.errorString()));
    m_readme = QString::fromUtf8(readme.readAll());
}

void TstReadmeCommands::listingNamesTheServiceAndKillStopsIt()
{
    const QStringList listings = shellLines(m_readme, u"pgrep"_s);
    QCOMPARE(listings.size(), 1);
    const QStringList kills = shellLines(m_readme, u"kill"_s);
    QCOMPARE(kills.size(), 1);
    QVERIFY2(kills.first().contains(u"NUMBER"_s), qPrintable(kills.first()));

    // Started as the README starts it, on a port of this test's own.
    auto service = std::make_unique<QProcess>();
    quint16 port = 0;
    for (int attempt = 0; attempt < 5 && service->state() != QProcess::Running; ++attempt) {
        port = freePort();
        QVERIFY(port != 0);
        service->setProcessChannelMode(QProcess::MergedChannels);
        service->start(QStringLiteral(QUORVEL_SERVICE_EXE), {u"--demo"_s, u"--port"_s, QString::number(port)});
        QVERIFY(service->waitForStarted());
        // Listening, or gone because another program took the port meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(service->state() != QProcess::Running
                                     || service->peek(4096).contains("listening on"),
                                 20000);
    }
    QCOMPARE(service->state(), QProcess::Running);
    const qint64 pid = service->processId();

    int exitCode = -1;
    const QString listed = runShell(listings.first(), &exitCode);
    QCOMPARE(exitCode, 0);
    // One line for this service: its number first, then a command line that
    // holds its port.
    const QRegularExpression line(u"^%1 \\S*quorvel-planning-service .*--port %2( |$)"_s.arg(pid).arg(port),
                                  QRegularExpression::MultilineOption);
    QVERIFY2(line.match(listed).hasMatch(), qPrintable(u"pid %1, port %2; the listing printed:\n"_s.arg(pid).arg(port) + listed));

    QString kill = kills.first();
    kill.replace(u"NUMBER"_s, QString::number(pid));
    const QString killed = runShell(kill, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(killed));
    QVERIFY(service->waitForFinished(20000));

    // Once it has stopped, the listing no longer names it.
    const QString after = runShell(listings.first(), &exitCode);
    QVERIFY2(!line.match(after).hasMatch(), qPrintable(after));
}

QTEST_GUILESS_MAIN(TstReadmeCommands)
#include "tst_readmecommands.moc"
