/*
 * Shows the Google Calendar account as a button, an account line and a failure line, all redrawn
 * by sync from m_googleUser. The button signs in when no account is held and asks to sign out
 * otherwise, and each time the view comes on screen it tries to restore an earlier sign-in.
 * Sign-in, restore and the sign-out question each run as a task guarded by a QPointer. A view
 * destroyed while a task waits is therefore not touched, and each task that finds the view alive
 * at its end emits attemptFinished.
 */
#include "shell/GoogleAccountView.h"

#include "kit/PrefRules.h"
#include "platform/Alerts.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/Task.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Width in pixels at which sync cuts the address.
constexpr int maxAddressWidth = 240; // within the panel's usual width

} // namespace

GoogleAccountView::GoogleAccountView(QWidget *parent)
    : QWidget(parent)
    , m_button(new QPushButton(this))
    , m_accountLine(new QLabel(this))
    , m_failureLine(new QLabel(this))
{
    setAccessibleName(QStringLiteral("Google Calendar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addWidget(m_accountLine, 0, Qt::AlignHCenter);
    m_accountLine->setTextFormat(Qt::PlainText);
    m_accountLine->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_failureLine);
    m_failureLine->setTextFormat(Qt::PlainText);
    m_failureLine->setAlignment(Qt::AlignHCenter);
    m_failureLine->setWordWrap(true);
    m_failureLine->hide();
    connect(m_button, &QPushButton::clicked, this, [this] {
        // The choice follows m_googleUser, not m_isSignedIn, which only restoreGoogleAccount sets.
        if (m_googleUser)
            askSignOut();
        else
            signInToGoogle();
    });
    sync();
}

void GoogleAccountView::sync()
{
    // An address of any length leaves the panel its width: the button and
    // the line show as much of its start as fits, cut with "…".
    std::optional<GoogleAccount> shown = m_googleUser;
    // Only a copy is shortened; m_googleUser keeps the full address.
    if (shown && shown->email) {
        shown->email = m_accountLine->fontMetrics().elidedText(PrefRules::accountEmail(*shown), Qt::ElideRight,
                                                               maxAddressWidth);
    }
    m_button->setText(PrefRules::googleButtonTitle(shown));
    m_button->setAccessibleName(m_button->text());
    m_accountLine->setText(PrefRules::googleAccountLine(shown));
    // The line shows only while an account is held, while the button title comes from PrefRules in
    // either case.
    m_accountLine->setVisible(m_googleUser.has_value());
}

void GoogleAccountView::setGoogleUser(const std::optional<GoogleAccount> &account)
{
    m_googleUser = account;
    sync();
}

void GoogleAccountView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once each time the view comes on screen, not again when the window
    // system reports the same showing.
    if (!event->spontaneous())
        restoreGoogleAccount();
}

void GoogleAccountView::signInToGoogle()
{
    // With no top-level window the click does nothing, and the failure line keeps what it showed.
    if (QGuiApplication::topLevelWindows().isEmpty())
        return;
    // An earlier failure message goes away as a new attempt starts.
    m_failureLine->hide();
    QPointer<GoogleAccountView> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        std::optional<GoogleAccount> account;
        QString failure;
        QString shown;
        try {
            QStringList scopes = PrefRules::calendarScopes();
            account = co_await GoogleSignIn::shared().signIn(std::move(scopes));
        } catch (...) {
            // Any exception ends the attempt as a failure: its detail goes to the console and its
            // description to the user.
            failure = exceptionDetail(std::current_exception());
            shown = describeException(std::current_exception());
        }
        // A sign-in that returns no account without throwing also lands here, with an empty detail
        // and description.
        if (!account) {
            console(QStringLiteral("Erreur de connexion : ") + failure);
            // The button stays as it was: without this the click would seem
            // to have done nothing.
            if (self) {
                self->m_failureLine->setText(QStringLiteral("La connexion à Google Calendar a échoué : ") + shown
                                             + QStringLiteral("\nRéessayez avec le bouton ci-dessus."));
                self->m_failureLine->setVisible(true);
            }
        } else {
            if (self)
                self->setGoogleUser(account);
            // The console line is written whether or not the view still exists.
            console(QStringLiteral("Utilisateur connecté : ") + PrefRules::accountEmail(*account));
        }
        if (self)
            Q_EMIT self->attemptFinished();
    });
}

void GoogleAccountView::restoreGoogleAccount()
{
    QPointer<GoogleAccountView> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (!self)
            co_return; // the panel closed before the task started
        std::optional<GoogleAccount> account;
        try {
            account = co_await GoogleSignIn::shared().restorePreviousSignIn();
        } catch (...) {
            // No previous sign-in to restore: the panel stays signed out, silently.
        }
        if (!self)
            co_return;
        if (account) {
            self->setGoogleUser(account);
            // Only this path sets m_isSignedIn; a sign-in through the button leaves it as it was.
            self->m_isSignedIn = true;
        }
        Q_EMIT self->attemptFinished();
    });
}

void GoogleAccountView::askSignOut()
{
    QPointer<GoogleAccountView> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // "Annuler" answers Escape and Return: a key alone never signs out.
        QList<AlertButton> buttons;
        buttons.append(AlertButton{.text = QStringLiteral("Annuler"), .role = AlertRole::cancel, .isDefault = true});
        buttons.append(AlertButton{.text = QStringLiteral("Se déconnecter"), .role = AlertRole::destructive});
        const int answer = co_await Alerts::ask(QStringLiteral("Google Calendar"),
                                                QStringLiteral("Êtes vous sûr de vouloir vous déconnecter ?"),
                                                std::move(buttons));
        if (!self)
            co_return;
        // Only an answer of 1, the position of "Se déconnecter" in the list, signs out.
        if (answer == 1)
            self->signOutOfGoogle();
        Q_EMIT self->attemptFinished();
    });
}

void GoogleAccountView::signOutOfGoogle()
{
    // The shared session is signed out before the view forgets the account and redraws.
    GoogleSignIn::shared().signOut();
    setGoogleUser(std::nullopt);
}
