// The desktop services of the program: the update check against a local feed,
// the single running instance, the relaunch, the icon table and the built-in
// Google sign-in stand-in.
#include "ConsoleCapture.h"
#include "EnvironmentOverride.h"
#include "RawHttpServer.h"
#include "RealAlerts.h"
#include "ScriptedAlerts.h"
#include "TestAwait.h"
#include "kit/CheckForUpdates.h"
#include "platform/Browser.h"
#include "platform/GoogleSignIn.h"
#include "platform/OAuthGoogleSignIn.h"
#include "platform/Icons.h"
#include "platform/Relaunch.h"
#include "platform/SingleInstance.h"
#include "platform/Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TstDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function and puts the three process-wide hooks back to the program's
    // own. The openers and launchers installed below capture the test's locals by reference, so
    // leaving them in place would let a later test call into a finished one.
    void cleanup();

    void feedParsing_data();
    void feedParsing();
    void feedAddresses_data();
    void feedAddresses();
    void checkEnabledStateFollowsTheUpdater();
    void newerVersionOffersItsPage();
    void longVersionShownBounded();
    void plainHttpPageIsNeverOffered();
    void sameVersionAndFailureAreTold();
    void keysAnswerTheUpdateAlerts_data();
    void keysAnswerTheUpdateAlerts();

    void argumentsBecomeUrls_data();
    void argumentsBecomeUrls();
    void laterLaunchHandsOverItsFiles();
    void staleSocketIsReplaced();
    void eachSettingsFolderHasItsOwnInstance();
    void socketOnlyInAPrivateFolder_data();
    void socketOnlyInAPrivateFolder();
    void socketNeverWhereOthersCanListen();
    void handOverSizeIsCapped_data();
    void handOverSizeIsCapped();
    void relaunchStartsOurselvesWithoutHandingBack();

    void everySymbolHasAnIcon();
    void builtInSignInRefusesPolitely();

private:
    static SingleInstance::Role startInThread(const QString &path, const QList<QUrl> &urls);
};

void TstDesktop::cleanup()
{
    Browser::setOpener({});
    Relaunch::setLauncher({});
    GoogleSignIn::setShared(nullptr);
}

