#include "platform/HttpClient.h"

#include "platform/Errors.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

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

QCoro::Task<HttpResponse> HttpClient::fetch(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    HttpResponse out;
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        out.errorString = QStringLiteral("invalid address: %1").arg(url.toString());
        co_return out;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    for (const auto &[name, value] : headers) {
        // A null value would drop the header; the service expects it even when empty.
        request.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    }
    QNetworkReply *reply = nullptr;
    if (body.isEmpty() && method == "GET")
        reply = m_nam->get(request);
    else
        reply = m_nam->sendCustomRequest(request, method, body);

    QPointer<QNetworkReply> guard(reply);
    co_await reply;
    if (!guard) {
        out.errorString = QStringLiteral("request aborted");
        co_return out;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        out.transportOk = true;
        out.status = status.toInt();
        out.body = reply->readAll();
    } else {
        out.errorString = reply->errorString();
    }
    reply->deleteLater();
    co_return out;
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
        throw HttpStatusError(r.status, QStringLiteral("Response status code was unacceptable: %1.").arg(r.status));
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
