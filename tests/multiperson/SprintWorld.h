// A client on a stand-in service seeded with per-person copies, and the
// checks the multi-person tests make after each run.
#pragma once

#include "ConsoleCapture.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "platform/Settings.h"
#include "service/QuorvelAPI.h"

#include <QJsonDocument>
#include <QTest>

// describe prints this for a JSON value that is not a string, because
// QJsonValue::toString(default) returns the default for null and other types. An item with no
// project therefore shows "<absent>".
inline const QString absent = QStringLiteral("<absent>");
// Why a person after a failure that stopped a write has no copy.
inline const QString notAsked = QStringLiteral("pas demandée, la création s'est arrêtée au refus précédent");

// Every copy shares the day 2025-03-10, project "45" and the same last_update. Only the id, the
// person, the title and the hours vary between records.
inline QJsonObject record(const QString &id, const QString &person, const QString &title = QStringLiteral("Revue"),
                   const QString &from = QStringLiteral("09:00"), const QString &to = QStringLiteral("10:00"))
{
    return QJsonObject{{"id", id},
                       {"title", title},
                       {"time", 0.125},
                       {"start_date", "2025-03-10"},
                       {"start_hour", from},
                       {"end_date", "2025-03-10"},
                       {"end_hour", to},
                       {"assigned_people", person},
                       {"project_id", "45"},
                       {"last_update", "2025-03-01 10:00:00"}};
}

// The user id is the pseudo prefixed with "id-". For example, user("a") has id "id-a".
inline User user(const QString &pseudo)
{
    return User{QStringLiteral("id-") + pseudo, pseudo, QStringLiteral("tessaro")};
}

// What identifies a copy and what the writes change, on either side.
inline QString describe(const QString &id, const QString &person, const QString &title, const QJsonValue &from,
                 const QJsonValue &to, const QJsonValue &project)
{
    // Fields are joined with " | ", so a mismatch shows which field differs. record("1", "a")
    // gives "1 | a | Revue | 09:00 | 10:00 | 45".
    return QStringList{id, person, title, from.toString(absent), to.toString(absent), project.toString(absent)}.join(
        QLatin1String(" | "));
}

inline QString describe(const Sprint &s)
{
    // nullopt becomes a null QJsonValue, which prints as absent. Client lines then read the same
    // as service lines, where a field is missing or null.
    const auto v = [](const std::optional<QString> &o) { return o ? QJsonValue(*o) : QJsonValue(); };
    return describe(s.id, s.assigned_people, s.title, v(s.start_hour), v(s.end_hour), v(s.project_id));
}

inline std::optional<QStringList> people(const QStringList &l)
{
    return l;
}

// Both sides are sorted before comparison, so the order of records does not matter.
inline QStringList sortedList(QStringList l)
{
    l.sort();
    return l;
}

// Malformed JSON or a body without a "data" object yields an empty object. requestLine then prints
// 0 for it.
inline QJsonObject bodyData(const PlanningService::Request &r)
{
    return QJsonDocument::fromJson(r.body).object().value(QLatin1String("data")).toObject();
}

// A client on a stand-in service seeded with copies, loaded the way a week
// reload leaves it: origSprints = the service's copies, sprints assembled.
class World
{
public:
    // The steps run in this order. The service is seeded, the client is made, origSprints is
    // loaded from the same copies, the selection (a to d by default) is set and the week is
    // reloaded. Only then are the console and the request log cleared, so each check sees only
    // what the test itself caused.
    explicit World(const QJsonArray &copies, const QStringList &selected = {"a", "b", "c", "d"})
    {
        fx.service.setRecords(QStringLiteral("Sprint"), copies);
        api = fx.makeApi();
        QList<Sprint> orig;
        for (const QJsonValue &v : copies)
            orig.append(Sprint::fromJson(v.toObject()));
        api->setOrigSprints(orig);
        UserSet selection;
        for (const QString &p : selected)
            selection.insert(user(p));
        api->setSelectPeople(selection);
        awaitTask(api->updateWeek());
        console.clear();
        fx.service.clearRequests();
    }

    QStringList serviceCopies() const
    {
        QStringList out;
        for (const QJsonValue &v : fx.service.records(QStringLiteral("Sprint"))) {
            const QJsonObject o = v.toObject();
            out << describe(o.value("id").toString(), o.value("assigned_people").toString(), o.value("title").toString(),
                            o.value("start_hour"), o.value("end_hour"), o.value("project_id"));
        }
        return sortedList(out);
    }

    QStringList clientCopies() const
    {
        QStringList out;
        for (const Sprint &s : api->origSprints())
            out << describe(s);
        return sortedList(out);
    }

