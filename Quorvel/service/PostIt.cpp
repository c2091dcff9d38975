/*
 * Reads and writes the service's post-its: decodes them from JSON and encodes them back, hashes
 * them, maps their date to a column of the week grid, and fetches one week of them for a list of
 * people. fetchWeekPostit turns the week into its two bound texts and builds a query from them and
 * the kept pseudos. It then reads the post-it endpoint, decodes the answer and publishes it
 * through setPostits. m_postitsQuery is a counter shared by every fetch, so that only the latest
 * one publishes. updatePostit sends only the id and the status and returns the decoded answer.
 */
#include "service/PostIt.h"

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Json.h"
#include "service/LocalDates.h"
#include "service/QueryPeople.h"
#include "service/QuorvelAPI.h"
#include "service/RecordHash.h"
#include "service/WeekRange.h"

#include <QHashFunctions>
#include <QPointer>

namespace {

// A pseudo too long for an address is not named (the week load has told of it).
QString postitQuery(const QStringList &users, const QString &monday, const QString &saturday)
{
    // Asks for at most 250 post-its assigned to the kept pseudos, dated from the first bound
    // through the second, both included (gte and leq).
    const QStringList lines{
        QStringLiteral("{"),
        QStringLiteral("    Postit("),
        QStringLiteral("        limit: 250"),
        QStringLiteral("        filter:{"),
        QStringLiteral("            assigned_to:{in:") + QuorvelAPI::queryList(QueryPeople::kept(users)) + QLatin1Char('}'),
        QStringLiteral("            date:{gte:\"") + monday + QStringLiteral("\",leq:\"") + saturday
            + QStringLiteral("\"}"),
        QStringLiteral("        }"),
        QStringLiteral("    )"),
        QStringLiteral("    {"),
        QStringLiteral("        id"),
        QStringLiteral("        type"),
        QStringLiteral("        id_item"),
        QStringLiteral("        libelle"),
        QStringLiteral("        date"),
        QStringLiteral("        status"),
        QStringLiteral("        assigned_to"),
        QStringLiteral("    }"),
        QStringLiteral("}"),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// ---- PostIt ----

PostIt PostIt::fromJson(const QJsonObject &o)
{
    PostIt p;
    p.id = Json::reqString(o, QStringLiteral("id"));
    p.type = Json::reqString(o, QStringLiteral("type"));
    p.id_item = Json::optString(o, QStringLiteral("id_item"));
    p.invoice_system_id = Json::optString(o, QStringLiteral("invoice_system_id"));
    p.opportunity_id = Json::optString(o, QStringLiteral("opportunity_id"));
    p.libelle = Json::reqString(o, QStringLiteral("libelle"));
    p.date = Json::reqString(o, QStringLiteral("date"));
    p.status = Json::reqString(o, QStringLiteral("status"));
    p.assigned_to = Json::optString(o, QStringLiteral("assigned_to"));
    return p;
}

QJsonObject PostIt::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("type"), type},
        {QStringLiteral("libelle"), libelle},
        {QStringLiteral("date"), date},
        {QStringLiteral("status"), status},
    };
    // Optional fields are written only when set, so an absent one is left out of the object
    // instead of being written as null.
    if (id_item)
        o.insert(QStringLiteral("id_item"), *id_item);
    if (invoice_system_id)
        o.insert(QStringLiteral("invoice_system_id"), *invoice_system_id);
    if (opportunity_id)
        o.insert(QStringLiteral("opportunity_id"), *opportunity_id);
    if (assigned_to)
        o.insert(QStringLiteral("assigned_to"), *assigned_to);
    return o;
}

int PostIt::weekday() const
{
    // An unreadable date counts as today, so the post-it still gets a column.
    QDate day = LocalDates::readDay(date);
    if (!day.isValid())
        day = Clock::now().date();
    // Qt counts Monday = 1 … Sunday = 7; the grid counts Sunday = 1 … Saturday = 7.
    return day.dayOfWeek() % 7 + 1;
}

// Folds all nine fields into the seed in a fixed order, the optional ones through hashOptional;
// reordering these calls changes every hash.
size_t qHash(const PostIt &p, size_t seed)
{
    seed = qHashMulti(seed, p.id, p.type);
    seed = hashOptional(seed, p.id_item);
    seed = hashOptional(seed, p.invoice_system_id);
    seed = hashOptional(seed, p.opportunity_id);
    seed = qHashMulti(seed, p.libelle, p.date, p.status);
    seed = hashOptional(seed, p.assigned_to);
    return seed;
}

PostItSearchResponse PostItSearchResponse::fromJson(const QJsonObject &o)
{
    PostItSearchResponse r;
    // The post-it list sits under data.Postit, while success is read from the top level of the
    // answer.
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    r.postits = Json::reqList<PostIt>(data, QStringLiteral("Postit"), &PostIt::fromJson);
    r.success = Json::reqBool(o, QStringLiteral("success"));
    return r;
}

PostItCreation PostItCreation::fromJson(const QJsonObject &o)
{
    PostItCreation r;
    r.success = Json::reqBool(o, QStringLiteral("success"));
    r.id = Json::optInt(o, QStringLiteral("id"));
    r.message = Json::optString(o, QStringLiteral("message"));
    return r;
}

// ---- service operations ----

QCoro::Task<> QuorvelAPI::fetchWeekPostit(QStringList users, QDateTime week)
{
    const auto bounds = weekRangeOf(week);
    if (!bounds)
        co_return;
    console(QStringLiteral("fetchWeekPostit"));
    // The serial is taken before the await; the comparison after it drops the answer once a later
    // fetch has raised the counter.
    const quint64 serial = ++m_postitsQuery;
    QPointer<QuorvelAPI> self(this);
    const QJsonObject answer =
        co_await read(QStringLiteral("/postit/"), postitQuery(users, bounds->first, bounds->second));
    const PostItSearchResponse decoded = PostItSearchResponse::fromJson(answer);
    console(QStringLiteral("✅ PostIt trouvés : %1").arg(decoded.postits.size()));
    // An older answer arriving after a newer fetch must not bring back its week.
    if (!self || self->m_postitsQuery != serial)
        co_return;
    self->setPostits(decoded.postits);
}

QCoro::Task<PostItCreation> QuorvelAPI::updatePostit(PostIt postit)
{
    // Only the id and the status, sent under the key etat, reach the service; any other change to
    // the post-it is not written.
    const QJsonObject data{{QStringLiteral("id"), postit.id}, {QStringLiteral("etat"), postit.status}};
    const QJsonObject answer = co_await write("PUT", QStringLiteral("/postit/"), QStringLiteral("update"), data);
    const PostItCreation decoded = PostItCreation::fromJson(answer);
    console(QStringLiteral("✅ updatePostit"));
    co_return decoded;
}
