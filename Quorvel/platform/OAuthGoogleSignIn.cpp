#include "platform/OAuthGoogleSignIn.h"

#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/HandOverPage.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/RedirectListener.h"
#include "platform/SecretStore.h"
#include "platform/Task.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QCoroSignal>

#include <chrono>

// One sign-in waiting for the browser: its listener and the secrets the
// answer is checked against. A newer sign-in ends it.
class PendingAuthorization : public QObject
{
    Q_OBJECT

public:
    PendingAuthorization(RedirectListener::Limits limits, QObject *parent)
        : QObject(parent)
        , listener(new RedirectListener(limits, this))
        , page(new HandOverPage(this))
    {
        // Only the redirect that carries this sign-in's state ends the wait;
        // the listener answers anything else (a browser's icon request, a
        // forged redirect) with a page of its own.
        connect(listener, &RedirectListener::answered, this, &PendingAuthorization::answered);
    }

    void cancel(const QString &reason)
    {
        Q_EMIT answered(QVariantMap{{QStringLiteral("error"), reason}});
    }

    RedirectListener *listener;
    HandOverPage *page;
    QByteArray state;
    QByteArray verifier;

Q_SIGNALS:
    // The query of the redirect, or {"error": reason} when the wait ends otherwise.
    void answered(const QVariantMap &values);
};

namespace {

QByteArray base64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

QByteArray formBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    }
    return body;
}

// "invalid_grant (Token has been expired or revoked.)": the provider's own words.
QString providerError(const QByteArray &body, int status)
{
    QJsonObject answer;
    try {
        answer = Json::parseObject(body);
    } catch (const DecodingError &) {
        return QStringLiteral("HTTP %1").arg(status);
    }
    const QString error = answer.value(QStringLiteral("error")).toString();
    const QString description = answer.value(QStringLiteral("error_description")).toString();
    if (error.isEmpty())
        return description.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : description;
    return description.isEmpty() ? error : error + QStringLiteral(" (") + description + u')';
}

// The JSON object of a provider's answer; a failed answer throws, with the
// provider's own words when it gave some.
QJsonObject acceptedAnswer(const HttpResponse &r)
{
    if (!r.transportOk)
        throw TransportError(r.errorString, r.nothingSent);
    if (!r.statusOk())
        throw HttpStatusError(r.status, providerError(r.body, r.status));
    return Json::parseObject(r.body);
}

const QByteArray formType = QByteArrayLiteral("application/x-www-form-urlencoded");

// Drops the kept refresh token from the keyring, in the background.
void removeStoredToken(const QString &key)
{
    startTask([key]() -> QCoro::Task<> { co_await SecretStore::shared().remove(key); });
}

// The provider no longer honours the refresh token (revoked, expired, or the
// account's password changed): keeping it is of no use. Every other failure
// may pass and the token is kept for the next try.
bool grantRevoked(const HttpStatusError &e)
{
    return e.status() >= 400 && e.status() < 500 && e.description().startsWith(u"invalid_grant");
}

} // namespace

OAuthEndpoints OAuthEndpoints::google()
{
    return {QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
            QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
            QUrl(QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo")),
            QUrl(QStringLiteral("https://oauth2.googleapis.com/revoke"))};
}

OAuthGoogleSignIn::OAuthGoogleSignIn(OAuthEndpoints endpoints, QObject *parent)
    : OAuthGoogleSignIn(std::move(endpoints), Options{}, parent)
{
}

OAuthGoogleSignIn::OAuthGoogleSignIn(OAuthEndpoints endpoints, Options options, QObject *parent)
    : m_endpoints(std::move(endpoints))
    , m_options(std::move(options))
{
    setParent(parent);
}

OAuthGoogleSignIn::~OAuthGoogleSignIn() = default;

void OAuthGoogleSignIn::configure(const QString &clientId, const QString &clientSecret)
{
    m_clientId = clientId;
    m_clientSecret = clientSecret;
}

bool OAuthGoogleSignIn::isConfigured() const
{
    return m_clientId.has_value();
}

bool OAuthGoogleSignIn::handle(const QUrl &)
{
    return false;
}

std::optional<GoogleAccount> OAuthGoogleSignIn::currentUser() const
{
    return m_account;
}

QStringList OAuthGoogleSignIn::baseScopes()
{
    return {QStringLiteral("openid"), QStringLiteral("email")};
}

QByteArray OAuthGoogleSignIn::makeCodeVerifier()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    const int size = int(sizeof(alphabet)) - 1;
    QByteArray verifier(64, Qt::Uninitialized);
    for (char &c : verifier)
        c = alphabet[QRandomGenerator::system()->bounded(size)];
    return verifier;
}

