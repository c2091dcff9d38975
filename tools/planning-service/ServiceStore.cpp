/*
 * Keeps the service's records in memory and answers calls on service paths, with no HTTP involved.
 * handle() checks the path and method, then hands the call to read() or write(). read() parses a
 * ServiceQuery, checks it against the fixed entity table and runs it over that entity's stored
 * array. write() splits the body, finds the route matching path, action and method, and checks
 * "data" against a member table. For sprint writes it then consults m_locks before one create,
 * update or delete helper changes m_records. With apply false every check runs but nothing changes
 * and nothing is read.
 */
#include "ServiceStore.h"

#include "ServiceQuery.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTime>

#include <cmath>
#include <initializer_list>

namespace {

// Keys of m_records; they must equal the names in entities() so reads and writes see the same
// arrays.
const QString kSprint = QStringLiteral("Sprint");
const QString kBooking = QStringLiteral("EquipmentRoomBooking");
const QString kPostit = QStringLiteral("Postit");

// How a member of a write's "data" must look.
enum class Kind {
    Text,    // any JSON string
    Date,    // "yyyy-MM-dd"
    Hour,    // "HH:mm", or the empty text for an item without hours
    Number,  // any JSON number
    Integer, // a JSON number without fraction
};

// One member a write's "data" may carry: its JSON key, the shape checkData enforces, and whether
// leaving it out refuses the write.
struct Member
{
    const char *name;
    Kind kind;
    bool required;
};

using Members = std::initializer_list<Member>;

// Any key not listed here refuses the create; to be stored, a new member must also be added to
// createSprint's copy list.
const Members kSprintCreate = {
    {"sprint_name", Kind::Text, true},   {"project_id", Kind::Text, false},
    {"start_date", Kind::Date, true},    {"end_date", Kind::Date, true},
    {"num_days", Kind::Number, true},    {"assigned_people", Kind::Text, true},
    {"start_hour", Kind::Hour, false},   {"end_hour", Kind::Hour, false},
    {"project_rate_card_id", Kind::Text, false}, {"description", Kind::Text, false},
};

// Like the create table plus a text id and proposal_id; updateSprint always overwrites the
// required members and walks kSprintOptional for the rest.
const Members kSprintUpdate = {
    {"id", Kind::Text, true},
    {"sprint_name", Kind::Text, true},   {"project_id", Kind::Text, false},
    {"start_date", Kind::Date, true},    {"end_date", Kind::Date, true},
    {"num_days", Kind::Number, true},    {"assigned_people", Kind::Text, true},
    {"start_hour", Kind::Hour, false},   {"end_hour", Kind::Hour, false},
    {"project_rate_card_id", Kind::Text, false}, {"description", Kind::Text, false},
    {"proposal_id", Kind::Text, false},
};

// Members of the update that describe the item itself and are dropped from
// the stored record when the update leaves them out.
const char *const kSprintOptional[] = {"project_id", "start_hour", "end_hour",
                                       "project_rate_card_id", "description", "proposal_id"};

// Used for both deletes, where the id must be a whole JSON number, unlike the text ids of sprint
// and post-it updates.
const Members kById = {{"id", Kind::Integer, true}};

// createBooking stores equipment_room_id and assign_to as decimal texts and folds the hours into
// the dates.
const Members kBookingCreate = {
    {"equipment_room_id", Kind::Integer, true}, {"title", Kind::Text, true},
    {"start_date", Kind::Date, true},           {"end_date", Kind::Date, true},
    {"start_hour", Kind::Hour, false},          {"end_hour", Kind::Hour, false},
    {"assign_to", Kind::Integer, false},
};

// The update's "etat" becomes the stored record's "status".
const Members kPostitUpdate = {{"id", Kind::Text, true}, {"etat", Kind::Text, true}};

// One accepted write: service path, the body's action text and the HTTP method it must arrive
// with.
struct WriteRoute
{
    QString path;
    QString action;
    QByteArray method;
};

const QList<WriteRoute> &writeRoutes()
{
    // Booking delete is sent with POST, so POST on the booking path serves both create and delete,
    // told apart only by the action.
    static const QList<WriteRoute> routes = {
        {QStringLiteral("/sprint/"), QStringLiteral("create"), "POST"},
        {QStringLiteral("/sprint/"), QStringLiteral("update"), "PUT"},
        {QStringLiteral("/sprint/"), QStringLiteral("delete"), "DELETE"},
        {QStringLiteral("/equipment-room-booking/"), QStringLiteral("create"), "POST"},
        {QStringLiteral("/equipment-room-booking/"), QStringLiteral("delete"), "POST"},
        {QStringLiteral("/postit/"), QStringLiteral("update"), "PUT"},
    };
    return routes;
}

// Returns a pointer into the static entity list, valid for the program's life; nullptr when no
// entity is served there.
const ServiceEntity *entityAtPath(const QString &path)
{
    for (const ServiceEntity &e : ServiceStore::entities()) {
        if (e.path == path)
            return &e;
    }
    return nullptr;
}

bool isWholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // 9007199254740992 is 2^53, up to which a double holds every integer exactly, so integerText's
    // cast of an accepted value is exact; e.g. 3.0 passes, 3.5, NaN and texts fail.
    return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0;
}