void TstDesktop::feedParsing_data()
{
    // Each row is a raw feed body and the version it must give, or an empty string when parseFeed
    // must throw instead.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("version"); // empty: rejected
    QTest::newRow("plain") << QByteArray(R"({"version":"1.2.0","url":"https://example.com/q"})") << "1.2.0";
    QTest::newRow("extra members") << QByteArray(R"({"version":"6.1","url":"https://e.com","notes":"x"})") << "6.1";
    // A suffix after the numbers is refused rather than cut off, and a JSON number is refused
    // where a string is expected.
    QTest::newRow("version with suffix") << QByteArray(R"({"version":"1.2.0-beta","url":"https://e.com"})") << "";
    QTest::newRow("number for version") << QByteArray(R"({"version":1.2,"url":"https://e.com"})") << "";
    QTest::newRow("missing url") << QByteArray(R"({"version":"1.2"})") << "";
    // Pages the browser would open locally or over plain http are refused. The only plain http row
    // accepted names the loopback address, the same exception the feed address itself gets.
    QTest::newRow("file page") << QByteArray(R"({"version":"1.2","url":"file:///usr/bin/x"})") << "";
    QTest::newRow("plain http page elsewhere")
        << QByteArray(R"({"version":"1.2","url":"http://downloads.example.com/quorvel"})") << "";
    QTest::newRow("plain http page, upper-case scheme")
        << QByteArray(R"({"version":"1.2","url":"HTTP://downloads.example.com/quorvel"})") << "";
    QTest::newRow("plain http page on a private network")
        << QByteArray(R"({"version":"1.2","url":"http://192.168.1.20/quorvel"})") << "";
    QTest::newRow("plain http page on this machine")
        << QByteArray(R"({"version":"1.2","url":"http://127.0.0.1:8080/quorvel"})") << "1.2";
    QTest::newRow("not json") << QByteArray("<html>") << "";
}

// Acceptance and refusal are told apart by whether parseFeed throws QuorvelError. An accepted feed
// must also yield a page that Browser::isWebAddress takes, so parsing alone cannot let a non-web
// page through.
void TstDesktop::feedParsing()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, version);
    try {
        const Updater::Release release = Updater::parseFeed(json);
        QVERIFY2(!version.isEmpty(), "accepted a feed it should refuse");
        QCOMPARE(release.version, QVersionNumber::fromString(version));
        QVERIFY(Browser::isWebAddress(release.page));
    } catch (const QuorvelError &) {
        QVERIFY2(version.isEmpty(), "refused a good feed");
    }
}

void TstDesktop::feedAddresses_data()
{
    // The feed address decides whether checking is possible at all. https anywhere and plain http
    // on loopback or localhost are usable; remote http, file addresses and an empty address are
    // not.
    QTest::addColumn<QString>("feed");
    QTest::addColumn<bool>("usable");
    QTest::newRow("https") << "https://updates.example.com/quorvel.json" << true;
    QTest::newRow("loopback http") << "http://127.0.0.1:8080/feed.json" << true;
    QTest::newRow("localhost http") << "http://localhost/feed.json" << true;
    QTest::newRow("remote http") << "http://updates.example.com/feed.json" << false;
    QTest::newRow("file") << "file:///tmp/feed.json" << false;
    QTest::newRow("empty") << "" << false;
}

void TstDesktop::feedAddresses()
{
    QFETCH(QString, feed);
    QFETCH(bool, usable);
    Updater updater(feed, QVersionNumber(6, 0, 0));
    // Before start() the answer is false for every row, usable or not, so the enabled state only
    // appears once the updater has started.
    QVERIFY(!updater.canCheckForUpdates()); // not started yet
    updater.start();
    QCOMPARE(updater.canCheckForUpdates(), usable);
}

// Views and menu actions made from the same updater share its enabled state through
// canCheckForUpdatesChanged, so a running check greys them all out at once.
void TstDesktop::checkEnabledStateFollowsTheUpdater()
{
    RawHttpServer feed;
    QVERIFY(feed.listen());
    // The feed names the installed version, so the check ends with the up-to-date alert, which the
    // scripted "OK" answers.
    feed.setReply(200, R"({"version":"6.0.0","url":"https://example.com/quorvel"})");
    Updater updater(feed.baseUrl().toString() + u"/feed.json"_s, QVersionNumber(6, 0, 0));
    // The controller is process-wide and is set back to nullptr at the end of this test.
    setUpdaterController(&updater);

    CheckForUpdatesView before(updater); // made before the start: false, then follows
    QVERIFY(!before.isEnabled());
    QSignalSpy changes(&updater, &Updater::canCheckForUpdatesChanged);
    updater.start();
    QVERIFY(before.isEnabled());
    QCOMPARE(before.text(), u"Vérifier les mises à jour…"_s);

    // Two views, one updater: greyed out together while a check runs.
    CheckForUpdatesView after(updater);
    QAction *menuItem = makeCheckForUpdatesAction(updater, &updater);
    QVERIFY(after.isEnabled() && menuItem->isEnabled());
    ScriptedAlerts alerts;
    alerts.answer(u"OK"_s);
    QSignalSpy finished(&updater, &Updater::checkFinished);
    // Clicking the view starts the check. The state change is immediate and visible on all three
    // controls before the reply arrives.
    QTest::mouseClick(&before, Qt::LeftButton);
    QVERIFY(!before.isEnabled());
    QVERIFY(!after.isEnabled());
    QVERIFY(!menuItem->isEnabled());
    // Triggering the menu action while disabled must not send a second request; the single
    // captured request below proves it.
    menuItem->trigger(); // a second check cannot start meanwhile
    QVERIFY(finished.wait());
    QCOMPARE(feed.captured().size(), 1);
    QVERIFY(feed.captured().first().requestLine.startsWith("GET /feed.json "));
    QVERIFY(before.isEnabled() && after.isEnabled() && menuItem->isEnabled());
    // Three changes: false to true at start(), true to false when the check begins, and back to
    // true when it finishes.
    QCOMPARE(changes.count(), 3); // on, off during the check, on again
    QCOMPARE(finished.count(), 1);
    setUpdaterController(nullptr);
}

// Scripted answers are consumed in order: the first check gets "Plus tard" and opens nothing, the
// second gets "Ouvrir la page" and the page reaches the opener.
void TstDesktop::newerVersionOffersItsPage()
{
    RawHttpServer feed;
    QVERIFY(feed.listen());
    feed.setReply(200, R"({"version":"6.1.0","url":"https://example.com/quorvel/6.1"})");
    Updater updater(feed.baseUrl().toString() + u"/feed.json"_s, QVersionNumber(6, 0, 0));
    updater.start();
    QList<QUrl> opened;
    Browser::setOpener([&opened](const QUrl &url) { opened.append(url); });
    ScriptedAlerts alerts;
    alerts.answer(u"Plus tard"_s);
    alerts.answer(u"Ouvrir la page"_s);
    QSignalSpy finished(&updater, &Updater::checkFinished);

    updater.checkForUpdates();
    QVERIFY(finished.wait());
    QCOMPARE(alerts.titles(), QStringList{u"Une nouvelle version est disponible"_s});
    QVERIFY(opened.isEmpty());

    updater.checkForUpdates();
    QVERIFY(finished.wait());
    QCOMPARE(opened, QList<QUrl>{QUrl(u"https://example.com/quorvel/6.1"_s)});
    // An empty unexpected() list means every alert shown had a scripted answer waiting.
    QCOMPARE(alerts.unexpected(), QStringList());
}

// A feed naming a version of a million parts: the alert names its start only,
// marked "…", and the page is still offered.
void TstDesktop::longVersionShownBounded()
{
    // "7" followed by 2^20 copies of ".1" gives a version of 1,048,577 parts and a feed body of
    // about 2 MiB. The longer wait allows for parsing and comparing it.
    const QByteArray version = "7" + QByteArray(".1").repeated(1 << 20);
    RawHttpServer feed;
    QVERIFY(feed.listen());
    feed.setReply(200, R"({"version":")" + version + R"(","url":"https://example.com/quorvel/7"})");
    Updater updater(feed.baseUrl().toString() + u"/feed.json"_s, QVersionNumber(6, 0, 0));
    updater.start();
    ScriptedAlerts alerts;
    alerts.answer(u"Plus tard"_s);
    QSignalSpy finished(&updater, &Updater::checkFinished);

    updater.checkForUpdates();
    QVERIFY(finished.wait(30000));
    QCOMPARE(alerts.titles(), QStringList{u"Une nouvelle version est disponible"_s});
    const QString message = alerts.shown().first().message;
    // Whatever the version's length, the message stays within 10,000 characters. It keeps its
    // start, an ellipsis, and the installed version at its end.
    QVERIFY2(message.size() <= 10000, qPrintable(QString::number(message.size())));
    QVERIFY(message.startsWith(u"La version 7.1.1.1.1."_s));
    QVERIFY(message.contains(u"…"_s));
    QVERIFY(message.endsWith(u"(version installée : 6.0.0)."_s));
}

// A feed served over https that names a plain http page elsewhere: the page
// could be swapped on its way, so the check fails and says why instead of
// offering it.
void TstDesktop::plainHttpPageIsNeverOffered()
{
    RawHttpServer feed;
    QVERIFY(feed.listen());
    // The feed itself is served over http on loopback, which is allowed; only the page it names is
    // refused.
    feed.setReply(200, R"({"version":"6.1.0","url":"http://downloads.example.com/quorvel/6.1"})");
    Updater updater(feed.baseUrl().toString() + u"/feed.json"_s, QVersionNumber(6, 0, 0));
    updater.start();
    QList<QUrl> opened;
    Browser::setOpener([&opened](const QUrl &url) { opened.append(url); });
    ScriptedAlerts alerts;
    alerts.answer(u"OK"_s);
    ConsoleCapture console;
    QSignalSpy finished(&updater, &Updater::checkFinished);

    updater.checkForUpdates();
    QVERIFY(finished.wait());
    QCOMPARE(alerts.titles(), QStringList{u"Vérification impossible"_s});
    // Told in French; the console line keeps the detail.
    QCOMPARE(alerts.shown().first().message,
             u"La recherche de mises à jour a échoué : La page de la nouvelle version doit commencer par https://."_s);
    // The alert carries the French reason, while the console keeps an English line for the same
    // failure.
    QVERIFY2(console.contains(u"❌ update check: the update feed's page must use https"_s),
             qPrintable(console.lines().join(u'\n')));
    QVERIFY(opened.isEmpty());
    QCOMPARE(alerts.unexpected(), QStringList());
}

void TstDesktop::sameVersionAndFailureAreTold()
{
    RawHttpServer feed;
    QVERIFY(feed.listen());
    // Installed 6.2 against a feed naming 6.1.9: an older feed version still counts as up to date
    // and is not offered.
    Updater updater(feed.baseUrl().toString() + u"/feed.json"_s, QVersionNumber(6, 2));
    updater.start();
    ScriptedAlerts alerts;
    QSignalSpy finished(&updater, &Updater::checkFinished);

    feed.setReply(200, R"({"version":"6.1.9","url":"https://example.com/old"})");
    alerts.answer(u"OK"_s);
    updater.checkForUpdates();
    QVERIFY(finished.wait());

    // setReply changes the answer for the next request only, so one server covers all three
    // outcomes in turn. Both a 404 and a body that is not JSON end as "Vérification impossible".
    feed.setReply(404, R"({"error":"missing"})");
    alerts.answer(u"OK"_s);
    updater.checkForUpdates();
    QVERIFY(finished.wait());

    feed.setReply(200, "not json");
    alerts.answer(u"OK"_s);
    updater.checkForUpdates();
    QVERIFY(finished.wait());

    QCOMPARE(alerts.titles(), (QStringList{u"Quorvel est à jour"_s, u"Vérification impossible"_s,
                                           u"Vérification impossible"_s}));
    // Failed checks leave the updater able to check again.
    QVERIFY(updater.canCheckForUpdates());
}

void TstDesktop::keysAnswerTheUpdateAlerts_data()
{
    // Each row drives a real alert with one key press and names the alert's title and the button
    // that key chooses.
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("answer");

    const QByteArray newer = R"({"version":"6.1.0","url":"https://example.com/quorvel/6.1"})";
    const QByteArray same = R"({"version":"6.0.0","url":"https://example.com/quorvel/6.0"})";
    const QString offer = u"Une nouvelle version est disponible"_s;
    // Opening a page loses nothing: Return opens it, Escape puts it off.
    QTest::newRow("newer version, Return") << newer << int(Qt::Key_Return) << offer << u"Ouvrir la page"_s;
    QTest::newRow("newer version, Escape") << newer << int(Qt::Key_Escape) << offer << u"Plus tard"_s;
    QTest::newRow("up to date, Return") << same << int(Qt::Key_Return) << u"Quorvel est à jour"_s << u"OK"_s;
    QTest::newRow("up to date, Escape") << same << int(Qt::Key_Escape) << u"Quorvel est à jour"_s << u"OK"_s;
    QTest::newRow("unreadable feed, Escape") << QByteArray("not json") << int(Qt::Key_Escape)
                                             << u"Vérification impossible"_s << u"OK"_s;
}

void TstDesktop::keysAnswerTheUpdateAlerts()
{
    QFETCH(QByteArray, feed);
    QFETCH(int, key);
    QFETCH(QString, title);
    QFETCH(QString, answer);

    RawHttpServer server;
    QVERIFY(server.listen());
    server.setReply(200, feed);
    Updater updater(server.baseUrl().toString() + u"/feed.json"_s, QVersionNumber(6, 0, 0));
    updater.start();
    QList<QUrl> opened;
    Browser::setOpener([&opened](const QUrl &url) { opened.append(url); });
    RealAlerts alerts;
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.checkForUpdates();
    // press() waits for the real alert, sends the key and returns the label of the button it
    // chose.
    QCOMPARE(alerts.press(Qt::Key(key)), answer);
    QCOMPARE(alerts.shown().first().title, title);
    // checkFinished may only be emitted once the alert's answer has been handled, hence the
    // retrying comparison.
    QTRY_COMPARE(finished.size(), 1);
    // Only the open answer reaches the browser opener, and then exactly once.
    QCOMPARE(opened.size(), answer == u"Ouvrir la page" ? 1 : 0);
}

void TstDesktop::argumentsBecomeUrls_data()
{
    // Arguments become URLs against an explicit base folder, so results do not depend on the
    // test's working folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::newRow("relative file") << QStringList{u"rdv.ics"_s}
                                   << QList<QUrl>{QUrl::fromLocalFile(u"/home/anne/docs/rdv.ics"_s)};
    // "../x.ics" is resolved against the base and the ".." is removed from the result.
    QTest::newRow("parent folder") << QStringList{u"../x.ics"_s}
                                   << QList<QUrl>{QUrl::fromLocalFile(u"/home/anne/x.ics"_s)};
    QTest::newRow("absolute file") << QStringList{u"/tmp/a b.ics"_s}
                                   << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a b.ics"_s)};
    QTest::newRow("file URL") << QStringList{u"file:///tmp/c.ics"_s}
                              << QList<QUrl>{QUrl(u"file:///tmp/c.ics"_s)};
    // Arguments that already carry a scheme, such as file URLs and sign-in redirects, are kept as
    // URLs rather than read as file names.
    QTest::newRow("sign-in redirect") << QStringList{u"com.example.app:/oauth2redirect?code=1"_s}
                                      << QList<QUrl>{QUrl(u"com.example.app:/oauth2redirect?code=1"_s)};
    QTest::newRow("several, in order") << QStringList{u"a.ics"_s, u"notes.txt"_s}
                                       << QList<QUrl>{QUrl::fromLocalFile(u"/home/anne/docs/a.ics"_s),
                                                      QUrl::fromLocalFile(u"/home/anne/docs/notes.txt"_s)};
    // An empty argument yields nothing, rather than a URL for the base folder.
    QTest::newRow("empty argument skipped") << QStringList{QString()} << QList<QUrl>{};
}

void TstDesktop::argumentsBecomeUrls()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QUrl>, urls);
    QCOMPARE(SingleInstance::urlsFromArguments(arguments, u"/home/anne/docs"_s), urls);
}

SingleInstance::Role TstDesktop::startInThread(const QString &path, const QList<QUrl> &urls)
{
    // The later launch blocks while it waits for the answer, so it runs in a
    // thread of its own; this thread's event loop serves the running instance.
    std::atomic<int> role{-1};
    QThread *thread = QThread::create([&role, path, urls] {
        SingleInstance later(path);
        // The 5 second limit inside start() ends the thread on its own, so the wait() below cannot
        // block forever.
        role = int(later.start(urls, 5000));
    });
    thread->start();
    // qWaitFor keeps processing this thread's events; without that, the running instance living
    // here could never answer and the later launch would only time out.
    const bool ended = QTest::qWaitFor([&role] { return role.load() >= 0; }, 10000);
    thread->wait();
    delete thread;
    // If the role did not arrive within 10 seconds the launch is reported as failed, although the
    // thread has already been joined.
    return ended ? SingleInstance::Role(role.load()) : SingleInstance::Role::failed;
}

void TstDesktop::laterLaunchHandsOverItsFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"quorvel.socket"_s);
    SingleInstance running(path);
    // start() without files or a timeout argument becomes the primary instance, listens on the
    // path and registers itself as current().
    QCOMPARE(running.start({}), SingleInstance::Role::primary);
    QVERIFY(running.isListening());
    QCOMPARE(SingleInstance::current(), &running);
    // The socket is the user's alone.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());

    QSignalSpy received(&running, &SingleInstance::urlsReceived);
    // Spaces and a non-ASCII character must survive the hand-over unchanged.
    const QList<QUrl> files{QUrl::fromLocalFile(u"/tmp/autre.ics"_s), QUrl::fromLocalFile(u"/tmp/é t.ics"_s)};
    QCOMPARE(startInThread(path, files), SingleInstance::Role::forwarded);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.first().first().value<QList<QUrl>>(), files);

    // A launch without files still hands over (and the window comes to the front).
    QCOMPARE(startInThread(path, {}), SingleInstance::Role::forwarded);
    QTRY_COMPARE(received.count(), 2);
    QVERIFY(received.last().first().value<QList<QUrl>>().isEmpty());
}

void TstDesktop::staleSocketIsReplaced()
{
    QTemporaryDir dir;
    // A bound socket file nobody listens on: connecting to it fails, yet the file is still there
    // to get in the way.
    const QString path = dir.filePath(u"quorvel.socket"_s);
    {
        // What a crashed instance leaves: a socket file nobody listens on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // Strictly less leaves room for the terminating zero byte, which the zero-initialised
        // address already supplies.
        QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
        memcpy(address.sun_path, native.constData(), size_t(native.size()));
        // bind creates the socket file; close without unlink leaves it behind, just as a process
        // that dies would.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    QVERIFY(QFile::exists(path));

    SingleInstance next(path);
    // The new instance must tell a dead socket from a live one, replace the file and listen,
    // instead of forwarding into nothing or failing.
    QCOMPARE(next.start({QUrl::fromLocalFile(u"/tmp/x.ics"_s)}, 2000), SingleInstance::Role::primary);
    QVERIFY(next.isListening());
    QSignalSpy received(&next, &SingleInstance::urlsReceived);
    // A later launch reaches the replacement, which shows the new socket really serves the path.
    QCOMPARE(startInThread(path, {QUrl::fromLocalFile(u"/tmp/y.ics"_s)}), SingleInstance::Role::forwarded);
    QTRY_COMPARE(received.count(), 1);
}

namespace {

// mkpath uses the process's umask, so chmod afterwards sets the exact mode, sticky bit included.
// It returns false if either step fails, and also applies the mode to a folder that already
// exists.
bool makeFolder(const QString &path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

void TstDesktop::eachSettingsFolderHasItsOwnInstance()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runtime = dir.filePath(u"run"_s);
    QVERIFY(makeFolder(runtime, 0700));
    // The runtime folder is owner-only, so it counts as private and the socket goes there.
    EnvironmentOverride runtimeFolder("XDG_RUNTIME_DIR", runtime);
    // No settings folder of the session's: each path below sets its own, and
    // none is left behind.
    const EnvironmentOverride noConfig("XDG_CONFIG_HOME", QString());
    // Each call sets the settings folder only for the duration of defaultSocketPath(). The
    // override ends with the lambda, which the check of the variable below confirms.
    const auto pathWith = [](const QString &config) {
        const EnvironmentOverride settingsFolder("XDG_CONFIG_HOME", config);
        return SingleInstance::defaultSocketPath();
    };
    const QString first = pathWith(dir.filePath(u"first"_s));
    // A trailing slash names the same folder and must give the same socket path.
    const QString again = pathWith(dir.filePath(u"first/"_s));
    const QString second = pathWith(dir.filePath(u"second"_s));
    QVERIFY(!qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));

    // Same folder, same instance; another folder (the demo's profile), another.
    QCOMPARE(again, first);
    QVERIFY(first != second);
    // Still in the user's own runtime folder.
    QCOMPARE(QFileInfo(first).absolutePath(), runtime);

    // A program started on the first folder does not take the second's launch.
    SingleInstance running(first);
    QCOMPARE(running.start({}), SingleInstance::Role::primary);
    // A launch on the second folder finds nobody on its own socket and becomes primary, rather
    // than forwarding to the instance of the first folder.
    QCOMPARE(startInThread(second, {QUrl(u"file:///tmp/a.ics"_s)}), SingleInstance::Role::primary);
}

void TstDesktop::socketOnlyInAPrivateFolder_data()
{
    // How the session's runtime folder and our own folder in the temporary
    // folder stand: "unset" (runtime only), "absent" (own only), "private",
    // a mode such as "0777", "another user's", or "link" (to a private folder).
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("own");
    // expected names the folder the socket must land in, or "none" when no socket path may be
    // given.
    QTest::addColumn<QString>("expected"); // "runtime", "own" or "none"

    QTest::newRow("runtime folder private") << "private" << "absent" << "runtime";
    QTest::newRow("runtime folder not set") << "unset" << "absent" << "own";
    QTest::newRow("runtime folder not set, own folder there") << "unset" << "private" << "own";
    // Any runtime folder that is not private falls back to the own folder in the temporary folder;
    // a refused own folder leaves no place at all.
    QTest::newRow("runtime folder open to all") << "0777" << "absent" << "own";
    QTest::newRow("runtime folder the group may write") << "0770" << "absent" << "own";
    QTest::newRow("runtime folder another user's") << "another user's" << "absent" << "own";
    QTest::newRow("runtime folder a link") << "link" << "absent" << "own";
    QTest::newRow("own folder open to all") << "unset" << "0777" << "none";
    QTest::newRow("own folder readable by others") << "unset" << "0755" << "none";
    QTest::newRow("own folder another user's") << "unset" << "another user's" << "none";
    QTest::newRow("own folder a link") << "unset" << "link" << "none";
    QTest::newRow("both refused") << "0777" << "another user's" << "none";
}

// The socket goes only where nobody else may write: else another user who
// listens there first receives the files of every later launch, and the
// launch ends without a window. Without such a folder the program runs on
// without the hand-over.
void TstDesktop::socketOnlyInAPrivateFolder()
{
    // Every row builds fresh folders in its own temporary dir, so the rows cannot affect each
    // other.
    QFETCH(QString, runtime);
    QFETCH(QString, own);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString temporary = dir.filePath(u"tmp"_s);
    QVERIFY(makeFolder(temporary, 01777)); // like /tmp
    const QString runtimeFolder = dir.filePath(u"run"_s);
    // The own folder's name carries the effective user id, so each user has a distinct fallback
    // name in the shared temporary folder.
    const QString ownFolder = temporary + u"/quorvel-%1"_s.arg(::geteuid());
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    QVERIFY(makeFolder(elsewhere, 0700));

    // Turns a row's description into a folder on disk. "unset" and "absent" make nothing, and any
    // other word is read as an octal mode.
    const auto prepare = [&](const QString &how, const QString &folder) {
        if (how == u"unset" || how == u"absent")
            return true;
        if (how == u"private")
            return makeFolder(folder, 0700);
        if (how == u"link")
            return QFile::link(elsewhere, folder);
        if (how == u"another user's")
            return makeFolder(folder, 0700) && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
        bool ok = false;
        // Base 8, so "0777" gives mode 0777; a word that is not an octal number makes prepare fail
        // the row.
        const mode_t mode = mode_t(how.toUInt(&ok, 8));
        return ok && makeFolder(folder, mode);
    };
    if ((runtime == u"another user's" || own == u"another user's") && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    QVERIFY(prepare(runtime, runtimeFolder));
    QVERIFY(prepare(own, ownFolder));

    // An empty value stands for an unset runtime folder, in the same way
    // eachSettingsFolderHasItsOwnInstance uses it.
    EnvironmentOverride runtimeVariable("XDG_RUNTIME_DIR", runtime == u"unset" ? QString() : runtimeFolder);
    EnvironmentOverride temporaryVariable("TMPDIR", temporary);
    const QString path = SingleInstance::defaultSocketPath();
    SingleInstance instance(path);
    const SingleInstance::Role role = instance.start({QUrl::fromLocalFile(u"/tmp/a.ics"_s)}, 1000);

    if (expected == u"none") {
        QCOMPARE(path, QString());
        QCOMPARE(role, SingleInstance::Role::failed);
        // With no acceptable folder the path is empty and start() fails, giving "no private
        // folder" as its reason.
        QVERIFY2(instance.problem().contains(u"no private folder"_s), qPrintable(instance.problem()));
    } else {
        const QString folder = expected == u"runtime" ? runtimeFolder : ownFolder;
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
        QCOMPARE(role, SingleInstance::Role::primary);
        QVERIFY(QFileInfo::exists(path));
        // A folder that was chosen must itself pass folderProblem, so the choice and the check
        // agree.
        QCOMPARE(SingleInstance::folderProblem(folder), QString());
    }
    // Nothing was left in a folder that was refused.
    const auto holdsNothing = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
    };
    // A refused folder must stay empty. Links are skipped here because listing one would list its
    // target, which the check of elsewhere covers.
    if (runtime != u"unset" && expected != u"runtime" && runtime != u"link")
        QVERIFY(holdsNothing(runtimeFolder));
    if (own != u"absent" && expected != u"own" && own != u"link")
        QVERIFY(holdsNothing(ownFolder));
    // elsewhere is the target of every link row, so anything written through a refused link would
    // show up here.
    QVERIFY(holdsNothing(elsewhere));
}

// Without a runtime folder from the session, another user may take the name
// of the usual fallback in the shared temporary folder (a file is enough) and
// listen first on the socket's predictable name there, answering like a
// running instance would: the launch must neither hand them its files nor end.
void TstDesktop::socketNeverWhereOthersCanListen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString temporary = dir.filePath(u"tmp"_s);
    QVERIFY(makeFolder(temporary, 01777)); // like /tmp
    // No runtime folder from the session, so only fallbacks in the sticky temporary folder remain.
    EnvironmentOverride runtimeVariable("XDG_RUNTIME_DIR", QString());
    EnvironmentOverride temporaryVariable("TMPDIR", temporary);
    const passwd *user = ::getpwuid(::geteuid());
    QVERIFY(user);
    // A plain file takes the name the fallback would use for this user.
    QFile squatted(temporary + u"/runtime-"_s + QFile::decodeName(user->pw_name));
    QVERIFY(squatted.open(QIODevice::WriteOnly));
    squatted.close();

    const QString path = SingleInstance::defaultSocketPath();
    // The path is still not empty, so a folder was found that the other party does not hold.
    QVERIFY(!path.isEmpty());

    QLocalServer intruder;
    // World access lets any user connect, and the replies imitate a running instance: whatever
    // arrives is kept and answered with "A", the acknowledgement handOverSizeIsCapped expects from
    // a real one.
    intruder.setSocketOptions(QLocalServer::WorldAccessOption);
    // The trap sits directly in the shared temporary folder under the same file name the launch
    // would use.
    const QString trap = temporary + u'/' + QFileInfo(path).fileName();
    QVERIFY(intruder.listen(trap));
    QByteArray stolen;
    connect(&intruder, &QLocalServer::newConnection, &intruder, [&] {
        while (QLocalSocket *socket = intruder.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, socket, [&stolen, socket] {
                stolen += socket->readAll();
                socket->write("A");
            });
        }
    });

    const QList<QUrl> files{QUrl::fromLocalFile(u"/home/ana/contrat confidentiel.ics"_s)};
    // The launch must not connect to the trap: it stays primary instead of forwarding.
    QCOMPARE(startInThread(path, files), SingleInstance::Role::primary);
    // Told to use that folder explicitly, the launch does not try either.
    SingleInstance explicitly(trap + u"-other"_s);
    // Even a path named explicitly inside a folder others may write is refused, with the reason
    // given, before any connection is made.
    QCOMPARE(explicitly.start(files, 500), SingleInstance::Role::failed);
    QVERIFY2(explicitly.problem().contains(u"other users may write"_s), qPrintable(explicitly.problem()));
    // Processing pending events lets any readyRead reach the handler before stolen is checked, so
    // an empty result really means nothing was sent.
    QCoreApplication::processEvents();
    QCOMPARE(stolen, QByteArray());
}

void TstDesktop::handOverSizeIsCapped_data()
{
    // A hand-over is its payload's size, then the payload: a list of one
    // address whose length sets the payload's size exactly (8 bytes of list
    // and text headers, 2 bytes per character).
    QTest::addColumn<int>("payloadBytes");
    // handedOver tells whether the running instance must accept the message and answer it.
    QTest::addColumn<bool>("handedOver");
    // 1 << 20 is exactly the cap; adding 2 is one more UTF-16 character, the smallest step this
    // payload can grow by.
    QTest::newRow("at the 1 MiB cap") << (1 << 20) << true;
    QTest::newRow("just over the cap") << (1 << 20) + 2 << false;
    QTest::newRow("far over the cap") << (3 << 20) << false;
}

// Whatever connects to the socket may send a size: the running instance
// never waits for (or keeps) more than 1 MiB.
void TstDesktop::handOverSizeIsCapped()
{
    QFETCH(int, payloadBytes);
    QFETCH(bool, handedOver);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"quorvel.socket"_s);
    SingleInstance running(path);
    QCOMPARE(running.start({}), SingleInstance::Role::primary);
    QSignalSpy received(&running, &SingleInstance::urlsReceived);

    const QString prefix = u"file:///"_s;
    // The address is payloadBytes / 2 - 4 characters long. For 1 MiB: 524,284 characters give
    // 1,048,568 bytes, plus 8 bytes of headers, 1,048,576 in all.
    const QString address = prefix + QString(payloadBytes / 2 - 4 - prefix.size(), u'a');
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // The payload's stream version is pinned so that its byte count matches the arithmetic
        // above. The size header is a bare quint32 and does not depend on it.
        out.setVersion(QDataStream::Qt_6_4);
        out << QStringList{address};
    }
    QCOMPARE(payload.size(), payloadBytes);
    QByteArray message;
    {
        QDataStream header(&message, QIODevice::WriteOnly);
        // QDataStream writes the quint32 in big-endian order, the size prefix the running instance
        // reads first.
        header << quint32(payload.size());
    }
    message += payload;

    QLocalSocket sender;
    sender.connectToServer(path);
    QVERIFY(sender.waitForConnected(2000));
    QSignalSpy closed(&sender, &QLocalSocket::disconnected);
    sender.write(message);
    // In both cases the running instance closes the connection, after its answer or without one,
    // so disconnected is the signal to wait for.
    QVERIFY(closed.wait(10000));
    const QByteArray answer = sender.readAll();
    if (handedOver) {
        QCOMPARE(answer, QByteArray("A"));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().value<QList<QUrl>>(), QList<QUrl>{QUrl(address)});
    } else {
        // Over the cap, nothing is answered and nothing is emitted.
        QCOMPARE(answer, QByteArray());
        QCOMPARE(received.count(), 0);
    }
    // The instance still takes a proper hand-over afterwards.
    const QList<QUrl> files{QUrl::fromLocalFile(u"/tmp/next.ics"_s)};
    // A refused or accepted oversized message leaves the server able to take an ordinary launch.
    QCOMPARE(startInThread(path, files), SingleInstance::Role::forwarded);
    QTRY_COMPARE(received.count(), handedOver ? 2 : 1);
    QCOMPARE(received.last().first().value<QList<QUrl>>(), files);
}

void TstDesktop::relaunchStartsOurselvesWithoutHandingBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"quorvel.socket"_s);
    SingleInstance running(path);
    QCOMPARE(running.start({}), SingleInstance::Role::primary);

    QString program;
    QStringList arguments;
    bool stillListening = true;
    SingleInstance::Role newcomer = SingleInstance::Role::failed;
    // The launcher hook stands in for starting a process. It records what would run and plays the
    // new copy's startup at that very moment.
    Relaunch::setLauncher([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
        // Taken inside the launcher, this shows whether the running instance had already stopped
        // listening before the new copy was started.
        stillListening = running.isListening();
        // What the new copy does when it starts now: it must not find us.
        SingleInstance fresh(path);
        newcomer = fresh.start({}, 1000);
        // Returning true reports a successful start, which relaunchSelf passes on.
        return true;
    });
    // The argument holds shell syntax; it must arrive as one unchanged list entry.
    QVERIFY(Relaunch::relaunchSelf({u"--x; rm -rf ~"_s}));
    QCOMPARE(program, QCoreApplication::applicationFilePath());
    QCOMPARE(arguments, QStringList{u"--x; rm -rf ~"_s}); // one argument, never read by a shell
    QVERIFY(!stillListening);
    QCOMPARE(newcomer, SingleInstance::Role::primary);
    // After the relaunch the old instance is no longer registered as current.
    QCOMPARE(SingleInstance::current(), nullptr);
}

void TstDesktop::everySymbolHasAnIcon()
{
    // The symbols the toolbar asks for, each of which must be known, resolve to an icon and render
    // at 24 by 24.
    const QStringList toolbar{u"chevron.left"_s,
                              u"square"_s,
                              u"calendar"_s,
                              u"chevron.right"_s,
                              u"arrow.counterclockwise"_s,
                              u"book.pages"_s,
                              u"book.pages.fill"_s,
                              u"car.side"_s,
                              u"car.side.fill"_s,
                              u"checkmark.rectangle.stack"_s,
                              u"checkmark.rectangle.stack.fill"_s,
                              u"video"_s,
                              u"line.3.horizontal"_s};
    for (const QString &symbol : toolbar) {
        QVERIFY2(Icons::knownSymbols().contains(symbol), qPrintable(symbol));
        const QIcon icon = Icons::symbol(symbol);
        QVERIFY2(!icon.isNull(), qPrintable(symbol));
        QVERIFY2(!icon.pixmap(24, 24).isNull(), qPrintable(symbol));
    }
    // A symbol unknown to the theme and to the table is drawn, not left empty.
    QVERIFY(Icons::themeNames(u"no.such.symbol"_s).isEmpty());
    const QImage drawn = Icons::symbol(u"no.such.symbol"_s).pixmap(24, 24).toImage();
    bool inked = false;
    // One pixel with alpha above zero is enough, and the loops stop at the first one.
    for (int y = 0; y < drawn.height() && !inked; ++y)
        for (int x = 0; x < drawn.width() && !inked; ++x)
            inked = drawn.pixelColor(x, y).alpha() > 0;
    QVERIFY(inked);
    // Without a theme every toolbar symbol still has a drawing of its own,
    // the filled variants included.
    QSet<QByteArray> drawings;
    for (const QString &symbol : toolbar) {
        // Converting to one pixel format makes the raw bytes comparable, so identical drawings
        // give identical keys.
        const QImage image = Icons::drawn(symbol).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        drawings.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
    }
    // One distinct byte pattern per symbol: no two toolbar symbols share a drawing.
    QCOMPARE(drawings.size(), toolbar.size());
}

void TstDesktop::builtInSignInRefusesPolitely()
{
    // The program's own is the browser flow; unconfigured, it refuses with a reason.
    GoogleSignIn &signIn = GoogleSignIn::shared();
    QVERIFY(dynamic_cast<OAuthGoogleSignIn *>(&signIn));
    QVERIFY(!signIn.isConfigured());
    QVERIFY(!signIn.handle(QUrl(u"com.example.app:/oauth2redirect?code=1"_s)));
    QVERIFY(!signIn.currentUser());
    // Restoring without a saved sign-in finishes without error and yields an empty optional.
    const auto restored = awaitTask(signIn.restorePreviousSignIn());
    QVERIFY(restored.finished && !restored.failed());
    QVERIFY(!restored.value->has_value());
    const QStringList scopes{u"https://www.googleapis.com/auth/calendar"_s};
    const auto signedIn = awaitTask(signIn.signIn(scopes));
    QVERIFY(signedIn.failed());
    // Signing in fails, and its error text names the missing client identifier.
    QVERIFY2(signedIn.errorText().contains(u"identifiant client"_s), qPrintable(signedIn.errorText()));
    QVERIFY(awaitTask(signIn.freshAccessToken()).failed());

    // Tests install their own; nullptr gives the program's back.
    UnavailableGoogleSignIn fake;
    GoogleSignIn::setShared(&fake);
    // setShared replaces the shared object while it is installed; nullptr brings back the same
    // default object as before, not a new one.
    QCOMPARE(&GoogleSignIn::shared(), &fake);
    GoogleSignIn::setShared(nullptr);
    QCOMPARE(&GoogleSignIn::shared(), &signIn);
}

QTEST_MAIN(TstDesktop)
#include "tst_desktop.moc"
