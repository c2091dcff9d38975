#include "service/Absence.h"

#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "service/LocalDates.h"
#include "service/QueryPeople.h"
#include "service/QuorvelAPI.h"
#include "service/WeekRange.h"

#include <QHashFunctions>
#include <QLocale>
#include <QUuid>

#include <array>

namespace {

struct AbsenceTypeEntry {
    AbsenceType type;
    const char16_t *raw;
    const char16_t *label;
};

// Order matters: it is the order the kinds are listed everywhere.
constexpr std::array<AbsenceTypeEntry, 15> absenceTypeTable{{
    {AbsenceType::home_office, u"home_office", u"home_office"},
    {AbsenceType::ecole, u"ecole", u"École"},
    {AbsenceType::maladie, u"maladie", u"Maladie"},
    {AbsenceType::recuperation, u"recuperation", u"Récupération"},
    {AbsenceType::sans_solde, u"sans_solde", u"Sans solde"},
    {AbsenceType::rtt, u"rtt", u"RTT"},
    {AbsenceType::conges_payes, u"conges_payes", u"Congés payés"},
    {AbsenceType::conges_speciaux_65cb4d794df34, u"conges_speciaux_65cb4d794df34", u"Congés spéciaux"},
    {AbsenceType::cole_675734c3b9aa4, u"cole_675734c3b9aa4", u"École"},
    {AbsenceType::maladie_675734c3bbd6e, u"maladie_675734c3bbd6e", u"Maladie"},
    {AbsenceType::rcupration_675734c3bfa19, u"rcupration_675734c3bfa19", u"Récupération"},
    {AbsenceType::sans_solde_675734c3c2783, u"sans_solde_675734c3c2783", u"Sans solde"},
    {AbsenceType::rtt_675734c3c4a76, u"rtt_675734c3c4a76", u"RTT"},
    {AbsenceType::congs_pays_675734c3c6d77, u"congs_pays_675734c3c6d77", u"Congés payés"},
    {AbsenceType::congs_spciaux_675734c3c95f2, u"congs_spciaux_675734c3c95f2", u"Congés spéciaux"},
}};

const AbsenceTypeEntry &entryOf(AbsenceType t)
{
    for (const AbsenceTypeEntry &e : absenceTypeTable) {
        if (e.type == t)
            return e;
    }
    return absenceTypeTable.front(); // unreachable: every case is in the table
}

// A day text that does not read stands for "now", as the rest of the client does.
QDateTime absenceStart(const Absence &a)
{
    return LocalDates::orNow(LocalDates::at(LocalDates::readDay(a.start_date), QTime(9, 0)));
}

struct DayHours {
    QString start;
    QString end;
    int minutes;
};

DayHours hoursFor(qint64 halfDay)
{
    switch (halfDay) {
    case 1:
        return {QStringLiteral("09:00"), QStringLiteral("12:30"), 210};
    case 2:
        return {QStringLiteral("14:00"), QStringLiteral("18:30"), 270};
    default:
        // 0, and any value the service may add later: the whole working day.
        return {QStringLiteral("09:00"), QStringLiteral("18:30"), 570};
    }
}

Sprint itemForDay(const Absence &copy)
{
    const DayHours hours = hoursFor(copy.half_day);
    Sprint item;
    item.id = QStringLiteral("ABSENCE") + copy.id;
    item.title = QStringLiteral("ABSENCE");
    item.description = copy.hr_detail;
    item.project_id = AbsenceTypes::label(copy.type);
    item.time = float(hours.minutes) / 480.0f;
    item.start_date = copy.start_date;
    item.start_hour = hours.start;
    item.end_date = copy.start_date;
    item.end_hour = hours.end;
    item.assigned_people = copy.pseudo;
    item.last_update = copy.start_date;
    item.isAbsence = copy.status;
    return item;
}

QString consoleDay(const QDate &day)
{
    return QLocale::system().toString(day, QLocale::ShortFormat);
}

// One item per absence day inside the Monday-to-Saturday span of the week
// holding `week`. Days are counted on the Gregorian calendar with Monday-first
// weeks whatever the user's locale says.
QList<Sprint> weekItems(const QList<Absence> &absences, const QDateTime &week)
{
    const QDate shown = LocalDates::toSystemZone(week).date();
    if (!shown.isValid())
        return {};
    const QDateTime weekStart = mondayOf(shown).startOfDay(LocalDates::systemZone());
    const QDateTime weekEnd = weekStart.addDays(5);
    if (!weekStart.isValid() || !weekEnd.isValid())
        return {};

    QList<Absence> copies;
    for (const Absence &absence : absences) {
        const QDateTime start = absenceStart(absence);
        const QDateTime end = absence.absenceEndDate();
        if (weekEnd < start || end < weekStart)
            continue;
        // An absence that began before the week walks the days from Monday
        // midnight, one that begins inside it from 09:00 of its first day.
        QDateTime day = start < weekStart ? weekStart : start;
        if (end < day)
            continue;
        while (day <= weekEnd) {
            Absence copy = absence;
            copy.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            copy.start_date = LocalDates::dayText(day.date());
            console(consoleDay(day.date()) + QLatin1Char(' ') + consoleDay(shown));
            copies.append(copy);
            day = day.addDays(1);
            if (!day.isValid() || end < day)
                break;
        }
    }

    QList<Sprint> items;
    items.reserve(copies.size());
    for (const Absence &copy : copies)
        items.append(itemForDay(copy));
    return items;
}

QString absenceQuery(const QStringList &users, const QString &low, const QString &high)
{
    // Asks for every absence that overlaps the window, so that a long leave
    // that began before it or ends after it still shows. A pseudo too long for
    // an address is not named (the week load has told of it).
    const QStringList lines{
        QStringLiteral("{"),
        QStringLiteral("    Absence("),
        QStringLiteral("        limit: 250"),
        QStringLiteral("        filter:{"),
        QStringLiteral("            pseudo:{in:") + QuorvelAPI::queryList(QueryPeople::kept(users)) + QLatin1Char('}'),
        QStringLiteral("            start_date:{leq:\"") + high + QStringLiteral("\"}"),
        QStringLiteral("            end_date:{gte:\"") + low + QStringLiteral("\"}"),
        QStringLiteral("        }"),
        QStringLiteral("    )"),
        QStringLiteral("    {"),
        QStringLiteral("       id  "),
        QStringLiteral("       pseudo  "),
        QStringLiteral("       start_date  "),
        QStringLiteral("       end_date   "),
        QStringLiteral("       type  "),
        QStringLiteral("       status  "),
        QStringLiteral("       half_day  "),
        QStringLiteral("       hr_detail"),
        QStringLiteral("    }"),
        QStringLiteral("}"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString boundText(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

// ---- AbsenceType ----

std::optional<AbsenceType> AbsenceTypes::fromRaw(const QString &raw)
{
    for (const AbsenceTypeEntry &e : absenceTypeTable) {
        if (raw == QStringView(e.raw))
            return e.type;
    }
    return std::nullopt;
}

QString AbsenceTypes::raw(AbsenceType t)
{
    return QString::fromUtf16(entryOf(t).raw);
}

QString AbsenceTypes::label(AbsenceType t)
{
    return QString::fromUtf16(entryOf(t).label);
}

QList<AbsenceType> AbsenceTypes::allCases()
{
    QList<AbsenceType> out;
    for (const AbsenceTypeEntry &e : absenceTypeTable)
        out.append(e.type);
    return out;
}

// ---- Absence ----

Absence Absence::fromJson(const QJsonObject &o)
{
    Absence a;
    a.id = Json::reqString(o, QStringLiteral("id"));
    a.pseudo = Json::reqString(o, QStringLiteral("pseudo"));
    a.start_date = Json::reqString(o, QStringLiteral("start_date"));
    a.end_date = Json::reqString(o, QStringLiteral("end_date"));
    a.half_day = Json::reqInt(o, QStringLiteral("half_day"));
    a.hr_detail = Json::reqString(o, QStringLiteral("hr_detail"));
    const QString type = Json::reqString(o, QStringLiteral("type"));
    const std::optional<AbsenceType> t = AbsenceTypes::fromRaw(type);
    if (!t)
        throw DecodingError(QStringLiteral("type"),
                            QStringLiteral("decoding failed at \"type\": unknown absence kind \"%1\"").arg(type));
    a.type = *t;
    const QString status = Json::reqString(o, QStringLiteral("status"));
    const std::optional<AbsenceStatus> s = AbsenceStatuses::fromRaw(status);
    if (!s)
        throw DecodingError(QStringLiteral("status"),
                            QStringLiteral("decoding failed at \"status\": unknown absence status \"%1\"").arg(status));
    a.status = *s;
    return a;
}

QDateTime Absence::absenceEndDate() const
{
    return LocalDates::orNow(LocalDates::at(LocalDates::readDay(end_date), QTime(18, 30)));
}

size_t qHash(const Absence &a, size_t seed)
{
    return qHashMulti(seed, a.id, a.pseudo, a.start_date, a.end_date, a.half_day, a.hr_detail,
                      AbsenceTypes::raw(a.type), AbsenceStatuses::raw(a.status));
}

AbsenceSearchResponse AbsenceSearchResponse::fromJson(const QJsonObject &o)
{
    AbsenceSearchResponse r;
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    r.absences = Json::reqList<Absence>(data, QStringLiteral("Absence"), &Absence::fromJson);
    r.success = Json::reqBool(o, QStringLiteral("success"));
    return r;
}

// ---- the week's absences ----

QCoro::Task<QList<Sprint>> QuorvelAPI::fetchWeekAbsences(QStringList users, QDateTime week)
{
    // The window reaches a month either side of the shown day (month arithmetic
    // clamps to the month's end, the time of day is kept).
    const QDateTime low = week.addMonths(-1);
    const QDateTime high = week.addMonths(1);
    if (!low.isValid() || !high.isValid())
        co_return QList<Sprint>{};

    const HttpResponse answer =
        co_await readWhole(QStringLiteral("/absence/"), absenceQuery(users, boundText(low), boundText(high)));
    // A read that failed must not pass for a week in which nobody is absent:
    // the week load fails as it does when the items cannot be read. Only an
    // accepted answer without a body (204) means no absences.
    const QByteArray body = HttpClient::acceptedBody(answer);
    if (body.isEmpty())
        co_return QList<Sprint>{};
    const AbsenceSearchResponse decoded = AbsenceSearchResponse::fromJson(Json::parseObject(body));
    console(QStringLiteral("✅ Absences trouvées : %1").arg(decoded.absences.size()));
    co_return weekItems(decoded.absences, week);
}
