/*
 * Serves the planning API over HTTP from memory. Each request reaches
 * ServiceHttpServer::handleRequest, which asks PlanningService::handle for a status and a JSON
 * answer, announces them through requestHandled and writes the answer. handle records the request,
 * then applies any failNext injection before any check. Otherwise dispatch checks path, token and
 * Content-Type, sends log-ins to login and everything else to the ServiceStore, and lets a pending
 * answerNext injection replace a successful store reply. Tokens live in m_tokens with an expiry,
 * queued injections in m_injections, and every received request in m_requests, which handleRequest
 * reads right after handle has appended to it.
 */
#include "PlanningService.h"

#include "ServiceStore.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <array>

// QAbstractHttpServer rather than QHttpServer: its router would answer
// unknown routes and methods on its own terms, and we want every refusal to
// say precisely what the client got wrong.
class ServiceHttpServer : public QAbstractHttpServer
{
public:
    // The service is the server's QObject parent, so it owns the server, and it is also the object
    // every request is handed to.
    explicit ServiceHttpServer(PlanningService *service) : QAbstractHttpServer(service), m_service(service) {}

protected:
    // Every request, whatever its method or path, is answered here and true is returned, so the
    // base class is never left to answer on its own.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        QByteArray answer;
        // handle always appends the request to m_requests before returning, which makes constLast
        // below the request just answered.
        const int status = m_service->handle(request, &answer);
        // Told before the answer's first byte leaves: whoever learns of the
        // request by it learns of it before its client can.
        emit m_service->requestHandled(m_service->m_requests.constLast(), status);
        // The responder writes status line, headers and body separately;
        // without this, Nagle and delayed ACKs add ~40 ms to every answer.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QHttpServerResponder responder = makeResponder(request, socket);
        const auto code = static_cast<QHttpServerResponder::StatusCode>(status);
        // An empty answer, as a failNext injection without a body gives, goes out as a bare status
        // with no body or content type; anything else is sent as application/json even when its
        // bytes are not JSON.
        if (answer.isEmpty())
            responder.write(code);
        else
            responder.write(answer, QByteArrayLiteral("application/json"), code);
        return true;
    }
    // Requests reaching this hook take the same path as all others, so they too are recorded and
    // get a precise refusal.
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        handleRequest(request, socket);
    }

private:
    PlanningService *m_service;
};

namespace {

// Gives the recorded method the same upper-case text that failNext and answerNext store, so
// injections match on it; methods not listed become "UNKNOWN".
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Fills the answer with the compact JSON body of the store's refusal for this status and message,
// and returns the status so callers can return it directly.
int refuse(int status, const QString &message, QByteArray *answer)
{
    *answer = json(ServiceStore::refusal(status, message).body);
    return status;
}

// Compares only the media type, ignoring case and parameters: "Application/JSON; charset=utf-8"
// passes, while an absent header gives an empty value and fails.
bool isJsonContentType(const QByteArray &value)
{
    const QByteArray type = value.split(';').first().trimmed().toLower();
    return type == "application/json";
}

} // namespace

PlanningService::PlanningService(QObject *parent) : QObject(parent), m_store(std::make_unique<ServiceStore>())
{
}

PlanningService::~PlanningService() = default;

void PlanningService::setAccount(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void PlanningService::setTokenLifetime(int seconds)
{
    m_tokenLifetime = seconds;
}

void PlanningService::setRefuseLogin(bool refuse)
{
    m_refuseLogin = refuse;
}

bool PlanningService::loadSeed(const QJsonObject &seed, QString *error)
{
    return m_store->loadSeed(seed, error);
}

// The file must hold one JSON object; a read failure, a parse error (reported with its byte
// offset) or any other top-level value returns false with error set and never reaches the store.
bool PlanningService::loadSeedFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error) {
            *error = parseError.error != QJsonParseError::NoError
                         ? QStringLiteral("%1: %2 at offset %3").arg(path, parseError.errorString()).arg(parseError.offset)
                         : QStringLiteral("%1: the seed must be one JSON object").arg(path);
        }
        return false;
    }
    return m_store->loadSeed(doc.object(), error);
}

// A second listen while a server exists returns 0 and leaves that server alone; port 0 lets the
// system pick a free port, and the bound one is kept for port() and baseUrl().
quint16 PlanningService::listen(const QHostAddress &address, quint16 port)
{
    if (m_server)
        return 0;
    auto *server = new ServiceHttpServer(this);
    const quint16 bound = server->listen(address, port);
    // The unbound server is deleted so m_server stays null and listen() can be tried again.
    if (bound == 0) {
        delete server;
        return 0;
    }
    m_server = server;
    m_address = address;
    m_port = bound;
    return bound;
}

