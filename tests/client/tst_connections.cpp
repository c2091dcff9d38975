// How the HTTP client reaches a server: reads that follow one another share
// one kept connection, compressed answers are read and bounded by what they
// unpack to, the proxies named in the environment are used (never for this
// machine, and never for a host no_proxy names), a call's time runs across
// its redirects, and every failure is a French text of the program's own that
// says whether the request left at all.
#include "ConnectProxy.h"
#include "EnvironmentOverride.h"
#include "IdleClosingServer.h"
#include "RawHttpServer.h"
#include "TestAwait.h"
#include "TlsServer.h"

#include "platform/HttpClient.h"

#include <QTcpServer>
#include <QTest>

#include <zlib.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// `data` as a gzip member, as a server sends it with "Content-Encoding: gzip".
QByteArray gzip(const QByteArray &data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate did not finish");
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

TaskOutcome<HttpResponse> get(const QUrl &url, int waitMs = 20000)
{
    return awaitTask(HttpClient::shared().fetch("GET", url, {}), waitMs);
}

// No proxy from the machine's own environment while it lives.
class NoProxyEnvironment
{
public:
    NoProxyEnvironment()
    {
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            m_cleared.push_back(std::make_unique<EnvironmentOverride>(name, QString()));
    }

private:
    std::vector<std::unique_ptr<EnvironmentOverride>> m_cleared;
};

} // namespace

class TstConnections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void readsShareOneConnection();
    void compressedAnswers_data();
    void compressedAnswers();
    void proxies_data();
    void proxies();
    void proxyFailsWhileIdle_data();
    void proxyFailsWhileIdle();
    void redirects_data();
    void redirects();
    void deadlineCoversRedirects();
    void failureTexts_data();
    void failureTexts();
    void otherProtocolsRefused_data();
    void otherProtocolsRefused();
};

void TstConnections::cleanup()
{
    HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs);
    HttpClient::shared().setMaxAnswerBytes(HttpClient::defaultMaxAnswerBytes);
}

void TstConnections::readsShareOneConnection()
{
    RawHttpServer server;
    QVERIFY(server.listen());
    server.setReply(200, R"({"ok":true})");
    for (int i = 0; i < 10; ++i) {
        const auto outcome = get(server.baseUrl().resolved(QUrl(u"/api/v2/user/?query=%1"_s.arg(i))));
        QVERIFY(outcome.value);
        QVERIFY2(outcome.value->statusOk(), qPrintable(outcome.value->errorString));
    }
    QCOMPARE(server.captured().size(), 10);
    QCOMPARE(server.connections(), 1);
}

void TstConnections::compressedAnswers_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("accepted");

    const QByteArray week = R"({"success":true,"data":[)" + QByteArray(2000, ' ') + "]}";
    QTest::newRow("gzip") << QByteArray("gzip") << week << true;
    // 64 MiB of spaces pack into some 64 KiB: the cap (1 MiB here) is on what
    // the answer unpacks to, or the bomb would fill the memory.
    QTest::newRow("gzip bomb") << QByteArray("gzip") << QByteArray(64 * 1024 * 1024, ' ') << false;
}

void TstConnections::compressedAnswers()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, plain);
    QFETCH(bool, accepted);
    HttpClient::shared().setMaxAnswerBytes(1024 * 1024);
    RawHttpServer server;
    QVERIFY(server.listen());
    const QByteArray packed = gzip(plain);
    QVERIFY(packed.size() < 1024 * 1024);
    server.setReply(200, packed, "application/json", {{"Content-Encoding", encoding}});

    const auto outcome = get(server.baseUrl().resolved(QUrl(u"/api/v2/sprint/"_s)));
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    QCOMPARE(server.captured().size(), 1);
    const QByteArray offered = server.captured().first().header("Accept-Encoding");
    QVERIFY2(offered.contains("gzip"), offered.constData());
    if (!accepted) {
        QVERIFY(!r.transportOk);
        QCOMPARE(r.errorString, u"La réponse du service est trop volumineuse (plus de 1 Mo)."_s);
        return;
    }
    QVERIFY2(r.statusOk(), qPrintable(r.errorString));
    QCOMPARE(r.body, plain);
}

