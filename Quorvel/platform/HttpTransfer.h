#pragma once

#include "platform/CurlDriver.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request and its answer, through the program's libcurl multi
// handle (CurlDriver): kept connections, HTTP/2, compressed answers, the
// system's certificate store and the proxies named in the environment.
//
// Its bounds are checked as the answer arrives, and the transfer ends as soon
// as one is passed: the whole transfer's duration, the answer's head (status
// lines and header lines, interim answers included), the answer's body once
// decoded (a small compressed answer may unpack to gigabytes), and a body
// length announced over the limit, refused before it is read.
//
// A transfer has its request carried out at most once. curl would send it
// again by itself when a kept connection turns out dead before any byte of
// the answer, or when an HTTP/2 server refuses its stream; the service may
// already have carried out a write by then, and must not carry it out twice.
// Such a transfer ends instead, as one whose answer was lost: the caller
// decides what may go again (HttpClient repeats a read once).
//
// Nor does a request go into a kept connection whose server has closed its
// side, or is closing it: a server that closes an idle connection may still
// read what comes on it, and carry it out, without being able to answer. The
// transfer is stopped before the first byte of its request leaves, and starts
// again, once, on a new connection: nothing was sent, whatever the method.
//
// Every transfer trusts one bundle of authorities (the system's, unless the
// tests name theirs) and no folder of them: curl then builds the certificate
// store once for the program's run, where a folder would have it read and
// parse the whole bundle again for every new TLS connection.
//
// `finished` is emitted once, from the event loop, never from start().
class HttpTransfer : public QObject, private CurlDriver::Client
{
    Q_OBJECT

public:
    enum class Failure {
        none,
        notSent,          // no connection could be made: nothing of the request went out
        lostBeforeAnswer, // the connection ended before any byte of the answer
        cutOff,           // part of an answer came, then the connection ended
        malformed,        // what came is not an HTTP answer
        headTooLarge,     // the head passed maxHeadBytes
        bodyTooLarge,     // the body passed, or announced more than, maxBodyBytes
        timedOut,         // the time given to the transfer ran out
        failed,           // any other failure of curl's
    };

    struct Limits {
        qint64 maxHeadBytes;
        qint64 maxBodyBytes;
    };

    HttpTransfer(QByteArray method, QUrl url, const HttpHeaders &headers, QByteArray body, Limits limits,
                 QObject *parent = nullptr);
    ~HttpTransfer() override;

    // Starts the transfer, to end within `timeoutMs`. Destroyed before its
    // end, it ends at once without a word.
    void start(qint64 timeoutMs);

    bool isFinished() const { return m_finished; }
    Failure failure() const { return m_failure; }
    // Whether the request may have reached the server (false for notSent, and
    // for a time-out before any connection was made).
    bool mayHaveBeenSent() const { return m_mayHaveBeenSent; }
    // The program's own French text of a failure; empty on success.
    QString errorText() const { return m_errorText; }
    // The status of a whole answer.
    int status() const { return m_status; }
    // A header of the final answer, by name in any case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    QByteArray takeBody() { return std::move(m_body); }

    // The bundle of authorities (a PEM file) the transfers that follow trust
    // in place of the system's: the tests' own; empty for the system's.
    static void setAuthorityBundle(const QString &path);

    // True when the address names this machine (localhost, a loopback
    // address): such a transfer never goes through a proxy.
    static bool isLoopback(const QUrl &url);

Q_SIGNALS:
    void finished();

private:
    // Curl's pre-request callback: whether the request may go now.
    int beforeSending(const char *peerIp, int peerPort, int localPort);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    void transferEnded(CURLcode result) override;
    void conclude(CURLcode result);
    // Hands the easy handle to curl, to end within what is left of the deadline.
    void launch();
    // Starts again on a new connection, after a stop before anything was
    // sent; false when it may not (already done once, or no time is left).
    bool restartOnNewConnection();
    // The text of a failure before the request left.
    QString notSentText(CURLcode result) const;
    void fail(Failure failure, const QString &text);
    void end();

    QByteArray m_method;
    QUrl m_url;
    QByteArray m_requestBody;
    Limits m_limits;
    CURL *m_easy = nullptr;
    curl_slist *m_headerList = nullptr;
    bool m_running = false;
    bool m_finished = false;
    Failure m_failure = Failure::none;
    bool m_mayHaveBeenSent = true;
    bool m_resendStopped = false; // curl was about to send the request a second time
    bool m_closedConnection = false; // stopped before sending: the connection's server had closed it
    bool m_restarted = false;        // started again on a new connection
    QDeadlineTimer m_deadline;
    char m_curlMessage[CURL_ERROR_SIZE] = {};
    QString m_errorText;

    // What the callbacks saw.
    qint64 m_headBytes = 0;    // every head byte, interim answers' included
    bool m_headTooLarge = false;
    bool m_bodyTooLarge = false;
    bool m_headComplete = false; // the final answer's head has ended
    int m_status = 0;
    HttpHeaders m_headers;     // of the last head received
    QByteArray m_body;
};
