/*
 * Decodes and encodes planning entries and the answers to their search, creation and deletion,
 * mapping absence status text to its enum both ways. Required fields throw through the Json
 * helpers, and this file throws DecodingError itself for an unknown status or a non-text entry.
 * Equality and the hash cover the same fields, with the float time hashed by bit pattern so that
 * equal values hash alike. Moments, the all-day state and durations are derived from the day and
 * hour texts; setStart, setEnd and setAllDay write those texts back, and setAllDay relies on time
 * being set before it runs.
 */
#include "service/Sprint.h"

#include "platform/Errors.h"
#include "platform/Json.h"
#include "service/LocalDates.h"
#include "service/RecordHash.h"
#include "service/User.h"

#include <QJsonArray>
#include <cstring>

// ---- AbsenceStatus ----

std::optional<AbsenceStatus> AbsenceStatuses::fromRaw(const QString &raw)
{
    // Matching is exact and case-sensitive; any other text, such as "Waiting", gives no status,
    // which fromJson turns into an error.
    if (raw == QLatin1String("waiting"))
        return AbsenceStatus::waiting;
    if (raw == QLatin1String("accepted"))
        return AbsenceStatus::accepted;
    if (raw == QLatin1String("refused"))
        return AbsenceStatus::refused;
    return std::nullopt;
}

QString AbsenceStatuses::raw(AbsenceStatus s)
{
    switch (s) {
    case AbsenceStatus::waiting:
        return QStringLiteral("waiting");
    case AbsenceStatus::accepted:
        return QStringLiteral("accepted");
    case AbsenceStatus::refused:
        return QStringLiteral("refused");
    }
    // Reached only for a value outside the three enumerators, giving empty text.
    return {};
}

// ---- decoding ----

namespace {

// An absent key gives no map, an empty object gives an empty map, and a single non-text value,
// such as {"a": 1}, throws for the whole field.
std::optional<QMap<QString, QString>> optTextMap(const QJsonObject &o, const QString &name)
{
    const std::optional<QJsonObject> object = Json::optObject(o, name);
    if (!object)
        return std::nullopt;
    QMap<QString, QString> out;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (!it->isString())
            throw DecodingError(name, QStringLiteral("decoding failed at \"%1\": expected texts only").arg(name));
        out.insert(it.key(), it->toString());
    }
    return out;
}

} // namespace

Sprint Sprint::fromJson(const QJsonObject &o)
{
    Sprint s;
    s.id = Json::reqString(o, QStringLiteral("id"));
    s.title = Json::reqString(o, QStringLiteral("title"));
    s.description = Json::optString(o, QStringLiteral("description"));
    s.project_id = Json::optString(o, QStringLiteral("project_id"));
    // The service writes whole days as JSON integers; both read as a number.
    s.time = static_cast<float>(Json::reqDouble(o, QStringLiteral("time")));
    s.start_date = Json::reqString(o, QStringLiteral("start_date"));
    s.start_hour = Json::optString(o, QStringLiteral("start_hour"));
    s.end_date = Json::reqString(o, QStringLiteral("end_date"));
    s.end_hour = Json::optString(o, QStringLiteral("end_hour"));
    s.assigned_people = Json::reqString(o, QStringLiteral("assigned_people"));
    s.project_rate_card_id = Json::optString(o, QStringLiteral("project_rate_card_id"));
    s.last_update = Json::reqString(o, QStringLiteral("last_update"));
    s.tags = Json::optString(o, QStringLiteral("tags"));
    s.proposal_id = Json::optString(o, QStringLiteral("proposal_id"));
    // An absent status stays unset; a present but unknown one is an error rather than being
    // dropped.
    if (const auto raw = Json::optString(o, QStringLiteral("isAbsence"))) {
        s.isAbsence = AbsenceStatuses::fromRaw(*raw);
        if (!s.isAbsence)
            throw DecodingError(QStringLiteral("isAbsence"),
                                QStringLiteral("decoding failed at \"isAbsence\": unknown status \"%1\"").arg(*raw));
    }
    // Every element must be text: ["3", 4] throws at the 4 and the list is not kept.
    if (const auto users = Json::optArray(o, QStringLiteral("_users"))) {
        QStringList list;
        list.reserve(users->size());
        for (const QJsonValue &v : *users) {
            if (!v.isString())
                throw DecodingError(QStringLiteral("_users"),
                                    QStringLiteral("decoding failed at \"_users\": expected texts only"));
            list.append(v.toString());
        }
        s._users = list;
    }
    s._isAllDay = Json::optBool(o, QStringLiteral("_isAllDay"));
    s._columnIndex = Json::optInt(o, QStringLiteral("_columnIndex"));
    s._totalColumns = Json::optInt(o, QStringLiteral("_totalColumns"));
    return s;
}

