/*
 * Builds the query texts for projects and rate cards, converts their JSON answers to records and
 * back, and runs the three reads that fill the project list and the rate-card cache. Each read
 * sends its query through read() and decodes the answer with a Result type. While the API object
 * still exists, it then logs a count, updates the stored caches through Caches, and publishes
 * through setProjects or labelsChanged. A QPointer is checked after each await, because the object
 * may be destroyed while a read is pending. fetchAllProjects also queues itself for a retry when
 * the service refuses the token.
 */
#include "service/Project.h"

#include "platform/Console.h"
#include "platform/Json.h"
#include "service/Caches.h"
#include "service/QuorvelAPI.h"
#include "service/RecordHash.h"

#include <QPointer>
#include <QSet>

namespace {

// The fields every project query asks for, one per line in this order; Project::fromJson requires
// id, title and is_rate_card_project among them.
const QStringList projectFields = {
    QStringLiteral("title"),        QStringLiteral("id"),    QStringLiteral("type"),
    QStringLiteral("company_name"), QStringLiteral("legal_entity"), QStringLiteral("progress"),
    QStringLiteral("actif"),        QStringLiteral("last_updated_at"), QStringLiteral("is_internal"),
    QStringLiteral("is_rate_card_project"),
};

// The project query with one filter condition, as the service expects it line for line.
QString projectQuery(const QString &condition)
{
    // Example: the condition actif:{eq:"1"} gives the lines "{", "    Project(", "        filter:
    // {", the condition at twelve spaces, "        }" and "    ) {", then the fields at eight
    // spaces, then the two closing braces.
    QStringList lines{
        QStringLiteral("{"),
        QStringLiteral("    Project("),
        QStringLiteral("        filter: {"),
        QStringLiteral("            ") + condition,
        QStringLiteral("        }"),
        QStringLiteral("    ) {"),
    };
    for (const QString &field : projectFields)
        lines.append(QStringLiteral("        ") + field);
    lines.append(QStringLiteral("    }"));
    lines.append(QStringLiteral("}"));
    return lines.join(QLatin1Char('\n'));
}

// Asks for at most 250 rows of one project's rate card; the id is quoted through queryQuoted
// before it enters the eq filter.
QString rateCardQuery(const QString &projectId)
{
    return QStringList{
        QStringLiteral("{"),
        QStringLiteral("    ProjectRateCard("),
        QStringLiteral("        limit: 250"),
        QStringLiteral("        filter: {"),
        QStringLiteral("            project_id:{eq:") + QuorvelAPI::queryQuoted(projectId) + QStringLiteral("}"),
        QStringLiteral("        }"),
        QStringLiteral("    ) {"),
        QStringLiteral("        id"),
        QStringLiteral("        rate_card_row_label"),
        QStringLiteral("        category"),
        QStringLiteral("    }"),
        QStringLiteral("}"),
    }
        .join(QLatin1Char('\n'));
}

} // namespace

// ---- records ----

size_t qHash(const Project &p, size_t seed)
{
    // Mixes the fields in one fixed order; the optional ones go through hashOptional and the plain
    // strings through qHashMulti.
    seed = qHashMulti(seed, p.id, p.title);
    seed = hashOptional(seed, p.type);
    seed = hashOptional(seed, p.company_name);
    seed = hashOptional(seed, p.legal_entity);
    // -0.0 equals 0.0, so both must give one hash.
    seed = hashOptional(seed, p.progress ? std::optional<double>(*p.progress + 0.0) : std::nullopt);
    seed = hashOptional(seed, p.actif);
    seed = hashOptional(seed, p.last_updated_at);
    seed = hashOptional(seed, p.is_internal);
    return qHashMulti(seed, p.is_rate_card_project);
}

// A missing id, title or is_rate_card_project fails the decode through Json::reqString; every
// other field is read as optional and left empty when absent.
Project Project::fromJson(const QJsonObject &o)
{
    Project p;
    p.id = Json::reqString(o, QStringLiteral("id"));
    p.title = Json::reqString(o, QStringLiteral("title"));
    p.type = Json::optString(o, QStringLiteral("type"));
    p.company_name = Json::optString(o, QStringLiteral("company_name"));
    p.legal_entity = Json::optString(o, QStringLiteral("legal_entity"));
    p.progress = Json::optDouble(o, QStringLiteral("progress"));
    p.actif = Json::optString(o, QStringLiteral("actif"));
    p.last_updated_at = Json::optString(o, QStringLiteral("last_updated_at"));
    p.is_internal = Json::optString(o, QStringLiteral("is_internal"));
    p.is_rate_card_project = Json::reqString(o, QStringLiteral("is_rate_card_project"));
    return p;
}

// The three required fields are always written; progress and the optional strings are added only
// when set.
QJsonObject Project::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("is_rate_card_project"), is_rate_card_project},
    };
    Json::putOptional(o, QStringLiteral("type"), type);
    Json::putOptional(o, QStringLiteral("company_name"), company_name);
    Json::putOptional(o, QStringLiteral("legal_entity"), legal_entity);
    if (progress)
        o.insert(QStringLiteral("progress"), *progress);
    Json::putOptional(o, QStringLiteral("actif"), actif);
    Json::putOptional(o, QStringLiteral("last_updated_at"), last_updated_at);
    Json::putOptional(o, QStringLiteral("is_internal"), is_internal);
    return o;
}

ProjectRateCard ProjectRateCard::fromJson(const QJsonObject &o)
{
    return ProjectRateCard{Json::reqString(o, QStringLiteral("id")),
                           Json::reqString(o, QStringLiteral("rate_card_row_label")),
                           Json::reqString(o, QStringLiteral("category"))};
}

