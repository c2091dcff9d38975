#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

// A small HTTP proxy on 127.0.0.1 that takes CONNECT requests only, as
// clients send them for https addresses, and opens the tunnel to this
// machine whatever host the request names, at the port it names: a name such
// as "planning.test" reaches a test server only through it.
//
//   ConnectProxy proxy;
//   qputenv("https_proxy", proxy.address());
class ConnectProxy : public QObject
{
public:
    ConnectProxy();

    bool listening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>", as the environment names a proxy.
    QByteArray address() const;
    // The targets of the CONNECT requests received ("planning.test:443").
    const QList<QByteArray> &tunnels() const { return m_tunnels; }
    // From now on every CONNECT request is answered with this status (403,
    // 407…) and no tunnel; 0: tunnels are opened.
    void refuseTunnels(int status) { m_refusal = status; }
    // Bytes handed on from the servers to the clients so far.
    qint64 bytesToClients() const { return m_toClients; }
    // Client connections closed so far, by either end.
    int closedConnections() const { return m_closed; }

private:
    void serve(QTcpSocket *client);

    QTcpServer m_server;
    QList<QByteArray> m_tunnels;
    int m_refusal = 0;
    qint64 m_toClients = 0;
    int m_closed = 0;
};
