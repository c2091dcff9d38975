#include "week/ScopeDecision.h"

namespace ScopeDecision {

Scope decide(const QStringList &people, const QString &user)
{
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
        break;
    }
    return QStringLiteral("user NOT OK > DON'T ASK");
}

QString deleteMessage(const QString &prefix, const QString &title)
{
    return prefix + title + QStringLiteral("\n\n Cette action est irréversible.");
}

QStringList sharedDeleteButtons()
{
    return {aloneButton, everyoneButton, cancelButton};
}

QStringList plainDeleteButtons()
{
    return {deleteButton, cancelButton};
}

DeleteChoice deleteChoice(Scope scope, int answer)
{
    const QStringList buttons = scope == Scope::ask ? sharedDeleteButtons() : plainDeleteButtons();
    const QString chosen = answer >= 0 && answer < buttons.size() ? buttons.at(answer) : cancelButton;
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
    case DeleteChoice::confirm:
        return people;
    case DeleteChoice::alone:
        return {user};
    case DeleteChoice::cancel:
        break;
    }
    return {};
}

QStringList changeButtons()
{
    return {aloneButton, everyoneButton, cancelButton};
}

ChangeChoice changeChoice(int answer)
{
    switch (answer) {
    case 0:
        return ChangeChoice::alone;
    case 1:
        return ChangeChoice::everyone;
    default:
        return ChangeChoice::cancel;
    }
}

} // namespace ScopeDecision
