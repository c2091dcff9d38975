#include "service/QuorvelAPI.h"

#include "platform/Errors.h"
#include "platform/Json.h"

#include <QPointer>

namespace {
const QByteArray contentType = "Content-Type";
const QByteArray applicationJson = "application/json";
// The service's answer to a token it does not take.
constexpr int unauthorized = 401;
const QString noAddress = QStringLiteral("Aucune adresse utilisable pour le service de planning.");
} // namespace

HttpHeaders QuorvelAPI::commonHeaders() const
{
    // The token header goes out even before the first log-in, with an empty value.
    return {{contentType, applicationJson}, {QByteArrayLiteral("Q-Auth-Token"), m_token.toUtf8()}};
}

QCoro::Task<AuthResponse> QuorvelAPI::login(QString username, QString password)
{
    if (m_baseURL.isEmpty())
        throw TransportError(noAddress, true);
    const QJsonObject body{
        {QStringLiteral("action"), QStringLiteral("auth")},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}}},
    };
    // The log-in carries no token header.
    const HttpHeaders headers{{contentType, applicationJson}};
    const QByteArray answer = co_await HttpClient::shared().send(
        QByteArrayLiteral("POST"), QUrl(m_baseURL + QStringLiteral("/auth/")), headers, Json::compact(body));
    co_return AuthResponse::fromJson(Json::parseObject(answer));
}

QCoro::Task<QJsonObject> QuorvelAPI::read(QString path, QString query)
{
    const QByteArray answer = co_await readBytes(path, query);
    co_return Json::parseObject(answer);
}

QCoro::Task<QByteArray> QuorvelAPI::readBytes(QString path, QString query)
{
    if (m_baseURL.isEmpty())
        throw TransportError(noAddress, true);
    const QUrl url = HttpClient::withQueryParameter(m_baseURL + path, QStringLiteral("query"), query);
    const QByteArray noBody;
    co_return co_await sendWithToken(QByteArrayLiteral("GET"), url, noBody);
}

QCoro::Task<HttpResponse> QuorvelAPI::readWhole(QString path, QString query)
{
    if (m_baseURL.isEmpty()) {
        HttpResponse none;
        none.errorString = noAddress;
        none.nothingSent = true;
        co_return none;
    }
    const QUrl url = HttpClient::withQueryParameter(m_baseURL + path, QStringLiteral("query"), query);
    const QByteArray noBody;
    co_return co_await fetchWithToken(QByteArrayLiteral("GET"), url, noBody);
}

QCoro::Task<QJsonObject> QuorvelAPI::write(QByteArray method, QString path, QString action, QJsonObject data)
{
    if (m_baseURL.isEmpty())
        throw TransportError(noAddress, true);
    const QJsonObject body{{QStringLiteral("action"), action}, {QStringLiteral("data"), data}};
    const QByteArray answer = co_await sendWithToken(method, QUrl(m_baseURL + path), Json::compact(body));
    co_return Json::parseObject(answer);
}

QCoro::Task<HttpResponse> QuorvelAPI::fetchWithToken(QByteArray method, QUrl url, QByteArray body)
{
    const QString sentToken = m_token;
    QPointer<QuorvelAPI> self(this);
    HttpResponse response = co_await HttpClient::shared().fetch(method, url, commonHeaders(), body);
    if (self && response.transportOk && response.status == unauthorized)
        self->tokenRefused(sentToken, HttpClient::isRepeatable(method));
    co_return response;
}

QCoro::Task<QByteArray> QuorvelAPI::sendWithToken(QByteArray method, QUrl url, QByteArray body)
{
    const HttpResponse response = co_await fetchWithToken(method, url, body);
    // The user can do nothing about a token but wait for the next log-in.
    if (response.transportOk && response.status == unauthorized)
        throw HttpStatusError(unauthorized, QStringLiteral("Le service n'accepte plus la connexion de Quorvel "
                                                           "(statut 401) ; Quorvel se reconnecte, réessayez dans "
                                                           "quelques secondes."));
    co_return HttpClient::acceptedBody(response);
}

void QuorvelAPI::tokenRefused(const QString &sentToken, bool read)
{
    // The service no longer takes the token (it was revoked, or the service
    // restarted) though its expiry lies ahead. Without its expiry the next
    // token check logs in again, instead of every call failing the same way
    // until that expiry passes. A refusal of a token that a later log-in has
    // replaced says nothing of the new one, and the read may go again now.
    if (sentToken != m_token) {
        if (read)
            connectionWasRenewed();
        return;
    }
    if (read)
        m_readRefused = true;
    setQuorvelTokenValidUntil(QString());
}

QString QuorvelAPI::queryQuoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out.append(QLatin1String("\\\""));
            break;
        case '\'':
            out.append(QLatin1String("\\'"));
            break;
        case '\\':
            out.append(QLatin1String("\\\\"));
            break;
        case '\n':
            out.append(QLatin1String("\\n"));
            break;
        case '\r':
            out.append(QLatin1String("\\r"));
            break;
        case '\t':
            out.append(QLatin1String("\\t"));
            break;
        case 0:
            out.append(QLatin1String("\\0"));
            break;
        default:
            out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

QString QuorvelAPI::queryList(const QStringList &items)
{
    QStringList quoted;
    quoted.reserve(items.size());
    for (const QString &item : items)
        quoted.append(queryQuoted(item));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}
