#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A bare HTTP/1.1 listener on 127.0.0.1 that records each request exactly as it
// came off the socket (request line, headers, body) and answers every request
// with one canned reply. For checks where byte-exact wire text matters.
class RawHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Captured {
        QByteArray requestLine; // "GET /path?query HTTP/1.1"
        QList<QPair<QByteArray, QByteArray>> headers; // as sent, names in their case
        QByteArray body;

        bool hasHeader(const QByteArray &name) const;
        QByteArray header(const QByteArray &name) const; // case-insensitive
    };

    explicit RawHttpServer(QObject *parent = nullptr);
    bool listen();
    QUrl baseUrl() const;

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // The reply to every request, unless one is queued.
    void setReply(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
                  const Headers &extraHeaders = {});
    // The reply to the next request only (queued replies go out in order).
    void queueReply(int status, const QByteArray &body, const Headers &extraHeaders = {});
    const QList<Captured> &captured() const { return m_captured; }
    // Every reply goes out this long after its request came.
    void setReplyDelay(int ms) { m_delayMs = ms; }
    // Connections accepted so far.
    int connections() const { return m_connections; }

    // From now on every request is answered with `start`, then `piece` over
    // and over for as long as the connection stays open, as fast as the
    // client takes it: a head that never ends.
    void setEndlessHead(const QByteArray &start, const QByteArray &piece);
    // From now on every request is answered with these bytes as they are
    // (heads of any shape; the client reads them as the answer).
    void setRawReply(const QByteArray &bytes) { m_raw = bytes; }
    // Bytes of endless heads handed to the system so far, and the
    // connections still open.
    qint64 endlessBytes() const { return m_endlessBytes; }
    int openConnections() const { return m_open; }

private:
    void onNewConnection();

    QTcpServer m_server;
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        Headers extraHeaders;
    };
    Reply m_reply;
    QList<Reply> m_queued;
    QList<Captured> m_captured;
    QByteArray m_endlessStart;
    QByteArray m_endlessPiece;
    QByteArray m_raw;
    qint64 m_endlessBytes = 0;
    int m_open = 0;
    int m_connections = 0;
    int m_delayMs = 0;
};
