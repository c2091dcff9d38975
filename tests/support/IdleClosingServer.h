#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <chrono>
#include <memory>

// An HTTP/1.1 server over TLS on 127.0.0.1, with the certificate in
// tests/data/tls, that closes a kept connection once it has been idle for a
// while, as servers and the fronts before them do: `idleMs` after its last
// answer went out, with nothing come since. A connection that has answered
// nothing yet is never idle, however long its client takes to send its
// first request (a loaded or sanitized client may take hundreds of
// milliseconds after the handshake). It either answers every
// request with 200 and {"ok":true}, or relays it to a plain HTTP server (the
// stand-in service) and hands its answer back.
//
// How it closes is the point:
//  - bothWays: its TLS closing alert, then the connection closed (nginx);
//  - sendingOnly: its closing alert and a FIN, and it goes on reading. TLS 1.3
//    allows it; what still comes on that connection is carried out (relayed)
//    and cannot be answered;
//  - alertOnly: the same without the FIN, as a client sees a closing whose FIN
//    is still on its way;
//  - atHandshake: every connection closed for sending as its handshake ends,
//    before any request (the idle time is not used), and still read. Its last
//    handshake bytes and its FIN leave in one segment, and the handshake is
//    TLS 1.2's, whole every time, which the client ends only on those bytes:
//    the client has the FIN before its request could go.
//
// It runs on threads of its own, with blocking OpenSSL, since Qt's TLS socket
// cannot close one direction only; the stand-in service it relays to goes on
// answering from the test's event loop.
class IdleClosingServer
{
public:
    enum class Closing { bothWays, sendingOnly, alertOnly, atHandshake };

    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        int connection = 0;    // which connection brought it, from 1
        bool afterClosing = false; // came after the server's closing alert
        // The answer went out whole. Filled in after it is written, the
        // request being listed before: read it once hasReadAllSentBefore()
        // holds for a moment after the client had its answer.
        bool answered = false;
    };

    // `backend`: the plain HTTP server to relay to; empty to answer alone.
    IdleClosingServer(Closing closing, int idleMs, QUrl backend = {});
    ~IdleClosingServer();
    IdleClosingServer(const IdleClosingServer &) = delete;
    IdleClosingServer &operator=(const IdleClosingServer &) = delete;

    bool listening() const;
    quint16 port() const;
    // "https://localhost:<port>"
    QUrl baseUrl() const;

    // Every request read whole, in order, each listed (and carried out)
    // before the first byte of its answer is written.
    QList<Request> requests() const;
    // Those with this method whose path ends with `path`.
    int carriedOut(const QByteArray &method, const QByteArray &path) const;
    // Connections accepted so far.
    int connections() const;
    // Connections the server has closed so far (for idleness, or at the
    // handshake).
    int idleCloses() const;
    // Bytes written to the clients' sockets so far, as TLS records: the
    // handshakes, the answers and the closing alerts, each counted before
    // idleCloses() counts its close.
    qint64 bytesSent() const;
    // Connections open and not closed by the server, at this moment.
    int openConnections() const;
    // Whether every byte a client sent before `moment` has been read, and
    // each whole request among them carried out: every connection has ended,
    // or waited in vain for more since then.
    bool hasReadAllSentBefore(std::chrono::steady_clock::time_point moment) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
