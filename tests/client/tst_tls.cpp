// The HTTP client over TLS, as the real service is reached: the service's
// certificate must come from a trusted authority and name the host asked for,
// or nothing is sent; a trusted answer is read as one in the clear is, framing
// and all. The certificates in tests/data/tls: an authority of the tests' own
// and, signed by it, a certificate for "localhost" only.
#include "TestAwait.h"

#include "platform/HttpClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QByteArray readData(const QString &name)
{
    QFile f(QStringLiteral(QUORVEL_TEST_DATA "/tls/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return f.readAll();
}

// A TLS server on 127.0.0.1 that records the request heads it decrypts and
// answers each with the same bytes.
class TlsServer : public QObject
{
public:
    explicit TlsServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(readData(u"server.pem"_s)));
        conf.setPrivateKey(QSslKey(readData(u"server.key"_s), QSsl::Rsa));
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(conf);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                serve(s);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }
    bool listening() const { return m_server.isListening(); }

    QList<QByteArray> heads;

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            heads.append(buffer->left(end));
            buffer->clear();
            socket->write(m_answer);
            socket->disconnectFromHost();
        });
    }

    QSslServer m_server;
    QByteArray m_answer;
};

// The authorities trusted by every socket made while it lives: the system's,
// and the tests' own when asked.
class Trust
{
public:
    explicit Trust(bool testAuthority)
        : m_saved(QSslConfiguration::defaultConfiguration())
    {
        if (!testAuthority)
            return;
        QSslConfiguration conf = m_saved;
        conf.addCaCertificates(QSslCertificate::fromData(readData(u"ca.pem"_s)));
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    ~Trust() { QSslConfiguration::setDefaultConfiguration(m_saved); }

private:
    QSslConfiguration m_saved;
};

} // namespace

class TstTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void certificateIsChecked_data();
    void certificateIsChecked();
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

    const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
                             "{\"ok\":true}";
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

    const Trust trust(trustTestAuthority);
    TlsServer server(answer);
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
        QVERIFY2(server.heads.isEmpty(), server.heads.value(0).constData());
        // Refused at once, not at the request's deadline.
        QVERIFY2(clock.elapsed() < HttpClient::defaultTimeoutMs / 2, qPrintable(QString::number(clock.elapsed())));
        return;
    }
    QVERIFY2(r.transportOk, qPrintable(r.errorString));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, body);
    QCOMPARE(server.heads.size(), 1);
    const QByteArray head = server.heads.first();
    QVERIFY2(head.startsWith("GET /api/v2/user/?query=x HTTP/1.1\r\n"), head.constData());
    QVERIFY2(head.contains("\r\nHost: localhost:" + QByteArray::number(server.port()) + "\r\n"), head.constData());
    QVERIFY2(head.contains("\r\nQ-Auth-Token: secret-token"), head.constData());
}

QTEST_GUILESS_MAIN(TstTls)
#include "tst_tls.moc"
