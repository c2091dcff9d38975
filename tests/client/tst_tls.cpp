// The HTTP client over TLS, as the real service is reached: the service's
// certificate must come from a trusted authority and name the host asked for,
// or nothing is sent; a trusted answer is read as one in the clear is, framing
// and all; one connection carries the reads that follow one another. The
// certificates in tests/data/tls: an authority of the tests' own and, signed
// by it, a certificate for "localhost" and "planning.test" only.
#include "FileOpens.h"
#include "IdleClosingServer.h"
#include "TestAwait.h"
#include "TlsServer.h"

#include "platform/HttpClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSslSocket>
#include <QTest>
#include <QThread>

#include <vector>

using namespace Qt::StringLiterals;

class TstTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void certificateIsChecked_data();
    void certificateIsChecked();
    void readsShareOneConnection();
    void writesShareTheReadsConnection();
    void connectionClosedWhileIdle_data();
    void connectionClosedWhileIdle();
    void idleConnectionsClosedByServer_data();
    void idleConnectionsClosedByServer();
    void noTimeLeftToStartAgain();
    void newConnectionsClosedAtHandshake_data();
    void newConnectionsClosedAtHandshake();
    void storeIsBuiltOnce();
};


void TstTls::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QFAIL("this Qt has no TLS backend: the service could not be reached either");
}

void TstTls::certificateIsChecked_data()
{
    QTest::addColumn<bool>("trustTestAuthority");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("refusal"); // its last number left for the server's port

    const QByteArray sized = TlsServer::okAnswer;
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\n{\"ok\"\r\n6\r\n:true}\r\n0\r\n\r\n";

    // A certificate of an authority nobody trusts: anyone on the way could
    // have made it.
    const QString unverified =
        u"Le certificat de %1:%2 n'a pas pu être vérifié : la connexion n'est pas sûre, rien n'a été envoyé."_s;
    QTest::newRow("unknown authority") << false << u"localhost"_s << sized << false << QByteArray()
                                       << unverified.arg(u"localhost"_s);
    // A trusted certificate made for another host: the service's certificate
    // handed on by another server.
    QTest::newRow("another host's certificate") << true << u"127.0.0.1"_s << sized << false << QByteArray()
                                                << unverified.arg(u"127.0.0.1"_s);
    QTest::newRow("trusted, sized answer") << true << u"localhost"_s << sized << true << QByteArray("{\"ok\":true}")
                                           << QString();
    QTest::newRow("trusted, chunked answer") << true << u"localhost"_s << chunked << true
                                             << QByteArray("{\"ok\":true}") << QString();
}

void TstTls::certificateIsChecked()
{
    QFETCH(bool, trustTestAuthority);
    QFETCH(QString, host);
    QFETCH(QByteArray, answer);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, body);
    QFETCH(QString, refusal);

    const TrustTestAuthority trust(trustTestAuthority);
    TlsServer server(answer, TlsServer::Connection::close);
    QVERIFY(server.listening());

    const QUrl url(u"https://%1:%2/api/v2/user/?query=x"_s.arg(host).arg(server.port()));
    const HttpHeaders headers{{"Q-Auth-Token", "secret-token"}};
    // The call's deadline is the unit of the time a refusal may take, far
    // from both ends: a quarter of it (30 s), where a refusal took at most
    // 8 s beside sixteen memory-copying loops under the sanitizers (the first
    // one reads the system's bundle of authorities), and a refusal told at
    // the deadline would take four times as long.
    const int deadlineMs = 120000;
    HttpClient::shared().setTimeoutMs(deadlineMs);
    const auto defaultTime = qScopeGuard([] { HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs); });
    QElapsedTimer clock;
    clock.start();
    const TaskOutcome<HttpResponse> outcome = awaitTask(HttpClient::shared().fetch("GET", url, headers), deadlineMs / 4);
    QVERIFY2(outcome.finished, "the request did not end within a quarter of its deadline");
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;

    if (!accepted) {
        QVERIFY2(!r.transportOk, qPrintable(u"answered with status %1"_s.arg(r.status)));
        // Refused in the handshake, before the token left.
        QVERIFY2(server.heads().isEmpty(), server.heads().value(0).constData());
        // Told as a request that never left, in the program's own words.
        QVERIFY(r.nothingSent);
        QCOMPARE(r.errorString, refusal.arg(server.port()));
        // Refused at once, in one handshake, not tried again until the
        // deadline.
        QCOMPARE(server.connections(), 1);
        QVERIFY2(clock.elapsed() < deadlineMs / 4, qPrintable(QString::number(clock.elapsed())));
        return;
    }
    QVERIFY2(r.transportOk, qPrintable(r.errorString));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, body);
    QCOMPARE(server.heads().size(), 1);
    const QByteArray head = server.heads().first();
    QVERIFY2(head.startsWith("GET /api/v2/user/?query=x HTTP/1.1\r\n"), head.constData());
    QVERIFY2(head.contains("\r\nHost: localhost:" + QByteArray::number(server.port()) + "\r\n"), head.constData());
    QVERIFY2(head.contains("\r\nQ-Auth-Token: secret-token"), head.constData());
}

