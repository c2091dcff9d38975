/*
 * A TLS test server on the local host, built from the certificate, key and authority files in the
 * tests' data directory. The constructor configures the QSslServer, counts each handshake begun
 * and hands every pending socket to serve. Each socket keeps its own buffer, which serve splits
 * into requests at the blank line plus any Content-Length body. Each request's head is recorded
 * and answered with the same fixed bytes, and the connection is closed or kept after it.
 * TrustTestAuthority points the HTTP client at the tests' authority file and resets it on
 * destruction.
 */
#include "TlsServer.h"

#include "platform/HttpClient.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <memory>

namespace {

QByteArray readData(const QString &name)
{
    QFile f(QStringLiteral(QUORVEL_TEST_DATA "/tls/") + name);
    // qFatal ends the whole program, so a missing file stops the run instead of leaving a server
    // with no certificate.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return f.readAll();
}

} // namespace

// The Content-Length of 11 is the byte count of {"ok":true}.
const QByteArray TlsServer::okAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
                                       "{\"ok\":true}";

TrustTestAuthority::TrustTestAuthority(bool trust)
{
    if (trust)
        HttpClient::setAuthorityBundle(TlsServer::authorityFile());
}

TrustTestAuthority::~TrustTestAuthority()
{
    HttpClient::setAuthorityBundle({});
}

QSslConfiguration TlsServer::serverConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(readData(QStringLiteral("server.pem"))));
    conf.setPrivateKey(QSslKey(readData(QStringLiteral("server.key")), QSsl::Rsa));
    // The server asks no certificate of its clients.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    return conf;
}

QString TlsServer::authorityFile()
{
    return QStringLiteral(QUORVEL_TEST_DATA "/tls/ca.pem");
}

QByteArray TlsServer::authority()
{
    return readData(QStringLiteral("ca.pem"));
}

TlsServer::TlsServer(QByteArray answer, Connection connection)
    : m_answer(std::move(answer))
    , m_connection(connection)
{
    m_server.setSslConfiguration(serverConfiguration());
    m_server.setHandshakeTimeout(handshakeTimeoutMs);
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // The loop drains every connection already queued, not just one per signal.
        while (QTcpSocket *s = m_server.nextPendingConnection())
            serve(s);
    });
    QObject::connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_connections; });
    m_server.listen(QHostAddress::LocalHost);
}

void TlsServer::serve(QTcpSocket *socket)
{
    socket->setParent(this);
    // Each socket gets its own buffer, held by the lambda so that it outlives this call.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The length stays 0 when the head carries no Content-Length, for a request with no
            // body.
            qsizetype length = 0;
            for (const QByteArray &line : buffer->left(end).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // If the head ends at 100 with a length of 11, the request is whole only at 115 bytes;
            // until then it waits for more.
            if (buffer->size() < end + 4 + length)
                return;
            m_heads.append(buffer->left(end));
            // Removing the request lets a pipelined next one be parsed in the same loop.
            buffer->remove(0, end + 4 + length);
            socket->write(m_answer);
            if (m_connection == Connection::close) {
                socket->disconnectFromHost();
                // The return stops any request still in the buffer from being answered on a
                // closing socket.
                return;
            }
        }
    });
}
