#pragma once

#include "platform/GoogleSignIn.h"
#include "platform/RedirectListener.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

class PendingAuthorization;

// Where the OAuth provider answers: the authorisation page opened in the
// browser, and the token, user-info and revocation addresses.
struct OAuthEndpoints {
    QUrl authorize;
    QUrl token;
    QUrl userInfo;
    QUrl revoke;

    static OAuthEndpoints google();
};

// The Google sign-in of a desktop program: the authorisation-code flow in the
// user's browser, sent there by a page only this user can read (HandOverPage:
// the address, its state and challenge never stand on a command line), the
// answer received on a listener of 127.0.0.1 at a port chosen by the system
// (bounded, see RedirectListener), a proof key (PKCE, S256) so that a stolen
// code is of no use, and a random `state` that the answer must carry back.
//
// The refresh token is kept in the secret store only; the access token stays
// in memory. No token and no client secret is ever printed. Restoring the
// previous sign-in is a refresh with the stored token; signing out forgets the
// tokens and asks the provider to revoke them.
class OAuthGoogleSignIn : public GoogleSignIn
{
    Q_OBJECT

public:
    struct Options {
        // How long a sign-in waits for the browser's answer.
        int answerTimeoutMs = 10 * 60 * 1000;
        // The bounds of the loopback listener that receives it.
        RedirectListener::Limits listener;
        // The secret store's key of the refresh token.
        QString refreshTokenKey = QStringLiteral("googleRefreshToken");
    };

    explicit OAuthGoogleSignIn(OAuthEndpoints endpoints, QObject *parent = nullptr);
    OAuthGoogleSignIn(OAuthEndpoints endpoints, Options options, QObject *parent = nullptr);
    ~OAuthGoogleSignIn() override;

    void configure(const QString &clientId, const QString &clientSecret) override;
    bool isConfigured() const override;
    // The answer reaches the loopback listener, never an opened URL.
    bool handle(const QUrl &url) override;
    QCoro::Task<GoogleAccount> signIn(QStringList additionalScopes) override;
    QCoro::Task<std::optional<GoogleAccount>> restorePreviousSignIn() override;
    void signOut() override;
    std::optional<GoogleAccount> currentUser() const override;
    QCoro::Task<QString> freshAccessToken() override;

    // The scopes every sign-in asks for, before the caller's own.
    static QStringList baseScopes();

    // PKCE (RFC 7636): a verifier of 64 characters of the unreserved set, and
    // its S256 challenge, base64url without padding.
    static QByteArray makeCodeVerifier();
    static QByteArray codeChallenge(const QByteArray &verifier);
    // An unguessable `state` value, base64url.
    static QByteArray makeState();

    // The address the browser is sent to.
    QUrl authorizationUrl(const QString &redirectUri, const QStringList &scopes, const QByteArray &state,
                          const QByteArray &challenge) const;

Q_SIGNALS:
    // After each restore attempt has ended (concurrent restores share one).
    void restoreFinished();

private:
    struct Tokens {
        QString accessToken;
        QDateTime expiresAt;
        std::optional<QString> refreshToken; // present only when the answer carried one
    };

    QCoro::Task<Tokens> exchangeCode(QString code, QString redirectUri, QByteArray verifier);
    QCoro::Task<Tokens> refresh(QString refreshToken);
    QCoro::Task<Tokens> requestTokens(QList<QPair<QString, QString>> form);
    QCoro::Task<GoogleAccount> fetchAccount(QString accessToken);
    QCoro::Task<std::optional<GoogleAccount>> restore();
    void forgetTokens();
    QList<QPair<QString, QString>> clientFields() const;

    OAuthEndpoints m_endpoints;
    Options m_options;
    std::optional<QString> m_clientId;
    QString m_clientSecret;

    std::optional<GoogleAccount> m_account;
    QString m_accessToken;
    QDateTime m_expiresAt;
    QString m_refreshToken;

    QPointer<PendingAuthorization> m_pending;
    bool m_restoring = false;
};