void TstConnections::proxies_data()
{
    // name, value ("proxy": the test's proxy, "dead proxy": a port nothing
    // listens on, "unknown proxy": a name nobody knows)
    QTest::addColumn<QList<QByteArrayList>>("environment");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("tunnelRefusal"); // the proxy's status for a CONNECT; 0: it opens the tunnel
    QTest::addColumn<bool>("throughProxy");
    QTest::addColumn<QString>("failure"); // empty: answered; {proxy}, {port}: the proxy's address, the server's port

    using Env = QList<QByteArrayList>;
    // "planning.test" is known to the proxy only: asked directly, the name is not found.
    const QString direct = u"Hôte introuvable : planning.test."_s;
    const QString notSent = u" : rien n'a été envoyé à planning.test:{port}."_s;
    QTest::newRow("https_proxy") << Env{{"https_proxy", "proxy"}} << u"planning.test"_s << 0 << true << QString();
    QTest::newRow("HTTPS_PROXY") << Env{{"HTTPS_PROXY", "proxy"}} << u"planning.test"_s << 0 << true << QString();
    QTest::newRow("all_proxy") << Env{{"all_proxy", "proxy"}} << u"planning.test"_s << 0 << true << QString();
    QTest::newRow("no_proxy names the host")
        << Env{{"https_proxy", "proxy"}, {"no_proxy", "planning.test"}} << u"planning.test"_s << 0 << false << direct;
    QTest::newRow("NO_PROXY names its domain")
        << Env{{"https_proxy", "proxy"}, {"NO_PROXY", ".test"}} << u"planning.test"_s << 0 << false << direct;
    QTest::newRow("no_proxy names another host")
        << Env{{"https_proxy", "proxy"}, {"no_proxy", "example.org"}} << u"planning.test"_s << 0 << true << QString();
    // The demo's service, on this machine, is reached directly whatever the proxy.
    QTest::newRow("this machine") << Env{{"https_proxy", "proxy"}} << u"localhost"_s << 0 << false << QString();
    // http_proxy is for plain http addresses only.
    QTest::newRow("http_proxy alone")
        << Env{{"http_proxy", "proxy"}} << u"planning.test"_s << 0 << false << direct;
    // A proxy that fails is named, not the service it was to reach.
    QTest::newRow("dead proxy") << Env{{"https_proxy", "dead proxy"}} << u"planning.test"_s << 0 << false
                                << u"Le proxy du réseau ({proxy}) a refusé la connexion"_s + notSent;
    QTest::newRow("unknown proxy") << Env{{"https_proxy", "unknown proxy"}} << u"planning.test"_s << 0 << false
                                   << u"Le proxy du réseau (proxy.invalid) est introuvable"_s + notSent;
    QTest::newRow("proxy refuses the tunnel")
        << Env{{"https_proxy", "proxy"}} << u"planning.test"_s << 403 << true
        << u"Le proxy du réseau ({proxy}) a refusé d'ouvrir la connexion vers planning.test:{port} (statut 403) : "
           u"rien n'a été envoyé."_s;
}

void TstConnections::proxies()
{
    QFETCH(QList<QByteArrayList>, environment);
    QFETCH(QString, host);
    QFETCH(int, tunnelRefusal);
    QFETCH(bool, throughProxy);
    QFETCH(QString, failure);
    const NoProxyEnvironment clean;
    const TrustTestAuthority trust;
    ConnectProxy proxy;
    QVERIFY(proxy.listening());
    proxy.refuseTunnels(tunnelRefusal);
    TlsServer server(TlsServer::okAnswer, TlsServer::Connection::keep);
    QVERIFY(server.listening());
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QByteArray deadProxy = "127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    QByteArray proxyUsed = proxy.address().mid(int(strlen("http://")));
    std::vector<std::unique_ptr<EnvironmentOverride>> set;
    for (const QByteArrayList &pair : environment) {
        QByteArray value = pair.at(1);
        if (value == "proxy") {
            value = proxy.address();
        } else if (value == "dead proxy") {
            value = "http://" + deadProxy;
            proxyUsed = deadProxy;
        } else if (value == "unknown proxy") {
            value = "http://proxy.invalid:3128";
        }
        set.push_back(std::make_unique<EnvironmentOverride>(pair.at(0).constData(), QString::fromLatin1(value)));
    }
    failure.replace(u"{proxy}"_s, QString::fromLatin1(proxyUsed)).replace(u"{port}"_s, QString::number(server.port()));

    const QUrl url(u"https://%1:%2/api/v2/user/?query=x"_s.arg(host).arg(server.port()));
    const auto outcome = get(url);
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    const QByteArrayList expectedTunnels =
        throughProxy ? QByteArrayList{host.toLatin1() + ':' + QByteArray::number(server.port())} : QByteArrayList{};
    QCOMPARE(proxy.tunnels(), expectedTunnels);
    if (!failure.isEmpty()) {
        QVERIFY(!r.transportOk);
        QCOMPARE(r.errorString, failure);
        QVERIFY(r.nothingSent);
        QVERIFY(server.heads().isEmpty());
        return;
    }
    QVERIFY2(r.statusOk(), qPrintable(r.errorString));
    QCOMPARE(r.body, QByteArray("{\"ok\":true}"));
    QCOMPARE(server.heads().size(), 1);
}

