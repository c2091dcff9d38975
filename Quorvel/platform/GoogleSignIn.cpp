/*
 * shared() returns the sign-in a test installed while that object is alive, and otherwise one
 * OAuthGoogleSignIn for Google's endpoints, made on first use. UnavailableGoogleSignIn keeps what
 * configure() was given and claims no URL. It refuses sign-in and tokens with a French
 * QuorvelError, and restoring and asking for the current user both give none.
 */
#include "platform/GoogleSignIn.h"

#include "platform/Errors.h"
#include "platform/OAuthGoogleSignIn.h"

#include <QPointer>

namespace {

QPointer<GoogleSignIn> &installed()
{
    static QPointer<GoogleSignIn> instance;
    return instance;
}

} // namespace

GoogleSignIn &GoogleSignIn::shared()
{
    // The QPointer turns null when an installed object is destroyed, so shared() then falls back
    // to the built-in one.
    if (GoogleSignIn *s = installed())
        return *s;
    // Created on first use and kept for the program's life.
    static auto *builtIn = new OAuthGoogleSignIn(OAuthEndpoints::google());
    return *builtIn;
}

void GoogleSignIn::setShared(GoogleSignIn *s)
{
    installed() = s;
}

void UnavailableGoogleSignIn::configure(const QString &clientId, const QString &clientSecret)
{
    m_configuredId = clientId;
    m_clientId = clientId;
    m_clientSecret = clientSecret;
}

bool UnavailableGoogleSignIn::isConfigured() const
{
    // Being configured means configure() was called, even with an empty client id.
    return m_configuredId.has_value();
}

bool UnavailableGoogleSignIn::handle(const QUrl &)
{
    return false;
}

QCoro::Task<GoogleAccount> UnavailableGoogleSignIn::signIn(QStringList)
{
    // The co_return makes this a coroutine, so the exception travels in the task and is raised
    // where the task is awaited, not where signIn() is called.
    throw QuorvelError(QStringLiteral("La connexion Google n'est pas disponible dans cette version."));
    co_return GoogleAccount{};
}

QCoro::Task<std::optional<GoogleAccount>> UnavailableGoogleSignIn::restorePreviousSignIn()
{
    co_return std::nullopt;
}

void UnavailableGoogleSignIn::signOut()
{
}

std::optional<GoogleAccount> UnavailableGoogleSignIn::currentUser() const
{
    return std::nullopt;
}

QCoro::Task<QString> UnavailableGoogleSignIn::freshAccessToken()
{
    // As with signIn(), the refusal reaches whoever awaits the token.
    throw QuorvelError(QStringLiteral("Aucun compte Google n'est connecté."));
    co_return QString();
}