QByteArray OAuthGoogleSignIn::codeChallenge(const QByteArray &verifier)
{
    return base64url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

QByteArray OAuthGoogleSignIn::makeState()
{
    return base64url(randomBytes(32));
}

QUrl OAuthGoogleSignIn::authorizationUrl(const QString &redirectUri, const QStringList &scopes,
                                         const QByteArray &state, const QByteArray &challenge) const
{
    const QList<QPair<QString, QString>> query{
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), m_clientId.value_or(QString())},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("scope"), scopes.join(u' ')},
        {QStringLiteral("state"), QString::fromLatin1(state)},
        {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        // A refresh token, so that the next start can restore the sign-in.
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
    };
    QUrl url = m_endpoints.authorize;
    url.setQuery(QString::fromLatin1(formBody(query)), QUrl::StrictMode);
    return url;
}

QList<QPair<QString, QString>> OAuthGoogleSignIn::clientFields() const
{
    QList<QPair<QString, QString>> fields{{QStringLiteral("client_id"), m_clientId.value_or(QString())}};
    // Desktop clients of this provider are given a secret that is not secret;
    // it is sent when configured and never shown.
    if (!m_clientSecret.isEmpty())
        fields.append({QStringLiteral("client_secret"), m_clientSecret});
    return fields;
}

QCoro::Task<GoogleAccount> OAuthGoogleSignIn::signIn(QStringList additionalScopes)
{
    if (!m_clientId || m_clientId->isEmpty())
        throw QuorvelError(QStringLiteral("aucun identifiant client Google n'est configuré "
                                          "(QUORVEL_GOOGLE_CLIENT_ID ou [google] client_id dans quorvel.conf)."));
    if (m_pending)
        m_pending->cancel(QStringLiteral("remplacée par une nouvelle demande de connexion"));

    auto *pending = new PendingAuthorization(m_options.listener, this);
    m_pending = pending;
    QPointer<PendingAuthorization> guard(pending);
    const auto cleanup = [guard] {
        if (guard) {
            guard->page->remove();
            guard->listener->close();
            guard->deleteLater();
        }
    };
    if (!pending->listener->listen()) {
        cleanup();
        throw QuorvelError(QStringLiteral("impossible d'écouter la réponse de Google sur 127.0.0.1."));
    }
    pending->state = makeState();
    pending->verifier = makeCodeVerifier();
    pending->listener->setExpectedState(pending->state);
    const QString redirectUri = pending->listener->redirectUri();
    QStringList scopes = baseScopes();
    for (const QString &scope : additionalScopes) {
        if (!scopes.contains(scope))
            scopes.append(scope);
    }
    const QUrl url = authorizationUrl(redirectUri, scopes, pending->state, codeChallenge(pending->verifier));

    // The address carries the state, the proof key's challenge and the
    // listener's port: on xdg-open's command line, and the browser's, any
    // local user could read them, answer the listener before the browser and
    // have their own code exchanged. The browser gets a page only this user
    // can read, which sends it on.
    if (!pending->page->write(url)) {
        const QString problem = pending->page->problem();
        cleanup();
        throw QuorvelError(QStringLiteral("impossible de préparer la page de connexion (%1).").arg(problem));
    }

    QPointer<OAuthGoogleSignIn> self(this);
    // The browser may answer at once (a test's browser does): listen first.
    auto answer = qCoro(pending, &PendingAuthorization::answered, std::chrono::milliseconds(m_options.answerTimeoutMs));
    if (!Browser::openPrivatePage(pending->page->path())) {
        // The wait begun above ends first: left alone, it would stay
        // suspended, and kept in memory, for good.
        pending->cancel(QStringLiteral("le navigateur n'a pas pu être ouvert"));
        co_await std::move(answer);
        cleanup();
        throw QuorvelError(QStringLiteral("le navigateur n'a pas pu être ouvert."));
    }
    const std::optional<QVariantMap> values = co_await std::move(answer);
    const QByteArray expectedState = guard ? guard->state : QByteArray();
    const QByteArray verifier = guard ? guard->verifier : QByteArray();
    cleanup();
    if (!self)
        throw QuorvelError(QStringLiteral("connexion interrompue."));
    if (!values)
        throw QuorvelError(QStringLiteral("aucune réponse de Google, la demande de connexion a expiré."));

    // The listener hands the query's values over decoded, once.
    const auto field = [&values](const char *name) { return values->value(QString::fromLatin1(name)).toString(); };
    const QString error = field("error");
    if (!error.isEmpty()) {
        const QString description = field("error_description");
        throw QuorvelError(description.isEmpty() ? error : error + QStringLiteral(" (") + description + u')');
    }
    // An answer that does not carry this request's state was not asked for
    // here (a forged or stale redirect): its code is never used.
    if (field("state").toLatin1() != expectedState || expectedState.isEmpty())
        throw QuorvelError(QStringLiteral("réponse refusée : elle ne correspond pas à la demande de connexion."));
    const QString code = field("code");
    if (code.isEmpty())
        throw QuorvelError(QStringLiteral("la réponse de Google ne contient pas de code d'autorisation."));

    const Tokens tokens = co_await exchangeCode(code, redirectUri, verifier);
    if (!self)
        throw QuorvelError(QStringLiteral("connexion interrompue."));
    const GoogleAccount account = co_await fetchAccount(tokens.accessToken);
    if (!self)
        throw QuorvelError(QStringLiteral("connexion interrompue."));

    m_accessToken = tokens.accessToken;
    m_expiresAt = tokens.expiresAt;
    m_refreshToken = tokens.refreshToken.value_or(QString());
    m_account = account;
    Q_EMIT currentUserChanged();
    if (tokens.refreshToken) {
        const bool kept = co_await SecretStore::shared().write(m_options.refreshTokenKey, *tokens.refreshToken);
        if (!kept)
            console(QStringLiteral("⚠️ Aucun trousseau n'a gardé la connexion Google : "
                                   "elle sera à refaire au prochain lancement."));
    }
    co_return account;
}