// Ten reads one after the other go over one connection, with one handshake:
// the service is far, and each handshake costs round trips and processor time
// on the thread that paints.
void TstTls::readsShareOneConnection()
{
    const TrustTestAuthority trust;
    TlsServer server(TlsServer::okAnswer, TlsServer::Connection::keep);
    QVERIFY(server.listening());
    const QUrl url(u"https://localhost:%1/api/v2/user/?query=x"_s.arg(server.port()));
    for (int i = 0; i < 10; ++i) {
        const TaskOutcome<HttpResponse> outcome = awaitTask(HttpClient::shared().fetch("GET", url, {}), 20000);
        QVERIFY(outcome.value);
        QVERIFY2(outcome.value->statusOk(), qPrintable(outcome.value->errorString));
        QCOMPARE(outcome.value->body, QByteArray("{\"ok\":true}"));
    }
    QCOMPARE(server.heads().size(), 10);
    QCOMPARE(server.connections(), 1);
}

// Writes go on the connection the reads left open, as reads do: each new
// connection costs the far service's round trips and a handshake.
void TstTls::writesShareTheReadsConnection()
{
    const TrustTestAuthority trust;
    TlsServer server(TlsServer::okAnswer, TlsServer::Connection::keep);
    QVERIFY(server.listening());
    const QUrl url(u"https://localhost:%1/api/v2/sprint/"_s.arg(server.port()));
    const HttpHeaders headers{{"Content-Type", "application/json"}};
    for (const QByteArray method : {"GET", "POST", "PUT", "DELETE", "POST"}) {
        const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
        const auto outcome = awaitTask(HttpClient::shared().fetch(method, url, headers, body), 20000);
        QVERIFY(outcome.value);
        QVERIFY2(outcome.value->statusOk(), qPrintable(method + ": " + outcome.value->errorString));
    }
    QCOMPARE(server.heads().size(), 5);
    QCOMPARE(server.connections(), 1);
}

void TstTls::connectionClosedWhileIdle_data()
{
    QTest::addColumn<QByteArray>("method");
    for (const char *method : {"GET", "POST", "PUT", "DELETE"})
        QTest::newRow(method) << QByteArray(method);
}

// A server closes a kept connection it finds idle too long, with TLS's
// closing alert: curl takes it for a live one, and the request goes into it
// unread. Sent again on a new connection, it is carried out once, and the
// change is not told as lost.
void TstTls::connectionClosedWhileIdle()
{
    QFETCH(QByteArray, method);
    const TrustTestAuthority trust;
    TlsServer server(TlsServer::okAnswer, TlsServer::Connection::close);
    QVERIFY(server.listening());
    const QUrl url(u"https://localhost:%1/api/v2/sprint/"_s.arg(server.port()));
    const auto read = awaitTask(HttpClient::shared().fetch("GET", url, {}), 20000);
    QVERIFY(read.value && read.value->statusOk());
    QTRY_COMPARE(server.closedConnections(), 1);

    const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
    const HttpHeaders headers{{"Content-Type", "application/json"}};
    const auto outcome = awaitTask(HttpClient::shared().fetch(method, url, headers, body), 20000);
    QVERIFY(outcome.value);
    QVERIFY2(outcome.value->statusOk(), qPrintable(outcome.value->errorString));
    QCOMPARE(server.heads().size(), 2);
    QVERIFY2(server.heads().last().startsWith(method + ' '), server.heads().last().constData());
    QCOMPARE(server.connections(), 2);
}

