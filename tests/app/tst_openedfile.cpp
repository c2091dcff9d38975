// A calendar file opened with the program, end to end: by the first launch's
// arguments, by a later launch of the real program, and by the desktop entry's
// command, it reaches the main window, the importer asks about the event, the
// item is created on the stand-in service and the window shows its week.
#include "ConsoleCapture.h"
#include "ProgramSocket.h"
#include "ScriptedAlerts.h"
#include "ServiceFixture.h"
#include "TestAwait.h"
#include "shell/ContentView.h"
#include "kit/Helpers.h"
#include "shell/MyApp.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/GoogleSignIn.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QDateTime at(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

const QString teams = u"https://teams.microsoft.com/l/meetup-join/19%3ameeting_Rt5%40thread.v2/0"_s;

// An invitation as a desktop calendar writes it: folded lines, a Windows
// zone name, the meeting address in the description.
const QByteArray invitation = "BEGIN:VCALENDAR\r\n"
                              "PRODID:-//Example Corp.//Desktop Calendar 16.0//FR\r\n"
                              "VERSION:2.0\r\n"
                              "METHOD:REQUEST\r\n"
                              "BEGIN:VEVENT\r\n"
                              "UID:040000008200E00074C5B7101A82E008000000001\r\n"
                              "SUMMARY;LANGUAGE=fr-FR:Revue trimestrielle\r\n"
                              "LOCATION:Salle Iroise\r\n"
                              "DTSTART;TZID=Romance Standard Time:20240418T140000\r\n"
                              "DTEND;TZID=Romance Standard Time:20240418T153000\r\n"
                              "DESCRIPTION:Bonjour\\,\\nRéunion Microsoft Teams\\nRejoindre : https://teams.mic\r\n"
                              " rosoft.com/l/meetup-join/19%3ameeting_Rt5%40thread.v2/0\\nÀ bientôt\r\n"
                              "STATUS:CONFIRMED\r\n"
                              "END:VEVENT\r\n"
                              "END:VCALENDAR\r\n";

std::optional<QJsonObject> recordTitled(const QJsonArray &records, const QString &title)
{
    for (const QJsonValue &v : records) {
        if (v.toObject().value(u"title"_s).toString() == title)
            return v.toObject();
    }
    return std::nullopt;
}

} // namespace

class TestOpenedFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void createsTheItemAndShowsItsWeek_data();
    void createsTheItemAndShowsItsWeek();
    void declinedOrRefusedLeavesTheWeek_data();
    void declinedOrRefusedLeavesTheWeek();

private:
    QString writeInvitation();
    // Runs the real program as a later launch; true when it handed its files
    // over and ended.
    QProcessEnvironment programEnvironment() const;
    bool laterLaunch(const QString &program, const QStringList &arguments);

    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<QTemporaryDir> m_home;
    UnavailableGoogleSignIn m_signIn;
    QDateTime m_now;
};

void TestOpenedFile::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    Settings::instance().setValue(Keys::userName, u"amaury"_s);
    Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
    GoogleSignIn::setShared(&m_signIn);
    m_now = at(2024, 3, 13, 10, 15);
    const QDateTime now = m_now;
    Clock::setSource([now] { return now; });

    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    for (const QString &folder : {u"config"_s, u"data"_s, u"cache"_s, u"run"_s})
        QVERIFY(QDir(m_home->path()).mkpath(folder));
    QFile::setPermissions(m_home->filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestOpenedFile::cleanup()
{
    GoogleSignIn::setShared(nullptr);
    Clock::setSource({});
    m_api.reset();
    m_fixture.reset();
    m_home.reset();
}

QString TestOpenedFile::writeInvitation()
{
    const QString path = m_home->filePath(u"Revue trimestrielle.ics"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(invitation) != invitation.size())
        return QString();
    return path;
}

QProcessEnvironment TestOpenedFile::programEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, m_home->filePath(u"cache"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_home->filePath(u"run"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QUORVEL_SERVICE_URL"_s, m_fixture->service.baseUrl().toString());
    environment.remove(u"QUORVEL_UPDATE_FEED"_s);
    environment.remove(u"QUORVEL_GOOGLE_CLIENT_ID"_s);
    return environment;
}

bool TestOpenedFile::laterLaunch(const QString &program, const QStringList &arguments)
{
    const QProcessEnvironment environment = programEnvironment();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_home->path());
    process.start(program, arguments);
    // The running window is in this process: the event loop must keep turning
    // for it to take the hand-over.
    const bool ended = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 20000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // A launch that became the running instance itself would have started its client.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
           && !output.contains(u"INIT quorvel API"_s);
}

void TestOpenedFile::createsTheItemAndShowsItsWeek_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("first launch's arguments") << u"arguments"_s;
    QTest::newRow("later launch of the program") << u"later launch"_s;
    QTest::newRow("desktop entry's command") << u"desktop entry"_s;
}

