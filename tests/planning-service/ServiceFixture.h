// What the service tests share: a small seed for the week of Monday
// 10 March 2025, the client's query texts written out the way it sends them,
// and a base that runs a fresh service on a free port for every test.
#pragma once

#include "PlanningService.h"
#include "ServiceHttp.h"

#include <QJsonArray>
#include <QMap>
#include <QTest>

#include <memory>

namespace servicetest {

// Joins with a newline between items and none after the last, so {"{", "}"} becomes "{\n}".
inline QString lines(const QStringList &l)
{
    return l.join(u'\n');
}

// Backslashes are escaped before quotes; the other order would double the backslash just added for
// each quote. For example, o"hara becomes "o\"hara", and an empty list gives [].
inline QString pseudoList(const QStringList &pseudos)
{
    QStringList quoted;
    // Taking p by value lets replace() change a copy rather than the caller's list.
    for (QString p : pseudos)
        quoted << u'"' + p.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")) + u'"';
    return u'[' + quoted.join(QLatin1String(", ")) + u']';
}

// The client's query texts, written out the way it sends them.
inline QString userQuery()
{
    // Every query is built line by line with fixed indentation and joined by lines(), so the
    // result has no trailing newline.
    return lines({"{", "    User(", "        limit: 30", "    )", "    {", "        id", "        pseudo",
                  "        entity", "    }", "}"});
}

// The people filter uses pseudoList(), so a pseudo containing a quote, such as the fixture's
// o"hara, stays valid inside the query text.
inline QString sprintQuery(const QStringList &people, const QString &monday, const QString &saturday)
{
    QStringList l{"{", "    Sprint(", "        limit: 250", "        filter:{",
                  "            assigned_people:{in:" + pseudoList(people) + "}",
                  "            start_date:{gte:\"" + monday + "\"}", "            end_date:{leq:\"" + saturday + "\"}",
                  "        }", "    )", "    {"};
    // The selected fields are appended one per line with eight spaces of indent, in this fixed
    // order.
    for (const char *f : {"title", "description", "id", "project_id", "time", "start_date", "end_date",
                          "assigned_people", "project_rate_card_id", "start_hour", "end_hour", "last_update", "tags",
                          "proposal_id"})
        l << QStringLiteral("        ") + QLatin1String(f);
    l << "    }" << "}";
    return lines(l);
}

inline QString absenceQuery(const QStringList &people, const QString &lower, const QString &upper)
{
    // Several field lines carry leading and trailing spaces; they stay exactly as written in the
    // returned text.
    return lines({"{", "    Absence(", "        limit: 250", "        filter:{",
                  "            pseudo:{in:" + pseudoList(people) + "}", "            start_date:{gte:\"" + lower + "\"}",
                  "            end_date:{leq:\"" + upper + "\"}", "        }", "    )", "    {", "       id  ",
                  "       pseudo  ", "       start_date  ", "       end_date   ", "       type  ", "       status  ",
                  "       half_day  ", "       hr_detail", "    }", "}"});
}

inline QString postitQuery(const QStringList &people, const QString &monday, const QString &saturday)
{
    // Unlike the sprint and absence queries, both bounds sit in one filter object on the single
    // date field.
    return lines({"{", "    Postit(", "        limit: 250", "        filter:{",
                  "            assigned_to:{in:" + pseudoList(people) + "}",
                  "            date:{gte:\"" + monday + "\",leq:\"" + saturday + "\"}", "        }", "    )", "    {",
                  "        id", "        type", "        id_item", "        libelle", "        date", "        status",
                  "        assigned_to", "    }", "}"});
}

inline QString bookingQuery(const QString &monday, const QString &saturday)
{
    // This query has no people filter, only the start and end bounds.
    return lines({"{", "    EquipmentRoomBooking(", "        limit: 250", "        filter:{",
                  "            start_date:{gte:\"" + monday + "\"}", "            end_date:{leq:\"" + saturday + "\"}",
                  "        }", "    )", "    {", "       id  ", "       equipment_room_id  ", "       sprint_id  ",
                  "       title    ", "       start_date   ", "       end_date", "       assign_to", "    }", "}"});
}

inline QString clientQuery(const QString &id)
{
    // The id goes in unescaped, unlike the pseudos in pseudoList(), so it must not contain a
    // quote.
    return lines({"{", "    Clients(", "        filter: {", "            id:{eq:\"" + id + "\"}", "        }", "    ) {",
                  "        id", "        company_id", "        company", "        designation", "        lastname",
                  "        firstname", "    }", "}"});
}

inline QString proposalQuery(const QString &id)
{
    // The trailing spaces after the id condition are part of the returned text.
    return lines({"{", "    Proposal(", "        filter: {", "          id:{eq:\"" + id + "\"}  ", "        }",
                  "    ) {", "        id", "        client_id", "        title", "    }", "}"});
}

inline QString projectQuery(const QString &condition)
{
    // The caller supplies the whole filter condition as one line, so this helper can express any
    // match rather than only an id equality.
    QStringList l{"{", "    Project(", "        filter: {", "            " + condition, "        }", "    ) {"};
    for (const char *f : {"title", "id", "type", "company_name", "legal_entity", "progress", "actif",
                          "last_updated_at", "is_internal", "is_rate_card_project"})
        l << QStringLiteral("        ") + QLatin1String(f);
    l << "    }" << "}";
    return lines(l);
}

// Rate cards are filtered by project id, with the limit line placed before the filter.
inline QString rateCardQuery(const QString &projectId)
{
    return lines({"{", "    ProjectRateCard(", "        limit: 250", "        filter: {",
                  "            project_id:{eq:\"" + projectId + "\"}", "        }", "    ) {", "        id",
                  "        rate_card_row_label", "        category", "    }", "}"});
}

inline QJsonObject parse(const char *json)
{
    // QJsonDocument::fromJson yields a null document on malformed input, and object() on it
    // returns an empty object, so a typo in a literal silently produces an empty record.
    return QJsonDocument::fromJson(json).object();
}

inline QJsonObject sprint(const char *id, const QString &who, const char *start, const char *end)
{
    // Each sprint gets time 1, hours 09:00 to 17:00, project 144 (which exists in the Project
    // seed) and a fixed last_update; only id, person and dates vary. For example, id "10" gets the
    // title "Item 10".
    return {{"id", QLatin1String(id)},  {"title", QStringLiteral("Item %1").arg(QLatin1String(id))},
            {"time", 1},                {"start_date", QLatin1String(start)},
            {"start_hour", "09:00"},    {"end_date", QLatin1String(end)},
            {"end_hour", "17:00"},      {"assigned_people", who},
            {"project_id", "144"},      {"last_update", "2025-03-01 10:00:00"}};
}

// Week of Monday 10 March 2025.
inline QJsonObject fixture()
{
    // Several records fall outside what the query helpers select. Some sprints and postits have
    // dates outside the Monday-to-Saturday bounds, and the pseudo cyril has a sprint and an
    // absence but no User record. Proposal 502 carries only an id, rate card 802 points at project
    // 152, which is absent from Project, and some records hold fields, such as internal_note and
    // invoice_system_id, that no query asks for.
    return {
        {"User", QJsonArray{parse(R"({"id":"1","pseudo":"anna","entity":"tessaro"})"),
                            parse(R"({"id":"2","pseudo":"bérénice","entity":"selvane"})"),
                            parse(R"({"id":"3","pseudo":"o\"hara","entity":"interne"})")}},
        {"Sprint", QJsonArray{sprint("10", "anna", "2025-03-10", "2025-03-10"),
                              sprint("11", "bérénice", "2025-03-12", "2025-03-12"),
                              sprint("12", "anna", "2025-03-07", "2025-03-07"),
                              sprint("13", "anna", "2025-03-14", "2025-03-17"),
                              sprint("14", "o\"hara", "2025-03-11", "2025-03-11"),
                              sprint("15", "cyril", "2025-03-11", "2025-03-11")}},
        {"Absence", QJsonArray{parse(R"({"id":"90","pseudo":"anna","start_date":"2025-03-11","end_date":"2025-03-12",
                                        "half_day":0,"hr_detail":"","type":"rtt","status":"accepted"})"),
                               parse(R"({"id":"91","pseudo":"cyril","start_date":"2025-03-11","end_date":"2025-03-11",
                                        "half_day":1,"hr_detail":"","type":"rtt","status":"waiting"})")}},
        {"Postit", QJsonArray{parse(R"({"id":"40","type":"perso","libelle":"a","date":"2025-03-10","status":"0",
                                       "assigned_to":"anna"})"),
                              parse(R"({"id":"41","type":"perso","libelle":"b","date":"2025-03-16","status":"0",
                                       "assigned_to":"anna"})"),
                              parse(R"({"id":"42","type":"crm","id_item":"301","libelle":"c","date":"2025-03-15",
                                       "status":"1","assigned_to":"bérénice","invoice_system_id":"7"})")}},
        {"EquipmentRoomBooking",
         QJsonArray{parse(R"({"id":"70","equipment_room_id":"1","title":"t","start_date":"2025-03-11 09:00:00",
                             "end_date":"2025-03-11 11:30:00","assign_to":"1"})"),
                    parse(R"({"id":"71","equipment_room_id":"1","title":"u","start_date":"2025-03-03 09:00:00",
                             "end_date":"2025-03-03 11:30:00"})")}},
        {"Clients", QJsonArray{parse(R"({"id":"301","company":"Lumenor"})"), parse(R"({"id":"302","company":"Orvane"})")}},
        {"Proposal", QJsonArray{parse(R"({"id":"501","client_id":"301","title":"P"})"), parse(R"({"id":"502"})")}},
        {"Project", QJsonArray{parse(R"({"id":"144","title":"T","actif":"1","is_rate_card_project":"0","progress":0.5,
                                        "legal_entity":"tessaro","internal_note":"never selected"})"),
                               parse(R"({"id":"147","title":"S","actif":"1","is_rate_card_project":"0"})"),
                               parse(R"({"id":"171","title":"O","actif":"0","is_rate_card_project":"1"})")}},
        {"ProjectRateCard",
         QJsonArray{parse(R"({"id":"801","project_id":"171","rate_card_row_label":"a","category":"x"})"),
                    parse(R"({"id":"802","project_id":"152","rate_card_row_label":"b","category":"y"})"),
                    parse(R"({"id":"803","project_id":"171","rate_card_row_label":"c","category":"z"})")}},
    };
}

