#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>

// A TLS server on 127.0.0.1 with the certificate in tests/data/tls (for
// "localhost" and "planning.test", signed by the tests' own authority). It
// records the request heads it decrypts and answers each with the same
// bytes, closing the connection after it or keeping it for the next request.
class TlsServer : public QObject
{
public:
    enum class Connection { close, keep };

    TlsServer(QByteArray answer, Connection connection);

    quint16 port() const { return m_server.serverPort(); }
    bool listening() const { return m_server.isListening(); }
    // Request heads, without their final empty line.
    const QList<QByteArray> &heads() const { return m_heads; }
    // Connections accepted so far (TLS handshakes begun).
    int connections() const { return m_connections; }
    // Connections closed so far, by either end.
    int closedConnections() const { return m_closed; }

    // A server's configuration with the tests' certificate and key.
    static QSslConfiguration serverConfiguration();
    // The tests' authority, as PEM text, and the file that holds it.
    static QByteArray authority();
    static QString authorityFile();
    // An answer of 200 with the body {"ok":true}.
    static const QByteArray okAnswer;
    // How long a test server lets a client take over its handshake. Qt's
    // own limit, 5 s, is within reach of a client slowed by a loaded
    // machine and the sanitizers: a handshake cut there would show as the
    // client's fault. This one is beyond any test's own wait.
    static constexpr int handshakeTimeoutMs = 10 * 60 * 1000;

private:
    void serve(QTcpSocket *socket);

    QSslServer m_server;
    QByteArray m_answer;
    Connection m_connection;
    QList<QByteArray> m_heads;
    int m_connections = 0;
    int m_closed = 0;
};

// The HTTP client trusts the tests' authority, in place of the system's,
// while it lives (when asked).
class TrustTestAuthority
{
public:
    explicit TrustTestAuthority(bool trust = true);
    ~TrustTestAuthority();
    TrustTestAuthority(const TrustTestAuthority &) = delete;
    TrustTestAuthority &operator=(const TrustTestAuthority &) = delete;
};
