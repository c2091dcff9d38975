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
    try {
        return decode(*bytes);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

template<typename T, typename F>
QList<T> decodeArray(const QJsonArray &array, const QString &context, F decode)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array)
        out.append(decode(Json::elementObject(v, context)));
    return out;
}

void store(KeyValueStore &kv, const QString &key, const QByteArray &bytes)
{
    kv.set(key, bytes);
    kv.synchronize();
}

} // namespace

namespace Caches {

std::optional<QList<User>> users(const KeyValueStore &store)
{
    return readWith<QList<User>>(store, CacheKeys::usersData, [](const QByteArray &bytes) {
        return decodeArray<User>(Json::parseArray(bytes), CacheKeys::usersData, &User::fromJson);
    });
}

void storeUsers(KeyValueStore &kv, const QList<User> &users)
{
    QJsonArray array;
    for (const User &u : users)
        array.append(u.toJson());
    store(kv, CacheKeys::usersData, Json::compact(array));
}

std::optional<QHash<QString, QString>> texts(const KeyValueStore &store, const QString &key)
{
    return readWith<QHash<QString, QString>>(store, key, [](const QByteArray &bytes) {
        const QJsonObject object = Json::parseObject(bytes);
        QHash<QString, QString> out;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            out.insert(it.key(), Json::reqString(object, it.key()));
        return out;
    });
}

std::optional<QHash<QString, QString>> colorTexts(const KeyValueStore &store)
{
    return readWith<QHash<QString, QString>>(store, CacheKeys::usersColorData, [](const QByteArray &bytes) {
        const QJsonObject object = Json::parseObject(bytes);
        QHash<QString, QString> out;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it->isString())
                out.insert(it.key(), it->toString());
        }
        return out;
    });
}

void storeTexts(KeyValueStore &kv, const QString &key, const QHash<QString, QString> &texts)
{
    QJsonObject object;
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        object.insert(it.key(), it.value());
    store(kv, key, Json::compact(object));
}

std::optional<QList<Project>> projects(const KeyValueStore &store)
{
    return readWith<QList<Project>>(store, CacheKeys::projectsData, [](const QByteArray &bytes) {
        return decodeArray<Project>(Json::parseArray(bytes), CacheKeys::projectsData, &Project::fromJson);
    });
}

void storeProjects(KeyValueStore &kv, const QList<Project> &projects)
{
    QJsonArray array;
    for (const Project &p : projects)
        array.append(p.toJson());
    store(kv, CacheKeys::projectsData, Json::compact(array));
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
    QJsonObject object;
    for (auto it = cards.constBegin(); it != cards.constEnd(); ++it) {
        QJsonArray rows;
        for (const ProjectRateCard &row : it.value())
            rows.append(row.toJson());
        object.insert(it.key(), rows);
    }
    store(kv, CacheKeys::ratecardsData, Json::compact(object));
}

} // namespace Caches