void PlanningService::stop()
{
    // The server owns its listening socket and its connections.
    delete m_server;
    // m_address and m_port are kept, so port() and baseUrl() still report the last binding after
    // stop().
    m_server = nullptr;
}

quint16 PlanningService::port() const
{
    return m_port;
}

QUrl PlanningService::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // A null address, as before any listen(), falls back to the loopback address.
    url.setHost(m_address.isNull() ? QStringLiteral("127.0.0.1") : m_address.toString());
    url.setPort(m_port);
    return url;
}

QJsonArray PlanningService::records(const QString &entity) const
{
    return m_store->records(entity);
}

void PlanningService::setRecords(const QString &entity, const QJsonArray &records)
{
    m_store->setRecords(entity, records);
}

void PlanningService::lockPerson(const QString &person, const QString &reason)
{
    m_store->lockPerson(person, reason);
}

QList<PlanningService::Request> PlanningService::requests() const
{
    return m_requests;
}

void PlanningService::clearRequests()
{
    m_requests.clear();
}

// Six random 32-bit words from the system generator give 24 bytes, hence a 48-character hex token.
// It expires m_tokenLifetime seconds from now: with the default 3600 it is valid for one hour, and
// with 0 or less it is never valid.
QString PlanningService::issueToken()
{
    std::array<quint32, 6> words;
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray token =
        QByteArray(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words))).toHex();
    m_tokens.insert(token, QDateTime::currentDateTimeUtc().addSecs(m_tokenLifetime));
    return QString::fromLatin1(token);
}

void PlanningService::revokeTokens()
{
    m_tokens.clear();
}

// Turns a service-relative path into the full form that injections are matched on: "/sprint/"
// becomes "/api/v2/sprint/", while a path already under "/api/v2/" is kept.
QString PlanningService::fullPath(const QString &path)
{
    return path.startsWith(apiPrefix() + u'/') ? path : apiPrefix() + path;
}

void PlanningService::failNext(const QByteArray &method, const QString &path, int status, const QByteArray &body,
                               int count)
{
    m_injections.append({method.toUpper(), fullPath(path), status, body, count, false});
}

void PlanningService::answerNext(const QByteArray &method, const QString &path, const QByteArray &json, int count)
{
    m_injections.append({method.toUpper(), fullPath(path), 200, json, count, true});
}

// Uses the first queued injection of the requested kind whose method and full path match, in queue
// order. Its remaining count is decremented after the copy and the injection is removed at zero or
// below, so a count of 0 or less still answers once.
bool PlanningService::takeInjection(const QByteArray &method, const QString &path, bool replacesAnswer,
                                    Injection *out)
{
    for (qsizetype i = 0; i < m_injections.size(); ++i) {
        Injection &injection = m_injections[i];
        if (injection.replacesAnswer != replacesAnswer || injection.method != method || injection.path != path)
            continue;
        *out = injection;
        if (--injection.remaining <= 0)
            m_injections.removeAt(i);
        return true;
    }
    return false;
}

// A token is valid only while the current UTC time is strictly before its recorded expiry; an
// unknown token, including an empty one, is invalid.
bool PlanningService::tokenValid(const QByteArray &token)
{
    const auto it = m_tokens.constFind(token);
    return it != m_tokens.constEnd() && QDateTime::currentDateTimeUtc() < *it;
}

// The request is recorded before anything else, so refused and injected requests appear in
// requests() too; a matching failNext injection then answers in place of dispatch.
int PlanningService::handle(const QHttpServerRequest &request, QByteArray *answer)
{
    Request recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.rawUrl = request.url().toEncoded();
    recorded.query = QUrlQuery(request.url()).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
    // Header names are lower-cased so lookups such as "q-auth-token" ignore the client's case; a
    // header sent twice keeps its last value.
    for (const auto &header : request.headers())
        recorded.headers.insert(header.first.toLower(), header.second);
    recorded.body = request.body();
    m_requests.append(recorded);

    Injection injection;
    if (takeInjection(recorded.method, recorded.path, false, &injection)) {
        *answer = injection.body;
        return injection.status;
    }
    return dispatch(request, recorded, answer);
}

