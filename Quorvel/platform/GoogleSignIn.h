#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>

#include <optional>

// The signed-in Google account as the program needs it.
struct GoogleAccount { std::optional<QString> email; }; // the profile's e-mail; absent: no profile

// The Google account sign-in client: the preferences sign in and out with it,
// the item editor asks it for an access token, and every URL opened with the
// program is offered to it. One instance serves the program; tests install
// their own.
class GoogleSignIn : public QObject {
    Q_OBJECT
public:
    static GoogleSignIn &shared();          // the program's instance
    static void setShared(GoogleSignIn *s); // tests install a fake; nullptr restores the program's
    virtual void configure(const QString &clientId, const QString &clientSecret) = 0;
    virtual bool isConfigured() const = 0;
    virtual bool handle(const QUrl &url) = 0;  // an opened URL; true when it was the client's own redirect
    virtual QCoro::Task<GoogleAccount> signIn(QStringList additionalScopes) = 0; // throws; what() is the readable reason
    virtual QCoro::Task<std::optional<GoogleAccount>> restorePreviousSignIn() = 0; // none: no previous sign-in or it failed
    virtual void signOut() = 0;
    virtual std::optional<GoogleAccount> currentUser() const = 0;
    virtual QCoro::Task<QString> freshAccessToken() = 0; // throws when nobody is signed in
Q_SIGNALS:
    void currentUserChanged();
};

// A sign-in that keeps its configuration, claims no URL and refuses every
// sign-in with a readable reason; tests build their recording fakes on it.
class UnavailableGoogleSignIn : public GoogleSignIn
{
    Q_OBJECT
public:
    void configure(const QString &clientId, const QString &clientSecret) override;
    bool isConfigured() const override;
    bool handle(const QUrl &url) override;
    QCoro::Task<GoogleAccount> signIn(QStringList additionalScopes) override;
    QCoro::Task<std::optional<GoogleAccount>> restorePreviousSignIn() override;
    void signOut() override;
    std::optional<GoogleAccount> currentUser() const override;
    QCoro::Task<QString> freshAccessToken() override;

    QString clientId() const { return m_clientId; }

private:
    std::optional<QString> m_configuredId;
    QString m_clientId;
    QString m_clientSecret;
};
