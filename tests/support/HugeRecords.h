#pragma once

// The people and projects of the huge-text tests, put on the stand-in service.

#include "PlanningService.h"
#include "ThreadClock.h"
#include "service/Project.h"
#include "service/User.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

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

// The people as the service keeps them, and its answer to the people's read,
// made once: a test that starts the program again and again over the same
// people of megabytes serves them each time without making them again.
struct People {
    explicit People(const QList<User> &users)
    {
        for (const User &u : users)
            records.append(u.toJson());
        answer = QJsonDocument(QJsonObject{{"success", true}, {"data", QJsonObject{{"User", records}}}})
                     .toJson(QJsonDocument::Compact);
    }
    QJsonArray records;
    QByteArray answer; // what the client reads, and parses on its way in
};

// The people, and the next answer to the people's read made beforehand: the
// stand-in service runs on the test's thread, where the real one costs
// nothing, and an answer of megabytes made there would count as the window's.
inline void servePeople(PlanningService &service, const People &people)
{
    service.setRecords(QStringLiteral("User"), people.records);
    service.answerNext("GET", PlanningService::apiPrefix() + QStringLiteral("/user/"), people.answer);
}

inline void servePeople(PlanningService &service, const QList<User> &users)
{
    servePeople(service, People(users));
}

// The reference the huge-text tests compare the window's stalls with: the
// processor time Qt's JSON reader takes over the people's answer, work over
// the same megabytes that the client does anyway. The least of three
// readings: the first after a run pays for taking back from the system the
// memory the run gave back (the store trims the heap after each write), which
// on a busy machine costs up to ten times the reading itself.
inline qint64 answerReadingTime(const People &people)
{
    qint64 least = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 3; ++i) {
        const qint64 start = threadCpuNanoseconds();
        const QJsonDocument read = QJsonDocument::fromJson(people.answer);
        least = std::min(least, threadCpuNanoseconds() - start);
        if (!read.isObject())
            return 0;
    }
    return std::max<qint64>(least, 1);
}

// What the bounds in times answerReadingTime() are divided by in the
// sanitizer build. There the reference slows about eight times (Qt's JSON
// reader is not instrumented, but its allocations of megabytes go through the
// sanitizer's allocator) and the window's code two to three times, so that
// every ratio, the old ways' too, is about a quarter of the plain build's.
inline constexpr double sanitizerRatioShare = addressSanitizer ? 4 : 1;

inline void serveProjects(PlanningService &service, const QList<Project> &projects)
{
    QJsonArray records;
    for (const Project &p : projects)
        records.append(p.toJson());
    service.setRecords(QStringLiteral("Project"), records);
}

} // namespace hugerecords
