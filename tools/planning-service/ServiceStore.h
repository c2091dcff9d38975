// The planning service's data and its read and write calls, free of HTTP:
// the entities with the paths that serve them, the query evaluation, the
// write actions with their bodies, and the records in memory.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

struct ServiceEntity
{
    QString name;       // as in queries and answers, e.g. "EquipmentRoomBooking"
    QString path;       // service-relative, e.g. "/equipment-room-booking/"
    QStringList fields; // what a query may select or filter on
};

struct ServiceReply
{
    int status = 200;
    QJsonObject body;
};

class ServiceStore
{
public:
    static const QList<ServiceEntity> &entities();
    static const ServiceEntity *entityNamed(const QString &name);
    // Whether the path serves anything (reads or writes); "/auth/" is not
    // the store's business.
    static bool knowsPath(const QString &path);

    // Replaces all records by the seed's: one member per entity name, each an
    // array of objects. Leaves the store untouched on error.
    bool loadSeed(const QJsonObject &seed, QString *error = nullptr);
    QJsonArray records(const QString &entity) const;
    void setRecords(const QString &entity, const QJsonArray &records);

    // Refuses, in the service's words, every write of an item of this
    // person's (its creation, update or deletion): their planning is locked
    // for `reason`. An empty reason lifts the lock.
    void lockPerson(const QString &person, const QString &reason);

    // One call on a service-relative path. `params` are the decoded URL
    // parameters, `body` the raw request body. With `apply` false the call is
    // only checked: a well-formed call answers 200 with an empty body and
    // changes nothing.
    ServiceReply handle(const QByteArray &method, const QString &path,
                        const QList<QPair<QString, QString>> &params, const QByteArray &body, bool apply = true);

    // Splits a write body into its "action" and "data"; nothing when the body
    // is not exactly {"action": text, "data": object}.
    static std::optional<QJsonObject> writeData(const QByteArray &body, QString *action, QString *error);

    static ServiceReply refusal(int status, const QString &message);

private:
    ServiceReply read(const QString &path, const QList<QPair<QString, QString>> &params, const QByteArray &body,
                      bool apply) const;
    ServiceReply write(const QByteArray &method, const QString &path, const QByteArray &body, bool apply);

    ServiceReply createSprint(const QJsonObject &data);
    ServiceReply updateSprint(const QJsonObject &data);
    ServiceReply deleteRecord(const QString &entity, const QJsonObject &data);
    ServiceReply createBooking(const QJsonObject &data);
    ServiceReply updatePostit(const QJsonObject &data);

    QString nextId(const QString &entity) const;

    QHash<QString, QJsonArray> m_records;
    QHash<QString, QString> m_locks; // person -> why their items are locked
};