QString checkData(const QJsonObject &data, Members members, const QString &what)
{
    // First pass refuses unknown keys, so a misspelt optional member is reported instead of
    // silently ignored.
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        bool known = false;
        for (const Member &m : members)
            known = known || it.key() == QLatin1String(m.name);
        if (!known)
            return QStringLiteral("%1: unexpected member \"%2\" in \"data\"").arg(what, it.key());
    }
    // Second pass in table order: the first missing required member or badly shaped value met is
    // the one reported.
    for (const Member &m : members) {
        const QString name = QString::fromLatin1(m.name);
        const auto it = data.constFind(name);
        if (it == data.constEnd()) {
            if (m.required)
                return QStringLiteral("%1: \"data\" lacks the member \"%2\"").arg(what, name);
            continue;
        }
        const QJsonValue v = *it;
        // toString yields empty text for non-strings, which is why the Date and Hour cases test
        // isString first.
        const QString s = v.toString();
        switch (m.kind) {
        case Kind::Text:
            if (!v.isString())
                return QStringLiteral("%1: \"%2\" must be a JSON string").arg(what, name);
            break;
        case Kind::Date:
            if (!v.isString() || s.size() != 10 || !QDate::fromString(s, u"yyyy-MM-dd").isValid())
                return QStringLiteral("%1: \"%2\" must be a date text yyyy-MM-dd").arg(what, name);
            break;
        case Kind::Hour:
            // Empty text passes; otherwise exactly five characters forming a valid 24-hour time,
            // e.g. "09:30" passes, "9:30" and "24:00" fail.
            if (!v.isString() || (!s.isEmpty() && (s.size() != 5 || !QTime::fromString(s, u"HH:mm").isValid())))
                return QStringLiteral("%1: \"%2\" must be an hour text HH:mm (or empty)").arg(what, name);
            break;
        case Kind::Number:
            // Fractions are allowed here, e.g. num_days 2.5.
            if (!v.isDouble())
                return QStringLiteral("%1: \"%2\" must be a JSON number").arg(what, name);
            break;
        case Kind::Integer:
            if (!isWholeNumber(v))
                return QStringLiteral("%1: \"%2\" must be a whole JSON number").arg(what, name);
            break;
        }
    }
    return {};
}

QString integerText(const QJsonValue &v)
{
    // Callers pass only values already known to be whole numbers, so nothing is cut; e.g. 12.0
    // gives "12".
    return QString::number(qint64(v.toDouble()));
}

QString now()
{
    // Local time with seconds; stored as the sprint's "last_update".
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss");
}

// Stored ids may be text or numbers; both are compared as decimal text, so 7 and "7" both match
// "7". The first match wins; -1 when none, as for an empty array.
qsizetype indexOfId(const QJsonArray &records, const QString &id)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonValue v = records.at(i).toObject().value(QLatin1String("id"));
        if (v.isString() && v.toString() == id)
            return i;
        if (isWholeNumber(v) && integerText(v) == id)
            return i;
    }
    return -1;
}

// Builds the {"key": text} object used as a message in several answers.
QJsonObject message(const QString &key, const QString &text)
{
    return QJsonObject{{key, text}};
}

} // namespace