int PlanningService::dispatch(const QHttpServerRequest &request, const Request &recorded, QByteArray *answer)
{
    // Checks run in a fixed order and the first failure answers: prefix, log-in, known path, token
    // present, token valid, then Content-Type, so even a GET without Content-Type gets a 400.
    if (!recorded.path.startsWith(apiPrefix() + u'/'))
        return refuse(404, QStringLiteral("no such path: %1 (the API lives under %2/)").arg(recorded.path, apiPrefix()), answer);
    // "/api/v2/sprint/" becomes "/sprint/", the form the store knows.
    const QString path = recorded.path.mid(apiPrefix().size());
    // The log-in is routed before the token checks because it is the request that obtains a token.
    if (path == u"/auth/")
        return login(recorded, answer);
    if (!ServiceStore::knowsPath(path))
        return refuse(404, QStringLiteral("no such service path: %1").arg(recorded.path), answer);

    const QByteArray token = recorded.headers.value("q-auth-token");
    if (!recorded.headers.contains("q-auth-token"))
        return refuse(401, QStringLiteral("missing Q-Auth-Token header"), answer);
    if (!tokenValid(token))
        return refuse(401, token.isEmpty() ? QStringLiteral("empty Q-Auth-Token") : QStringLiteral("unknown or expired Q-Auth-Token"), answer);
    if (!isJsonContentType(recorded.headers.value("content-type")))
        return refuse(400, QStringLiteral("the header Content-Type: application/json is missing"), answer);

    QList<QPair<QString, QString>> params;
    for (const auto &item : QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded))
        params.append(item);

    Injection injection;
    // This only looks for a pending answerNext injection without consuming it, so the store can be
    // told whether one is waiting; a request the store refuses leaves the injection for a later
    // call.
    const bool hasReplacement = std::any_of(m_injections.cbegin(), m_injections.cend(), [&](const Injection &i) {
        return i.replacesAnswer && i.method == recorded.method && i.path == recorded.path;
    });
    const ServiceReply reply = m_store->handle(recorded.method, path, params, recorded.body, !hasReplacement);
    // The injection is taken only when the store answered 200, so answerNext replaces successful
    // calls alone.
    if (hasReplacement && reply.status == 200 && takeInjection(recorded.method, recorded.path, true, &injection)) {
        *answer = injection.body;
        return injection.status;
    }
    *answer = json(reply.body);
    return reply.status;
}

// Enforces the log-in's wire form in this order: POST, JSON Content-Type, no token header, no URL
// query, an action of "auth", and data holding exactly the two texts username and password.
int PlanningService::login(const Request &request, QByteArray *answer)
{
    if (request.method != "POST")
        return refuse(405, QStringLiteral("the log-in is a POST"), answer);
    if (!isJsonContentType(request.headers.value("content-type")))
        return refuse(400, QStringLiteral("the header Content-Type: application/json is missing"), answer);
    if (request.headers.contains("q-auth-token"))
        return refuse(400, QStringLiteral("the log-in carries no Q-Auth-Token header"), answer);
    // Checks the encoded URL for any query, so every URL parameter is refused, not only "query".
    if (!request.rawUrl.isEmpty() && QUrl::fromEncoded(request.rawUrl).hasQuery())
        return refuse(400, QStringLiteral("the log-in carries no URL parameters"), answer);

    QString action;
    QString error;
    const auto data = ServiceStore::writeData(request.body, &action, &error);
    if (!data)
        return refuse(400, error, answer);
    if (action != u"auth")
        return refuse(400, QStringLiteral("the log-in's action is \"auth\", not \"%1\"").arg(action), answer);
    if (data->size() != 2 || !data->value(QLatin1String("username")).isString()
        || !data->value(QLatin1String("password")).isString())
        return refuse(400, QStringLiteral("the log-in's \"data\" holds exactly the texts \"username\" and \"password\""), answer);

    Injection injection;
    // An answerNext on the log-in path replaces the answer only once the wire form is right, and
    // before the credentials are compared.
    if (takeInjection(request.method, request.path, true, &injection)) {
        *answer = injection.body;
        return injection.status;
    }
    // Wrong credentials, or a refusal forced by setRefuseLogin, still get status 200: a failed
    // log-in is reported by success false in the body, not by the status.
    if (m_refuseLogin || data->value(QLatin1String("username")).toString() != m_user
        || data->value(QLatin1String("password")).toString() != m_password) {
        *answer = json(QJsonObject{{"success", false}, {"message", QStringLiteral("Identifiant ou mot de passe incorrect")}});
        return 200;
    }
    *answer = json(QJsonObject{{"success", true}, {"token", issueToken()}, {"expires_in", m_tokenLifetime}});
    return 200;
}