void TstTls::idleConnectionsClosedByServer_data()
{
    QTest::addColumn<IdleClosingServer::Closing>("closing");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("kept"); // connections left idle before the request

    using Closing = IdleClosingServer::Closing;
    for (const auto &[name, closing] :
         {std::pair{"closed both ways", Closing::bothWays}, std::pair{"closed for sending only", Closing::sendingOnly},
          std::pair{"closing alert alone", Closing::alertOnly}}) {
        for (const char *method : {"GET", "POST", "PUT", "DELETE"})
            QTest::addRow("%s, %s", name, method) << closing << QByteArray(method) << 1;
        QTest::addRow("%s, POST, two idle connections", name) << closing << QByteArray("POST") << 2;
    }
}

// A server closes the connections left idle past its limit. One that closes
// for sending only still reads, and carries out what comes on them with no
// way to answer: a request that went into one would be carried out there,
// then again wherever it went next. The request goes once, on a new
// connection, and is answered.
void TstTls::idleConnectionsClosedByServer()
{
    QFETCH(IdleClosingServer::Closing, closing);
    QFETCH(QByteArray, method);
    QFETCH(int, kept);
    const TrustTestAuthority trust;
    IdleClosingServer server(closing, 200);
    QVERIFY(server.listening());
    const QUrl url = server.baseUrl().resolved(QUrl(u"/api/v2/sprint/"_s));

    // Reads at once on `kept` connections, left open when answered.
    std::vector<QCoro::Task<HttpResponse>> reads;
    for (int i = 0; i < kept; ++i)
        reads.push_back(HttpClient::shared().fetch("GET", url, {}));
    for (auto &read : reads) {
        const auto outcome = awaitTask(std::move(read), 20000);
        QVERIFY(outcome.value);
        QVERIFY2(outcome.value->statusOk(), qPrintable(outcome.value->errorString));
    }
    QCOMPARE(server.connections(), kept);
    QTRY_COMPARE_WITH_TIMEOUT(server.idleCloses(), kept, 10000);

    const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
    const HttpHeaders headers{{"Content-Type", "application/json"}};
    const auto outcome = awaitTask(HttpClient::shared().fetch(method, url, headers, body), 20000);
    QVERIFY(outcome.value);
    QVERIFY2(outcome.value->statusOk(), qPrintable(outcome.value->errorString));
    // A copy that went into a closed connection would be read there by now.
    const auto answered = std::chrono::steady_clock::now();
    QTRY_VERIFY_WITH_TIMEOUT(server.hasReadAllSentBefore(answered), 10000);
    QCOMPARE(server.carriedOut(method, "/sprint/"), method == "GET" ? kept + 1 : 1);
    const IdleClosingServer::Request last = server.requests().constLast();
    QVERIFY(!last.afterClosing);
    QVERIFY(last.answered);
    QCOMPARE(last.connection, kept + 1);
}

// A request stopped before its first byte, its kept connection closed by the
// server while idle, whose call's time ran out before it could start again
// (the thread that paints, where it starts again, busy all along): it ends
// as timed out with nothing sent, and opens no connection it has no time to
// use.
void TstTls::noTimeLeftToStartAgain()
{
    const TrustTestAuthority trust;
    IdleClosingServer server(IdleClosingServer::Closing::sendingOnly, 200);
    QVERIFY(server.listening());
    const QUrl url = server.baseUrl().resolved(QUrl(u"/api/v2/sprint/"_s));
    const auto read = awaitTask(HttpClient::shared().fetch("GET", url, {}), 20000);
    QVERIFY(read.value);
    QVERIFY2(read.value->statusOk(), qPrintable(read.value->errorString));
    QTRY_COMPARE_WITH_TIMEOUT(server.idleCloses(), 1, 10000);

    const int timeoutMs = 100;
    HttpClient::shared().setTimeoutMs(timeoutMs);
    const auto defaultTime = qScopeGuard([] { HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs); });
    const HttpHeaders headers{{"Content-Type", "application/json"}};
    // Starts within the call: the kept connection is taken, found closed, and
    // the request stopped; starting again waits for the event loop.
    QCoro::Task<HttpResponse> write = HttpClient::shared().fetch("POST", url, headers, R"({"action":"x"})");
    // The event loop is held past the call's deadline, which began before.
    const QDeadlineTimer busy(timeoutMs);
    while (!busy.hasExpired())
        QThread::msleep(1);
    const auto outcome = awaitTask(std::move(write), 20000);
    QVERIFY(outcome.value);
    QVERIFY(!outcome.value->transportOk);
    QVERIFY(outcome.value->nothingSent);
    QCOMPARE(outcome.value->errorString, u"Le service n'a pas répondu à temps (délai de 1 s dépassé)."_s);

    // The server takes connections in the order they came: the next
    // request's is the second, as none was opened in between.
    HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs);
    const auto next = awaitTask(HttpClient::shared().fetch("GET", url, {}), 20000);
    QVERIFY(next.value);
    QVERIFY2(next.value->statusOk(), qPrintable(next.value->errorString));
    QCOMPARE(server.requests().constLast().connection, 2);
    QCOMPARE(server.connections(), 2);
    // A write that went into the closed connection would be read there, on
    // a thread of its own, whenever that thread gets to it.
    const auto answered = std::chrono::steady_clock::now();
    QTRY_VERIFY_WITH_TIMEOUT(server.hasReadAllSentBefore(answered), 10000);
    QCOMPARE(server.carriedOut("POST", "/sprint/"), 0);
}