// Each entity's name, path and the fields a query may filter or select; names and paths are all
// distinct, so entityNamed and entityAtPath each find at most one. A new entry makes its path
// readable; writes also need a route.
const QList<ServiceEntity> &ServiceStore::entities()
{
    static const QList<ServiceEntity> list = {
        {QStringLiteral("User"), QStringLiteral("/user/"), {"id", "pseudo", "entity"}},
        {QStringLiteral("Absence"), QStringLiteral("/absence/"),
         {"id", "pseudo", "start_date", "end_date", "half_day", "hr_detail", "type", "status"}},
        {kBooking, QStringLiteral("/equipment-room-booking/"),
         {"id", "equipment_room_id", "sprint_id", "title", "start_date", "end_date", "assign_to"}},
        {kPostit, QStringLiteral("/postit/"),
         {"id", "type", "id_item", "invoice_system_id", "opportunity_id", "libelle", "date", "status",
          "assigned_to"}},
        {QStringLiteral("Clients"), QStringLiteral("/crm/"),
         {"id", "company_id", "company", "designation", "lastname", "firstname"}},
        {QStringLiteral("Proposal"), QStringLiteral("/proposal/"), {"id", "client_id", "title"}},
        {QStringLiteral("Project"), QStringLiteral("/project/"),
         {"id", "title", "type", "company_name", "legal_entity", "progress", "actif", "last_updated_at",
          "is_internal", "is_rate_card_project"}},
        {QStringLiteral("ProjectRateCard"), QStringLiteral("/project-rate-card/"),
         {"id", "rate_card_row_label", "category", "project_id"}},
        {kSprint, QStringLiteral("/sprint/"),
         {"id", "title", "description", "project_id", "time", "start_date", "start_hour", "end_date", "end_hour",
          "assigned_people", "project_rate_card_id", "last_update", "tags", "proposal_id"}},
    };
    return list;
}

const ServiceEntity *ServiceStore::entityNamed(const QString &name)
{
    for (const ServiceEntity &e : entities()) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

bool ServiceStore::knowsPath(const QString &path)
{
    return entityAtPath(path) != nullptr;
}

bool ServiceStore::loadSeed(const QJsonObject &seed, QString *error)
{
    // Built apart and assigned only at the end, so a bad seed leaves m_records as it was; entities
    // absent from a good seed lose their records because the whole hash is replaced.
    QHash<QString, QJsonArray> loaded;
    for (auto it = seed.constBegin(); it != seed.constEnd(); ++it) {
        if (!entityNamed(it.key())) {
            if (error)
                *error = QStringLiteral("seed: unknown entity \"%1\"").arg(it.key());
            return false;
        }
        if (!it->isArray()) {
            if (error)
                *error = QStringLiteral("seed: \"%1\" must be an array of records").arg(it.key());
            return false;
        }
        const QJsonArray records = it->toArray();
        // The index in the message counts from 0.
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (!records.at(i).isObject()) {
                if (error)
                    *error = QStringLiteral("seed: record %1 of \"%2\" is not an object").arg(i).arg(it.key());
                return false;
            }
        }
        loaded.insert(it.key(), records);
    }
    m_records = loaded;
    return true;
}

QJsonArray ServiceStore::records(const QString &entity) const
{
    // An entity never loaded or set yields an empty array.
    return m_records.value(entity);
}

void ServiceStore::setRecords(const QString &entity, const QJsonArray &records)
{
    m_records.insert(entity, records);
}

ServiceReply ServiceStore::refusal(int status, const QString &text)
{
    // Every refusal has the body {"success": false, "message": text} with the given HTTP status.
    return {status, QJsonObject{{"success", false}, {"message", text}}};
}

std::optional<QJsonObject> ServiceStore::writeData(const QByteArray &body, QString *action, QString *error)
{
    auto fail = [error](const QString &text) -> std::optional<QJsonObject> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (body.isEmpty())
        return fail(QStringLiteral("the request has no body; a write needs {\"action\", \"data\"}"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("the body is not JSON: %1 at offset %2")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("the body must be a JSON object {\"action\", \"data\"}"));
    const QJsonObject object = doc.object();
    // Any top-level key besides "action" and "data" refuses the body.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key() != u"action" && it.key() != u"data")
            return fail(QStringLiteral("unexpected member \"%1\" in the body").arg(it.key()));
    }
    if (!object.value(QLatin1String("action")).isString())
        return fail(QStringLiteral("the body's \"action\" must be a JSON string"));
    if (!object.value(QLatin1String("data")).isObject())
        return fail(QStringLiteral("the body's \"data\" must be a JSON object"));
    if (action)
        *action = object.value(QLatin1String("action")).toString();
    return object.value(QLatin1String("data")).toObject();
}

