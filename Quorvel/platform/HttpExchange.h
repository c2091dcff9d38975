#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class QTcpSocket;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One HTTP/1.1 request and its answer, over a connection of its own that
// closes with the answer.
//
// The answer is read as it arrives, a bounded piece at a time, and checked
// before it is kept: its head (status line and header lines) and its body
// each have a size limit, and the transfer ends as soon as one is passed.
// Qt 6.4's own HTTP reader (behind QNetworkAccessManager) keeps a head
// without any limit, one byte at a time; over plain HTTP it reads that head
// with one system call per byte in a loop that only ends when the socket is
// empty, so a service that keeps sending one holds Qt's network thread, and
// with it every other request of the program, until it stops.
//
// Everything happens on the thread the exchange lives on; `finished` is
// emitted once, from the event loop or from abort(), never from start().
class HttpExchange : public QObject
{
    Q_OBJECT

public:
    enum class Failure {
        none,
        unreachable,      // no connection was made: nothing was sent
        lostBeforeAnswer, // the connection ended before any byte of the answer
        cutOff,           // part of an answer came, then the connection ended
        malformed,        // what came is not an HTTP/1 answer
        headTooLarge,     // the head passed maxHeadBytes
        bodyTooLarge,     // the body passed, or announced more than, maxBodyBytes
        aborted,          // ended by abort()
    };

    struct Limits {
        qint64 maxHeadBytes;
        qint64 maxBodyBytes;
    };

    HttpExchange(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body, Limits limits,
                 QObject *parent = nullptr);
    ~HttpExchange() override;

    void start();
    // Ends the exchange at once (its connection closed) and emits `finished`.
    void abort();

    bool isFinished() const { return m_finished; }
    Failure failure() const { return m_failure; }
    // Why the connection could not be made or broke, in Qt's words; empty otherwise.
    QString errorString() const { return m_errorString; }
    // The status of a whole answer.
    int status() const { return m_status; }
    // A header of the answer, by name in any case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    QByteArray takeBody() { return std::move(m_body); }

    // The request as it goes on the wire.
    static QByteArray requestBytes(const QByteArray &method, const QUrl &url, const HttpHeaders &headers,
                                   const QByteArray &body);

Q_SIGNALS:
    void finished();

private:
    enum class Stage { head, sizedBody, bodyToClose, chunkSize, chunkData, chunkDataEnd, trailers, done };

    void onReadyRead();
    void onClosed();
    // Takes in bytes of the answer; false once the exchange has ended.
    bool take(QByteArray bytes);
    bool takeHead();
    bool takeChunked();
    bool appendBody(const QByteArray &bytes);
    void succeed();
    void fail(Failure failure, const QString &errorString = {});
    void end();

    QByteArray m_method;
    QUrl m_url;
    QByteArray m_request;
    Limits m_limits;
    QTcpSocket *m_socket = nullptr;
    bool m_connected = false;
    bool m_finished = false;
    Failure m_failure = Failure::none;
    QString m_errorString;

    Stage m_stage = Stage::head;
    qint64 m_received = 0;     // bytes of the answer taken in so far
    QByteArray m_pending;      // bytes not parsed yet (head, chunk size lines, trailers)
    qsizetype m_scanned = 0;   // bytes of m_pending already searched for a line end
    qint64 m_headBytes = 0;    // head bytes of the current answer, interim ones included
    qint64 m_left = 0;         // body or chunk bytes still due
    int m_status = 0;
    HttpHeaders m_headers;
    QByteArray m_body;
};
