// The README's commands for finding and stopping a stand-in service started by
// hand, run as a newcomer would paste them into a shell, against a service
// that runs beside processes whose command lines merely name it (a build of
// it, an editor with its source open, a program in a folder named after it,
// a shell given its name and port as arguments): the listing names the
// service's process number and port and none of those, and the stop command
// ends the service.
#include "LoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The lines of the README's shell block that holds a line starting with
// `word`; empty when no block or several do.
QStringList shellBlockWith(const QString &readme, const QString &word)
{
    QList<QStringList> found;
    QStringList block;
    bool inShell = false;
    for (const QString &line : readme.split(u'\n')) {
        if (line.startsWith(u"```"_s)) {
            if (inShell && std::any_of(block.cbegin(), block.cend(),
                                       [&](const QString &l) { return l.startsWith(word + u' '); }))
                found.append(block);
            block.clear();
            inShell = !inShell && line.trimmed() == u"```sh"_s;
            continue;
        }
        if (inShell && !line.trimmed().isEmpty())
            block.append(line);
    }
    return found.size() == 1 ? found.first() : QStringList();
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
    // The block holds the listing, then the stop command.
    const QStringList block = shellBlockWith(m_readme, u"kill"_s);
    QCOMPARE(block.size(), 2);
    const QString listing = block.at(0);
    QString kill = block.at(1);
    QVERIFY2(kill.startsWith(u"kill "_s) && kill.contains(u"NUMBER"_s), qPrintable(kill));

    // Started as the README starts it, on a port of this test's own.
    auto service = std::make_unique<QProcess>();
    quint16 port = 0;
    for (int attempt = 0; attempt < 5 && service->state() != QProcess::Running; ++attempt) {
        port = portBelowTheSystemsRange();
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

    // Beside it, processes that are not the service but whose command lines
    // name it. Each waits to be ended.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString namedFolder = folder.filePath(u"quorvel-planning-service"_s);
    QVERIFY(QDir().mkpath(namedFolder));
    QVERIFY(QFile::copy(u"/bin/sleep"_s, namedFolder + u"/sleep"_s));
    struct Decoy {
        QString program;
        QStringList arguments;
        QStringList shown; // its command line once it runs
    };
    const QString portText = QString::number(port);
    const QList<Decoy> decoyKinds{
        {u"/bin/bash"_s,
         {u"-c"_s, u"exec -a 'ninja -j 3 quorvel quorvel-planning-service' sleep 600"_s},
         {u"ninja -j 3 quorvel quorvel-planning-service"_s, u"600"_s}},
        {u"/bin/bash"_s,
         {u"-c"_s, u"exec -a 'vim tools/planning-service/quorvel-planning-service.cpp' sleep 600"_s},
         {u"vim tools/planning-service/quorvel-planning-service.cpp"_s, u"600"_s}},
        {namedFolder + u"/sleep"_s, {u"600"_s}, {namedFolder + u"/sleep"_s, u"600"_s}},
        {u"/bin/bash"_s,
         {u"-c"_s, u"read -r _"_s, u"quorvel-planning-service"_s, u"--port"_s, portText},
         {u"/bin/bash"_s, u"-c"_s, u"read -r _"_s, u"quorvel-planning-service"_s, u"--port"_s, portText}},
    };
    const auto commandLine = [](qint64 of) {
        QFile file(u"/proc/%1/cmdline"_s.arg(of));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QChar(0), Qt::SkipEmptyParts)
                                              : QStringList();
    };
    std::vector<std::unique_ptr<QProcess>> decoys;
    const auto endDecoys = qScopeGuard([&] {
        for (auto &decoy : decoys) {
            decoy->kill();
            decoy->waitForFinished();
        }
    });
    QList<qint64> decoyPids;
    for (const Decoy &kind : decoyKinds) {
        auto &decoy = decoys.emplace_back(std::make_unique<QProcess>());
        decoy->start(kind.program, kind.arguments);
        QVERIFY2(decoy->waitForStarted(), qPrintable(decoy->errorString()));
        const qint64 decoyPid = decoy->processId();
        QTRY_COMPARE_WITH_TIMEOUT(commandLine(decoyPid), kind.shown, 20000);
        decoyPids.append(decoyPid);
    }

    int exitCode = -1;
    const QString listed = runShell(listing, &exitCode);
    QCOMPARE(exitCode, 0);
    // One line for this service: its number first, then a command line that
    // holds its port.
    const QRegularExpression line(u"^ *%1 \\S*quorvel-planning-service .*--port %2( |$)"_s.arg(pid).arg(port),
                                  QRegularExpression::MultilineOption);
    QVERIFY2(line.match(listed).hasMatch(), qPrintable(u"pid %1, port %2; the listing printed:\n"_s.arg(pid).arg(port) + listed));
    // And none for the others.
    for (const qint64 decoyPid : decoyPids) {
        const QRegularExpression named(u"^ *%1 "_s.arg(decoyPid), QRegularExpression::MultilineOption);
        QVERIFY2(!named.match(listed).hasMatch(),
                 qPrintable(u"process %1 is not a service; the listing printed:\n"_s.arg(decoyPid) + listed));
    }

    kill.replace(u"NUMBER"_s, QString::number(pid));
    const QString killed = runShell(kill, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(killed));
    QVERIFY(service->waitForFinished(20000));

    // Once it has stopped, the listing no longer names it.
    const QString after = runShell(listing, &exitCode);
    QVERIFY2(!line.match(after).hasMatch(), qPrintable(after));
}

QTEST_GUILESS_MAIN(TstReadmeCommands)
#include "tst_readmecommands.moc"