    // The one shown item with this title.
    std::optional<Sprint> shown(const QString &title = QStringLiteral("Revue")) const
    {
        std::optional<Sprint> found;
        for (const Sprint &s : api->sprints()) {
            if (s.title == title) {
                if (found)
                    return std::nullopt;
                found = s;
            }
        }
        return found;
    }

    // The invariant every run must leave behind.
    bool consistent(QString *why) const
    {
        // First check: the same set of copy lines on both sides. On a mismatch, both lists go into
        // the message.
        if (serviceCopies() != clientCopies()) {
            *why = QStringLiteral("service:\n  %1\nclient:\n  %2")
                       .arg(serviceCopies().join(QLatin1String("\n  ")), clientCopies().join(QLatin1String("\n  ")));
            return false;
        }
        // Second check: sprints must equal this merge, filter and layout of origSprints. A write
        // that updates origSprints but not sprints fails here.
        const QList<Sprint> assembled = QuorvelAPI::layoutColumns(QuorvelAPI::filterSprintsBySelectedPeople(
            QuorvelAPI::mergeSprintsForMultiUser(api->origSprints()), api->selectPeople()));
        if (api->sprints() != assembled) {
            *why = QStringLiteral("sprints is not the assembly of origSprints");
            return false;
        }
        return true;
    }

    // The n-th call (from 1) with this method answers `status` instead.
    void failCall(const QByteArray &method, int n, int status = 500)
    {
        // For the first call, the very next matching request fails.
        if (n == 1) {
            fx.service.failNext(method, QStringLiteral("/sprint/"), status, R"({"success":false})");
            return;
        }
        // Otherwise, matching requests are counted as they are handled. Once n-1 have passed,
        // failNext is armed and the connection removes itself. With n = 3, the third matching
        // request answers status. The count and the connection live in shared_ptrs that the lambda
        // copies.
        auto seen = std::make_shared<int>(0);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            &fx.service, &PlanningService::requestHandled,
            [this, method, n, status, seen, connection](const PlanningService::Request &r, int) {
                if (r.method != method || !r.path.endsWith(QLatin1String("/sprint/")))
                    return;
                if (++*seen == n - 1) {
                    fx.service.failNext(method, QStringLiteral("/sprint/"), status, R"({"success":false})");
                    QObject::disconnect(*connection);
                }
            });
    }

    QStringList requestLine() const
    {
        QStringList out;
        // Gives one line per /sprint/ request: the method and then the person. A body without
        // assigned_people shows its id read as a JSON integer, and a missing or non-numeric id
        // prints as 0.
        for (const auto &r : fx.requestsTo(QStringLiteral("/sprint/"))) {
            const QJsonObject data = bodyData(r);
            const QString who = data.contains("assigned_people") ? data.value("assigned_people").toString()
                                                                 : QString::number(data.value("id").toInteger());
            out << QString::fromLatin1(r.method) + u' ' + who;
        }
        return out;
    }

    // Members are destroyed in reverse order, so api goes before fx, which it was made from.
    ServiceFixture fx;
    std::unique_ptr<QuorvelAPI> api;
    ConsoleCapture console;
};

// The do-while makes the macro a single statement. QVERIFY2 returns from the calling function on
// failure, so the macro belongs in void test functions.
#define VERIFY_CONSISTENT(world)                                                                                  \
    do {                                                                                                          \
        QString why;                                                                                              \
        QVERIFY2((world).consistent(&why), qPrintable(why));                                                      \
    } while (false)

// Returns the error only when the outcome failed with a DomainError whose domain is
// "SprintCreationError" and whose code is 1. The pointer is obtained through errorAs with holder,
// so the caller keeps holder in scope while using it.
inline const DomainError *creationError(const TaskOutcome<void> &outcome, std::exception_ptr &holder)
{
    const DomainError *e = errorAs<DomainError>(outcome, holder);
    if (e && e->domain() == u"SprintCreationError" && e->code() == 1)
        return e;
    return nullptr;
}

inline Sprint newItem()
{
    // The item is unsaved, has no person and has a title with punctuation. Its project is reset,
    // so describe prints absent for it.
    Sprint s = Sprint::fromJson(record(Sprint::unsavedId, QString(), QStringLiteral("Atelier : plan - v2")));
    s.project_id.reset();
    return s;
}

// The shown item, moved to 10:00-11:00 and retitled.
inline Sprint moved(const Sprint &old)
{
    // Copies every field, the id included, then changes only the title and the hours.
    Sprint s = old;
    s.title = QStringLiteral("Revue : budget - T2 (bis)");
    s.start_hour = QStringLiteral("10:00");
    s.end_hour = QStringLiteral("11:00");
    return s;
}

inline QJsonArray sharedSeed()
{
    // a and b each hold a "Revue" copy at 09:00 to 10:00, while c holds "Autre" at 14:00.
    return {record("1", "a"), record("2", "b"), record("3", "c", "Autre", "14:00", "15:00")};
}


