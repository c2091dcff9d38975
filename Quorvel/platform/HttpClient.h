#pragma once

#include "platform/HttpTransfer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QCoroTask>

// A whole answer, for the callers that judge status and transport themselves.
struct HttpResponse {
    bool transportOk = false; // a whole answer arrived
    int status = 0;           // 0 when no whole answer arrived
    QByteArray body;
    QString errorString;      // transport failure text, empty otherwise
    bool nothingSent = false; // the request never left: no connection could be made

    bool statusOk() const { return transportOk && status >= 200 && status <= 299; }
};

// The program's one HTTP client, over libcurl (HttpTransfer): connections are
// kept between requests and shared by HTTP/2 streams, answers may come
// compressed, proxies come from the environment, and no request holds back
// another.
//
// Only reads (GET, HEAD) may be sent more than once for one call: a read
// whose connection ends before any byte of its answer goes out once more,
// and a write the service may already have carried out must not be carried
// out twice. Every other request goes out at most once; when its answer is
// lost the call fails with a TransportError, and the caller cannot know
// whether the service applied it. When no connection could be made, the
// failure says that nothing was sent.
//
// Every call is bounded: its whole duration (timeoutMs), redirects and
// repeats included, however slowly its answer trickles in, its answer's head
// (maxHeadBytes) and its answer's body once decoded (maxAnswerBytes). Each
// ends as a TransportError with a French text, as does an answer cut off half
// way whatever its status line said.
class HttpClient
{
public:
    static HttpClient &shared();

    // Sends one request and yields the answer's body when its status lies in
    // 200..299; throws TransportError or HttpStatusError otherwise.
    QCoro::Task<QByteArray> send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body = {});

    // The body of an answer whose status lies in 200..299; throws TransportError
    // or HttpStatusError otherwise.
    static QByteArray acceptedBody(const HttpResponse &response);

    // Sends one request and yields whatever came back, without throwing.
    QCoro::Task<HttpResponse> fetch(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body = {});

    // The query component of a read: every byte of the UTF-8 text except ASCII
    // letters, digits and "-._~/?" becomes %XX (upper-case hex).
    static QByteArray percentEncode(const QString &text);

    // True for an https address, and for a plain http one to this machine only
    // (localhost or a loopback address): the only places the program talks to.
    static bool isTrustedAddress(const QUrl &url);

    // base + "?" + name + "=" + encoded value, with the encoding kept byte for byte on the wire.
    static QUrl withQueryParameter(const QString &base, const QString &name, const QString &value);

    // Whether the transport may send this method again on its own.
    static bool isRepeatable(const QByteArray &method);

    // The longest a call may take, from sending to the last byte of its
    // answer, redirects and repeats included.
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The largest answer body accepted; far above any week of the service.
    qint64 maxAnswerBytes() const { return m_maxAnswerBytes; }
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }

    static constexpr int defaultTimeoutMs = 30000;
    static constexpr qint64 defaultMaxAnswerBytes = 32 * 1024 * 1024;
    // The largest answer head (status line and header lines) accepted; the
    // service's and the other sites' heads take a few hundred bytes.
    static constexpr qint64 maxHeadBytes = 64 * 1024;

    // The bundle of authorities (a PEM file) the requests that follow trust
    // in place of the system's: the tests' own; empty for the system's.
    static void setAuthorityBundle(const QString &path) { HttpTransfer::setAuthorityBundle(path); }

private:
    HttpClient() = default;
    int m_timeoutMs = defaultTimeoutMs;
    qint64 m_maxAnswerBytes = defaultMaxAnswerBytes;
};