ServiceReply ServiceStore::handle(const QByteArray &method, const QString &path,
                                  const QList<QPair<QString, QString>> &params, const QByteArray &body, bool apply)
{
    // Unknown paths answer 404 before the method is looked at.
    if (!knowsPath(path))
        return refusal(404, QStringLiteral("no such service path: %1").arg(path));
    // GET on every path, plus each method a route lists for this one, once; e.g. /sprint/ accepts
    // GET, POST, PUT, DELETE, /equipment-room-booking/ GET and POST, /user/ only GET.
    QList<QByteArray> allowed{"GET"};
    for (const WriteRoute &r : writeRoutes()) {
        if (r.path == path && !allowed.contains(r.method))
            allowed.append(r.method);
    }
    if (!allowed.contains(method))
        return refusal(405, QStringLiteral("%1 is not accepted on %2 (accepted: %3)")
                                .arg(QString::fromLatin1(method), path,
                                     QString::fromLatin1(allowed.join(", "))));
    if (method == "GET")
        return read(path, params, body, apply);
    // Checked before the body is read, so a write with URL parameters is refused whatever its
    // body.
    if (!params.isEmpty())
        return refusal(400, QStringLiteral("a write carries no URL parameters"));
    return write(method, path, body, apply);
}

ServiceReply ServiceStore::read(const QString &path, const QList<QPair<QString, QString>> &params,
                                const QByteArray &body, bool apply) const
{
    // Checks run in this order and the first failure gives the 400: body, parameters, query
    // syntax, entity name, path, filtered fields, selected fields.
    if (!body.isEmpty())
        return refusal(400, QStringLiteral("a read carries no body"));
    if (params.size() != 1 || params.first().first != u"query")
        return refusal(400, QStringLiteral("a read takes exactly one URL parameter, \"query\""));
    QString error;
    const auto query = ServiceQuery::parse(params.first().second, &error);
    if (!query)
        return refusal(400, error);
    const ServiceEntity *entity = entityNamed(query->entity);
    if (!entity)
        return refusal(400, QStringLiteral("unknown entity \"%1\"").arg(query->entity));
    // E.g. a query on Sprint sent to /postit/ is refused with the path that serves it.
    if (entity->path != path)
        return refusal(400, QStringLiteral("the entity \"%1\" is not served on %2 but on %3")
                                .arg(entity->name, path, entity->path));
    for (const QueryCondition &c : query->conditions) {
        if (!entity->fields.contains(c.field))
            return refusal(400, QStringLiteral("the filter names \"%1\", which \"%2\" has not")
                                    .arg(c.field, entity->name));
    }
    for (const QString &field : query->fields) {
        if (!entity->fields.contains(field))
            return refusal(400, QStringLiteral("the selection names \"%1\", which \"%2\" has not")
                                    .arg(field, entity->name));
    }
    // Check-only: the default ServiceReply is status 200 with an empty body.
    if (!apply)
        return {};
    // The answer nests the found records under the entity name inside "data".
    const QJsonArray found = query->run(m_records.value(entity->name));
    return {200, QJsonObject{{"data", QJsonObject{{entity->name, found}}}, {"success", true}}};
}

