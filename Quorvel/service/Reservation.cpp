/*
 * Decodes and encodes booking records and the service's answers, and runs the booking operations
 * of QuorvelAPI. fetchWeekReservations turns a moment into the two bounds of its week, sends a
 * query text through read, decodes the answer and passes the list to setReservations only when no
 * later fetch has started meanwhile. Creation and deletion post an action and data body through
 * write and decode what comes back. Dates stay as the service's text and are read into local
 * moments only on demand.
 */
#include "service/Reservation.h"

#include "platform/Console.h"
#include "platform/Json.h"
#include "service/LocalDates.h"
#include "service/QuorvelAPI.h"
#include "service/RecordHash.h"
#include "service/WeekRange.h"

#include <QHashFunctions>
#include <QPointer>

namespace {

// Both moment getters go through this one reader, so a start and an end that fail to read both
// become the current moment rather than an invalid one.
QDateTime readMoment(const QString &text)
{
    return LocalDates::orNow(LocalDates::readDayTime(text));
}

// The bound texts go between quotes as they are, without queryQuoted, so they must be plain date
// texts with no quote or backslash. The filter keeps at most 250 bookings that start on or after
// the first bound and end on or before the second.
QString bookingQuery(const QString &monday, const QString &saturday)
{
    const QStringList lines{
        QStringLiteral("{"),
        QStringLiteral("    EquipmentRoomBooking("),
        QStringLiteral("        limit: 250"),
        QStringLiteral("        filter:{"),
        QStringLiteral("            start_date:{gte:\"") + monday + QStringLiteral("\"}"),
        QStringLiteral("            end_date:{leq:\"") + saturday + QStringLiteral("\"}"),
        QStringLiteral("        }"),
        QStringLiteral("    )"),
        QStringLiteral("    {"),
        QStringLiteral("       id  "),
        QStringLiteral("       equipment_room_id  "),
        QStringLiteral("       sprint_id  "),
        QStringLiteral("       title    "),
        QStringLiteral("       start_date   "),
        QStringLiteral("       end_date"),
        QStringLiteral("       assign_to"),
        QStringLiteral("    }"),
        QStringLiteral("}"),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// ---- Reservation ----

Reservation Reservation::fromJson(const QJsonObject &o)
{
    Reservation r;
    // Each required field throws when it is missing, so one bad booking fails the decoding of its
    // whole list.
    r.id = Json::reqString(o, QStringLiteral("id"));
    r.equipment_room_id = Json::reqString(o, QStringLiteral("equipment_room_id"));
    r.title = Json::reqString(o, QStringLiteral("title"));
    r.start_date = Json::reqString(o, QStringLiteral("start_date"));
    r.end_date = Json::reqString(o, QStringLiteral("end_date"));
    r.assign_to = Json::optString(o, QStringLiteral("assign_to"));
    r.sprint_id = Json::optString(o, QStringLiteral("sprint_id"));
    return r;
}

QJsonObject Reservation::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("equipment_room_id"), equipment_room_id},
        {QStringLiteral("title"), title},
        {QStringLiteral("start_date"), start_date},
        {QStringLiteral("end_date"), end_date},
    };
    // Absent optionals are left out rather than written as null, which mirrors fromJson reading
    // them as optional.
    if (assign_to)
        o.insert(QStringLiteral("assign_to"), *assign_to);
    if (sprint_id)
        o.insert(QStringLiteral("sprint_id"), *sprint_id);
    return o;
}

QDateTime Reservation::startDate() const
{
    return readMoment(start_date);
}

QDateTime Reservation::endDate() const
{
    return readMoment(end_date);
}

qint64 Reservation::durationMinutes() const
{
    const QDateTime start = startDate();
    const QDateTime end = endDate();
    // A duration of 15 minutes stands in when either moment is invalid.
    if (!start.isValid() || !end.isValid())
        return 15;
    // For example, 10:00:00 to 11:30:59 is 5459 s, giving 90; an end 90 s before the start gives
    // -1.
    return start.secsTo(end) / 60; // whole minutes, toward zero
}