QJsonObject Sprint::toJson() const
{
    QJsonObject o;
    // Absent optionals are skipped rather than written as null, mirroring the optional reads in
    // fromJson.
    auto put = [&o](const char *key, const std::optional<QString> &v) {
        if (v)
            o.insert(QLatin1String(key), *v);
    };
    o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("title"), title);
    put("description", description);
    put("project_id", project_id);
    // The float is widened to double, so 0.1f goes out as 0.100000001490116…, and fromJson's
    // narrowing gives the same float back.
    o.insert(QLatin1String("time"), double(time));
    o.insert(QLatin1String("start_date"), start_date);
    put("start_hour", start_hour);
    o.insert(QLatin1String("end_date"), end_date);
    put("end_hour", end_hour);
    o.insert(QLatin1String("assigned_people"), assigned_people);
    put("project_rate_card_id", project_rate_card_id);
    o.insert(QLatin1String("last_update"), last_update);
    put("tags", tags);
    put("proposal_id", proposal_id);
    if (isAbsence)
        o.insert(QLatin1String("isAbsence"), AbsenceStatuses::raw(*isAbsence));
    if (_users)
        o.insert(QLatin1String("_users"), QJsonArray::fromStringList(*_users));
    if (_isAllDay)
        o.insert(QLatin1String("_isAllDay"), *_isAllDay);
    if (_columnIndex)
        o.insert(QLatin1String("_columnIndex"), *_columnIndex);
    if (_totalColumns)
        o.insert(QLatin1String("_totalColumns"), *_totalColumns);
    return o;
}

SprintCreation SprintCreation::fromJson(const QJsonObject &o)
{
    SprintCreation r;
    r.success = Json::reqBool(o, QStringLiteral("success"));
    r.id = Json::optInt(o, QStringLiteral("id"));
    r.message = optTextMap(o, QStringLiteral("message"));
    return r;
}

SprintSearchResponse SprintSearchResponse::fromJson(const QJsonObject &o)
{
    SprintSearchResponse r;
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    r.sprints = Json::reqList<Sprint>(data, QStringLiteral("Sprint"), &Sprint::fromJson);
    r.success = Json::reqBool(o, QStringLiteral("success"));
    return r;
}

DeleteResponse DeleteResponse::fromJson(const QJsonObject &o)
{
    DeleteResponse r;
    r.success = Json::reqBool(o, QStringLiteral("success"));
    // The id list is required; each element must be an object whose every value reads as an
    // integer, so [{"id": 12}] gives one map {"id": 12}, and an empty object gives an empty map.
    const QJsonArray ids = Json::reqArray(o, QStringLiteral("id"));
    r.id.reserve(ids.size());
    for (const QJsonValue &v : ids) {
        const QJsonObject entry = Json::elementObject(v, QStringLiteral("id"));
        QMap<QString, qint64> map;
        for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
            map.insert(it.key(), Json::reqInt(entry, it.key()));
        r.id.append(map);
    }
    r.message = optTextMap(o, QStringLiteral("message"));
    return r;
}

QString defaultProjectId()
{
    // The result depends only on the user's entity: tessaro gives "144" and any other entity
    // "147".
    return userEntity() == EntityType::tessaro ? QStringLiteral("144") : QStringLiteral("147");
}

// ---- equality and hashing ----

bool operator==(const Sprint &a, const Sprint &b)
{
    // Compares nineteen fields, the same ones qHash feeds; time uses float ==, so +0 equals -0.
    return a.id == b.id && a.title == b.title && a.description == b.description && a.project_id == b.project_id
        && a.time == b.time && a.start_date == b.start_date && a.start_hour == b.start_hour
        && a.end_date == b.end_date && a.end_hour == b.end_hour && a.assigned_people == b.assigned_people
        && a.project_rate_card_id == b.project_rate_card_id && a.last_update == b.last_update && a.tags == b.tags
        && a.proposal_id == b.proposal_id && a.isAbsence == b.isAbsence && a._users == b._users
        && a._isAllDay == b._isAllDay && a._columnIndex == b._columnIndex && a._totalColumns == b._totalColumns;
}

