#pragma once

#include "service/Sprint.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The kinds of absence the service knows, in the service's own identifiers.
enum class AbsenceType {
    home_office,
    ecole,
    maladie,
    recuperation,
    sans_solde,
    rtt,
    conges_payes,
    conges_speciaux_65cb4d794df34,
    cole_675734c3b9aa4,
    maladie_675734c3bbd6e,
    rcupration_675734c3bfa19,
    sans_solde_675734c3c2783,
    rtt_675734c3c4a76,
    congs_pays_675734c3c6d77,
    congs_spciaux_675734c3c95f2,
};

namespace AbsenceTypes {
std::optional<AbsenceType> fromRaw(const QString &raw);
QString raw(AbsenceType t);
QString label(AbsenceType t); // the French name shown on the items
QList<AbsenceType> allCases();
} // namespace AbsenceTypes

// One absence as the service sends it.
struct Absence {
    QString id;
    QString pseudo;
    QString start_date; // "yyyy-MM-dd"
    QString end_date;   // "yyyy-MM-dd"
    qint64 half_day = 0; // 0 whole days, 1 mornings, 2 afternoons
    QString hr_detail;
    AbsenceType type = AbsenceType::home_office;
    AbsenceStatus status = AbsenceStatus::waiting;

    static Absence fromJson(const QJsonObject &o); // throws DecodingError

    // When the absence ends: 18:30 local time on end_date; now when unreadable.
    QDateTime absenceEndDate() const;

    friend bool operator==(const Absence &a, const Absence &b) = default;
};

size_t qHash(const Absence &a, size_t seed = 0);

// Answer of the absence query: {"data":{"Absence":[…]},"success":…}.
struct AbsenceSearchResponse {
    QList<Absence> absences;
    bool success = false;

    static AbsenceSearchResponse fromJson(const QJsonObject &o);
};