size_t qHash(const Reservation &r, size_t seed)
{
    // Feeds the same seven fields that the defaulted operator== compares, so equal records hash
    // alike; hashOptional keeps an absent value apart from an empty one.
    seed = qHashMulti(seed, r.id, r.equipment_room_id, r.title, r.start_date, r.end_date);
    seed = hashOptional(seed, r.assign_to);
    seed = hashOptional(seed, r.sprint_id);
    return seed;
}

ReservationSearchResponse ReservationSearchResponse::fromJson(const QJsonObject &o)
{
    ReservationSearchResponse r;
    // A missing data object or booking list throws before success is read, so a failing answer
    // without data never reaches the caller as success false.
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    r.reservations = Json::reqList<Reservation>(data, QStringLiteral("EquipmentRoomBooking"), &Reservation::fromJson);
    r.success = Json::reqBool(o, QStringLiteral("success"));
    return r;
}

ReservationCreation ReservationCreation::fromJson(const QJsonObject &o)
{
    ReservationCreation r;
    r.success = Json::reqBool(o, QStringLiteral("success"));
    // Only success is required; the id and message may each be absent.
    r.id = Json::optInt(o, QStringLiteral("id"));
    r.message = Json::optString(o, QStringLiteral("message"));
    return r;
}

// ---- service operations ----

QCoro::Task<> QuorvelAPI::fetchWeekReservations(QDateTime week)
{
    // Without a week range nothing is sent and the bookings already shown stay as they were.
    const auto bounds = weekRangeOf(week);
    if (!bounds)
        co_return;
    // The serial is taken before the await, so a fetch begun during this one raises the counter
    // and makes this answer stale.
    const quint64 serial = ++m_reservationsQuery;
    // The object may be destroyed during the await; after it, members are reached only through
    // self once it is checked.
    QPointer<QuorvelAPI> self(this);
    const QJsonObject answer =
        co_await read(QStringLiteral("/equipment-room-booking/"), bookingQuery(bounds->first, bounds->second));
    // The answer is decoded and logged even when it turns out stale, so a malformed stale answer
    // still throws.
    const ReservationSearchResponse decoded = ReservationSearchResponse::fromJson(answer);
    console(QStringLiteral("✅ Week Reservations trouvés : %1").arg(decoded.reservations.size()));
    // A later fetch (another week shown meanwhile) has the say, even when this
    // older answer arrives after it.
    if (!self || self->m_reservationsQuery != serial)
        co_return;
    self->setReservations(decoded.reservations);
}

QCoro::Task<ReservationCreation> QuorvelAPI::createReservation(qint64 equipment_room_id, QString title,
                                                               QString start_date, QString end_date,
                                                               std::optional<QString> start_hour,
                                                               std::optional<QString> end_hour,
                                                               std::optional<qint64> assign_to)
{
    // The start hour, end hour and assignee go out only when given; the room id goes as a JSON
    // number.
    QJsonObject data{
        {QStringLiteral("equipment_room_id"), equipment_room_id},
        {QStringLiteral("title"), title},
        {QStringLiteral("start_date"), start_date},
        {QStringLiteral("end_date"), end_date},
    };
    if (start_hour)
        data.insert(QStringLiteral("start_hour"), *start_hour);
    if (end_hour)
        data.insert(QStringLiteral("end_hour"), *end_hour);
    if (assign_to)
        data.insert(QStringLiteral("assign_to"), *assign_to);
    // write throws when no base address is set, and sendWithToken throws on a 401, so neither case
    // reaches decoding.
    const QJsonObject answer = co_await write("POST", QStringLiteral("/equipment-room-booking/"),
                                              QStringLiteral("create"), data);
    const ReservationCreation decoded = ReservationCreation::fromJson(answer);
    console(QStringLiteral("✅ createReservation"));
    co_return decoded;
}

QCoro::Task<DeleteResponse> QuorvelAPI::deleteReservation(qint64 id)
{
    const QJsonObject data{{QStringLiteral("id"), id}};
    // Deletion also uses POST, with the action "delete" naming the operation in the body.
    const QJsonObject answer =
        co_await write("POST", QStringLiteral("/equipment-room-booking/"), QStringLiteral("delete"), data);
    const DeleteResponse decoded = DeleteResponse::fromJson(answer);
    console(QStringLiteral("✅ deleteReservation"));
    co_return decoded;
}