void TstConnections::proxyFailsWhileIdle_data()
{
    QTest::addColumn<bool>("proxyStops"); // else the proxy refuses the next tunnel
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("failure"); // {proxy}, {port}: the proxy's address, the server's port

    const QString refused = u"Le proxy du réseau ({proxy}) a refusé la connexion : rien n'a été envoyé à "
                            u"planning.test:{port}."_s;
    const QString noTunnel = u"Le proxy du réseau ({proxy}) a refusé d'ouvrir la connexion vers planning.test:{port} "
                             u"(statut 403) : rien n'a été envoyé."_s;
    for (const char *method : {"GET", "POST", "PUT", "DELETE"}) {
        QTest::addRow("proxy stopped, %s", method) << true << QByteArray(method) << refused;
        QTest::addRow("tunnel refused, %s", method) << false << QByteArray(method) << noTunnel;
    }
}

// The service closes the connection kept through the proxy while it is idle;
// then the proxy stops, or refuses the next tunnel: nothing reached the service, and the text names the proxy,
// never "maybe saved".
void TstConnections::proxyFailsWhileIdle()
{
    QFETCH(bool, proxyStops);
    QFETCH(QByteArray, method);
    QFETCH(QString, failure);
    const NoProxyEnvironment clean;
    const TrustTestAuthority trust;
    auto proxy = std::make_unique<ConnectProxy>();
    QVERIFY(proxy->listening());
    const QByteArray proxyAddress = proxy->address();
    const EnvironmentOverride through("https_proxy", QString::fromLatin1(proxyAddress));
    // The service's closing alert, unread, makes the dead tunnel look alive.
    using Closing = IdleClosingServer::Closing;
    IdleClosingServer server(proxyStops ? Closing::alertOnly : Closing::sendingOnly, 200);
    QVERIFY(server.listening());
    const QUrl url(u"https://planning.test:%1/api/v2/sprint/"_s.arg(server.port()));
    const auto read = get(url);
    QVERIFY(read.value);
    QVERIFY2(read.value->statusOk(), qPrintable(read.value->errorString));
    QTRY_COMPARE_WITH_TIMEOUT(server.idleCloses(), 1, 20000);
    if (proxyStops) {
        // The alert has reached the client before the proxy stops: every
        // byte the service wrote, counted as it wrote them (a count taken by
        // the test after the read would miss an alert that a loaded client
        // let through before the test got to it).
        QTRY_COMPARE_WITH_TIMEOUT(proxy->bytesToClients(), server.bytesSent(), 20000);
        proxy.reset();
    } else {
        // The service's close has reached the client.
        QTRY_COMPARE_WITH_TIMEOUT(proxy->closedConnections(), 1, 20000);
        proxy->refuseTunnels(403);
    }
    const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
    const HttpHeaders headers{{"Content-Type", "application/json"}};
    const auto outcome = awaitTask(HttpClient::shared().fetch(method, url, headers, body), 20000);
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    QVERIFY(!r.transportOk);
    failure.replace(u"{proxy}"_s, QString::fromLatin1(proxyAddress.mid(int(strlen("http://")))))
        .replace(u"{port}"_s, QString::number(server.port()));
    QCOMPARE(r.errorString, failure);
    QVERIFY(r.nothingSent);
    const auto failed = std::chrono::steady_clock::now();
    QTRY_VERIFY_WITH_TIMEOUT(server.hasReadAllSentBefore(failed), 10000);
    QCOMPARE(server.requests().size(), 1);
}

