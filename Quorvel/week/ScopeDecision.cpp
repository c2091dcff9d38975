/*
 * Turns who shares an item, and which button the user pressed, into deletion and change decisions.
 * decide picks one of three scopes from the people list. Each button list fixes the order of an
 * alert's answers. deleteChoice and changeChoice map an answer index back through the same list
 * and compare the button texts, so a list and its choice function must stay in step. deleteTargets
 * then gives the people a deletion applies to.
 */
#include "week/ScopeDecision.h"

#include "platform/DisplayText.h"

namespace ScopeDecision {

Scope decide(const QStringList &people, const QString &user)
{
    // A user missing from the list gives notTheUser whatever its size. For example, ["a","b"] with
    // "a" gives ask, ["a"] gives userAlone, and an empty list gives notTheUser.
    if (!people.contains(user))
        return Scope::notTheUser;
    return people.size() >= 2 ? Scope::ask : Scope::userAlone;
}

QString consoleLine(Scope scope)
{
    switch (scope) {
    case Scope::ask:
        return QStringLiteral("MULTI USER, user OK > ASK");
    case Scope::userAlone:
        return QStringLiteral("SINGLE USER, user OK > DON'T ASK");
    case Scope::notTheUser:
        // notTheUser falls through to the line after the switch.
        break;
    }
    return QStringLiteral("user NOT OK > DON'T ASK");
}

QString deleteMessage(const QString &prefix, const QString &title)
{
    // A title may be of any length; the question shows its start.
    return prefix + boundedText(title) + QStringLiteral("\n\n Cette action est irréversible.");
}

QList<AlertButton> sharedDeleteButtons()
{
    return {AlertButton{.text = cancelButton, .role = AlertRole::cancel, .isDefault = true},
            AlertButton{.text = everyoneButton, .role = AlertRole::destructive},
            AlertButton{.text = aloneButton, .role = AlertRole::destructive}};
}

QList<AlertButton> plainDeleteButtons()
{
    return {AlertButton{.text = cancelButton, .role = AlertRole::cancel, .isDefault = true},
            AlertButton{.text = deleteButton, .role = AlertRole::destructive}};
}

namespace {

QString chosenText(const QList<AlertButton> &buttons, int answer)
{
    // An index outside the list, such as -1 or 3 with three buttons, reads as the cancel button.
    return answer >= 0 && answer < buttons.size() ? buttons.at(answer).text : cancelButton;
}

} // namespace

DeleteChoice deleteChoice(Scope scope, int answer)
{
    // The list is rebuilt for the scope, so index 1 means everyone under ask and delete otherwise.
    const QString chosen = chosenText(scope == Scope::ask ? sharedDeleteButtons() : plainDeleteButtons(), answer);
    if (chosen == everyoneButton)
        return DeleteChoice::everyone;
    if (chosen == aloneButton)
        return DeleteChoice::alone;
    if (chosen == deleteButton)
        return DeleteChoice::confirm;
    return DeleteChoice::cancel;
}

QStringList deleteTargets(DeleteChoice choice, const QStringList &people, const QString &user)
{
    switch (choice) {
    case DeleteChoice::everyone:
    // confirm and everyone both reach every person; alone reaches only the user, and cancel
    // reaches nobody.
    case DeleteChoice::confirm:
        return people;
    case DeleteChoice::alone:
        return {user};
    case DeleteChoice::cancel:
        break;
    }
    return {};
}

QList<AlertButton> changeButtons()
{
    // The order differs from the shared delete buttons: here alone is index 1 and everyone is
    // index 2.
    return {AlertButton{.text = cancelButton, .role = AlertRole::cancel, .isDefault = true},
            AlertButton{.text = aloneButton}, AlertButton{.text = everyoneButton}};
}

ChangeChoice changeChoice(int answer)
{
    const QString chosen = chosenText(changeButtons(), answer);
    if (chosen == aloneButton)
        return ChangeChoice::alone;
    if (chosen == everyoneButton)
        return ChangeChoice::everyone;
    return ChangeChoice::cancel;
}

} // namespace ScopeDecision
