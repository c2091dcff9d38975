/*
 * Generates a synthetic planning as JSON shaped like the service's records. Users, projects,
 * proposals and colours are fixed. itemCopies seeds its generator from the Monday and the copy
 * count, so the same week and size always give the same items. Each generated item becomes one to
 * three stored copies with consecutive ids, one per assigned person. weekAnswer wraps a list of
 * copies in the envelope of the week query's answer.
 */
#include "BusyFirm.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

namespace BusyFirm {

namespace {

constexpr int projectCount = 40;
// Projects take ids 100 to 139.
constexpr int firstProject = 100;

// Titles repeat in item order, each followed by the item's number.
const char *const titles[] = {
    "Revue de code",        "Point client",          "Développement portail", "Rédaction proposition",
    "Support utilisateurs", "Audit réseau – relevés", "Atelier cadrage",       "Recette fonctionnelle",
    "Préparation devis",    "Suivi de chantier",     "Formation interne",     "Mise en production",
};

QString day(const QDate &monday, int offset)
{
    return monday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

QString quarter(int q)
{
    // A quarter-hour index as "HH:mm": 34 gives "08:30", and 76 gives "19:00".
    return QString::asprintf("%02d:%02d", q / 4, q % 4 * 15);
}

} // namespace

QString pseudo(int person)
{
    // Two-digit pseudo, such as "p07" for person 7.
    return QString::asprintf("p%02d", person);
}

QJsonArray users()
{
    QJsonArray out;
    // Ids start at 1, so person 0 has id "1".
    for (int p = 0; p < people; ++p)
        out.append(QJsonObject{{"id", QString::number(p + 1)}, {"pseudo", pseudo(p)}, {"entity", "tessaro"}});
    return out;
}

QJsonArray projects()
{
    QJsonArray out;
    for (int p = 0; p < projectCount; ++p) {
        // Projects 0, 5, …, 35 are internal: 8 of 40. Company names repeat every 12 projects.
        const bool internal = p % 5 == 0;
        out.append(QJsonObject{{"id", QString::number(firstProject + p)},
                               {"title", QStringLiteral("Projet %1").arg(p)},
                               {"type", internal ? "interne" : "client"},
                               {"company_name", QStringLiteral("Client %1").arg(p % 12)},
                               {"legal_entity", "tessaro"},
                               {"actif", "1"},
                               {"is_internal", internal ? "1" : "0"},
                               {"is_rate_card_project", "1"}});
    }
    // Two further internal projects, outside the 100 to 139 range and without a rate card, which
    // items can also draw.
    for (const char *id : {"144", "147"})
        out.append(QJsonObject{{"id", id},
                               {"title", QStringLiteral("Interne %1").arg(QLatin1String(id))},
                               {"legal_entity", "tessaro"},
                               {"is_internal", "1"},
                               {"is_rate_card_project", "0"}});
    return out;
}

QJsonObject proposals()
{
    QJsonObject out;
    // Ids 500 to 559, the range the items draw proposals from.
    for (int p = 0; p < 60; ++p)
        out.insert(QString::number(500 + p), QStringLiteral("Proposition %1").arg(p));
    return out;
}

QHash<QString, QColor> colors()
{
    QHash<QString, QColor> out;
    for (int p = 0; p < people; ++p)
        out.insert(pseudo(p), QColor::fromHsv(p * 360 / people, 160 + p % 3 * 30, 200 + p % 2 * 40));
    return out;
}

QJsonArray itemCopies(const QDate &monday, int copies, int firstId)
{
    // The seed mixes in the copy count, so one Monday asked at two sizes gives two different
    // weeks.
    QRandomGenerator random(quint32(monday.toJulianDay()) ^ quint32(copies));
    QJsonArray out;
    int id = firstId;
    int allDay = 0;
    // Every item shares one update time: three days before the Monday, at 17:42:10.
    const QString updated = day(monday, -3) + QStringLiteral(" 17:42:10");
    // Stops at exactly `copies`; the inner loop checks the count too, so the last item may get
    // fewer people than it drew.
    for (int item = 0; out.size() < copies; ++item) {
        QJsonObject s;
        s.insert("title", QStringLiteral("%1 %2").arg(QString::fromUtf8(titles[item % std::size(titles)])).arg(item));
        // Offset 0 to 4, Monday to Friday.
        const int d = random.bounded(5);
        s.insert("start_date", day(monday, d));
        s.insert("end_date", day(monday, d));
        double hours;
        // A one-in-40 chance, capped at allDayItems, and counted as 8 hours.
        if (allDay < allDayItems && random.bounded(40) == 0) {
            ++allDay;
            s.insert("start_hour", "09:00");
            s.insert("end_hour", ""); // an item without hours
            hours = 8;
        } else {
            // The start index is 32 to 71. The end is 2 to 12 quarters later, capped at 76. A
            // start of 70 (17:30) with 12 quarters caps at 19:00, giving 1.5 hours.
            const int start = 8 * 4 + random.bounded(40); // 08:00 to 17:45
            const int end = std::min(start + 2 + random.bounded(11), 19 * 4);
            s.insert("start_hour", quarter(start));
            s.insert("end_hour", quarter(end));
            hours = (end - start) / 4.0;
        }
        // Hours in eight-hour days: 1.5 hours gives 0.1875.
        s.insert("time", hours / 8.0);
        // Draws 0 to 41, where 40 maps to "144" and 41 to "147".
        const int project = random.bounded(projectCount + 2);
        s.insert("project_id", project < projectCount ? QString::number(firstProject + project)
                                                      : QString::fromLatin1(project == projectCount ? "144" : "147"));
        // About two items in three get a rate card, 800 to 807.
        if (random.bounded(3) > 0)
            s.insert("project_rate_card_id", QString::number(800 + random.bounded(8)));
        // One item in four gets a proposal; the others get "0".
        s.insert("proposal_id", random.bounded(4) == 0 ? QString::number(500 + random.bounded(60)) : QStringLiteral("0"));
        // A draw of 0 (one in ten) gives a meeting link, 1 to 5 the common text, and 6 to 9 no
        // description.
        const int text = random.bounded(10);
        if (text == 0)
            s.insert("description", QStringLiteral("Visio : https://meet.google.com/abc-defg-%1").arg(item % 1000));
        else if (text < 6)
            s.insert("description", QStringLiteral("Préparer les documents, faire le point sur les retours"));
        if (random.bounded(10) == 0)
            s.insert("tags", "atelier");
        s.insert("last_update", updated);

        // One person mostly, sometimes two or three: one stored copy each.
        const int roll = random.bounded(20);
        // Out of 20 draws, 15 give one person, 4 give two and 1 gives three.
        const int count = roll < 15 ? 1 : roll < 19 ? 2 : 3;
        const int first = random.bounded(people);
        for (int k = 0; k < count && out.size() < copies; ++k) {
            QJsonObject copy = s;
            copy.insert("id", QString::number(id++));
            // People are first, first+7 and first+14, modulo 50, so they are distinct; a first of
            // 45 gives p45, p02, p09.
            copy.insert("assigned_people", pseudo((first + k * 7) % people));
            out.append(copy);
        }
    }
    return out;
}

QJsonArray absences(const QDate &monday, int firstId)
{
    QJsonArray out;
    for (int k = 0; k < 6; ++k) {
        // Days Monday to Friday, then Monday again for the sixth absence.
        const QString date = day(monday, k % 5);
        // The people are p03 to p38 in steps of 7, and half_day cycles 0, 1, 2.
        out.append(QJsonObject{{"id", QString::number(firstId + k)},
                               {"pseudo", pseudo(3 + k * 7)},
                               {"start_date", date},
                               {"end_date", date},
                               {"half_day", k % 3},
                               {"hr_detail", QStringLiteral("Congés")},
                               {"type", k % 2 ? "rtt" : "conges_payes"},
                               {"status", k % 4 ? "accepted" : "waiting"}});
    }
    return out;
}

QJsonArray postits(const QDate &monday, int firstId)
{
    QJsonArray out;
    // Assigned to p00 to p45 in steps of 5; status is "1" for k 0, 3, 6 and 9.
    for (int k = 0; k < 10; ++k)
        out.append(QJsonObject{{"id", QString::number(firstId + k)},
                               {"type", "perso"},
                               {"libelle", QStringLiteral("Relancer le client %1").arg(k)},
                               {"date", day(monday, k % 5)},
                               {"status", k % 3 ? "0" : "1"},
                               {"assigned_to", pseudo(k * 5)}});
    return out;
}

QByteArray weekAnswer(const QJsonArray &copies)
{
    // Compact JSON with the copies under data.Sprint and success set to true.
    const QJsonObject answer{{"data", QJsonObject{{"Sprint", copies}}}, {"success", true}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace BusyFirm
