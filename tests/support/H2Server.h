#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>

#include <memory>

// An HTTP/2 server over TLS on 127.0.0.1 (nghttp2), with the certificate in
// tests/data/tls, that speaks HTTP/2 only: a client offering nothing else in
// its handshake gets no answer. It answers each request with 200 and
// {"ok":true}, keeping the connection for the streams that follow, unless
// told to refuse requests: it then carries the request out (records it) and
// refuses its stream (RST_STREAM with REFUSED_STREAM), which tells a client
// that the stream was not processed and may be sent again.
class H2Server : public QObject
{
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    H2Server();
    ~H2Server() override;

    quint16 port() const { return m_server.serverPort(); }
    bool listening() const { return m_server.isListening(); }
    // The next `count` requests with this method are refused once carried out.
    void refuseNext(const QByteArray &method, int count = 1);
    // Every request whose headers and body came whole, in order.
    const QList<Request> &requests() const { return m_requests; }
    // Connections accepted so far (TLS handshakes begun), and those whose
    // handshake settled on HTTP/2.
    int connections() const { return m_connections; }
    int http2Connections() const { return m_http2Connections; }
    // What HTTP/2 servers send on a connection with no stream open, as they
    // check it or change its settings: a PING, then a SETTINGS frame, each
    // in a TLS record of its own, on every connection.
    void pingAndSettle();
    // Whether everything the server wrote has been handed to the system,
    // which on this machine puts it in the client's socket at once.
    bool hasSentAll() const;

    static const QByteArray okBody;

private:
    class Session;
    friend class Session;
    // Whether this request's stream is to be refused, the refusal used up.
    bool takeRefusal(const QByteArray &method);

    QSslServer m_server;
    QList<QPointer<Session>> m_sessions;
    QList<Request> m_requests;
    QByteArray m_refusedMethod;
    int m_refusalsLeft = 0;
    int m_connections = 0;
    int m_http2Connections = 0;
};
