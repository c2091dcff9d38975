/*
 * Reads and writes the service lists kept in the key-value store as JSON. Each reader gets the
 * bytes of a key and decodes them, turning a missing key or a DecodingError into an empty
 * optional. Each writer gives the store a closure that builds compact JSON from its own copy of
 * the value. The users and colour readers are split into a store step and a bytes step, so the
 * bytes can be decoded away from the store. Colour texts are decoded leniently, while the other
 * text objects fail as a whole on one member that is not a text.
 */
#include "service/Caches.h"

#include "platform/Errors.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Decodes the value under `key` with `decode`; any failure counts as no cache.
template<typename T, typename F>
std::optional<T> readWith(const KeyValueStore &store, const QString &key, F decode)
{
    const std::optional<QByteArray> bytes = store.data(key);
    if (!bytes)
        return std::nullopt;
    // Only DecodingError is caught here; any other exception thrown by `decode` reaches the
    // caller.
    try {
        return decode(*bytes);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

// Every element must be an object that decodes, so one bad element fails the whole array instead
// of being skipped.
template<typename T, typename F>
QList<T> decodeArray(const QJsonArray &array, const QString &context, F decode)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array)
        out.append(decode(Json::elementObject(v, context)));
    return out;
}

// The store writes the file after the turn, off this thread, with every other
// list kept in the same turn: the people, their colours and the projects of a
// start make one write. The JSON of a list is made there too, from a copy of
// the list (shared, not copied): a list of megabytes costs this thread nothing
// unless its key is read before the write.
void store(KeyValueStore &kv, const QString &key, std::function<QByteArray()> make)
{
    kv.setMade(key, std::move(make));
}

} // namespace

namespace Caches {

std::optional<QList<User>> users(const KeyValueStore &store)
{
    const std::optional<QByteArray> bytes = store.data(CacheKeys::usersData);
    // Delegates to usersFrom so that the store path and the bytes path decode in exactly the same
    // way.
    return bytes ? usersFrom(*bytes) : std::nullopt;
}

std::optional<QList<User>> usersFrom(const QByteArray &bytes)
{
    try {
        return decodeArray<User>(Json::parseArray(bytes), CacheKeys::usersData, &User::fromJson);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

void storeUsers(KeyValueStore &kv, const QList<User> &users)
{
    // The lambda captures `users` by value, so later changes to the caller's list do not reach
    // what the store writes.
    store(kv, CacheKeys::usersData, [users] {
        QJsonArray array;
        for (const User &u : users)
            array.append(u.toJson());
        return Json::compact(array);
    });
}

std::optional<QHash<QString, QString>> texts(const KeyValueStore &store, const QString &key)
{
    return readWith<QHash<QString, QString>>(store, key, [](const QByteArray &bytes) {
        const QJsonObject object = Json::parseObject(bytes);
        QHash<QString, QString> out;
        // reqString on every member means one member that is not a text throws, and the whole key
        // reads as nothing. colorTextsFrom does the opposite.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            out.insert(it.key(), Json::reqString(object, it.key()));
        return out;
    });
}

std::optional<QHash<QString, QString>> colorTexts(const KeyValueStore &store)
{
    const std::optional<QByteArray> bytes = store.data(CacheKeys::usersColorData);
    return bytes ? colorTextsFrom(*bytes) : std::nullopt;
}

std::optional<QHash<QString, QString>> colorTextsFrom(const QByteArray &bytes)
{
    // Only parseObject can throw here. For example, {"ann":"#FF0000","bob":3} yields ann alone,
    // while a top-level array yields nothing.
    try {
        const QJsonObject object = Json::parseObject(bytes);
        QHash<QString, QString> out;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it->isString())
                out.insert(it.key(), it->toString());
        }
        return out;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

void storeTexts(KeyValueStore &kv, const QString &key, const QHash<QString, QString> &texts)
{
    store(kv, key, [texts] {
        QJsonObject object;
        for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
            object.insert(it.key(), it.value());
        return Json::compact(object);
    });
}

std::optional<QList<Project>> projects(const KeyValueStore &store)
{
    return readWith<QList<Project>>(store, CacheKeys::projectsData, [](const QByteArray &bytes) {
        return decodeArray<Project>(Json::parseArray(bytes), CacheKeys::projectsData, &Project::fromJson);
    });
}

void storeProjects(KeyValueStore &kv, const QList<Project> &projects)
{
    store(kv, CacheKeys::projectsData, [projects] {
        QJsonArray array;
        for (const Project &p : projects)
            array.append(p.toJson());
        return Json::compact(array);
    });
}

std::optional<QHash<QString, QList<ProjectRateCard>>> rateCards(const KeyValueStore &store)
{
    return readWith<QHash<QString, QList<ProjectRateCard>>>(store, CacheKeys::ratecardsData, [](const QByteArray &bytes) {
        const QJsonObject object = Json::parseObject(bytes);
        QHash<QString, QList<ProjectRateCard>> out;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            out.insert(it.key(), Json::reqList<ProjectRateCard>(object, it.key(), &ProjectRateCard::fromJson));
        return out;
    });
}

void storeRateCards(KeyValueStore &kv, const QHash<QString, QList<ProjectRateCard>> &cards)
{
    store(kv, CacheKeys::ratecardsData, [cards] {
        QJsonObject object;
        // Rebuilds the object keyed by project id with an array of rows under each key, the shape
        // rateCards reads back.
        for (auto it = cards.constBegin(); it != cards.constEnd(); ++it) {
            QJsonArray rows;
            for (const ProjectRateCard &row : it.value())
                rows.append(row.toJson());
            object.insert(it.key(), rows);
        }
        return Json::compact(object);
    });
}

} // namespace Caches