ServiceReply ServiceStore::write(const QByteArray &method, const QString &path, const QByteArray &body, bool apply)
{
    QString action;
    QString error;
    const auto data = writeData(body, &action, &error);
    if (!data)
        return refusal(400, error);
    // The loop goes on after a path and action match so expectedMethod still holds that route's
    // method when none has the one used, letting the refusal name the right method.
    const WriteRoute *route = nullptr;
    QByteArray expectedMethod;
    for (const WriteRoute &r : writeRoutes()) {
        if (r.path != path || r.action != action)
            continue;
        expectedMethod = r.method;
        if (r.method == method)
            route = &r;
    }
    if (!route) {
        if (expectedMethod.isEmpty())
            return refusal(400, QStringLiteral("unknown action \"%1\" on %2").arg(action, path));
        return refusal(400, QStringLiteral("the action \"%1\" on %2 is sent with %3, not %4")
                                .arg(action, path, QString::fromLatin1(expectedMethod), QString::fromLatin1(method)));
    }

    const QString what = QStringLiteral("%1 %2 \"%3\"").arg(QString::fromLatin1(method), path, action);
    // Sprint delete and booking delete keep the kById default; the route lookup already limits
    // post-it writes to update.
    Members members = kById;
    if (path == u"/sprint/" && action == u"create")
        members = kSprintCreate;
    else if (path == u"/sprint/" && action == u"update")
        members = kSprintUpdate;
    else if (path == u"/equipment-room-booking/" && action == u"create")
        members = kBookingCreate;
    else if (path == u"/postit/")
        members = kPostitUpdate;
    error = checkData(*data, members, what);
    if (!error.isEmpty())
        return refusal(400, error);
    // Returning here keeps check-only calls from reading locks or changing records.
    if (!apply)
        return {};

    if (path == u"/sprint/") {
        // Whose item the write touches: the one sent, or the one deleted.
        QString owner = data->value("assigned_people").toString();
        if (action == u"delete") {
            const QJsonArray sprints = m_records.value(kSprint);
            const qsizetype at = indexOfId(sprints, integerText(data->value("id")));
            owner = at < 0 ? QString() : sprints.at(at).toObject().value("assigned_people").toString();
        }
        // A lock answers 200 with success false and {"verrou": reason}, not an error status; a
        // delete also gets an empty "id" array, like deleteRecord's not-found answer. Only sprint
        // writes consult locks.
        if (const auto lock = m_locks.constFind(owner); lock != m_locks.constEnd()) {
            QJsonObject answer{{"success", false}, {"message", message("verrou", *lock)}};
            if (action == u"delete")
                answer.insert("id", QJsonArray{});
            return {200, answer};
        }
        if (action == u"create")
            return createSprint(*data);
        if (action == u"update")
            return updateSprint(*data);
        return deleteRecord(kSprint, *data);
    }
    if (path == u"/equipment-room-booking/")
        return action == u"create" ? createBooking(*data) : deleteRecord(kBooking, *data);
    // The one remaining route is the post-it update.
    return updatePostit(*data);
}

void ServiceStore::lockPerson(const QString &person, const QString &reason)
{
    // Another call with a non-empty reason replaces the person's earlier one.
    if (reason.isEmpty())
        m_locks.remove(person);
    else
        m_locks.insert(person, reason);
}

QString ServiceStore::nextId(const QString &entity) const
{
    // Starting at 0 makes an empty array give "1"; unparsable text ids and fractional numbers are
    // skipped, e.g. ids "3", 7, "abc" give "8".
    qint64 highest = 0;
    for (const QJsonValue &v : m_records.value(entity)) {
        const QJsonValue id = v.toObject().value(QLatin1String("id"));
        bool ok = false;
        const qint64 n = id.isString() ? id.toString().toLongLong(&ok) : qint64(id.toDouble());
        if ((ok || isWholeNumber(id)) && n > highest)
            highest = n;
    }
    return QString::number(highest + 1);
}

ServiceReply ServiceStore::createSprint(const QJsonObject &data)
{
    // Stored as text, while the reply carries it as a number.
    const QString id = nextId(kSprint);
    QJsonObject record;
    record.insert("id", id);
    record.insert("title", data.value("sprint_name"));
    record.insert("time", data.value("num_days"));
    record.insert("last_update", now());
    // The service files a new item under no proposal, which it writes "0".
    record.insert("proposal_id", QStringLiteral("0"));
    // Only members sent are copied, so a create without hours stores no start_hour or end_hour.
    for (const char *name : {"description", "project_id", "start_date", "start_hour", "end_date", "end_hour",
                             "assigned_people", "project_rate_card_id"}) {
        const auto it = data.constFind(QLatin1String(name));
        if (it != data.constEnd())
            record.insert(QLatin1String(name), *it);
    }
    // operator[] makes the Sprint array if no seed gave one.
    QJsonArray &sprints = m_records[kSprint];
    sprints.append(record);
    return {200, QJsonObject{{"success", true}, {"id", id.toLongLong()}}};
}

