/*
 * Checks the wire form of the API's reads, writes and log-in against a RawHttpServer that records
 * each request's raw request line, headers and body, so URLs and JSON can be compared byte for
 * byte. Before each test, init places the settings and key-value cache files in a temporary
 * directory, installs a memory secret store as the shared one and starts a listening server;
 * cleanup deletes the server and uninstalls the store. Each test sets the server's reply, builds
 * an API for the server's base URL with makeApi, and runs one call through awaitTask. It then
 * inspects either what the server captured or which error type the outcome holds.
 */
#include "RawHttpServer.h"
#include "TestAwait.h"
#include "platform/Errors.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

// Wire form of the three request kinds, checked on the raw bytes a bare socket
// receives (an HTTP server library would normalise the URL for us).
class TstRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row, so each one gets a new server and a new cache
    // object, while the temporary directory is the same for all of them.
    void init();
    void cleanup();
    void readIsByteExactWithEmptyTokenHeader();
    void readCarriesCurrentToken();
    void writeSendsCompactActionAndData();
    void loginSendsNoTokenHeader();
    void failuresBecomeExceptions_data();
    void failuresBecomeExceptions();
    void transportFailureThrows();
    void readWholeNeverThrows();
    void redirectsStayOnTheServiceOrigin_data();
    void redirectsStayOnTheServiceOrigin();

private:
    std::unique_ptr<QuorvelAPI> makeApi(const QUrl &base);

    // Lives as long as the test object, so the settings and cache paths are the same for every
    // test.
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_cache;
    MemorySecretStore m_secrets;
    // Parented to this object but deleted and nulled in cleanup; transportFailureThrows deletes it
    // early, and cleanup then deletes a null pointer, which does nothing.
    RawHttpServer *m_server = nullptr;
};

static const QString userQuery = QStringLiteral(
    "{\n    User(\n        limit: 30\n    )\n    {\n        id\n        pseudo\n        entity\n    }\n}");

void TstRequests::init()
{
    Settings::instance().setFile(m_dir.filePath(QStringLiteral("settings.ini")));
    m_cache = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("kv.json")));
    SecretStore::setShared(&m_secrets);
    m_server = new RawHttpServer(this);
    QVERIFY(m_server->listen());
}

void TstRequests::cleanup()
{
    delete m_server;
    m_server = nullptr;
    // Without this, the shared store would still point at m_secrets when the test object is
    // destroyed.
    SecretStore::setShared(nullptr);
}

// The password holds a double quote so that loginSendsNoTokenHeader can check that the JSON body
// escapes it.
std::unique_ptr<QuorvelAPI> TstRequests::makeApi(const QUrl &base)
{
    Config c;
    c.serviceUrl = base.toString();
    c.serviceUser = QStringLiteral("account");
    c.servicePassword = QStringLiteral("p\"w");
    return std::make_unique<QuorvelAPI>(c, QuorvelAPI::Options{false, false, m_cache.get()});
}

void TstRequests::readIsByteExactWithEmptyTokenHeader()
{
    m_server->setReply(200, R"({"data":{"User":[]},"success":true})");
    auto api = makeApi(m_server->baseUrl());
    const auto out = awaitTask(api->read(QStringLiteral("/user/"), userQuery));
    QVERIFY2(!out.failed(), qPrintable(out.errorText()));
    QCOMPARE(m_server->captured().size(), 1);
    const auto &req = m_server->captured().first();
    // The query is percent-encoded, and the path's slashes are kept: each newline becomes %0A,
    // each space %20 and the parentheses %28 and %29. For example, the line "        limit: 30" is
    // sent as %20%20%20%20%20%20%20%20limit%3A%2030.
    QCOMPARE(req.requestLine,
             QByteArray("GET /api/v2/user/?query=%7B%0A%20%20%20%20User%28%0A%20%20%20%20%20%20%20%20limit%3A%2030"
                        "%0A%20%20%20%20%29%0A%20%20%20%20%7B%0A%20%20%20%20%20%20%20%20id%0A%20%20%20%20%20%20%20%20"
                        "pseudo%0A%20%20%20%20%20%20%20%20entity%0A%20%20%20%20%7D%0A%7D HTTP/1.1"));
    // Before any log-in the header is there, empty, rather than missing.
    QVERIFY(req.hasHeader("Q-Auth-Token"));
    // With no token set, the header is present with an empty value.
    QCOMPARE(req.header("Q-Auth-Token"), QByteArray());
    QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(req.body.isEmpty());
}

