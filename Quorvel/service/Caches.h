#pragma once

#include "service/Project.h"
#include "service/User.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class KeyValueStore;

// Keys of the service lists kept in the key-value store.
namespace CacheKeys {
inline const QString usersData = QStringLiteral("usersData");
inline const QString usersColorData = QStringLiteral("usersColorData");
inline const QString projectsData = QStringLiteral("projectsData");
inline const QString ratecardsData = QStringLiteral("ratecardsData");
inline const QString clientsData = QStringLiteral("clientsData");
inline const QString proposalsData = QStringLiteral("proposalsData");
} // namespace CacheKeys

// The stored forms of those lists. A reader answers nothing when the key is
// missing or its value does not decode strictly; a writer stores the whole
// value of its key as compact JSON, which the store writes to its file after
// the turn of the event loop.
namespace Caches {

// "usersData": an array of users.
std::optional<QList<User>> users(const KeyValueStore &store);
// The same from the key's bytes; it reads nothing else, so it may run on a worker.
std::optional<QList<User>> usersFrom(const QByteArray &bytes);
void storeUsers(KeyValueStore &store, const QList<User> &users);

// "usersColorData", "clientsData", "proposalsData": an object of texts.
std::optional<QHash<QString, QString>> texts(const KeyValueStore &store, const QString &key);
// "usersColorData" as far as it reads: the members that are texts, the others
// dropped, so that one bad entry does not cost the colours of everyone else.
// Nothing when the key is missing or its value is not a JSON object.
std::optional<QHash<QString, QString>> colorTexts(const KeyValueStore &store);
std::optional<QHash<QString, QString>> colorTextsFrom(const QByteArray &bytes);
void storeTexts(KeyValueStore &store, const QString &key, const QHash<QString, QString> &texts);

// "projectsData": an array of projects.
std::optional<QList<Project>> projects(const KeyValueStore &store);
void storeProjects(KeyValueStore &store, const QList<Project> &projects);

// "ratecardsData": rate-card rows by project id.
std::optional<QHash<QString, QList<ProjectRateCard>>> rateCards(const KeyValueStore &store);
void storeRateCards(KeyValueStore &store, const QHash<QString, QList<ProjectRateCard>> &cards);

} // namespace Caches
