#include "ConsoleCapture.h"
#include "ServiceFixture.h"
#include "TestAwait.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "platform/Settings.h"
#include "platform/Task.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {
// How a call is made: a read or a write that throw on a refusal, or a read
// whose caller judges the status itself.
enum class Call { read, wholeRead, write };
} // namespace

Q_DECLARE_METATYPE(Call)

// Log-in and token freshness against the stand-in service.
class TstLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingExpiryLogsInQuietly();
    void expiredTokenLogsInWithMessage();
    void expiryExactlyNowIsStillValid();
    void expiryTextIsUtcWholeSeconds();
    void badLoginAnswers_data();
    void badLoginAnswers();
    void tokenGoesToSecretStoreOnly();
    void withoutKeyringTheNextLaunchLogsInAgain();
    void validStoredTokenSkipsLogin();
    void timerRetriesWhileServiceIsDown();
    void noSecondLogInWhileOneWaits();
    void tokenWriteGoesToTheStoreInstalledAtTheTime();
    void refusedTokenLogsInAtTheNextCheck_data();
    void refusedTokenLogsInAtTheNextCheck();
    void refusalOfAReplacedTokenKeepsTheNewOne();

private:
    static const inline QString usersQuery = QStringLiteral("{\n    User(\n    )\n    {\n        id\n    }\n}");
    static QDateTime pinnedNow() { return QDateTime(QDate(2025, 3, 10), QTime(8, 30), Qt::UTC); }
};

void TstLogin::missingExpiryLogsInQuietly()
{
    ServiceFixture f;
    QVERIFY(f.ok());
    auto api = f.makeApi(false);
    ConsoleCapture console;
    const auto out = awaitTask(api->checkToken());
    QVERIFY2(!out.failed(), qPrintable(out.errorText()));
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 1);
    QVERIFY(!console.contains(QStringLiteral("🔄 Token expiré, tentative de reconnexion...")));
    QVERIFY(api->isAuthenticated());
    // The new token is the one the service accepts.
    QVERIFY(!awaitTask(api->read(QStringLiteral("/user/"), QStringLiteral("{\n    User(\n        limit: 30\n    )\n    {\n        id\n    }\n}"))).failed());
}

void TstLogin::expiredTokenLogsInWithMessage()
{
    ServiceFixture f;
    auto api = f.makeApi(true);
    api->setQuorvelTokenValidUntil(QuorvelAPI::iso8601UTCStyle(QDateTime::currentDateTimeUtc().addSecs(-1)));
    ConsoleCapture console;
    QVERIFY(!awaitTask(api->checkToken()).failed());
    QCOMPARE(console.count(QStringLiteral("🔄 Token expiré, tentative de reconnexion...")), 1);
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 1);
}

void TstLogin::expiryExactlyNowIsStillValid()
{
    ServiceFixture f;
    auto api = f.makeApi(true);
    Clock::setSource([] { return pinnedNow(); });
    api->setQuorvelTokenValidUntil(QStringLiteral("2025-03-10T08:30:00Z"));
    QVERIFY(!awaitTask(api->checkToken()).failed());
    QVERIFY(f.requestsTo(QStringLiteral("/auth/")).isEmpty());
    // An offset form names the same instant.
    api->setQuorvelTokenValidUntil(QStringLiteral("2025-03-10T09:30:00+01:00"));
    QVERIFY(!awaitTask(api->checkToken()).failed());
    QVERIFY(f.requestsTo(QStringLiteral("/auth/")).isEmpty());
}

void TstLogin::expiryTextIsUtcWholeSeconds()
{
    ServiceFixture f;
    auto api = f.makeApi(false);
    Clock::setSource([] { return pinnedNow(); });
    f.service.setTokenLifetime(3600);
    QVERIFY(!awaitTask(api->checkToken()).failed());
    QCOMPARE(api->quorvelTokenValidUntil(), QStringLiteral("2025-03-10T09:30:00Z"));
}

// Answers that must not leave a usable-looking token behind.
void TstLogin::badLoginAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("throws");

    QTest::newRow("refused") << QByteArray(R"({"success":false,"message":"bad account"})") << false;
    QTest::newRow("success without token") << QByteArray(R"({"success":true,"expires_in":3600})") << false;
    QTest::newRow("empty token") << QByteArray(R"({"success":true,"token":"","expires_in":3600})") << false;
    QTest::newRow("fractional lifetime") << QByteArray(R"({"success":true,"token":"t","expires_in":3600.5})") << true;
    QTest::newRow("lifetime as text") << QByteArray(R"({"success":true,"token":"t","expires_in":"3600"})") << true;
    QTest::newRow("no success member") << QByteArray(R"({"token":"t","expires_in":3600})") << true;
}

