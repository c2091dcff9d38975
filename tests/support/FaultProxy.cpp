/*
 * Relays HTTP between clients accepted on a local port and a target server, with one Link per
 * client connection, each with its own socket to the server. A Link buffers client bytes until
 * wholeMessage finds a complete request, asks takeFault whether a rule claims it, records it and
 * forwards it, then waits for one whole answer before taking the next request. The answer is
 * relayed as it is, or handled as the fault says: reset, closed, delayed, replaced, withheld, or
 * followed by an endless feed driven by a timer. Links are children of the proxy, which is how
 * refuseConnections finds them.
 */
#include "FaultProxy.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <chrono>
#include <optional>

namespace {

// Bytes of one whole HTTP message (request or answer) at the start of
// `buffer`: its head, then as many bytes as its Content-Length says. -1 while
// incomplete.
qsizetype wholeMessage(const QByteArray &buffer, QByteArray *head = nullptr)
{
    // The head ends at the first blank line, so a buffer without one holds no whole message yet.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    const QByteArray h = buffer.left(end);
    qint64 length = 0;
    // Splitting on '\n' leaves a '\r' on each line, which trimmed() removes. The last
    // Content-Length wins, and a missing or non-numeric one counts as no body.
    for (const QByteArray &line : h.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // Example: a 40-byte head with Content-Length 11 is whole once the buffer holds 40 + 4 + 11 =
    // 55 bytes; any bytes past that belong to the next message.
    if (buffer.size() < end + 4 + length)
        return -1;
    if (head)
        *head = h;
    return end + 4 + length;
}

// The Content-Length matches the body, so a client reads the answer as complete.
QByteArray answer(int status, const QByteArray &reason, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body;
}

} // namespace

// One client connection and its own connection to the server.
class FaultProxy::Link : public QObject
{
public:
    // An orderly close: the client socket's disconnected signal then deletes the Link.
    void close() { m_client->disconnectFromHost(); }

    // The client socket becomes the Link's child, so it goes with the Link, and the server
    // connection starts at once.
    Link(FaultProxy &proxy, QTcpSocket *client)
        : QObject(&proxy)
        , m_proxy(proxy)
        , m_client(client)
    {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, &Link::fromClient);
        connect(client, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(&m_feed, &QTimer::timeout, this, &Link::feed);
        m_server.connectToHost(proxy.m_target.host(), quint16(proxy.m_target.port()));
        connect(&m_server, &QTcpSocket::readyRead, this, &Link::fromServer);
        // The server's close is passed on only when no fault is set, so a fault's own handling (a
        // held close, a hang, a feed) is not cut short.
        connect(&m_server, &QTcpSocket::disconnected, this, [this] {
            if (m_client->state() == QAbstractSocket::ConnectedState && !m_fault)
                m_client->disconnectFromHost();
        });
    }

private:
    // Called on readyRead and again after each answer, because bytes of a further request may
    // already be buffered with no new signal to come.
    void fromClient()
    {
        m_fromClient.append(m_client->readAll());
        if (m_waiting)
            return; // one request at a time
        QByteArray head;
        const qsizetype size = wholeMessage(m_fromClient, &head);
        if (size < 0)
            return;
        const QByteArray request = m_fromClient.left(size);
        m_fromClient.remove(0, size);
        // Example: "POST /sprint/7?x=1 HTTP/1.1" gives method POST and path "/sprint/7"; the query
        // is dropped so rules match on the path's end.
        const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
        const QByteArray method = words.value(0);
        const QString path = QString::fromUtf8(words.value(1).split('?').first());
        // Set for every request, replacing the previous one; fromServer and feed read it to decide
        // what the client gets.
        m_fault = m_proxy.takeFault(method, path);
        // A dropped request never enters m_seen, so relayed() does not count it.
        if (m_fault == Fault::drop) {
            // Lost on its way: the client sent it whole, the server never sees it.
            resetClient();
            return;
        }
        m_proxy.m_seen.append({method, path});
        m_waiting = true;
        m_server.write(request);
    }

    // A reset rather than an orderly close, as a proxy or a network drop gives.
    void resetClient()
    {
        // SO_LINGER on with a zero timeout makes the system send RST instead of FIN when the
        // socket closes.
        const linger abortive{1, 0};
        ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        m_client->abort();
        deleteLater();
    }

