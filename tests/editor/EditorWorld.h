// A client on a stand-in service with people, projects and rate cards, and
// the checks the editor's tests make against the service's records.
#pragma once

#include "ConsoleCapture.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "platform/Settings.h"
#include "service/Caches.h"
#include "service/QuorvelAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace editortest {

inline User person(const QString &pseudo, const QString &entity = QStringLiteral("tessaro"))
{
    // Numeric ids, as the service gives them: a booking names its person by id.
    static QHash<QString, QString> ids;
    if (!ids.contains(pseudo))
        ids.insert(pseudo, QString::number(100 + ids.size()));
    return User{ids.value(pseudo), pseudo, entity};
}

inline Project project(const QString &id, const QString &title, const QString &legal, const QString &internal,
                       const QString &rateCards)
{
    Project p;
    p.id = id;
    p.title = title;
    p.legal_entity = legal;
    p.is_internal = internal;
    p.is_rate_card_project = rateCards;
    p.actif = QStringLiteral("1");
    return p;
}

// An item drawn on the grid: never saved, 09:00 to 10:00 on Tuesday 12 March 2024.
inline Sprint drawnItem(const QString &title = QStringLiteral("Revue"))
{
    Sprint s;
    s.id = Sprint::unsavedId;
    s.title = title;
    s.time = 0.125f;
    s.start_date = QStringLiteral("2024-03-12");
    s.start_hour = QStringLiteral("09:00");
    s.end_date = QStringLiteral("2024-03-12");
    s.end_hour = QStringLiteral("10:00");
    return s;
}

// One stored copy of an item, as the service keeps it.
inline QJsonObject copyRecord(const QString &id, const QString &person, const QString &title = QStringLiteral("Revue"))
{
    return QJsonObject{{"id", id},
                       {"title", title},
                       {"time", 0.125},
                       {"start_date", "2024-03-12"},
                       {"start_hour", "09:00"},
                       {"end_date", "2024-03-12"},
                       {"end_hour", "10:00"},
                       {"assigned_people", person},
                       {"project_id", "45"},
                       {"last_update", "2024-03-01 10:00:00"}};
}

class World
{
public:
    // With `faults`, the client talks to the service through fx.faults().
    explicit World(bool faults = false)
    {
        users = {person(QStringLiteral("ana")), person(QStringLiteral("bea")), person(QStringLiteral("cal")),
                 person(QStringLiteral("dan"), QStringLiteral("selvane")),
                 person(QStringLiteral("eve"), QStringLiteral("interne"))};
        QJsonArray userRecords;
        for (const User &u : users)
            userRecords.append(u.toJson());
        fx.service.setRecords(QStringLiteral("User"), userRecords);
        if (faults)
            fx.faults();
        api = fx.makeApi();
        api->setUsers(users);
    }

    // The service's copies: "id | person | title | start-end | project | rate card", sorted.
    QStringList serviceCopies() const
    {
        QStringList out;
        for (const QJsonValue &v : fx.service.records(QStringLiteral("Sprint"))) {
            const QJsonObject o = v.toObject();
            out << QStringList{o.value("id").toString(), o.value("assigned_people").toString(),
                               o.value("title").toString(),
                               o.value("start_hour").toString(QStringLiteral("-")) + u'-'
                                   + o.value("end_hour").toString(QStringLiteral("-")),
                               o.value("project_id").toString(QStringLiteral("-")),
                               o.value("project_rate_card_id").toString(QStringLiteral("-"))}
                       .join(QLatin1String(" | "));
        }
        out.sort();
        return out;
    }

    // Who holds a copy on the service, one entry per copy, sorted.
    QStringList holders() const
    {
        QStringList out;
        for (const QJsonValue &v : fx.service.records(QStringLiteral("Sprint")))
            out << v.toObject().value("assigned_people").toString();
        out.sort();
        return out;
    }

    void seedCopies(const QJsonArray &copies)
    {
        fx.service.setRecords(QStringLiteral("Sprint"), copies);
        QList<Sprint> orig;
        for (const QJsonValue &v : copies)
            orig.append(Sprint::fromJson(v.toObject()));
        api->setOrigSprints(orig);
    }

    // The n-th call (from 1) with this method on `path` answers `status` instead.
    void failCall(const QByteArray &method, const QString &path, int n, int status = 500)
    {
        if (n == 1) {
            fx.service.failNext(method, path, status, R"({"success":false})");
            return;
        }
        auto seen = std::make_shared<int>(0);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            &fx.service, &PlanningService::requestHandled,
            [this, method, path, n, status, seen, connection](const PlanningService::Request &r, int) {
                if (r.method != method || !r.path.endsWith(path))
                    return;
                if (++*seen == n - 1) {
                    fx.service.failNext(method, path, status, R"({"success":false})");
                    QObject::disconnect(*connection);
                }
            });
    }

    ServiceFixture fx;
    std::unique_ptr<QuorvelAPI> api;
    QList<User> users;
    ConsoleCapture console;
};

} // namespace editortest