void TstLogin::badLoginAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, throws);
    ServiceFixture f;
    auto api = f.makeApi(false);
    f.service.answerNext("POST", QStringLiteral("/auth/"), answer);
    const auto out = awaitTask(api->checkToken());
    QVERIFY(out.finished);
    QCOMPARE(out.failed(), throws);
    QVERIFY(!api->isAuthenticated());
    QVERIFY(api->quorvelTokenValidUntil().isEmpty());
    QVERIFY(api->quorvelToken().isEmpty());
    QVERIFY(f.secrets.contents().isEmpty());
}

void TstLogin::tokenGoesToSecretStoreOnly()
{
    ServiceFixture f;
    auto api = f.makeApi(false);
    QVERIFY(!awaitTask(api->checkToken()).failed());
    const QString token = api->quorvelToken();
    QVERIFY(!token.isEmpty());
    QTRY_COMPARE(f.secrets.contents().value(QStringLiteral("quorvelToken")), token);
    Settings::instance().sync();
    QFile settings(Settings::instance().fileName());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    QVERIFY(text.contains("quorvelTokenValidUntil"));
    QVERIFY(!text.contains(token.toUtf8()));
    QVERIFY(!text.contains(ServiceFixture::password.toUtf8()));
}

void TstLogin::withoutKeyringTheNextLaunchLogsInAgain()
{
    ServiceFixture f;
    f.secrets.setAvailable(false);
    {
        auto api = f.makeApi(false);
        QVERIFY(!awaitTask(api->checkToken()).failed());
        // Usable for this run, from memory.
        QVERIFY(!awaitTask(api->read(QStringLiteral("/user/"), QStringLiteral("{\n    User(\n    )\n    {\n        id\n    }\n}"))).failed());
    }
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 1);
    // Next launch: the expiry in the settings is still ahead, but its token is gone.
    auto next = f.makeApi(false);
    QVERIFY(!awaitTask(next->loadStoredToken()).failed());
    QVERIFY(!awaitTask(next->checkToken()).failed());
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 2);
    QVERIFY(f.secrets.contents().isEmpty());
}

void TstLogin::validStoredTokenSkipsLogin()
{
    ServiceFixture f;
    {
        auto api = f.makeApi(false);
        QVERIFY(!awaitTask(api->checkToken()).failed());
        QTRY_VERIFY(!f.secrets.contents().isEmpty());
    }
    auto next = f.makeApi(false);
    QVERIFY(!awaitTask(next->startUpSequence()).failed());
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 1);
    QVERIFY(!next->quorvelToken().isEmpty());
}

void TstLogin::timerRetriesWhileServiceIsDown()
{
    ServiceFixture f;
    f.service.failNext("POST", QStringLiteral("/auth/"), 503, {}, 1);
    QuorvelAPI::Options options;
    options.startUp = true;
    options.tokenTimer = true;
    options.cache = &f.cache;
    options.tokenInterval = std::chrono::milliseconds(200);
    QuorvelAPI api(f.config(), options);
    QSignalSpy handled(&f.service, &PlanningService::requestHandled);
    QSignalSpy authenticated(&api, &QuorvelAPI::isAuthenticatedChanged);
    // The start-up attempt fails with 503; the timer's next attempt succeeds.
    QVERIFY(handled.wait());
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 1);
    QVERIFY(!api.isAuthenticated());
    QVERIFY(authenticated.wait());
    QVERIFY(api.isAuthenticated());
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 2);
}

// A log-in the service does not answer is not joined by another on every
// tick of the token check: once it has ended (its deadline), the next tick
// logs in.
void TstLogin::noSecondLogInWhileOneWaits()
{
    ServiceFixture f;
    f.faults().breakNext("POST", QStringLiteral("/auth/"), FaultProxy::Fault::hang);
    HttpClient::shared().setTimeoutMs(2000);
    const auto restore = qScopeGuard([] { HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs); });
    auto api = f.makeApi(false, std::chrono::milliseconds(50));
    QTRY_COMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 1);
    // Twenty ticks or so while the first log-in waits for its answer.
    QVERIFY2(!QTest::qWaitFor([&f] { return f.requestsTo(QStringLiteral("/auth/")).size() > 1; }, 1000),
             qPrintable(QString::number(f.requestsTo(QStringLiteral("/auth/")).size())));
    QVERIFY(!api->isAuthenticated());
    QTRY_VERIFY_WITH_TIMEOUT(api->isAuthenticated(), 10000);
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 2);
}

// The keyring write runs on the next turn of the event loop. A store replaced
// before then (a test ending, its store restored to the keyring) gets nothing,
// and neither does the store installed after it.
void TstLogin::tokenWriteGoesToTheStoreInstalledAtTheTime()
{
    ServiceFixture f;
    auto api = f.makeApi(false);
    MemorySecretStore later;
    api->setQuorvelToken(QStringLiteral("t1"));
    SecretStore::setShared(&later);
    bool turned = false;
    startTask([&turned]() -> QCoro::Task<> {
        turned = true;
        co_return;
    });
    QTRY_VERIFY(turned); // started after the write's turn
    QVERIFY(f.secrets.contents().isEmpty());
    QVERIFY(later.contents().isEmpty());
    QCOMPARE(api->quorvelToken(), QStringLiteral("t1")); // still known for this run

    api->setQuorvelToken(QStringLiteral("t2"));
    QTRY_COMPARE(later.contents().value(QStringLiteral("quorvelToken")), QStringLiteral("t2"));
    SecretStore::setShared(&f.secrets);
}

