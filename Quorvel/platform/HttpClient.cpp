/*
 * Sends HTTP requests through HttpTransfer under one deadline for the whole call, and turns each
 * transfer failure into a French error text on an HttpResponse. fetch checks the address, then
 * loops: exchange runs one transfer with the time left, a GET or HEAD whose connection dropped
 * before any answer goes out once more, and a redirect to the same scheme, host and port is
 * followed up to a limit. send wraps fetch, and acceptedBody turns a failed transport or a status
 * that statusOk rejects into a thrown error. The rest build percent-encoded query addresses and
 * accept https, or http only to a loopback host.
 */
#include "platform/HttpClient.h"

#include "platform/Errors.h"

#include <QCoroSignal>
#include <QDeadlineTimer>

namespace {

// A read answered with a redirect to the same origin follows it, at most
// this many times; a write answered 307 or 308 is sent again, with its body,
// at most writeRedirectLimit times.
constexpr int readRedirectLimit = 10;
constexpr int writeRedirectLimit = 5;

// Rounds up to whole seconds: 1500 ms shows 2 s, 1000 ms shows 1 s.
QString timeoutText(int ms)
{
    return QStringLiteral("Le service n'a pas répondu à temps (délai de %1 s dépassé).").arg((ms + 999) / 1000);
}

QString tooLargeText(qint64 limit)
{
    // Integer division gives whole mebibytes, rounded down: a limit under 1 MiB shows 0.
    return QStringLiteral("La réponse du service est trop volumineuse (plus de %1 Mo).").arg(limit / (1024 * 1024));
}

QString headTooLargeText(qint64 limit)
{
    return QStringLiteral("L'en-tête de la réponse du service est trop long (plus de %1 Kio).").arg(limit / 1024);
}

const QString cutOffText = QStringLiteral("La réponse du service a été coupée avant sa fin.");
const QString lostAnswerText = QStringLiteral("La connexion au service a été coupée avant sa réponse.");
const QString malformedText = QStringLiteral("La réponse du service n'est pas une réponse HTTP valide.");

int portOf(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// 301, 302 and 303 are followed for reads only; a write answered with one comes back to the caller
// as it is.
bool isRedirect(int status, bool read)
{
    if (status == 307 || status == 308)
        return true;
    return read && (status == 301 || status == 302 || status == 303);
}

struct Received {
    HttpResponse response;
    QByteArray location;           // the Location header of a whole answer
    bool lostBeforeAnswer = false; // the connection ended before any byte of the answer
};

HttpResponse timedOut(int timeoutMs, bool nothingSent)
{
    HttpResponse r;
    r.errorString = timeoutText(timeoutMs);
    r.nothingSent = nothingSent;
    return r;
}

// One request, with what is left of the call's time.
QCoro::Task<Received> exchange(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                               QDeadlineTimer deadline, int timeoutMs, HttpTransfer::Limits limits)
{
    Received out;
    // Every exchange of a call draws on the deadline made once in fetch, so redirects and a resend
    // share one timeout; when none is left nothing is sent and nothingSent is true.
    const qint64 left = deadline.remainingTime();
    if (left <= 0) {
        out.response = timedOut(timeoutMs, true);
        co_return out;
    }
    HttpTransfer transfer(method, url, headers, body, limits);
    transfer.start(left);
    // Checked first so that a transfer that already finished inside start is not awaited.
    if (!transfer.isFinished())
        co_await qCoro(&transfer, &HttpTransfer::finished);

    HttpResponse &r = out.response;
    using Failure = HttpTransfer::Failure;
    switch (transfer.failure()) {
    case Failure::none:
        r.transportOk = true;
        r.status = transfer.status();
        r.body = transfer.takeBody();
        // Kept for every whole answer; fetch reads it only when the status is a redirect.
        out.location = transfer.header("Location");
        co_return out;
    case Failure::timedOut:
        r.errorString = timeoutText(timeoutMs);
        break;
    case Failure::headTooLarge:
        r.errorString = headTooLargeText(limits.maxHeadBytes);
        break;
    case Failure::bodyTooLarge:
        r.errorString = tooLargeText(limits.maxBodyBytes);
        break;
    case Failure::cutOff:
        r.errorString = cutOffText;
        break;
    case Failure::malformed:
        r.errorString = malformedText;
        break;
    case Failure::lostBeforeAnswer:
        out.lostBeforeAnswer = true;
        r.errorString = lostAnswerText;
        break;
    case Failure::notSent:
    case Failure::failed:
        r.errorString = transfer.errorText();
        break;
    }
    // Only failures get here; it tells the caller, and the TransportError built from it, whether
    // the request may have reached the service.
    r.nothingSent = !transfer.mayHaveBeenSent();
    co_return out;
}

} // namespace

HttpClient &HttpClient::shared()
{
    // Built on first call, one client for the process.
    static HttpClient client;
    return client;
}

bool HttpClient::isRepeatable(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

QCoro::Task<HttpResponse> HttpClient::fetch(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        HttpResponse invalid;
        invalid.errorString = QStringLiteral("Adresse invalide : %1").arg(url.toString());
        invalid.nothingSent = true;
        co_return invalid;
    }
    const bool repeatable = isRepeatable(method);
    const int timeoutMs = m_timeoutMs;
    const QDeadlineTimer deadline(timeoutMs);
    const HttpTransfer::Limits limits{maxHeadBytes, m_maxAnswerBytes};
    // Lets a dropped read go out again at most once per address; it is reset after each redirect,
    // so each new target may be resent once too.
    bool sentAgain = false;
    for (int redirects = 0;;) {
        const Received received = co_await exchange(method, url, headers, body, deadline, timeoutMs, limits);
        // A read changes nothing: one whose connection closed before it was
        // answered (a connection the service dropped) goes out once more.
        if (received.lostBeforeAnswer && repeatable && !sentAgain) {
            sentAgain = true;
            continue;
        }
        const HttpResponse &r = received.response;
        const int limit = repeatable ? readRedirectLimit : writeRedirectLimit;
        // Any of these returns the answer as it stands: a GET followed through 10 redirects
        // returns the 11th redirect itself.
        if (!r.transportOk || !isRedirect(r.status, repeatable) || received.location.isEmpty() || redirects >= limit)
            co_return r;
        // The log-in body carries the password and every other request the
        // token: a redirect is followed to the same scheme, host and port
        // only; to another origin its answer stands as a failed one. 307 and
        // 308 say the write was not carried out, and where to send it.
        const QUrl target = url.resolved(QUrl::fromEncoded(received.location));
        // A relative Location such as "/next" resolves against the current address and keeps its
        // origin; an unparsable one ends the call with the redirect answer.
        if (!target.isValid() || !sameOrigin(url, target))
            co_return r;
        url = target;
        ++redirects;
        sentAgain = false;
    }
}

QCoro::Task<QByteArray> HttpClient::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    const HttpResponse r = co_await fetch(std::move(method), url, std::move(headers), std::move(body));
    co_return acceptedBody(r);
}

QByteArray HttpClient::acceptedBody(const HttpResponse &r)
{
    // The response's error text and nothingSent travel with the exception, so callers can tell
    // whether resending is harmless.
    if (!r.transportOk)
        throw TransportError(r.errorString, r.nothingSent);
    if (!r.statusOk())
        throw HttpStatusError(r.status, QStringLiteral("Le service a répondu avec le statut %1.").arg(r.status));
    return r.body;
}

bool HttpClient::isTrustedAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    return HttpTransfer::isLoopback(url);
}

QByteArray HttpClient::percentEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    // Keeps ASCII letters, digits and "-._~/?" and writes every other UTF-8 byte as %XX in
    // capitals: "é" gives "%C3%A9", a space "%20", "&" "%26" and "=" "%3D", so a name or value
    // cannot split the parameter.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '?';
        if (keep) {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

QUrl HttpClient::withQueryParameter(const QString &base, const QString &name, const QString &value)
{
    // base goes in as UTF-8 unchanged and is not encoded; StrictMode makes a malformed result an
    // invalid QUrl instead of a repaired one.
    const QByteArray encoded = base.toUtf8() + '?' + percentEncode(name) + '=' + percentEncode(value);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}