    void fromServer()
    {
        m_fromServer.append(m_server.readAll());
        const qsizetype size = wholeMessage(m_fromServer);
        if (size < 0)
            return;
        const QByteArray whole = m_fromServer.left(size);
        m_fromServer.remove(0, size);
        m_waiting = false;
        if (!m_fault) {
            m_client->write(whole);
            // Deferred to the event loop rather than called here, so the pending request is read
            // after this write is queued.
            QTimer::singleShot(0, this, &Link::fromClient); // a request that came meanwhile
            return;
        }
        // Example for cutOff: a 100-byte head and a 50-byte body give whole of 154 bytes and
        // headEnd 104, so 104 + 25 = 129 bytes go out while the head still announces 50.
        const qsizetype headEnd = whole.indexOf("\r\n\r\n") + 4;
        switch (*m_fault) {
        case Fault::reset:
            resetClient();
            return;
        case Fault::close:
            m_client->disconnectFromHost();
            deleteLater();
            return;
        // Precise timers: a coarse one (Qt's choice from two seconds on) may
        // fire 5 % early, and a test sets these delays against a deadline.
        case Fault::closeLate:
            // A single-shot timer tied to this is dropped if the Link is deleted first.
            QTimer::singleShot(std::chrono::milliseconds(m_proxy.m_closeLateMs), Qt::PreciseTimer, this, [this] {
                m_client->disconnectFromHost();
                deleteLater();
            });
            return;
        case Fault::slow:
            // whole is captured by value, since m_fromServer has already moved on.
            QTimer::singleShot(std::chrono::milliseconds(m_proxy.m_slowMs), Qt::PreciseTimer, this, [this, whole] {
                m_client->write(whole);
                fromClient(); // a request that came meanwhile
            });
            return;
        case Fault::serverError:
            m_client->write(answer(500, "Internal Server Error", R"({"success":false})"));
            break;
        case Fault::cutOff:
            m_client->write(whole.left(headEnd + (whole.size() - headEnd) / 2));
            m_client->disconnectFromHost();
            break;
        case Fault::garbled:
            // The length announced matches the 6 bytes, so the client gets a complete answer it
            // cannot parse as JSON.
            m_client->write(answer(200, "OK", "{\"succ"));
            break;
        case Fault::hang:
            break;
        case Fault::trickle:
            // 1,000,000 bytes at one per 20 ms tick would take 20,000 seconds to finish.
            m_client->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{");
            m_feed.start(20);
            break;
        case Fault::flood:
            // 400 × 1024 × 1024 bytes announced, far more than a test waits for.
            m_client->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 419430400\r\n\r\n");
            m_feed.start(5);
            break;
        case Fault::floodUnannounced:
            // No length and Connection: close, so the body ends only when the connection does.
            m_client->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
            m_feed.start(5);
            break;
        case Fault::drop:
            // Unreachable for a relayed request: fromClient resets the connection before sending a
            // dropped one.
            break; // never relayed
        }
    }

    // The endless answers: a byte at a time, or as much as the client takes
    // (up to 64 KB every few milliseconds, so a client that keeps it all does
    // not eat the machine's memory within a test's time).
    void feed()
    {
        // The timer would otherwise keep firing after the client has gone.
        if (m_client->state() != QAbstractSocket::ConnectedState) {
            m_feed.stop();
            return;
        }
        if (*m_fault == Fault::trickle) {
            m_client->write(" ");
            ++m_proxy.m_fed;
            return;
        }
        // Writes only while under 256 KB is pending, at most 64 KB per tick; at 5 ms ticks that
        // caps the rate at about 12.8 MB per second.
        if (m_client->bytesToWrite() < 256 * 1024) {
            m_client->write(QByteArray(64 * 1024, ' '));
            m_proxy.m_fed += 64 * 1024;
        }
    }

    // A plain reference: the Link is the proxy's child and is deleted with it.
    FaultProxy &m_proxy;
    QTcpSocket *m_client;
    QTcpSocket m_server;
    QByteArray m_fromClient;
    QByteArray m_fromServer;
    bool m_waiting = false;
    // Empty when the current request is relayed untouched.
    std::optional<Fault> m_fault;
    QTimer m_feed;
};

FaultProxy::FaultProxy(const QUrl &server, QObject *parent)
    : QObject(parent)
    , m_target(server)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::onNewConnection);
}

FaultProxy::~FaultProxy() = default;

bool FaultProxy::listen()
{
    // Port 0 lets the system choose a free port, which baseUrl reads back.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl FaultProxy::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void FaultProxy::breakNext(const QByteArray &method, const QString &path, Fault fault, int count, int after)
{
    // Rules are kept in the order set, and takeFault tries them in that order.
    m_rules.append({method, path, fault, count, after});
}

int FaultProxy::faultsLeft() const
{
    // Requests still to be let through (passing) are not counted.
    int left = 0;
    for (const Rule &r : m_rules)
        left += r.remaining;
    return left;
}

int FaultProxy::relayed(const QByteArray &method, const QString &path) const
{
    int count = 0;
    for (const Seen &s : m_seen) {
        if (s.method == method && s.path.endsWith(path))
            ++count;
    }
    return count;
}

std::optional<FaultProxy::Fault> FaultProxy::takeFault(const QByteArray &method, const QString &path)
{
    // A rule still passing lets the request go and the search goes on, so a later matching rule
    // can claim it. Example: count 1, after 2 leaves the first two matches untouched, resets the
    // third, and relays the fourth as usual.
    for (Rule &r : m_rules) {
        if (r.remaining > 0 && r.method == method && path.endsWith(r.path)) {
            if (r.passing > 0) {
                --r.passing;
                continue;
            }
            --r.remaining;
            return r.fault;
        }
    }
    return std::nullopt;
}

void FaultProxy::refuseConnections()
{
    // With nothing listening, the system refuses new connections itself.
    m_server.close();
    for (QObject *child : children()) {
        // Children other than Links are skipped.
        if (auto *link = dynamic_cast<Link *>(child))
            link->close();
    }
}

void FaultProxy::onNewConnection()
{
    // Drains every pending connection, as one signal can stand for several.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_connections;
        new Link(*this, client);
    }
}