void TstTls::newConnectionsClosedAtHandshake_data()
{
    QTest::addColumn<QByteArray>("method");
    for (const char *method : {"GET", "POST", "DELETE"})
        QTest::newRow(method) << QByteArray(method);
}

// A server (or a front before it) that closes every new connection as soon
// as its handshake is done: the request, stopped before its first byte,
// starts again once on a new connection, closed as well, and no more. It
// ends at once, told as never sent, rather than trying connection after
// connection until its time runs out.
void TstTls::newConnectionsClosedAtHandshake()
{
    QFETCH(QByteArray, method);
    const TrustTestAuthority trust;
    IdleClosingServer server(IdleClosingServer::Closing::atHandshake, 0);
    QVERIFY(server.listening());
    // Time enough for many connections, should each lead to another.
    HttpClient::shared().setTimeoutMs(5000);
    const auto defaultTime = qScopeGuard([] { HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs); });
    const QUrl url = server.baseUrl().resolved(QUrl(u"/api/v2/sprint/"_s));
    const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
    const HttpHeaders headers{{"Content-Type", "application/json"}};

    const auto outcome = awaitTask(HttpClient::shared().fetch(method, url, headers, body), 20000);
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    QVERIFY(!r.transportOk);
    QVERIFY(r.nothingSent);
    QCOMPARE(r.errorString,
             u"Le service (localhost:%1) a fermé la connexion avant l'envoi de la demande : rien n'a été envoyé."_s.arg(
                 server.port()));
    const auto ended = std::chrono::steady_clock::now();
    QTRY_VERIFY_WITH_TIMEOUT(server.hasReadAllSentBefore(ended), 10000);
    QVERIFY(server.requests().isEmpty());
    QCOMPARE(server.connections(), 2);
}

// Every new TLS connection needs the store of trusted authorities; reading
// and parsing the system's bundle of them takes tens of milliseconds of the
// thread that paints, so it is done once for the program's run.
void TstTls::storeIsBuiltOnce()
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(u"authorities.pem"_s);
    QVERIFY(QFile::copy(TlsServer::authorityFile(), bundle));
    HttpClient::setAuthorityBundle(bundle);
    const auto systemBundle = qScopeGuard([] { HttpClient::setAuthorityBundle({}); });
    FileOpens opens(bundle);
    QVERIFY(opens.isWatching());
    // Each answer closes its connection: five handshakes.
    TlsServer server(TlsServer::okAnswer, TlsServer::Connection::close);
    QVERIFY(server.listening());
    const QUrl url(u"https://localhost:%1/api/v2/user/?query=x"_s.arg(server.port()));
    for (int i = 0; i < 5; ++i) {
        const auto outcome = awaitTask(HttpClient::shared().fetch("GET", url, {}), 20000);
        QVERIFY(outcome.value);
        QVERIFY2(outcome.value->statusOk(), qPrintable(outcome.value->errorString));
    }
    QCOMPARE(server.connections(), 5);
    QCOMPARE(opens.count(), 1);
}

QTEST_GUILESS_MAIN(TstTls)
#include "tst_tls.moc"
