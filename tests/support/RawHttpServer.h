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

    void setReply(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    const QList<Captured> &captured() const { return m_captured; }

private:
    void onNewConnection();

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    QList<Captured> m_captured;
};