void TstConnections::redirects_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location"); // {here}: this server's port, {other}: the other server's
    QTest::addColumn<int>("followed");     // requests the first server got after the first one
    QTest::addColumn<int>("elsewhere");    // requests the other server got
    QTest::addColumn<int>("finalStatus");

    const QString here = u"http://127.0.0.1:{here}/api/v2/moved/"_s;
    const QString other = u"http://127.0.0.1:{other}/api/v2/moved/"_s;
    QTest::newRow("read, same origin") << QByteArray("GET") << 302 << here << 1 << 0 << 200;
    QTest::newRow("read, relative") << QByteArray("GET") << 301 << u"/api/v2/moved/"_s << 1 << 0 << 200;
    // The token must not leave the configured service.
    QTest::newRow("read, another port") << QByteArray("GET") << 302 << other << 0 << 0 << 302;
    // The same server, by another name: another host all the same.
    QTest::newRow("read, another host on the same port")
        << QByteArray("GET") << 302 << u"http://localhost:{here}/api/v2/moved/"_s << 0 << 0 << 302;
    QTest::newRow("read, another scheme") << QByteArray("GET") << 302 << u"ftp://127.0.0.1:{here}/x"_s << 0 << 0 << 302;
    // 307 and 308 say the write was not carried out, and where to send it.
    QTest::newRow("write, 307 same origin") << QByteArray("POST") << 307 << here << 1 << 0 << 200;
    QTest::newRow("write, 308 another port") << QByteArray("PUT") << 308 << other << 0 << 0 << 308;
    // A 302 to a write may have been carried out: not followed.
    QTest::newRow("write, 302 same origin") << QByteArray("POST") << 302 << here << 0 << 0 << 302;
}

// Redirects are the client's to judge: followed within the same origin only,
// a write only on 307 and 308, with its body.
void TstConnections::redirects()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(int, followed);
    QFETCH(int, elsewhere);
    QFETCH(int, finalStatus);
    RawHttpServer server;
    RawHttpServer otherServer;
    QVERIFY(server.listen());
    QVERIFY(otherServer.listen());
    server.setReply(200, R"({"ok":true})");
    otherServer.setReply(200, R"({"ok":true})");
    const QByteArray target = QString(location)
                                  .replace(u"{here}"_s, QString::number(server.baseUrl().port()))
                                  .replace(u"{other}"_s, QString::number(otherServer.baseUrl().port()))
                                  .toUtf8();
    server.queueReply(status, {}, {{"Location", target}});

    const QByteArray body = method == "GET" ? QByteArray() : QByteArray(R"({"action":"x"})");
    const HttpHeaders headers{{"Q-Auth-Token", "secret-token"}, {"Content-Type", "application/json"}};
    const auto outcome = awaitTask(
        HttpClient::shared().fetch(method, server.baseUrl().resolved(QUrl(u"/api/v2/item/"_s)), headers, body));
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    QVERIFY2(r.transportOk, qPrintable(r.errorString));
    QCOMPARE(r.status, finalStatus);
    QCOMPARE(server.captured().size(), 1 + followed);
    QCOMPARE(otherServer.captured().size(), elsewhere);
    if (followed) {
        const RawHttpServer::Captured &again = server.captured().last();
        QVERIFY2(again.requestLine.startsWith(method + " /api/v2/moved/ "), again.requestLine.constData());
        QCOMPARE(again.body, body);
        QCOMPARE(again.header("Q-Auth-Token"), QByteArray("secret-token"));
    }
}

// Each answer is a redirect within the service, slow to come: the call ends
// at its one deadline, not at the deadline of its last redirect. The requests
// the server got tell it, whatever the machine's speed: each answer comes
// 400 ms after its request (never sooner), so at most four fit in the call's
// 1.5 s, fewer on a busy machine; with a deadline of its own for each
// redirect, each would be answered in time and the read would follow all ten
// it may, eleven requests.
void TstConnections::deadlineCoversRedirects()
{
    HttpClient::shared().setTimeoutMs(1500);
    RawHttpServer server;
    QVERIFY(server.listen());
    server.setReplyDelay(400);
    server.setReply(302, {}, "application/json", {{"Location", "/api/v2/user/?again"}});

    const auto outcome = get(server.baseUrl().resolved(QUrl(u"/api/v2/user/"_s)), 30000);
    QVERIFY2(outcome.finished, "the call did not end within 30 s");
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    QVERIFY2(!r.transportOk, qPrintable(u"answered %1 after %2 requests"_s.arg(r.status).arg(server.captured().size())));
    QCOMPARE(r.errorString, u"Le service n'a pas répondu à temps (délai de 2 s dépassé)."_s);
    // Between four at most and eleven.
    QVERIFY2(server.captured().size() <= 6, qPrintable(QString::number(server.captured().size())));
}

