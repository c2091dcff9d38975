// The demo's data: three entities, a dozen people, one busy week.
// Every name here is made up.
#include "PlanningService.h"

#include <QStringList>

namespace {

// A Monday plus offsets in days; negative offsets and those past Friday reach into the weeks
// around it. day() gives yyyy-MM-dd, and at() appends a time given as text, so at(1, "08:30:00")
// is Tuesday's date, a space, then that time.
struct Week
{
    QDate monday;
    QString day(int offset) const { return monday.addDays(offset).toString(u"yyyy-MM-dd"); }
    QString at(int offset, const char *time) const { return day(offset) + u' ' + QLatin1String(time); }
};

// Ids and entity keys are ASCII literals; the pseudo is a QString because some carry accents.
QJsonObject user(const char *id, const QString &pseudo, const char *entity)
{
    return {{"id", QLatin1String(id)}, {"pseudo", pseudo}, {"entity", QLatin1String(entity)}};
}

// One planned task, which SprintMaker splits into one sprint record per person. startDay and
// endDay are offsets from the week's Monday.
struct Item
{
    QString title;
    QStringList people; // one stored copy each
    int startDay;
    int endDay;
    const char *startHour; // nullptr: no start hour
    const char *endHour;   // nullptr: none; "": an item without hours
    // Per person, stored as days at eight hours a day, so 0.5 gives 0.0625 and 16 gives 2.
    double hours;
    const char *project;
    // Optional ids as text: nullptr leaves the member out, except for proposal, which is then
    // written as "0".
    const char *rateCard = nullptr;
    const char *proposal = nullptr;
    QString description = {};
    const char *tags = nullptr;
};

// Turns Items into sprint records with sequential ids starting at 2001, one per person, in the
// order add() is called. The bookings' sprint_id refers to one of these numbers, so adding an item
// earlier shifts what it points at. The maker keeps a reference to the Week, which must outlive
// it.
class SprintMaker
{
public:
    explicit SprintMaker(const Week &week) : m_week(week) {}

    void add(const Item &item)
    {
        for (const QString &person : item.people) {
            QJsonObject s{
                {"id", QString::number(m_nextId++)},
                {"title", item.title},
                {"time", item.hours / 8.0},
                {"start_date", m_week.day(item.startDay)},
                {"end_date", m_week.day(item.endDay)},
                {"assigned_people", person},
                {"project_id", QLatin1String(item.project)},
                {"last_update", m_week.at(-3, "17:42:10")},
            };
            // A null hour pointer leaves that member out entirely.
            if (item.startHour)
                s.insert("start_hour", QLatin1String(item.startHour));
            if (item.endHour)
                s.insert("end_hour", QLatin1String(item.endHour));
            if (item.rateCard)
                s.insert("project_rate_card_id", QLatin1String(item.rateCard));
            // "0": no proposal, as the service writes it.
            s.insert("proposal_id", item.proposal ? QLatin1String(item.proposal) : QLatin1String("0"));
            if (!item.description.isEmpty())
                s.insert("description", item.description);
            if (item.tags)
                s.insert("tags", QLatin1String(item.tags));
            m_sprints.append(s);
        }
    }