inline QStringList idsOf(const QJsonArray &records)
{
    // A record without an "id", or a non-object entry, contributes an empty string rather than
    // being skipped, so the list length always equals the array length.
    QStringList ids;
    for (const QJsonValue &v : records)
        ids << v.toObject().value("id").toString();
    return ids;
}

// These are the nine top-level keys of fixture(), in a different order; snapshot() covers only the
// entities named here.
inline const QStringList kEntities{"User", "Absence", "EquipmentRoomBooking", "Postit", "Clients",
                            "Proposal", "Project", "ProjectRateCard", "Sprint"};

} // namespace servicetest

// Tests call startService() and stopService() themselves; the members are null outside that
// window.
class ServiceTestBase : public QObject
{
protected:
    // A new PlanningService is built and seeded on every start, so no test sees records changed by
    // an earlier one.
    void startService()
    {
        m_service = std::make_unique<PlanningService>();
        QString error;
        // QVERIFY2 returns from this function on failure, leaving m_http and m_token unset, so a
        // failed start must not be followed by calls through them.
        QVERIFY2(m_service->loadSeed(servicetest::fixture(), &error), qPrintable(error));
        // Seeding happens before listen(), and a zero result from listen() fails the test.
        QVERIFY(m_service->listen() != 0);
        QCOMPARE(m_service->baseUrl().host(), QStringLiteral("127.0.0.1"));
        // The HTTP client is built from baseUrl() only after listening, once the URL carries a
        // real port; the host check above pins it to loopback.
        m_http = std::make_unique<ServiceHttp>(m_service->baseUrl());
        // A token is issued per start, so it belongs to this service instance alone.
        m_token = m_service->issueToken();
    }

    void stopService()
    {
        // The client is released before the service, so it never outlives the service it was built
        // for.
        m_http.reset();
        m_service.reset();
    }

    // Every entity's records, to show that a refused call changed nothing.
    QMap<QString, QJsonArray> snapshot() const
    {
        // Two snapshots can be compared with ==, since QMap and QJsonArray both compare by value,
        // entity by entity.
        QMap<QString, QJsonArray> all;
        for (const QString &e : servicetest::kEntities)
            all.insert(e, m_service->records(e));
        return all;
    }

    std::unique_ptr<PlanningService> m_service;
    std::unique_ptr<ServiceHttp> m_http;
    // This holds the token from the most recent startService(); it is left untouched by
    // stopService().
    QString m_token;
};
