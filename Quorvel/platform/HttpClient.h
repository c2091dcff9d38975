#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QCoroTask>

class QNetworkAccessManager;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A whole answer, for the callers that judge status and transport themselves.
struct HttpResponse {
    bool transportOk = false; // an answer arrived
    int status = 0;           // 0 when no answer arrived
    QByteArray body;
    QString errorString;      // transport failure text, empty otherwise

    bool statusOk() const { return transportOk && status >= 200 && status <= 299; }
};

// The program's one HTTP client. One long-lived QNetworkAccessManager serves
// every request for the life of the program.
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

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    HttpClient();
    QNetworkAccessManager *m_nam;
    int m_timeoutMs = 30000;
};
