/*
 * Runs a loopback HTTP listener on a port the system picks, and parses each request out of the
 * bytes buffered for its connection. Every complete request is recorded in m_captured. It then
 * gets one answer, chosen in this order: an endless head if one is set, else the raw bytes if set,
 * else the oldest queued reply, else the standing reply. Counters of accepted, open and endless
 * bytes are updated as connections come and go.
 */
#include "RawHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

bool RawHttpServer::Captured::hasHeader(const QByteArray &name) const
{
    // Names match regardless of case; with duplicate headers, header() returns the first one's
    // value.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray RawHttpServer::Captured::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

RawHttpServer::RawHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &RawHttpServer::onNewConnection);
}

bool RawHttpServer::listen()
{
    // Port 0 lets the system choose, so baseUrl() is only meaningful after a successful listen().
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl RawHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void RawHttpServer::setReply(int status, const QByteArray &body, const QByteArray &contentType,
                             const Headers &extraHeaders)
{
    m_reply = Reply{status, body, contentType, extraHeaders};
}

void RawHttpServer::queueReply(int status, const QByteArray &body, const Headers &extraHeaders)
{
    m_queued.append(Reply{status, body, QByteArrayLiteral("application/json"), extraHeaders});
}

void RawHttpServer::setEndlessHead(const QByteArray &start, const QByteArray &piece)
{
    m_endlessStart = start;
    m_endlessPiece = piece;
}

void RawHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // One buffer per connection, held by the readyRead lambda, keeps a partial request across
        // reads until its head and body are complete.
        auto buffer = std::make_shared<QByteArray>();
        ++m_open;
        ++m_connections;
        // A small system buffer: what the client has not taken stays here
        // and is not counted as sent.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16 * 1024);
        // m_open falls on disconnect while m_connections never does.
        connect(socket, &QTcpSocket::disconnected, this, [this] { --m_open; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Loops so that several requests arriving in one read are each answered.
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Captured c;
                // Lines are split on LF and any trailing CR is stripped, so heads ending lines
                // with bare LF parse too.
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                c.requestLine = lines.value(0).trimmed();
                qsizetype length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
                    const qsizetype colon = line.indexOf(':');
                    if (colon < 0)
                        continue;
                    const QByteArray name = line.left(colon);
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    c.headers.append({name, value});
                    // A later Content-Length overrides an earlier one; without any, the body is
                    // taken as empty.
                    if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                        length = value.toLongLong();
                }
                // Example: head ending at 100 with Content-Length 10 needs 114 buffered bytes;
                // with fewer, this waits for the next read.
                if (buffer->size() < end + 4 + length)
                    return;
                c.body = buffer->mid(end + 4, length);
                buffer->remove(0, end + 4 + length);
                m_captured.append(c);

                // An endless head takes precedence over every other reply and discards whatever
                // else was buffered with the request.
                if (!m_endlessPiece.isEmpty()) {
                    socket->write(m_endlessStart);
                    QByteArray chunk;
                    // Example: a 10-byte piece repeats until the chunk reaches 16390 bytes, the
                    // first multiple at or above 16 KiB.
                    while (chunk.size() < 16 * 1024)
                        chunk += m_endlessPiece;
                    auto *feed = new QTimer(socket);
                    // Every millisecond, a chunk is written only when less than one chunk is still
                    // pending, so output follows the client's reading pace. The timer is owned by
                    // the socket and ends with it.
                    connect(feed, &QTimer::timeout, socket, [this, socket, chunk] {
                        if (socket->state() != QAbstractSocket::ConnectedState
                            || socket->bytesToWrite() >= chunk.size())
                            return;
                        socket->write(chunk);
                        m_endlessBytes += chunk.size();
                    });
                    feed->start(1);
                    buffer->clear();
                    return;
                }

                if (!m_raw.isEmpty()) {
                    socket->write(m_raw);
                    // Raw bytes go out for each request without consuming the queue.
                    continue;
                }
                const Reply r = m_queued.isEmpty() ? m_reply : m_queued.takeFirst();
                QByteArray reply = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
                for (const auto &[name, value] : r.extraHeaders)
                    reply += name + ": " + value + "\r\n";
                // 204 and 304 replies carry no Content-Type, Content-Length or body.
                if (r.status != 204 && r.status != 304) {
                    reply += "Content-Type: " + r.contentType + "\r\n";
                    reply += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
                }
                reply += "Connection: keep-alive\r\n\r\n";
                if (r.status != 204 && r.status != 304)
                    reply += r.body;
                if (m_delayMs > 0) {
                    // The write is tied to the socket, so it is dropped if the socket is deleted
                    // first.
                    QTimer::singleShot(m_delayMs, socket, [socket, reply] { socket->write(reply); });
                    continue;
                }
                socket->write(reply);
            }
        });
    }
}
