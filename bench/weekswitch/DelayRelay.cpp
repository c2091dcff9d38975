#include "DelayRelay.h"

#include <QTcpSocket>
#include <QTimer>

#include <deque>

namespace {

qint64 monotonicNs()
{
    return DelayRelay::monotonicNs();
}

// One direction of a link: the pieces in flight, each with the time it may
// be handed on, in the order they came. An empty piece stands for the end of
// the stream.
class Pipe : public QObject
{
public:
    // `firstIn` takes the time of the first piece that comes in while it is
    // 0, `lastOut` the time of each piece handed on (either may be null).
    Pipe(QTcpSocket *to, std::atomic<qint64> &carried, std::atomic<qint64> *firstIn, std::atomic<qint64> *lastOut,
         QObject *parent)
        : QObject(parent)
        , m_to(to)
        , m_carried(carried)
        , m_firstIn(firstIn)
        , m_lastOut(lastOut)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Pipe::deliver);
    }

    void push(QByteArray data, qint64 due)
    {
        m_carried += data.size();
        if (m_firstIn && !data.isEmpty()) {
            qint64 none = 0;
            m_firstIn->compare_exchange_strong(none, monotonicNs());
        }
        // A shorter delay set meanwhile must not overtake what is in flight.
        m_lastDue = std::max(m_lastDue, due);
        m_queue.push_back({m_lastDue, std::move(data)});
        deliver();
    }
    // Whether everything, the end of the stream included, was handed on.
    bool drained() const { return m_queue.empty(); }

    void deliver()
    {
        // Nothing goes out before the connection to the other side is made.
        if (m_to->state() != QAbstractSocket::ConnectedState && m_to->state() != QAbstractSocket::UnconnectedState)
            return;
        const qint64 now = monotonicNs();
        while (!m_queue.empty() && m_queue.front().due <= now) {
            const QByteArray data = std::move(m_queue.front().data);
            m_queue.pop_front();
            if (data.isEmpty())
                m_to->disconnectFromHost();
            else if (m_to->state() == QAbstractSocket::ConnectedState) {
                m_to->write(data);
                if (m_lastOut)
                    m_lastOut->store(monotonicNs());
            }
        }
        if (!m_queue.empty() && !m_timer.isActive()) {
            const qint64 waitNs = m_queue.front().due - now;
            m_timer.start(std::chrono::milliseconds((waitNs + 999'999) / 1'000'000));
        }
    }

private:
    struct Piece {
        qint64 due;
        QByteArray data;
    };
    QTcpSocket *m_to;
    std::atomic<qint64> &m_carried;
    std::atomic<qint64> *m_firstIn;
    std::atomic<qint64> *m_lastOut;
    std::deque<Piece> m_queue;
    qint64 m_lastDue = 0;
    QTimer m_timer;
};

} // namespace

// A client's connection and the relay's own to the server, with a pipe each way.
class DelayRelay::Link : public QObject
{
public:
    Link(QTcpSocket *client, DelayRelay &relay)
        : QObject(&relay)
        , m_relay(relay)
        , m_client(client)
        , m_server(new QTcpSocket(this))
        , m_acceptedNs(monotonicNs())
        , m_toServer(m_server, relay.m_toServer, &relay.m_firstFromClientNs, nullptr, this)
        , m_toClient(client, relay.m_toClient, nullptr, &relay.m_lastToClientNs, this)
    {
        client->setParent(this);
        for (QTcpSocket *s : {m_client, m_server})
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            const qint64 now = monotonicNs();
            const qint64 half = m_relay.m_halfTripNs.load();
            qint64 due = now + half;
            // The client's first bytes would leave it one round trip after
            // its connection began.
            if (m_relay.m_countTcpHandshake.load())
                due = std::max(due, m_acceptedNs + 3 * half);
            m_toServer.push(m_client->readAll(), due);
        });
        connect(m_server, &QTcpSocket::readyRead, this, [this] {
            m_toClient.push(m_server->readAll(), monotonicNs() + m_relay.m_halfTripNs.load());
        });
        connect(m_server, &QTcpSocket::connected, &m_toServer, &Pipe::deliver);
        // The end of a stream travels as its data does.
        connect(m_client, &QTcpSocket::disconnected, this, [this] {
            m_toServer.push({}, monotonicNs() + m_relay.m_halfTripNs.load());
            end();
        });
        connect(m_server, &QTcpSocket::disconnected, this, [this] {
            m_toClient.push({}, monotonicNs() + m_relay.m_halfTripNs.load());
            end();
        });
        connect(m_server, &QTcpSocket::errorOccurred, this, [this] {
            if (m_server->state() != QAbstractSocket::ConnectedState)
                m_client->disconnectFromHost();
        });
        m_server->connectToHost(QHostAddress::LocalHost, relay.m_targetPort);
    }

private:
    void end()
    {
        m_toServer.deliver();
        m_toClient.deliver();
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && m_server->state() == QAbstractSocket::UnconnectedState && m_toServer.drained() && m_toClient.drained())
            deleteLater();
        else
            QTimer::singleShot(100, this, &Link::end);
    }

    DelayRelay &m_relay;
    QTcpSocket *m_client;
    QTcpSocket *m_server;
    qint64 m_acceptedNs;
    Pipe m_toServer;
    Pipe m_toClient;
};

DelayRelay::DelayRelay(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_targetPort(targetPort)
{
}

DelayRelay::~DelayRelay() = default;

quint16 DelayRelay::listen()
{
    auto *v4 = new QTcpServer(this);
    if (!v4->listen(QHostAddress::LocalHost))
        return 0;
    m_servers.append(v4);
    auto *v6 = new QTcpServer(this);
    if (v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort()))
        m_servers.append(v6);
    else
        delete v6;
    for (QTcpServer *server : m_servers)
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(*server); });
    return v4->serverPort();
}

void DelayRelay::accept(QTcpServer &server)
{
    while (QTcpSocket *client = server.nextPendingConnection()) {
        ++m_accepted;
        new Link(client, *this);
    }
}
