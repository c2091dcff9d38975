#pragma once

#include "platform/Alerts.h"

#include <QString>
#include <QStringList>

// Who a change or a deletion of a shared item is for: the user alone or all
// its people. One decision for the grid's deletions and the blocks' moves,
// copies and resizes, each case with its console line.
namespace ScopeDecision {

enum class Scope {
    ask,        // the user and others: "MULTI USER, user OK > ASK"
    userAlone,  // the user's own item: "SINGLE USER, user OK > DON'T ASK"
    notTheUser, // the user is not on it: "user NOT OK > DON'T ASK"
};

// `people` are the item's people (GridModel::peopleOf); `user` the "userName"
// setting. An empty user is only on an item one of whose people is empty.
Scope decide(const QStringList &people, const QString &user);
QString consoleLine(Scope scope);

// ---- deletion ----

// The shared item's question and the plain confirmation share a title.
inline const QString deleteTitle = QStringLiteral("Confirmer la suppression");
inline const QString deleteSharedPrefix =
    QStringLiteral("Cette événement est partagé en vous et d'autres. Vous souhaitez la supprimer pour ? \n\n");
inline const QString deletePlainPrefix = QStringLiteral("Êtes-vous sûr de vouloir supprimer ce sprint ? \n\n");
inline const QString cancelButton = QStringLiteral("Annuler");
inline const QString everyoneButton = QStringLiteral("Tous");
inline const QString aloneButton = QStringLiteral("Seul");
inline const QString deleteButton = QStringLiteral("Supprimer");

// prefix, the item's title (bounded, boundedText), "\n\n Cette action est irréversible.".
QString deleteMessage(const QString &prefix, const QString &title);

// The buttons of each question, in display order: "Annuler" first, answering
// Escape and Return alike; the deleting buttons answer neither.
QList<AlertButton> sharedDeleteButtons();
QList<AlertButton> plainDeleteButtons();

enum class DeleteChoice { cancel, everyone, alone, confirm };
// The answer of the question for this scope, by button index (-1: closed).
DeleteChoice deleteChoice(Scope scope, int answer);
// Whose copies go: "Tous" all people, "Seul" the user, "Supprimer" all people.
QStringList deleteTargets(DeleteChoice choice, const QStringList &people, const QString &user);

// ---- move, copy and resize ----

inline const QString changeTitle = QStringLiteral("Evenement à plusieurs");
inline const QString changeMessage = QStringLiteral(
    "Cette événement est partagé à plusieurs personnes. Voulez vous le modifier pour tous ou seulement pour vous-même ?");
// "Annuler", which puts the block back and answers Escape and Return, then
// "Seul" and "Tous": a key alone never picks whose copies change.
QList<AlertButton> changeButtons();

enum class ChangeChoice { cancel, alone, everyone };
// The answer of the question by button index (-1: closed).
ChangeChoice changeChoice(int answer);

} // namespace ScopeDecision