void TestOpenedFile::createsTheItemAndShowsItsWeek()
{
    QFETCH(QString, entry);
    const QString path = writeInvitation();
    QVERIFY(!path.isEmpty());
    const QUrl url = QUrl::fromLocalFile(path);

    ScriptedAlerts alerts;
    alerts.answer(u"Ajouter"_s);
    ConsoleCapture console;
    MyApp app(m_fixture->config(), m_api.get());
    ContentView &window = app.window();
    app.showWindow();
    QCOMPARE(Alerts::parentWindow(), &window); // the questions are the window's
    QSignalSpy finished(&window, &ContentView::icsImportFinished);

    // The running instance listens where a later launch of this user looks.
    SingleInstance running(programSocket(programEnvironment()));
    QCOMPARE(running.start({}), SingleInstance::Role::primary);
    connect(&running, &SingleInstance::urlsReceived, &app, [&app](const QList<QUrl> &received) {
        app.raiseWindow();
        app.openUrls(received);
    });

    if (entry == u"arguments") {
        app.openUrls(SingleInstance::urlsFromArguments({QFileInfo(path).fileName()}, m_home->path()));
    } else if (entry == u"later launch") {
        QVERIFY(laterLaunch(QStringLiteral(QUORVEL_PROGRAM), {QFileInfo(path).fileName()}));
    } else {
        // The command the desktop runs for a file opened with the program.
        QFile desktopEntry(QStringLiteral(QUORVEL_DESKTOP_ENTRY));
        QVERIFY(desktopEntry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(desktopEntry.readAll());
        QVERIFY(text.contains(u"\nMimeType=text/calendar;"_s));
        const qsizetype line = text.indexOf(u"\nExec="_s);
        QVERIFY(line >= 0);
        QStringList command = text.mid(line + 6, text.indexOf(u'\n', line + 1) - line - 6)
                                  .split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(command.value(0), u"quorvel"_s);
        QVERIFY(command.contains(u"%F"_s));
        command.replace(command.indexOf(u"%F"_s), path);
        QVERIFY(laterLaunch(QStringLiteral(QUORVEL_PROGRAM), command.mid(1)));
    }
    // A later launch lets the event loop run while it waits for the program
    // to end: the import may be over already.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.first().first().toUrl(), url);

    // Asked once, about this event, with its place, link and dates.
    QCOMPARE(alerts.unexpected(), QStringList());
    QCOMPARE(alerts.titles(), QStringList{u"Revue trimestrielle"_s});
    QCOMPARE(alerts.shown().first().message,
             u"Salle Iroise\n"_s + teams + u"\n\nle jeudi 18 avril 2024\nde 14:00 à 15:30"_s);
    QCOMPARE(alerts.shown().first().buttons, (QStringList{u"Ajouter"_s, u"Annuler"_s}));

    // One copy on the service, the user's own.
    QCOMPARE(m_fixture->requestsTo(u"/sprint/"_s, "POST").size(), 1);
    const std::optional<QJsonObject> created =
        recordTitled(m_fixture->service.records(u"Sprint"_s), u"Revue trimestrielle"_s);
    QVERIFY(created);
    QCOMPARE(created->value(u"assigned_people"_s).toString(), u"amaury"_s);
    QCOMPARE(created->value(u"start_date"_s).toString(), u"2024-04-18"_s);
    QCOMPARE(created->value(u"start_hour"_s).toString(), u"14:00"_s);
    QCOMPARE(created->value(u"end_hour"_s).toString(), u"15:30"_s);
    QCOMPARE(created->value(u"description"_s).toString(), teams);
    QCOMPARE(created->value(u"project_id"_s).toString(), u"144"_s);
    QCOMPARE(created->value(u"time"_s).toDouble(), 0.1875);

    // The window now shows the imported item's week, and that week's items
    // on the service hold it.
    const QDateTime weekDate = window.state().weekDate();
    QCOMPARE(weekDate, at(2024, 4, 18, 14));
    QVERIFY(!isSameWeek(weekDate, m_now));
    // Read by a client of our own: the window's client may still be loading
    // a week and would publish over what this fetch gives.
    const auto reader = m_fixture->makeApi();
    const TaskOutcome<void> fetched = awaitTask(reader->fetchSprints({u"amaury"_s}, weekDate, false));
    QVERIFY2(!fetched.failed(), qPrintable(fetched.errorText()));
    bool shown = false;
    for (const Sprint &s : reader->origSprints()) {
        if (s.title == u"Revue trimestrielle" && isSameWeek(s.startDateTime(), weekDate))
            shown = true;
    }
    QVERIFY(shown);

    QVERIFY(console.contains(u"OPEN ICS "_s + url.toString()));
    QVERIFY(console.contains(u"OK création Sprint"_s));
}

void TestOpenedFile::declinedOrRefusedLeavesTheWeek_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("declined") << u"Annuler"_s << 0 << QStringList{u"Revue trimestrielle"_s};
    // The failure is said; the week stays, since no item was made.
    QTest::newRow("refused by the service")
        << u"Ajouter"_s << 500 << QStringList{u"Revue trimestrielle"_s, u"Erreur"_s};
}

void TestOpenedFile::declinedOrRefusedLeavesTheWeek()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QStringList, titles);

    const QString path = writeInvitation();
    QVERIFY(!path.isEmpty());
    if (status)
        m_fixture->service.failNext("POST", u"/sprint/"_s, status, R"({"success":false,"message":"panne"})");
    ScriptedAlerts alerts;
    alerts.answer(answer);
    if (titles.size() > 1)
        alerts.answer(u"OK"_s);
    MyApp app(m_fixture->config(), m_api.get());
    ContentView &window = app.window();
    QSignalSpy week(&window.state(), &WindowState::weekDateChanged);
    QSignalSpy finished(&window, &ContentView::icsImportFinished);

    app.openUrls(SingleInstance::urlsFromArguments({path}, m_home->path()));
    QVERIFY(finished.wait(15000));
    QCOMPARE(alerts.unexpected(), QStringList());
    QCOMPARE(alerts.titles(), titles);
    QCOMPARE(week.count(), 0);
    QCOMPARE(window.state().weekDate(), m_now);
    QVERIFY(m_fixture->service.records(u"Sprint"_s).isEmpty());
}

QTEST_MAIN(TestOpenedFile)
#include "tst_openedfile.moc"