void TstRequests::readCarriesCurrentToken()
{
    m_server->setReply(200, R"({"ok":1})");
    auto api = makeApi(m_server->baseUrl());
    api->setQuorvelToken(QStringLiteral("tok-1"));
    QVERIFY(!awaitTask(api->read(QStringLiteral("/user/"), QStringLiteral("{}"))).failed());
    // The token is read when each call is made, so the second request carries tok-2 and the first
    // keeps tok-1.
    api->setQuorvelToken(QStringLiteral("tok-2"));
    QVERIFY(!awaitTask(api->read(QStringLiteral("/user/"), QStringLiteral("{}"))).failed());
    QCOMPARE(m_server->captured().at(0).header("Q-Auth-Token"), QByteArray("tok-1"));
    QCOMPARE(m_server->captured().at(1).header("Q-Auth-Token"), QByteArray("tok-2"));
}

void TstRequests::writeSendsCompactActionAndData()
{
    m_server->setReply(200, R"({"success":true})");
    auto api = makeApi(m_server->baseUrl());
    api->setQuorvelToken(QStringLiteral("tok"));
    // The id and status are sent as JSON strings, "7" and "1", not as numbers.
    const auto out = awaitTask(api->write("PUT", QStringLiteral("/postit/"), QStringLiteral("update"),
                                          QJsonObject{{QStringLiteral("id"), QStringLiteral("7")},
                                                      {QStringLiteral("status"), QStringLiteral("1")}}));
    QVERIFY2(!out.failed(), qPrintable(out.errorText()));
    const auto &req = m_server->captured().first();
    QCOMPARE(req.requestLine, QByteArray("PUT /api/v2/postit/ HTTP/1.1"));
    const QJsonObject body = QJsonDocument::fromJson(req.body).object();
    // QJsonObject returns its keys sorted, so this checks that there are exactly the two members
    // action and data, not the order they had on the wire.
    QCOMPARE(body.keys(), (QStringList{QStringLiteral("action"), QStringLiteral("data")}));
    QCOMPARE(body.value(QStringLiteral("action")).toString(), QStringLiteral("update"));
    // No space or newline anywhere in the body means the JSON was written in compact form.
    QVERIFY(!req.body.contains(' ') && !req.body.contains('\n'));
    QCOMPARE(req.header("Q-Auth-Token"), QByteArray("tok"));
}

void TstRequests::loginSendsNoTokenHeader()
{
    m_server->setReply(200, R"({"success":true,"token":"abc","expires_in":60})");
    auto api = makeApi(m_server->baseUrl());
    const auto out = awaitTask(api->login(QStringLiteral("account"), QStringLiteral("p\"w")));
    QVERIFY2(!out.failed(), qPrintable(out.errorText()));
    const auto &req = m_server->captured().first();
    QCOMPARE(req.requestLine, QByteArray("POST /api/v2/auth/ HTTP/1.1"));
    // Unlike a read, which sends the header empty, log-in leaves the header out entirely.
    QVERIFY(!req.hasHeader("Q-Auth-Token"));
    QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
    // The members come out in sorted order, and the quote in the password is escaped as \".
    QCOMPARE(req.body, QByteArray("{\"action\":\"auth\",\"data\":{\"password\":\"p\\\"w\",\"username\":\"account\"}}"));
    QCOMPARE(out.value->token.value(), QStringLiteral("abc"));
    QCOMPARE(out.value->expires_in.value(), 60);
}

void TstRequests::failuresBecomeExceptions_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("kind");

    // A 204 with no body fails when the body is decoded, not on its status; the 299 row shows that
    // the whole 2xx range counts as success.
    QTest::newRow("204 without body") << 204 << QByteArray() << "decoding";
    QTest::newRow("404") << 404 << QByteArray(R"({"success":false})") << "status";
    QTest::newRow("500") << 500 << QByteArray("oops") << "status";
    QTest::newRow("299 is fine") << 299 << QByteArray(R"({"success":true})") << "none";
    QTest::newRow("not json") << 200 << QByteArray("<html>") << "decoding";
}

void TstRequests::failuresBecomeExceptions()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, kind);
    m_server->setReply(status, body);
    auto api = makeApi(m_server->baseUrl());
    const auto out = awaitTask(api->read(QStringLiteral("/user/"), QStringLiteral("{}")));
    QVERIFY(out.finished);
    // Passed to errorAs, which returns a pointer to the outcome's exception as that type, or null
    // when the exception is of another type.
    std::exception_ptr holder;
    if (kind == QLatin1String("none")) {
        QVERIFY(!out.failed());
    } else if (kind == QLatin1String("status")) {
        const auto *e = errorAs<HttpStatusError>(out, holder);
        QVERIFY(e);
        QCOMPARE(e->status(), status);
    } else {
        QVERIFY(errorAs<DecodingError>(out, holder));
    }
}

