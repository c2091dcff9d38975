/*
 * Terminates TLS for a plain local server: the server socket handshakes with the configured
 * certificate, counting each handshake begun, and hands each finished connection to carry().
 * carry() pairs it with a plain socket to the server port and copies bytes each way until either
 * side closes.
 */
#include "TlsFront.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

TlsFront::TlsFront(quint16 serverPort, const QByteArray &certificatePem, const QByteArray &keyPem, QObject *parent)
    : QObject(parent)
    , m_serverPort(serverPort)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(certificatePem));
    conf.setPrivateKey(QSslKey(keyPem, QSsl::Rsa));
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    conf.setAllowedNextProtocols({});
    m_server.setSslConfiguration(conf);
    connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_handshakes; });
    // The server hands a connection on once its handshake is done.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection())
            carry(static_cast<QSslSocket *>(s));
    });
}

quint16 TlsFront::listen()
{
    return m_server.listen(QHostAddress::LocalHost) ? m_server.serverPort() : 0;
}

void TlsFront::carry(QSslSocket *client)
{
    client->setParent(this);
    // The plain socket is the client's child, so deleting the client deletes it too.
    auto *server = new QTcpSocket(client);
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What the client sends before the plain connection is made waits in
    // the client socket's buffer.
    const auto toServer = [client, server] {
        if (server->state() == QAbstractSocket::ConnectedState)
            server->write(client->readAll());
    };
    connect(client, &QSslSocket::readyRead, server, toServer);
    connect(server, &QTcpSocket::connected, server, [server, toServer] {
        server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        toServer();
    });
    connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
    connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(server, &QTcpSocket::errorOccurred, client, [client, server] {
        // Only an error with no plain connection standing closes the client here; a connected
        // server's end reaches the client through the disconnected handler.
        if (server->state() != QAbstractSocket::ConnectedState)
            client->disconnectFromHost();
    });
    connect(client, &QSslSocket::disconnected, client, [client, server] {
        server->disconnectFromHost();
        client->deleteLater();
    });
    server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    // Bytes that arrived before readyRead was connected would raise no new signal; they are passed
    // on here, or held until the connected handler sends them.
    if (client->bytesAvailable() > 0)
        toServer();
}
