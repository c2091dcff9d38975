#pragma once

#include "platform/GoogleSignIn.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

// The Google Calendar connection of the preferences: "Connexion Google
// Calendar" while signed out; while signed in, "Déconnexion Google
// Calendar" with the account's address, which asks before signing out.
// Coming on screen restores the previous sign-in. A failed sign-in leaves
// the button as it was and says why below it.
class GoogleAccountView : public QWidget
{
    Q_OBJECT

public:
    explicit GoogleAccountView(QWidget *parent = nullptr);

    const std::optional<GoogleAccount> &googleUser() const { return m_googleUser; }
    bool isSignedIn() const { return m_isSignedIn; }
    QPushButton *button() const { return m_button; }
    QLabel *accountLine() const { return m_accountLine; }
    // Says why the last sign-in failed, until the next one starts.
    QLabel *failureLine() const { return m_failureLine; }

    void signInToGoogle();
    void restoreGoogleAccount();
    void askSignOut();
    void signOutOfGoogle();

Q_SIGNALS:
    // After a sign-in, restore or sign-out attempt has ended, whatever its outcome.
    void attemptFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setGoogleUser(const std::optional<GoogleAccount> &account);
    void sync();

    std::optional<GoogleAccount> m_googleUser;
    bool m_isSignedIn = false;
    QPushButton *m_button;
    QLabel *m_accountLine;
    QLabel *m_failureLine;
};