    QJsonArray sprints() const { return m_sprints; }

private:
    const Week &m_week;
    int m_nextId = 2001;
    QJsonArray m_sprints;
};

// Flags come in and go out as "0"/"1" strings. type is derived from the first character of
// internal: "1" gives "interne" and anything else "client", so project 152 (internal "0") becomes
// a client project.
QJsonObject project(const char *id, const QString &title, const char *entity, const char *rateCard,
                    const char *internal, const char *actif, double progress, const QString &company)
{
    return {{"id", QLatin1String(id)},
            {"title", title},
            {"type", QLatin1String(internal[0] == '1' ? "interne" : "client")},
            {"company_name", company},
            {"legal_entity", QLatin1String(entity)},
            {"progress", progress},
            {"actif", QLatin1String(actif)},
            {"last_updated_at", QStringLiteral("2025-01-06 08:00:00")},
            {"is_internal", QLatin1String(internal)},
            {"is_rate_card_project", QLatin1String(rateCard)}};
}

// half_day is the only integer here; every id and code stays text, as in the other tables.
QJsonObject absence(const char *id, const QString &pseudo, const QString &start, const QString &end, int halfDay,
                    const QString &detail, const char *type, const char *status)
{
    return {{"id", QLatin1String(id)},         {"pseudo", pseudo},  {"start_date", start},
            {"end_date", end},                 {"half_day", halfDay}, {"hr_detail", detail},
            {"type", QLatin1String(type)},     {"status", QLatin1String(status)}};
}

// A null item pointer leaves id_item out, as for postit 404; otherwise the id is stored as text.
QJsonObject postit(const char *id, const char *type, const char *item, const QString &text, const QString &date,
                   const char *status, const QString &owner)
{
    QJsonObject p{{"id", QLatin1String(id)},     {"type", QLatin1String(type)}, {"libelle", text},
                  {"date", date},                {"status", QLatin1String(status)}, {"assigned_to", owner}};
    if (item)
        p.insert("id_item", QLatin1String(item));
    return p;
}

} // namespace