namespace {

size_t hashFloat(size_t seed, float f)
{
    // +0 and -0 compare equal, so they must hash alike.
    if (f == 0.0f)
        f = 0.0f;
    // The four bytes of the float become a 32-bit integer, so the hash follows the exact bit
    // pattern once -0 is folded into +0.
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return qHashMulti(seed, bits);
}

} // namespace

size_t qHash(const Sprint &s, size_t seed)
{
    seed = qHashMulti(seed, s.id, s.title);
    seed = hashOptional(seed, s.description);
    seed = hashOptional(seed, s.project_id);
    seed = hashFloat(seed, s.time);
    seed = qHashMulti(seed, s.start_date);
    seed = hashOptional(seed, s.start_hour);
    seed = qHashMulti(seed, s.end_date);
    seed = hashOptional(seed, s.end_hour);
    seed = qHashMulti(seed, s.assigned_people);
    seed = hashOptional(seed, s.project_rate_card_id);
    seed = qHashMulti(seed, s.last_update);
    seed = hashOptional(seed, s.tags);
    seed = hashOptional(seed, s.proposal_id);
    // The status is hashed through its text, and the presence flag keeps an absent status apart
    // from any present one.
    seed = qHashMulti(seed, s.isAbsence.has_value());
    if (s.isAbsence)
        seed = qHashMulti(seed, AbsenceStatuses::raw(*s.isAbsence));
    seed = qHashMulti(seed, s._users.has_value());
    if (s._users) {
        // Hashing the size first keeps list boundaries apart; together with the presence flag, an
        // absent list and an empty list hash differently.
        seed = qHashMulti(seed, s._users->size());
        for (const QString &u : *s._users)
            seed = qHashMulti(seed, u);
    }
    seed = hashOptional(seed, s._isAllDay);
    seed = hashOptional(seed, s._columnIndex);
    seed = hashOptional(seed, s._totalColumns);
    return seed;
}

// ---- dates and durations ----
//
// Days are "yyyy-MM-dd" and hours "HH:mm" in the Gregorian calendar, read
// and written digit by digit so the user's locale never changes them; the
// time zone is the system's.

namespace {

QDateTime combined(const QString &day, const std::optional<QString> &hour)
{
    // A missing hour goes through readOptionalHour, and a combination that does not read falls
    // back to the current moment.
    return LocalDates::orNow(LocalDates::at(LocalDates::readDay(day), LocalDates::readOptionalHour(hour)));
}

} // namespace

QDateTime Sprint::startDateTime() const
{
    return combined(start_date, start_hour);
}

QDateTime Sprint::endDateTime() const
{
    return combined(end_date, end_hour);
}

void Sprint::setStart(const QDateTime &instant)
{
    // The instant is moved to the system zone first, so the texts hold this machine's wall-clock
    // day and hour.
    const QDateTime local = LocalDates::toSystemZone(instant);
    start_date = LocalDates::dayText(local.date());
    start_hour = LocalDates::hourText(local.time());
}

void Sprint::setEnd(const QDateTime &instant)
{
    const QDateTime local = LocalDates::toSystemZone(instant);
    end_date = LocalDates::dayText(local.date());
    end_hour = LocalDates::hourText(local.time());
}

void Sprint::setAllDay(bool allDay)
{
    _isAllDay = allDay;
    // All day is marked by an end hour that is present but empty, the form isAllDay tests.
    if (allDay) {
        end_hour = QString(QLatin1String(""));
        return;
    }
    // time counts days of 8 hours: 0.5 gives 14400 s, so a start at 09:00 ends at 13:00.
    const double seconds = double(time) * 8.0 * 3600.0;
    if (!start_hour || start_hour->isEmpty())
        start_hour = QStringLiteral("09:00");
    // Elapsed time: across a daylight-saving change the wall clock end moves.
    setEnd(startDateTime().addMSecs(qint64(seconds * 1000.0)));
}

bool Sprint::isAllDay() const
{
    // Also true when there is no start hour at all; _isAllDay itself is not consulted here.
    return (end_hour && end_hour->isEmpty()) || !start_hour;
}

qint64 Sprint::durationMinutes() const
{
    // Whole minutes, cut toward zero like the seconds of numDays.
    return startDateTime().msecsTo(endDateTime()) / 60000;
}

std::optional<double> Sprint::numDays(double hoursPerDay) const
{
    // With the same 240 minutes, 14400 s over 8 hours per day gives 0.5; the shown code returns a
    // value in every case.
    const qint64 seconds = startDateTime().msecsTo(endDateTime()) / 1000;
    return double(seconds) / (hoursPerDay * 3600.0);
}