QCoro::Task<OAuthGoogleSignIn::Tokens> OAuthGoogleSignIn::exchangeCode(QString code, QString redirectUri,
                                                                       QByteArray verifier)
{
    QList<QPair<QString, QString>> form{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
    };
    form.append(clientFields());
    co_return co_await requestTokens(std::move(form));
}

QCoro::Task<OAuthGoogleSignIn::Tokens> OAuthGoogleSignIn::refresh(QString refreshToken)
{
    QList<QPair<QString, QString>> form{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
    };
    form.append(clientFields());
    co_return co_await requestTokens(std::move(form));
}

QCoro::Task<OAuthGoogleSignIn::Tokens> OAuthGoogleSignIn::requestTokens(QList<QPair<QString, QString>> form)
{
    const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), formType},
                              {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    const HttpResponse r = co_await HttpClient::shared().fetch("POST", m_endpoints.token, headers, formBody(form));
    const QJsonObject answer = acceptedAnswer(r);
    Tokens tokens;
    tokens.accessToken = Json::reqString(answer, QStringLiteral("access_token"));
    const qint64 lifetime = Json::optInt(answer, QStringLiteral("expires_in")).value_or(3600);
    tokens.expiresAt = Clock::now().addSecs(lifetime);
    tokens.refreshToken = Json::optString(answer, QStringLiteral("refresh_token"));
    if (tokens.refreshToken && tokens.refreshToken->isEmpty())
        tokens.refreshToken.reset();
    co_return tokens;
}