QJsonObject ProjectRateCard::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("rate_card_row_label"), rateCardRowLabel},
                       {QStringLiteral("category"), category}};
}

// Both project reads decode through here; a missing data object or Project list fails the decode
// instead of giving an empty list.
ProjectResult ProjectResult::fromJson(const QJsonObject &o)
{
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    return ProjectResult{Json::reqList<Project>(data, QStringLiteral("Project"), &Project::fromJson)};
}

ProjectRateCardResult ProjectRateCardResult::fromJson(const QJsonObject &o)
{
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    return ProjectRateCardResult{
        Json::reqList<ProjectRateCard>(data, QStringLiteral("ProjectRateCard"), &ProjectRateCard::fromJson)};
}

// ---- reads ----

QCoro::Task<> QuorvelAPI::fetchAllProjects()
{
    // Renewals are counted before the read, so that a renewal that arrives while the read is
    // pending makes readAgainWhenRenewed read again at once instead of waiting for a later
    // renewal.
    QPointer<QuorvelAPI> self(this);
    const quint64 renewals = m_renewals;
    QJsonObject answer;
    try {
        // Only active projects, those whose actif equals "1".
        answer = co_await read(QStringLiteral("/project/"), projectQuery(QStringLiteral("actif:{eq:\"1\"}")));
    } catch (...) {
        // A token refusal schedules a retry for after the next renewal, unless the object is gone;
        // every error is still rethrown to the caller.
        if (self && refusedForToken(std::current_exception()))
            self->readAgainWhenRenewed(RefusedRead::projects, renewals);
        throw;
    }
    if (!self)
        co_return;
    // A successful read cancels any retry still pending for projects.
    m_refusedReads.removeAll(RefusedRead::projects);
    const QList<Project> found = ProjectResult::fromJson(answer).projects;
    console(QStringLiteral("✅ All Projets trouvés : %1").arg(found.size()));
    // The cache is stored first; setProjects then replaces the whole published list and emits
    // projectsChanged and labelsChanged.
    Caches::storeProjects(defaults(), found);
    setProjects(found);
}

QCoro::Task<std::optional<Project>> QuorvelAPI::fetchProject(QString id)
{
    QPointer<QuorvelAPI> self(this);
    const QJsonObject answer = co_await read(
        QStringLiteral("/project/"), projectQuery(QStringLiteral("id:{eq:") + queryQuoted(id) + QStringLiteral("}")));
    const QList<Project> found = ProjectResult::fromJson(answer).projects;
    // When the object is gone, the decoded project is still returned, but nothing is logged,
    // stored or published.
    if (!self)
        co_return found.isEmpty() ? std::nullopt : std::optional<Project>(found.first());
    console(QStringLiteral("✅ Projet trouvé : %1").arg(found.size()));

    // A project already published keeps its published copy.
    QSet<QString> known;
    // Example: published A and B, answer B, C, C: B is skipped as known, and C is added only once
    // because its id joins the set on first sight.
    for (const Project &p : m_projects)
        known.insert(p.id);
    QList<Project> added;
    for (const Project &p : found) {
        if (!known.contains(p.id)) {
            known.insert(p.id);
            added.append(p);
        }
    }
    // setProjects rebuilds the id-to-title map and emits labelsChanged.
    if (!added.isEmpty())
        setProjects(m_projects + added); // announces the new labels too

    // The stored list is the full project list of an earlier launch, while the
    // published one may still be empty (a start-up without the service): the
    // fetched project joins the stored list instead of replacing it. Without a
    // readable stored list it is published only: a stored list of one project
    // would pass for the full list at every later launch, which would then
    // never fetch the projects again.
    if (std::optional<QList<Project>> stored = Caches::projects(defaults())) {
        // The same de-duplication by id, against the stored list instead of the published one.
        QSet<QString> storedIds;
        for (const Project &p : *stored)
            storedIds.insert(p.id);
        bool grown = false;
        for (const Project &p : found) {
            if (!storedIds.contains(p.id)) {
                storedIds.insert(p.id);
                stored->append(p);
                grown = true;
            }
        }
        if (grown) {
            Caches::storeProjects(defaults(), *stored);
            // labelsChanged is emitted here only when setProjects did not already emit it.
            if (added.isEmpty())
                Q_EMIT labelsChanged();
        }
    }

    // The first project of the answer, or nullopt when no project has that id.
    co_return found.isEmpty() ? std::nullopt : std::optional<Project>(found.first());
}

QCoro::Task<QList<ProjectRateCard>> QuorvelAPI::fetchRateCards(QString projectId)
{
    QPointer<QuorvelAPI> self(this);
    const QJsonObject answer = co_await read(QStringLiteral("/project-rate-card/"), rateCardQuery(projectId));
    const QList<ProjectRateCard> rows = ProjectRateCardResult::fromJson(answer).rateCards;
    if (!self)
        co_return rows;
    console(QStringLiteral("✅ Projets rate cards trouvées : %1").arg(rows.size()));
    // Rate cards are cached per project id; with no cache returned, the map starts empty, and a
    // new answer replaces that project's rows entirely, even with an empty list.
    QHash<QString, QList<ProjectRateCard>> cards = Caches::rateCards(defaults()).value_or(QHash<QString, QList<ProjectRateCard>>{});
    cards.insert(projectId, rows);
    Caches::storeRateCards(defaults(), cards);
    // Emitted after every successful read, even when the rows are unchanged.
    Q_EMIT labelsChanged();
    co_return rows;
}
