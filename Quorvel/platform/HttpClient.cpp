#include "platform/HttpClient.h"

#include "platform/Errors.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

// A request body that goes out once. Qt rewinds the body before it sends a
// request again by itself (its connection closed before the answer came);
// once any of the body has been read for sending, the rewind is refused, and
// the reply fails instead of the service getting the write a second time.
// Nothing read yet (the connection was gone before the body left) may still
// be sent.
class OnceOnlyBody : public QIODevice
{
public:
    explicit OnceOnlyBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_read >= m_bytes.size() && QIODevice::bytesAvailable() == 0; }
    bool reset() override { return m_read == 0; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 count = std::min(max, qint64(m_bytes.size()) - m_read);
        std::memcpy(out, m_bytes.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

// A write answered 307 or 308 is sent again, to the new address on the same
// origin, at most this many times.
constexpr int writeRedirectLimit = 5;

QString timeoutText(int ms)
{
    return QStringLiteral("Le service n'a pas répondu à temps (délai de %1 s dépassé).").arg((ms + 999) / 1000);
}

QString tooLargeText(qint64 limit)
{
    return QStringLiteral("La réponse du service est trop volumineuse (plus de %1 Mo).").arg(limit / (1024 * 1024));
}

const QString cutOffText = QStringLiteral("La réponse du service a été coupée avant sa fin.");
const QString lostAnswerText = QStringLiteral("La connexion au service a été coupée avant sa réponse.");

// The errors that say the transfer itself broke (connection, network, proxy,
// a body Qt could not send again, a malformed answer), as opposed to those Qt
// derives from a whole answer's status.
bool transferBroke(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return false;
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
        return true;
    default:
        return error < QNetworkReply::ContentAccessDenied;
    }
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

struct Received {
    HttpResponse response;
    QByteArray location; // the Location header of a whole answer
};

// Waits for one reply, reading its body as it arrives so that an answer over
// the size limit is dropped before it is whole, and ending it at the deadline.
QCoro::Task<Received> receive(QNetworkReply *reply, QDeadlineTimer deadline, int timeoutMs, qint64 maxBytes)
{
    struct Transfer {
        QByteArray body;
        bool timedOut = false;
        bool tooLarge = false;
    };
    auto transfer = std::make_shared<Transfer>();
    QPointer<QNetworkReply> guard(reply);
    const auto take = [reply, transfer, maxBytes] {
        if (transfer->tooLarge)
            return;
        // One byte past the limit is enough to know it is passed.
        const qint64 wanted = std::min(reply->bytesAvailable(), maxBytes - transfer->body.size() + 1);
        transfer->body.append(reply->read(wanted));
        if (transfer->body.size() > maxBytes) {
            transfer->tooLarge = true;
            transfer->body.clear();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, maxBytes] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > maxBytes && !transfer->tooLarge) {
            transfer->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [take, reply, transfer] {
        while (!transfer->tooLarge && reply->bytesAvailable() > 0)
            take();
    });
    const qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
    QTimer::singleShot(std::chrono::milliseconds(left), reply, [reply, transfer] {
        if (reply->isFinished())
            return;
        transfer->timedOut = true;
        reply->abort();
    });

    co_await reply;
    Received out;
    if (!guard) {
        out.response.errorString = QStringLiteral("La demande a été interrompue.");
        co_return out;
    }
    while (!transfer->tooLarge && reply->bytesAvailable() > 0)
        take();

    HttpResponse &r = out.response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt rewinds a body as soon as a 307 or 308 is whole, whatever the
    // redirect policy; the refused rewind leaves that whole answer to us.
    const int code = status.isValid() ? status.toInt() : 0;
    const bool redirectKept = reply->error() == QNetworkReply::ContentReSendError && (code == 307 || code == 308);
    if (transfer->timedOut) {
        r.errorString = timeoutText(timeoutMs);
    } else if (transfer->tooLarge) {
        r.errorString = tooLargeText(maxBytes);
    } else if (transferBroke(reply->error()) && !redirectKept) {
        // A status line may have come before the break; the answer is not whole all the same.
        if (reply->error() == QNetworkReply::ContentReSendError)
            r.errorString = lostAnswerText;
        else if (status.isValid())
            r.errorString = cutOffText;
        else
            r.errorString = reply->errorString();
    } else if (status.isValid()) {
        r.transportOk = true;
        r.status = status.toInt();
        r.body = std::move(transfer->body);
        out.location = reply->rawHeader("Location");
    } else {
        r.errorString = reply->errorString();
    }
    reply->deleteLater();
    co_return out;
}

} // namespace

HttpClient &HttpClient::shared()
{
    static HttpClient client;
    return client;
}

HttpClient::HttpClient()
    // Deliberately leaked: it must outlive every reply, including those still in
    // flight when static objects are torn down.
    : m_nam(new QNetworkAccessManager)
{
    // The log-in body carries the password and every other request the token:
    // a redirect may lead back to the same scheme, host and port only, never
    // to another origin (the reply then fails with its redirect status).
    m_nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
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
        co_return invalid;
    }
    const bool repeatable = isRepeatable(method);
    const int timeoutMs = m_timeoutMs;
    const QDeadlineTimer deadline(timeoutMs);
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request(url);
        for (const auto &[name, value] : headers) {
            // A null value would drop the header; the service expects it even when empty.
            request.setRawHeader(name, value.isNull() ? QByteArray("") : value);
        }
        QNetworkReply *reply = nullptr;
        if (repeatable) {
            if (body.isEmpty() && method == "GET")
                reply = m_nam->get(request);
            else
                reply = m_nam->sendCustomRequest(request, method, body);
        } else {
            // Qt would send a write again to follow a 307 or 308 from the
            // rewound body; that rewind is refused, so the redirect is
            // followed here with a body of its own.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            // Unbuffered, Qt reads the body from the device itself, and asks it to rewind before a second sending.
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
            auto *device = new OnceOnlyBody(body);
            reply = m_nam->sendCustomRequest(request, method, device);
            device->setParent(reply);
        }
        const Received received = co_await receive(reply, deadline, timeoutMs, m_maxAnswerBytes);
        const HttpResponse &r = received.response;
        const bool redirect = r.transportOk && (r.status == 307 || r.status == 308) && !received.location.isEmpty();
        if (repeatable || !redirect || redirects >= writeRedirectLimit)
            co_return r;
        // 307 and 308 say the write was not carried out, and where to send it.
        const QUrl target = url.resolved(QUrl::fromEncoded(received.location));
        if (!target.isValid() || !sameOrigin(url, target))
            co_return r;
        url = target;
    }
}

QCoro::Task<QByteArray> HttpClient::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    const HttpResponse r = co_await fetch(std::move(method), url, std::move(headers), std::move(body));
    co_return acceptedBody(r);
}

QByteArray HttpClient::acceptedBody(const HttpResponse &r)
{
    if (!r.transportOk)
        throw TransportError(r.errorString);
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
    const QHostAddress address(url.host());
    return url.host() == u"localhost" || (!address.isNull() && address.isLoopback());
}

QByteArray HttpClient::percentEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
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
    const QByteArray encoded = base.toUtf8() + '?' + percentEncode(name) + '=' + percentEncode(value);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}
