// The HTTP client against a service that speaks HTTP/2 (over TLS, as
// offered in the handshake): reads and writes share one connection, and a
// stream the service refuses after carrying its request out is not sent
// again by the transport; a read alone goes once more, as after any answer
// lost before its first byte.
#include "H2Server.h"
#include "TestAwait.h"
#include "TlsServer.h"

#include "platform/HttpClient.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

TaskOutcome<HttpResponse> send(const H2Server &server, const QByteArray &method, const QByteArray &body = {})
{
    const QUrl url(u"https://localhost:%1/api/v2/sprint/?query=x"_s.arg(server.port()));
    const HttpHeaders headers{{"Content-Type", "application/json"}, {"Q-Auth-Token", "secret-token"}};
    return awaitTask(HttpClient::shared().fetch(method, url, headers, body), 20000);
}

} // namespace

class TstHttp2 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsAndWritesShareOneConnection();
    void refusedStream_data();
    void refusedStream();
    void framesWhileIdle_data();
    void framesWhileIdle();

private:
    std::unique_ptr<TrustTestAuthority> m_trust;
};

void TstHttp2::initTestCase()
{
    m_trust = std::make_unique<TrustTestAuthority>();
}

// Where the service offers HTTP/2, the client takes it, and its requests,
// writes included, go as streams of the one connection.
void TstHttp2::readsAndWritesShareOneConnection()
{
    H2Server server;
    QVERIFY(server.listening());
    const QList<QByteArray> methods{"GET", "POST", "PUT", "DELETE", "GET"};
    for (const QByteArray &method : methods) {
        const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
        const auto outcome = send(server, method, body);
        QVERIFY(outcome.value);
        QVERIFY2(outcome.value->statusOk(), qPrintable(method + ": " + outcome.value->errorString));
        QCOMPARE(outcome.value->body, H2Server::okBody);
        QCOMPARE(server.requests().last().method, method);
        QCOMPARE(server.requests().last().body, body);
    }
    QCOMPARE(server.requests().size(), methods.size());
    QCOMPARE(server.connections(), 1);
    QCOMPARE(server.http2Connections(), 1);
}

void TstHttp2::refusedStream_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("received"); // requests the service carried out
    QTest::addColumn<bool>("answered");

    // A write refused once carried out: curl would send it again on a new
    // stream, up to five times, each carried out.
    QTest::newRow("create") << QByteArray("POST") << 1 << 1 << false;
    QTest::newRow("update") << QByteArray("PUT") << 1 << 1 << false;
    QTest::newRow("delete") << QByteArray("DELETE") << 1 << 1 << false;
    // A read goes once more, and only once.
    QTest::newRow("read, refused once") << QByteArray("GET") << 1 << 2 << true;
    QTest::newRow("read, refused every time") << QByteArray("GET") << 10 << 2 << false;
}

void TstHttp2::refusedStream()
{
    QFETCH(QByteArray, method);
    QFETCH(int, refusals);
    QFETCH(int, received);
    QFETCH(bool, answered);
    H2Server server;
    QVERIFY(server.listening());
    // The connection is made and kept first, as the week's reads leave it.
    const auto before = send(server, "GET");
    QVERIFY(before.value && before.value->statusOk());
    server.refuseNext(method, refusals);

    const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
    const auto outcome = send(server, method, body);
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    QCOMPARE(server.requests().size() - 1, received);
    if (answered) {
        QVERIFY2(r.statusOk(), qPrintable(r.errorString));
        return;
    }
    QVERIFY(!r.transportOk);
    QCOMPARE(r.errorString, u"La connexion au service a été coupée avant sa réponse."_s);
    // It may have been carried out: not told as a request that never left.
    QVERIFY(!r.nothingSent);
}

void TstHttp2::framesWhileIdle_data()
{
    QTest::addColumn<QByteArray>("method");
    for (const char *method : {"GET", "POST", "DELETE"})
        QTest::newRow(method) << QByteArray(method);
}

// An HTTP/2 server sends on a connection with no stream open (a PING to
// check it, new SETTINGS) without closing it: the next request, read or
// write, goes on that connection as a new stream, not on a new connection
// after a stop.
void TstHttp2::framesWhileIdle()
{
    QFETCH(QByteArray, method);
    H2Server server;
    QVERIFY(server.listening());
    const auto before = send(server, "GET");
    QVERIFY(before.value);
    QVERIFY2(before.value->statusOk(), qPrintable(before.value->errorString));
    server.pingAndSettle();
    // On this machine, in the client's socket once handed to the system.
    QTRY_VERIFY(server.hasSentAll());

    const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
    const auto outcome = send(server, method, body);
    QVERIFY(outcome.value);
    QVERIFY2(outcome.value->statusOk(), qPrintable(outcome.value->errorString));
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().last().method, method);
    QCOMPARE(server.connections(), 1);
}

QTEST_GUILESS_MAIN(TstHttp2)
#include "tst_http2.moc"
