// The HTTP client over TLS, as the real service is reached: the service's
// certificate must come from a trusted authority and name the host asked for,
// or nothing is sent; a trusted answer is read as one in the clear is, framing
// and all; one connection carries the reads that follow one another. The
// certificates in tests/data/tls: an authority of the tests' own and, signed
// by it, a certificate for "localhost" and "planning.test" only.
#include "TestAwait.h"
#include "TlsServer.h"

#include "platform/HttpClient.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QTest>

using namespace Qt::StringLiterals;

class TstTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void certificateIsChecked_data();
    void certificateIsChecked();
    void readsShareOneConnection();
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

    const QByteArray sized = TlsServer::okAnswer;
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\n{\"ok\"\r\n6\r\n:true}\r\n0\r\n\r\n";

    // A certificate of an authority nobody trusts: anyone on the way could
    // have made it.
    QTest::newRow("unknown authority") << false << u"localhost"_s << sized << false << QByteArray();
    // A trusted certificate made for another host: the service's certificate
    // handed on by another server.
    QTest::newRow("another host's certificate") << true << u"127.0.0.1"_s << sized << false << QByteArray();
    QTest::newRow("trusted, sized answer") << true << u"localhost"_s << sized << true << QByteArray("{\"ok\":true}");
    QTest::newRow("trusted, chunked answer") << true << u"localhost"_s << chunked << true
                                             << QByteArray("{\"ok\":true}");
}

void TstTls::certificateIsChecked()
{
    QFETCH(bool, trustTestAuthority);
    QFETCH(QString, host);
    QFETCH(QByteArray, answer);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, body);

    const TrustTestAuthority trust(trustTestAuthority);
    TlsServer server(answer, TlsServer::Connection::close);
    QVERIFY(server.listening());

    const QUrl url(u"https://%1:%2/api/v2/user/?query=x"_s.arg(host).arg(server.port()));
    const HttpHeaders headers{{"Q-Auth-Token", "secret-token"}};
    QElapsedTimer clock;
    clock.start();
    const TaskOutcome<HttpResponse> outcome = awaitTask(HttpClient::shared().fetch("GET", url, headers), 20000);
    QVERIFY2(outcome.finished, "the request did not end within 20 s");
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;

    if (!accepted) {
        QVERIFY2(!r.transportOk, qPrintable(u"answered with status %1"_s.arg(r.status)));
        QVERIFY(!r.errorString.isEmpty());
        // Refused in the handshake, before the token left.
        QVERIFY2(server.heads().isEmpty(), server.heads().value(0).constData());
        // Told as a request that never left, in the program's own words.
        QVERIFY(r.nothingSent);
        QVERIFY2(r.errorString.contains(u"certificat"_s), qPrintable(r.errorString));
        // Refused at once, not at the request's deadline.
        QVERIFY2(clock.elapsed() < HttpClient::defaultTimeoutMs / 2, qPrintable(QString::number(clock.elapsed())));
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

QTEST_GUILESS_MAIN(TstTls)
#include "tst_tls.moc"