namespace {

// Makes one call of that kind and yields the HTTP status it failed with;
// 0 when it did not fail with one. `why`: the failure's text, for the calls
// that throw.
int failedStatus(QuorvelAPI &api, Call call, const QString &path, const QString &query, QString *why = nullptr)
{
    std::exception_ptr holder;
    const HttpStatusError *error = nullptr;
    switch (call) {
    case Call::wholeRead: {
        const auto out = awaitTask(api.readWhole(path, query));
        return out.value && out.value->transportOk && !out.value->statusOk() ? out.value->status : 0;
    }
    case Call::write: {
        const QJsonObject data{{QStringLiteral("id"), 1}};
        const auto out = awaitTask(api.write(QByteArrayLiteral("POST"), path, QStringLiteral("delete"), data));
        error = errorAs<HttpStatusError>(out, holder);
        break;
    }
    case Call::read: {
        const auto out = awaitTask(api.read(path, query));
        error = errorAs<HttpStatusError>(out, holder);
        break;
    }
    }
    if (error && why)
        *why = error->description();
    return error ? error->status() : 0;
}

} // namespace

// The service stops taking the token long before its stored expiry (revoked,
// or the service restarted): the call fails as any refused call does, and the
// next token check logs in again instead of waiting for the expiry.
void TstLogin::refusedTokenLogsInAtTheNextCheck_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("read") << Call::read << QByteArray("GET") << QStringLiteral("/user/");
    QTest::newRow("read judged by its caller") << Call::wholeRead << QByteArray("GET") << QStringLiteral("/absence/");
    QTest::newRow("write") << Call::write << QByteArray("POST") << QStringLiteral("/equipment-room-booking/");
}

void TstLogin::refusedTokenLogsInAtTheNextCheck()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    ServiceFixture f;
    auto api = f.makeApi(true);
    QVERIFY(!awaitTask(api->checkToken()).failed());
    QVERIFY(f.requestsTo(QStringLiteral("/auth/")).isEmpty()); // the token is good for an hour
    f.service.revokeTokens();

    QString why;
    QCOMPARE(failedStatus(*api, call, path, usersQuery, &why), 401);
    // What the user reads says that waiting helps, not a bare status.
    if (call != Call::wholeRead)
        QVERIFY2(why.contains(u"réessayez dans quelques secondes"), qPrintable(why));
    // Not sent again, and no log-in of its own.
    QCOMPARE(f.requestsTo(path, method).size(), 1);
    QVERIFY(f.requestsTo(QStringLiteral("/auth/")).isEmpty());

    QVERIFY(!awaitTask(api->checkToken()).failed());
    QCOMPARE(f.requestsTo(QStringLiteral("/auth/")).size(), 1);
    QVERIFY(QuorvelAPI::parseIso8601(api->quorvelTokenValidUntil()).value_or(QDateTime()) > Clock::now());
    QCOMPARE(f.requestsTo(path, method).size(), 1);
    const auto next = awaitTask(api->read(QStringLiteral("/user/"), usersQuery));
    QVERIFY2(!next.failed(), qPrintable(next.errorText()));
}

// A refusal that comes back after a log-in has replaced the token it carried
// says nothing of the new token.
void TstLogin::refusalOfAReplacedTokenKeepsTheNewOne()
{
    ServiceFixture f;
    auto api = f.makeApi(true);
    f.service.revokeTokens();
    QCoro::Task<QJsonObject> refused = api->read(QStringLiteral("/user/"), usersQuery); // sent with the old token
    api->setQuorvelTokenValidUntil(QuorvelAPI::iso8601UTCStyle(Clock::now().addSecs(3600)));
    api->setQuorvelToken(f.service.issueToken());
    const QString expiry = api->quorvelTokenValidUntil();

    const auto out = awaitTask(std::move(refused));
    std::exception_ptr holder;
    const HttpStatusError *error = errorAs<HttpStatusError>(out, holder);
    QVERIFY(error);
    QCOMPARE(error->status(), 401);
    QCOMPARE(api->quorvelTokenValidUntil(), expiry);
    QVERIFY(!awaitTask(api->checkToken()).failed());
    QVERIFY(f.requestsTo(QStringLiteral("/auth/")).isEmpty());
    QVERIFY(!awaitTask(api->read(QStringLiteral("/user/"), usersQuery)).failed());
}

QTEST_GUILESS_MAIN(TstLogin)
#include "tst_login.moc"
