#include "ConnectProxy.h"

#include <QPointer>
#include <QTcpSocket>

#include <memory>

ConnectProxy::ConnectProxy()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection())
            serve(client);
    });
    // Port 0 lets the system pick a free port, which address() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
}

QByteArray ConnectProxy::address() const
{
    return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
}

void ConnectProxy::serve(QTcpSocket *client)
{
    // The origin socket is a child of the client, so the client's deleteLater removes both.
    client->setParent(this);
    auto head = std::make_shared<QByteArray>();
    auto *origin = new QTcpSocket(client);
    QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    QObject::connect(client, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
    QObject::connect(origin, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    QObject::connect(origin, &QTcpSocket::readyRead, client, [this, client, origin] {
        const QByteArray bytes = origin->readAll();
        m_toClients += bytes.size();
        client->write(bytes);
    });
    QObject::connect(origin, &QTcpSocket::connected, client, [client, origin, head] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!head->isEmpty())
            origin->write(*head); // what the client sent after its CONNECT
        head->clear();
    });
    // Bytes that arrive while the origin is still connecting wait in head and are sent once it
    // connects.
    QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, origin, head] {
        if (origin->state() == QAbstractSocket::ConnectedState) {
            origin->write(client->readAll());
            return;
        }
        if (origin->state() != QAbstractSocket::UnconnectedState) {
            head->append(client->readAll());
            return;
        }
        head->append(client->readAll());
        const qsizetype end = head->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> words = head->left(head->indexOf("\r\n")).split(' ');
        const QByteArray target = words.value(1);
        head->remove(0, end + 4);
        // The port is whatever follows the last colon, and the host is ignored; a port that is not
        // a number gives 0.
        const qsizetype colon = target.lastIndexOf(':');
        if (words.value(0) != "CONNECT" || colon < 0) {
            client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        m_tunnels.append(target);
        if (m_refusal) {
            client->write("HTTP/1.1 " + QByteArray::number(m_refusal) + " Refused\r\nContent-Length: 0\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        origin->connectToHost(QHostAddress::LocalHost, quint16(target.mid(colon + 1).toUInt()));
    });
}
