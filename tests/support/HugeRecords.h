#pragma once

// The people and projects of the huge-text tests, put on the stand-in service.

#include "PlanningService.h"
#include "service/Project.h"
#include "service/User.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hugerecords {

// An active, billable project of the firm "tessaro".
inline Project project(const QString &id, const QString &title)
{
    Project p;
    p.id = id;
    p.title = title;
    p.legal_entity = QStringLiteral("tessaro");
    p.is_internal = QStringLiteral("0");
    p.is_rate_card_project = QStringLiteral("0");
    p.actif = QStringLiteral("1");
    return p;
}

// The people, and the next answer to the people's read made beforehand: the
// stand-in service runs on the test's thread, where the real one costs
// nothing, and an answer of megabytes made there would count as the window's.
inline void servePeople(PlanningService &service, const QList<User> &users)
{
    QJsonArray records;
    for (const User &u : users)
        records.append(u.toJson());
    service.setRecords(QStringLiteral("User"), records);
    service.answerNext("GET", PlanningService::apiPrefix() + QStringLiteral("/user/"),
                       QJsonDocument(QJsonObject{{"success", true}, {"data", QJsonObject{{"User", records}}}})
                           .toJson(QJsonDocument::Compact));
}

inline void serveProjects(PlanningService &service, const QList<Project> &projects)
{
    QJsonArray records;
    for (const Project &p : projects)
        records.append(p.toJson());
    service.setRecords(QStringLiteral("Project"), records);
}

} // namespace hugerecords
