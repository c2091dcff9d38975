// A TLS front for a plain HTTP server on this machine, as a web server in
// front of a service would be: it takes TLS connections with the given
// certificate and key, and carries each one's decrypted bytes both ways over
// a plain connection of its own to the server. It offers no protocol through
// ALPN, so clients speak what the server behind it speaks (HTTP/1.1).
#pragma once

#include <QByteArray>
#include <QSslServer>

#include <atomic>

class TlsFront : public QObject
{
public:
    TlsFront(quint16 serverPort, const QByteArray &certificatePem, const QByteArray &keyPem,
             QObject *parent = nullptr);

    // Listens on 127.0.0.1; the port, or 0 when it cannot.
    quint16 listen();
    // TLS handshakes begun so far; may be read from any thread.
    int handshakes() const { return m_handshakes.load(); }

private:
    void carry(QSslSocket *client);

    QSslServer m_server;
    quint16 m_serverPort;
    std::atomic<int> m_handshakes{0};
};