void TstConnections::failureTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text"); // %1: the server's port
    QTest::addColumn<bool>("nothingSent");

    QTest::newRow("connection refused") << u"refused"_s << u"Connexion refusée par 127.0.0.1:%1."_s << true;
    QTest::newRow("name unknown") << u"unknown name"_s << u"Hôte introuvable : planning.invalid."_s << true;
    QTest::newRow("connection closed before the answer")
        << u"closed"_s << u"La connexion au service a été coupée avant sa réponse."_s << false;
    // Any other failure of libcurl's once the request left: its number only.
    QTest::newRow("packed answer with bytes after its end")
        << u"bytes after the packed body"_s << u"L'échange avec 127.0.0.1:%1 a échoué (erreur 23 de libcurl)."_s << false;
    QTest::newRow("not an HTTP answer")
        << u"garbage"_s << u"La réponse du service n'est pas une réponse HTTP valide."_s << false;
}

// Whatever goes wrong, the caller gets a French text of the program's own
// (libcurl's texts are English) and knows whether the request left.
void TstConnections::failureTexts()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, nothingSent);
    const NoProxyEnvironment clean;

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    QString host = u"127.0.0.1"_s;
    if (kind == u"refused")
        server.close();
    else if (kind == u"unknown name")
        host = u"planning.invalid"_s;
    connect(&server, &QTcpServer::newConnection, this, [&server, kind] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, s, [s, kind] {
                if (!s->readAll().contains("\r\n\r\n"))
                    return;
                if (kind == u"garbage")
                    s->write("SSH-2.0-OpenSSH\r\n\r\n");
                if (kind == u"bytes after the packed body") {
                    const QByteArray body = gzip("{}") + "and then some";
                    s->write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                }
                s->disconnectFromHost();
            });
        }
    });
    // A write: a read would be sent again after a lost answer.
    const auto outcome = awaitTask(
        HttpClient::shared().fetch("POST", QUrl(u"http://%1:%2/api/v2/sprint/"_s.arg(host).arg(port)), {}, "{}"));
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    QVERIFY(!r.transportOk);
    QCOMPARE(r.errorString, text.contains(u"%1"_s) ? text.arg(port) : text);
    QCOMPARE(r.nothingSent, nothingSent);
}

void TstConnections::otherProtocolsRefused_data()
{
    QTest::addColumn<QString>("address"); // %1: a port something listens on
    QTest::addColumn<QString>("scheme");
    QTest::newRow("file") << u"file://localhost/etc/hostname"_s << u"file"_s;
    QTest::newRow("ftp") << u"ftp://127.0.0.1:%1/api/v2/user/"_s << u"ftp"_s;
    QTest::newRow("gopher") << u"gopher://127.0.0.1:%1/api/v2/user/"_s << u"gopher"_s;
}

// The transport itself speaks HTTP only, whatever address it is handed: a
// file of this machine is not read, no other protocol reaches a server.
void TstConnections::otherProtocolsRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, scheme);
    const NoProxyEnvironment clean;
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&listener, &QTcpServer::newConnection, this, [&listener, &connections] {
        while (QTcpSocket *s = listener.nextPendingConnection()) {
            ++connections;
            s->write("220 ready\r\n");
        }
    });

    const QUrl url(address.contains(u"%1"_s) ? address.arg(listener.serverPort()) : address);
    const auto outcome = awaitTask(HttpClient::shared().fetch("GET", url, {}), 10000);
    QVERIFY(outcome.value);
    const HttpResponse &r = *outcome.value;
    QVERIFY2(!r.transportOk, r.body.left(200).constData());
    QCOMPARE(r.errorString, u"Adresse refusée : seules les adresses http et https sont permises (%1)."_s.arg(scheme));
    QVERIFY(r.nothingSent);
    QCOMPARE(connections, 0);
}

QTEST_GUILESS_MAIN(TstConnections)
#include "tst_connections.moc"