QJsonObject PlanningService::demoSeed(const QDate &anyDayOfWeek)
{
    // Qt numbers Monday 1 to Sunday 7, so stepping back dayOfWeek - 1 days lands on that week's
    // Monday: a Wednesday goes back 2, and a Sunday goes back 6 to the Monday before it.
    const Week w{anyDayOfWeek.addDays(1 - anyDayOfWeek.dayOfWeek())};

    // Tessaro, Selvane, then the internal entity, four people each.
    const QString amaury = QStringLiteral("amaury"), berenice = QStringLiteral("bérénice"),
                  cyprien = QStringLiteral("cyprien"), delphine = QStringLiteral("delphine");
    const QString eloise = QStringLiteral("eloïse"), fabrice = QStringLiteral("fabrice"),
                  gaelle = QStringLiteral("gaëlle"), hugues = QStringLiteral("hugues");
    const QString ines = QStringLiteral("inès"), jeremie = QStringLiteral("jérémie"),
                  laetitia = QStringLiteral("laetitia"), maxence = QStringLiteral("maxence");
    // User ids are the strings "1" to "12". assign_to in the bookings uses these ids, while
    // sprints, absences and postits name people by pseudo.
    const QJsonArray users{
        user("1", amaury, "tessaro"),    user("2", berenice, "tessaro"), user("3", cyprien, "tessaro"),
        user("4", delphine, "tessaro"),  user("5", eloise, "selvane"),   user("6", fabrice, "selvane"),
        user("7", gaelle, "selvane"),    user("8", hugues, "selvane"),   user("9", ines, "interne"),
        user("10", jeremie, "interne"),  user("11", laetitia, "interne"), user("12", maxence, "interne"),
    };

    SprintMaker items(w);
    // One meeting with a video link on each weekday, so that today's meetings
    // sheet has something to show whatever day the demo runs.
    // Monday
    items.add({QStringLiteral("Point hebdo"), {amaury, berenice, cyprien}, 0, 0, "09:00", "09:30", 0.5, "144", nullptr,
               nullptr, QStringLiteral("Visio : https://meet.google.com/qrv-hebd-lun")});
    // This item and the next overlap from 11:00 to 12:00 for the same person.
    items.add({QStringLiteral("Développement portail"), {amaury}, 0, 0, "09:30", "12:30", 3, "152", "802"});
    items.add({QStringLiteral("Revue de code"), {amaury}, 0, 0, "11:00", "12:00", 1, "152", "802"});
    items.add({QStringLiteral("Audit réseau – collecte"), {fabrice}, 0, 0, "09:00", "17:00", 8, "158", nullptr, "502",
               QStringLiteral("Relevés sur site, baie 2")});
    // An empty endHour writes an empty end_hour, unlike the nullptr pairs of the Wednesday and
    // Friday all-day items, which leave both members out.
    items.add({QStringLiteral("Formation sécurité"), {delphine}, 0, 0, "09:00", "", 8, "163"});
    // Tuesday
    items.add({QStringLiteral("Atelier cadrage Lumenor"), {amaury, delphine, gaelle}, 1, 1, "14:00", "16:00", 2,
               "152", "801", nullptr, QStringLiteral("Salle Iroise\nApporter les maquettes\nÀ distance : https://teams.microsoft.com/l/meetup-join/demo-atelier"),
               "atelier"});
    items.add({QStringLiteral("Support utilisateurs"), {hugues}, 1, 1, "09:00", "12:30", 3.5, "147"});
    items.add({QStringLiteral("Rédaction proposition"), {ines}, 1, 1, "10:00", "12:00", 2, "144", nullptr, "501"});
    // Wednesday
    items.add({QStringLiteral("Séminaire équipe"), {cyprien, eloise}, 2, 2, nullptr, nullptr, 8, "163"});
    items.add({QStringLiteral("Recette portail"), {berenice}, 2, 2, "09:00", "11:00", 2, "152", "803"});
    items.add({QStringLiteral("Appel client Lumenor"), {berenice}, 2, 2, "10:00", "10:30", 0.5, "152", "801", nullptr,
               QStringLiteral("https://meet.google.com/qrv-lume-mer")});
    items.add({QStringLiteral("Démo interne"), {berenice}, 2, 2, "10:30", "11:30", 1, "144"});
    // Thursday and Friday
    items.add({QStringLiteral("Déploiement Orvane"), {jeremie}, 3, 4, "09:00", "17:00", 16, "147",
               nullptr, nullptr, QStringLiteral("Bascule vendredi midi"), "prod"});
    items.add({QStringLiteral("Comité de pilotage"), {laetitia, maxence, fabrice}, 3, 3, "16:00", "17:30", 1.5, "158",
               nullptr, nullptr, QStringLiteral("Ordre du jour en pièce jointe\nhttps://zoom.us/j/5550100123")});
    items.add({QStringLiteral("Bilan de semaine"), {amaury, berenice, cyprien, delphine}, 4, 4, "16:30", "17:30", 1,
               "144", nullptr, nullptr, QStringLiteral("https://meet.google.com/qrv-bila-ven")});
    items.add({QStringLiteral("Veille technique"), {maxence}, 4, 4, nullptr, nullptr, 8, "163"});

    // Of the six projects, 171 is inactive (actif "0") with progress 1, and 152 and 171 are the
    // rate-card projects.
    const QJsonArray projects{
        project("144", QStringLiteral("Tessaro – activités internes"), "tessaro", "0", "1", "1", 0, QStringLiteral("Tessaro")),
        project("147", QStringLiteral("Selvane – activités internes"), "selvane", "0", "1", "1", 0, QStringLiteral("Selvane")),
        project("152", QStringLiteral("Refonte portail Lumenor"), "tessaro", "1", "0", "1", 0.35, QStringLiteral("Lumenor")),
        project("158", QStringLiteral("Audit réseau Bastide & Fils"), "selvane", "0", "0", "1", 0.6,
                QStringLiteral("Bastide & Fils")),
        project("163", QStringLiteral("Formations et séminaires"), "interne", "0", "1", "1", 0, QStringLiteral("Interne")),
        project("171", QStringLiteral("Migration Orvane (clos)"), "selvane", "1", "0", "0", 1, QStringLiteral("Orvane")),
    };
    // Each rate card belongs to a project through project_id; 801 to 803 are the ones that sprints
    // on project 152 refer to.
    const QJsonArray rateCards{
        QJsonObject{{"id", "801"}, {"project_id", "152"}, {"rate_card_row_label", "Chef de projet"}, {"category", "Pilotage"}},
        QJsonObject{{"id", "802"}, {"project_id", "152"}, {"rate_card_row_label", "Développeur senior"}, {"category", "Réalisation"}},
        QJsonObject{{"id", "803"}, {"project_id", "152"}, {"rate_card_row_label", "Recette"}, {"category", "Qualité"}},
        QJsonObject{{"id", "811"}, {"project_id", "171"}, {"rate_card_row_label", "Consultant"}, {"category", "Réalisation"}},
    };
    // Clients vary in which members they carry: 303 has only a company, and 304 has an explicit
    // JSON null for company and no company_id.
    const QJsonArray clients{
        QJsonObject{{"id", "301"}, {"company_id", "C-0301"}, {"company", "Lumenor"}, {"designation", "SAS"},
                    {"lastname", "Kervella"}, {"firstname", "Armelle"}},
        QJsonObject{{"id", "302"}, {"company_id", "C-0302"}, {"company", "Bastide & Fils"}, {"designation", "SARL"},
                    {"lastname", "Bastide"}, {"firstname", "Odilon"}},
        QJsonObject{{"id", "303"}, {"company_id", "C-0303"}, {"company", "Orvane"}},
        QJsonObject{{"id", "304"}, {"company", QJsonValue::Null}, {"lastname", "Peyrac"}},
    };
    // Proposal 503 has no title; each client_id points at a client above.
    const QJsonArray proposals{
        QJsonObject{{"id", "501"}, {"client_id", "301"}, {"title", "Maintenance évolutive du portail"}},
        QJsonObject{{"id", "502"}, {"client_id", "302"}, {"title", "Audit sécurité des accès"}},
        QJsonObject{{"id", "503"}, {"client_id", "303"}},
    };
    // Dates are week offsets, so 905 starts on the Thursday before and 907 falls in the following
    // week; type codes are stored exactly as written.
    const QJsonArray absences{
        absence("901", gaelle, w.day(3), w.day(4), 0, QStringLiteral("Vacances"), "conges_payes", "accepted"),
        absence("902", hugues, w.day(2), w.day(2), 0, QString(), "maladie", "accepted"),
        absence("903", ines, w.day(4), w.day(4), 2, QStringLiteral("Après-midi"), "rtt", "waiting"),
        absence("904", eloise, w.day(0), w.day(0), 1, QStringLiteral("Télétravail le matin"), "home_office", "accepted"),
        absence("905", cyprien, w.day(-4), w.day(1), 0, QStringLiteral("Congés d'hiver"), "congs_pays_675734c3c6d77", "refused"),
        absence("906", laetitia, w.day(0), w.day(0), 0, QStringLiteral("Récupération du salon"), "rcupration_675734c3bfa19", "waiting"),
        absence("907", jeremie, w.day(7), w.day(9), 0, QStringLiteral("Mariage"), "conges_speciaux_65cb4d794df34", "accepted"),
    };
    // In this data, projet items hold project ids, crm items hold client ids and proposal items
    // hold proposal ids.
    const QJsonArray postits{
        postit("401", "projet", "152", QStringLiteral("Relancer la recette"), w.day(0), "0", amaury),
        postit("402", "crm", "301", QStringLiteral("Appeler Lumenor"), w.day(1), "1", berenice),
        postit("403", "proposal", "502", QStringLiteral("Chiffrer l'audit"), w.day(2), "0", fabrice),
        postit("404", "perso", nullptr, QStringLiteral("Réserver la salle"), w.day(3), "1", delphine),
        postit("405", "crm", "304", QStringLiteral("Mettre à jour la fiche"), w.day(4), "0", hugues),
        postit("406", "projet", "163", QStringLiteral("Préparer le séminaire"), w.day(1), "0", cyprien),
    };
    // assign_to holds a user id, not a pseudo; booking 702 also names sprint 2017 by the id
    // SprintMaker gave it.
    const QJsonArray bookings{
        QJsonObject{{"id", "701"}, {"equipment_room_id", "1"}, {"title", "Visite client Lumenor"},
                    {"start_date", w.at(1, "08:30:00")}, {"end_date", w.at(1, "12:00:00")}, {"assign_to", "1"}},
        QJsonObject{{"id", "702"}, {"equipment_room_id", "1"}, {"title", "Relevés Bastide & Fils"},
                    {"start_date", w.at(3, "13:00:00")}, {"end_date", w.at(3, "18:00:00")}, {"assign_to", "6"},
                    {"sprint_id", "2017"}},
    };

    // Each key is a table name mapped to its rows; Sprint is read from the maker after every add()
    // has run.
    return {{"User", users},          {"Sprint", items.sprints()}, {"Project", projects},
            {"ProjectRateCard", rateCards}, {"Clients", clients}, {"Proposal", proposals},
            {"Absence", absences},    {"Postit", postits},         {"EquipmentRoomBooking", bookings}};
}
