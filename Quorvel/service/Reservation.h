#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A vehicle booking of the displayed week.
struct Reservation {
    QString id;
    QString equipment_room_id;
    QString title;
    QString start_date; // "yyyy-MM-dd HH:mm:ss"
    QString end_date;   // "yyyy-MM-dd HH:mm:ss"
    std::optional<QString> assign_to; // the booked person's user id
    std::optional<QString> sprint_id;

    static Reservation fromJson(const QJsonObject &o); // throws DecodingError
    QJsonObject toJson() const;

    // Read as local wall-clock times; now when the text does not read.
    QDateTime startDate() const;
    QDateTime endDate() const;
    qint64 durationMinutes() const;

    friend bool operator==(const Reservation &a, const Reservation &b) = default;
};

size_t qHash(const Reservation &r, size_t seed = 0);

// Answer of the week's booking query: {"data":{"EquipmentRoomBooking":[…]},"success":…}.
struct ReservationSearchResponse {
    QList<Reservation> reservations; // data.EquipmentRoomBooking
    bool success = false;

    static ReservationSearchResponse fromJson(const QJsonObject &o);
};

// Answer of a booking creation.
struct ReservationCreation {
    bool success = false;
    std::optional<qint64> id;
    std::optional<QString> message;

    static ReservationCreation fromJson(const QJsonObject &o);
};