ServiceReply ServiceStore::updateSprint(const QJsonObject &data)
{
    const QString id = data.value("id").toString();
    QJsonArray &sprints = m_records[kSprint];
    const qsizetype at = indexOfId(sprints, id);
    // Unknown id: 200 with success false and {"id": text} as message; nothing changes.
    if (at < 0)
        return {200, QJsonObject{{"success", false}, {"message", message("id", QStringLiteral("Sprint inconnu : %1").arg(id))}}};
    QJsonObject record = sprints.at(at).toObject();
    record.insert("title", data.value("sprint_name"));
    record.insert("time", data.value("num_days"));
    record.insert("last_update", now());
    for (const char *name : {"start_date", "end_date", "assigned_people"})
        record.insert(QLatin1String(name), data.value(QLatin1String(name)));
    // Sent optional members overwrite, absent ones are erased; e.g. an update without
    // "description" removes the stored one. Members in neither list, such as "tags", keep their
    // stored value.
    for (const char *name : kSprintOptional) {
        const auto it = data.constFind(QLatin1String(name));
        if (it != data.constEnd())
            record.insert(QLatin1String(name), *it);
        else
            record.remove(QLatin1String(name));
    }
    // The array holds values, so the edited copy must be written back.
    sprints.replace(at, record);
    QJsonObject answer{{"success", true}};
    bool numeric = false;
    // The reply carries the id as a number only when its text parses, e.g. "12" gives 12, "S-12"
    // gives no "id".
    const qint64 n = id.toLongLong(&numeric);
    if (numeric)
        answer.insert("id", n);
    return {200, answer};
}

ServiceReply ServiceStore::deleteRecord(const QString &entity, const QJsonObject &data)
{
    // The id passed checkData's whole-number test, so it becomes exact decimal text matching text
    // or numeric stored ids.
    const QString id = integerText(data.value("id"));
    QJsonArray &records = m_records[entity];
    const qsizetype at = indexOfId(records, id);
    if (at < 0) {
        return {200, QJsonObject{{"success", false},
                                 {"id", QJsonArray{}},
                                 {"message", message("id", QStringLiteral("Identifiant inconnu : %1").arg(id))}}};
    }
    records.removeAt(at);
    // E.g. deleting id 7 answers {"success": true, "id": [{"7": 1}]}.
    return {200, QJsonObject{{"success", true}, {"id", QJsonArray{QJsonObject{{id, 1}}}}}};
}

ServiceReply ServiceStore::createBooking(const QJsonObject &data)
{
    const QString id = nextId(kBooking);
    // Joins a date and its hour into "date HH:mm:00"; an empty or missing hour takes the fallback,
    // so an hourless booking runs from 00:00:00 on its start day to 23:59:59 on its end day.
    auto moment = [&data](const char *date, const char *hour, const QString &fallback) {
        const QString h = data.value(QLatin1String(hour)).toString();
        return data.value(QLatin1String(date)).toString() + u' ' + (h.isEmpty() ? fallback : h + QLatin1String(":00"));
    };
    QJsonObject record{
        {"id", id},
        {"equipment_room_id", integerText(data.value("equipment_room_id"))},
        {"title", data.value("title")},
        {"start_date", moment("start_date", "start_hour", QStringLiteral("00:00:00"))},
        {"end_date", moment("end_date", "end_hour", QStringLiteral("23:59:59"))},
    };
    // assign_to is stored only when sent.
    if (data.contains("assign_to"))
        record.insert("assign_to", integerText(data.value("assign_to")));
    m_records[kBooking].append(record);
    return {200, QJsonObject{{"success", true}, {"id", id.toLongLong()}}};
}

ServiceReply ServiceStore::updatePostit(const QJsonObject &data)
{
    const QString id = data.value("id").toString();
    QJsonArray &postits = m_records[kPostit];
    const qsizetype at = indexOfId(postits, id);
    if (at < 0)
        return {200, QJsonObject{{"success", false}, {"message", QStringLiteral("Post-it inconnu : %1").arg(id)}}};
    QJsonObject record = postits.at(at).toObject();
    record.insert("status", data.value("etat"));
    postits.replace(at, record);
    QJsonObject answer{{"success", true}};
    bool numeric = false;
    // As in updateSprint, the id is echoed only when it is decimal text.
    const qint64 n = id.toLongLong(&numeric);
    if (numeric)
        answer.insert("id", n);
    return {200, answer};
}