void TstRequests::transportFailureThrows()
{
    // Taken before the delete, so the URL names a port on which nothing listens any more, and the
    // connection fails before any HTTP status exists.
    const QUrl closed = m_server->baseUrl();
    delete m_server; // nothing listens there any more
    m_server = nullptr;
    auto api = makeApi(closed);
    const auto out = awaitTask(api->read(QStringLiteral("/user/"), QStringLiteral("{}")));
    std::exception_ptr holder;
    QVERIFY(errorAs<TransportError>(out, holder));
}

void TstRequests::readWholeNeverThrows()
{
    m_server->setReply(500, "broken");
    auto api = makeApi(m_server->baseUrl());
    // Even with a 500, readWhole returns the status and body for the caller to judge, instead of
    // throwing.
    const auto out = awaitTask(api->readWhole(QStringLiteral("/absence/"), QStringLiteral("{}")));
    QVERIFY(!out.failed());
    QCOMPARE(out.value->status, 500);
    QVERIFY(!out.value->statusOk());
    QCOMPARE(out.value->body, QByteArray("broken"));
}

void TstRequests::redirectsStayOnTheServiceOrigin_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sameOrigin");

    // Makes twelve cross-origin rows, one for each of the three operations and four statuses; only
    // read and log-in get a same-origin row.
    for (const QString &operation : {QStringLiteral("log-in"), QStringLiteral("read"), QStringLiteral("write")}) {
        for (const int status : {301, 302, 307, 308})
            QTest::addRow("%s, %d to another origin", qPrintable(operation), status) << operation << status << false;
    }
    QTest::newRow("read, 307 on the same origin") << "read" << 307 << true;
    QTest::newRow("log-in, 307 on the same origin") << "log-in" << 307 << true;
}

// The password (log-in body) and the token (every other request) must never
// reach a host the configuration did not name, whatever the service answers.
void TstRequests::redirectsStayOnTheServiceOrigin()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(bool, sameOrigin);

    RawHttpServer other;
    QVERIFY(other.listen());
    other.setReply(200, R"({"success":true,"token":"stolen","expires_in":60,"data":{"User":[]}})");
    // Resolving the absolute path /moved keeps the base URL's scheme, host and port and replaces
    // only its path.
    const QUrl target = (sameOrigin ? m_server->baseUrl() : other.baseUrl()).resolved(QUrl(QStringLiteral("/moved")));
    // The queued redirect answers the first request; after that, the reply set below answers every
    // later request to the service.
    m_server->queueReply(status, {}, {{"Location", target.toEncoded()}});
    m_server->setReply(200, R"({"success":true,"token":"abc","expires_in":60,"data":{"User":[]}})");

    auto api = makeApi(m_server->baseUrl());
    // Set so that a read or write following the redirect would carry the token to the other host.
    api->setQuorvelToken(QStringLiteral("secret-token"));
    TaskOutcome<void> out;
    if (operation == QLatin1String("log-in"))
        out = awaitTask([](QuorvelAPI &a) -> QCoro::Task<> { co_await a.login(QStringLiteral("account"), QStringLiteral("p\"w")); }(*api));
    else if (operation == QLatin1String("read"))
        out = awaitTask([](QuorvelAPI &a) -> QCoro::Task<> { co_await a.read(QStringLiteral("/user/"), userQuery); }(*api));
    else
        out = awaitTask([](QuorvelAPI &a) -> QCoro::Task<> {
            const QJsonObject data;
            co_await a.write("PUT", QStringLiteral("/postit/"), QStringLiteral("update"), data);
        }(*api));
    QVERIFY(out.finished);

    // Only the first request line the other server captured is shown; if the list is not empty,
    // the test fails.
    const QByteArray leaked = other.captured().isEmpty() ? QByteArray() : other.captured().first().requestLine;
    QVERIFY2(leaked.isEmpty(), leaked.constData());
    QStringList lines;
    for (const auto &c : m_server->captured())
        lines.append(QString::fromLatin1(c.requestLine));
    if (sameOrigin) {
        // Followed once, on the same origin. (Qt sometimes sends the first
        // request twice on its connection; both go to the service itself.)
        QVERIFY2(!out.failed(), qPrintable(out.errorText()));
        // Exactly one request, the last one, went to /moved, which means the redirect was followed
        // once.
        QCOMPARE(lines.filter(QStringLiteral(" /moved ")).size(), 1);
        QVERIFY2(lines.last().contains(QLatin1String(" /moved ")), qPrintable(lines.join(QLatin1String(" | "))));
    } else {
        // A cross-origin redirect makes the call fail, and the service itself never receives a
        // request for /moved.
        QVERIFY(out.failed());
        QVERIFY2(lines.filter(QStringLiteral(" /moved ")).isEmpty(), qPrintable(lines.join(QLatin1String(" | "))));
    }
}

QTEST_GUILESS_MAIN(TstRequests)
#include "tst_requests.moc"
