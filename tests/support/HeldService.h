// A bare HTTP endpoint on 127.0.0.1 that keeps every request waiting until the
// test answers it, so a test decides in which order concurrent answers land.
// A connection stays open for further requests unless the client asked it
// closed, so that requests sharing a kept connection are each held in turn.
#pragma once

#include "ServiceFixture.h"

#include "service/QuorvelAPI.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class HeldService : public QObject
{
public:
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray method;
        QString path;  // e.g. "/api/v2/sprint/"
        QString query; // the decoded "query" parameter
        QByteArray body;
        bool close = false; // the client asked for the connection to close after the answer
    };

    HeldService()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    ~HeldService() override
    {
        // Connections still open (kept by the client) go with the server,
        // after this object's own members.
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            socket->disconnect(this);
    }

    bool ok() const { return m_server.isListening(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<Held> &pending() const { return m_pending; }
    // Connections accepted so far.
    int connections() const { return m_connections; }

    // Position of the first waiting request with that method whose path ends
    // with `path`; -1 when none waits.
    qsizetype find(const QByteArray &method, const QString &path) const
    {
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            if (m_pending.at(i).method == method && m_pending.at(i).path.endsWith(path))
                return i;
        }
        return -1;
    }

    // Answers the waiting request at `index` with status 200 and this JSON.
    void answer(qsizetype index, const QByteArray &json) { answerWith(index, 200, json); }

    // Answers the waiting request at `index` with this status and JSON body.
    void answerWith(qsizetype index, int status, const QByteArray &json)
    {
        const Held held = m_pending.takeAt(index);
        if (!held.socket)
            return;
        const QByteArray reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : "Error";
        held.socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                           + "\r\nContent-Type: application/json\r\n"
                           + (held.close ? "Connection: close\r\n" : "") + "Content-Length: "
                           + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        if (held.close)
            held.socket->disconnectFromHost();
    }

private:
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Every whole request in the buffer, in order; a partial one waits for the rest.
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            qsizetype length = 0;
            bool close = false;
            for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed().toLower();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "connection")
                    close = value.contains("close");
            }
            if (buffer.size() < headerEnd + 4 + length)
                return; // the body is still on its way
            const QByteArray whole = buffer.left(headerEnd + 4 + length);
            buffer.remove(0, whole.size());
            const QList<QByteArray> requestLine = whole.left(whole.indexOf("\r\n")).split(' ');
            if (requestLine.size() < 2)
                continue;
            Held held;
            held.socket = socket;
            held.method = requestLine.at(0);
            const QByteArray target = requestLine.at(1);
            const qsizetype mark = target.indexOf('?');
            held.path = QString::fromUtf8(target.left(mark < 0 ? target.size() : mark));
            if (mark >= 0 && target.mid(mark + 1).startsWith("query="))
                held.query = QUrl::fromPercentEncoding(target.mid(mark + 1 + 6));
            held.body = whole.mid(headerEnd + 4, length);
            held.close = close;
            m_pending.append(held);
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Held> m_pending;
    int m_connections = 0;
};

// A client with the fixture's settings, cache and secrets that speaks to
// `held`, without its start-up reads and token timer.
inline std::unique_ptr<QuorvelAPI> heldClient(ServiceFixture &fx, const HeldService &held)
{
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &fx.cache;
    Config config = fx.config();
    config.serviceUrl = held.url();
    return std::make_unique<QuorvelAPI>(config, options);
}