QCoro::Task<GoogleAccount> OAuthGoogleSignIn::fetchAccount(QString accessToken)
{
    const HttpHeaders headers{{QByteArrayLiteral("Authorization"), "Bearer " + accessToken.toUtf8()},
                              {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    const HttpResponse r = co_await HttpClient::shared().fetch("GET", m_endpoints.userInfo, headers);
    const QJsonObject answer = acceptedAnswer(r);
    GoogleAccount account;
    account.email = Json::optString(answer, QStringLiteral("email"));
    co_return account;
}

QCoro::Task<std::optional<GoogleAccount>> OAuthGoogleSignIn::restorePreviousSignIn()
{
    if (m_account) {
        // QCoro 0.8 moves from an lvalue handed to co_return: return a copy so
        // the member keeps its value.
        std::optional<GoogleAccount> account = m_account;
        co_return account;
    }
    QPointer<OAuthGoogleSignIn> self(this);
    if (m_restoring) {
        co_await qCoro(this, &OAuthGoogleSignIn::restoreFinished);
        co_return self ? self->m_account : std::nullopt;
    }
    m_restoring = true;
    std::optional<GoogleAccount> account;
    try {
        account = co_await restore();
    } catch (...) {
        // A restore that fails leaves the user signed out, silently.
    }
    if (!self)
        co_return std::nullopt;
    m_restoring = false;
    Q_EMIT restoreFinished();
    co_return account;
}

QCoro::Task<std::optional<GoogleAccount>> OAuthGoogleSignIn::restore()
{
    if (!m_clientId || m_clientId->isEmpty())
        co_return std::nullopt;
    QPointer<OAuthGoogleSignIn> self(this);
    const QString key = m_options.refreshTokenKey;
    const std::optional<QString> stored = co_await SecretStore::shared().read(key);
    if (!self || !stored || stored->isEmpty())
        co_return std::nullopt;

    Tokens tokens;
    try {
        tokens = co_await refresh(*stored);
    } catch (const HttpStatusError &e) {
        if (grantRevoked(e))
            removeStoredToken(key);
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    const GoogleAccount account = co_await fetchAccount(tokens.accessToken);
    if (!self)
        co_return std::nullopt;
    m_accessToken = tokens.accessToken;
    m_expiresAt = tokens.expiresAt;
    m_refreshToken = tokens.refreshToken.value_or(*stored);
    m_account = account;
    Q_EMIT currentUserChanged();
    if (tokens.refreshToken && *tokens.refreshToken != *stored)
        co_await SecretStore::shared().write(key, *tokens.refreshToken);
    co_return account;
}

void OAuthGoogleSignIn::signOut()
{
    // Revoking the refresh token ends the whole grant; the access token alone
    // when no refresh token is known.
    const QString grant = !m_refreshToken.isEmpty() ? m_refreshToken : m_accessToken;
    if (!grant.isEmpty() && m_endpoints.revoke.isValid()) {
        const QUrl revoke = m_endpoints.revoke;
        startTask([revoke, grant]() -> QCoro::Task<> {
            const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), formType}};
            const QList<QPair<QString, QString>> form{{QStringLiteral("token"), grant}};
            co_await HttpClient::shared().fetch("POST", revoke, headers, formBody(form));
        });
    }
    removeStoredToken(m_options.refreshTokenKey);
    const bool wasSignedIn = m_account.has_value();
    forgetTokens();
    if (wasSignedIn)
        Q_EMIT currentUserChanged();
}

void OAuthGoogleSignIn::forgetTokens()
{
    m_account.reset();
    m_accessToken.clear();
    m_refreshToken.clear();
    m_expiresAt = {};
}

QCoro::Task<QString> OAuthGoogleSignIn::freshAccessToken()
{
    if (!m_account)
        throw QuorvelError(QStringLiteral("Aucun compte Google n'est connecté."));
    // A minute of margin: the token must still be valid when the request lands.
    if (m_expiresAt.isValid() && Clock::now() < m_expiresAt.addSecs(-60)) {
        QString token = m_accessToken; // a copy: co_return would move the member out
        co_return token;
    }
    if (m_refreshToken.isEmpty())
        throw QuorvelError(QStringLiteral("La session Google a expiré : reconnectez-vous."));
    QPointer<OAuthGoogleSignIn> self(this);
    const QString refreshToken = m_refreshToken;
    Tokens tokens;
    bool refused = false;
    QString refusal;
    try {
        tokens = co_await refresh(refreshToken);
    } catch (const HttpStatusError &e) {
        if (!grantRevoked(e))
            throw;
        refused = true;
        refusal = e.description();
    }
    if (!self)
        throw QuorvelError(QStringLiteral("connexion interrompue."));
    if (refused) {
        // The grant is gone: the user has to sign in again.
        removeStoredToken(m_options.refreshTokenKey);
        forgetTokens();
        Q_EMIT currentUserChanged();
        throw QuorvelError(QStringLiteral("La session Google a pris fin : ") + refusal);
    }
    m_accessToken = tokens.accessToken;
    m_expiresAt = tokens.expiresAt;
    if (tokens.refreshToken && *tokens.refreshToken != m_refreshToken) {
        m_refreshToken = *tokens.refreshToken;
        co_await SecretStore::shared().write(m_options.refreshTokenKey, m_refreshToken);
        if (!self)
            throw QuorvelError(QStringLiteral("connexion interrompue."));
    }
    QString token = m_accessToken;
    co_return token;
}

#include "OAuthGoogleSignIn.moc"
