/*
 * Keeps the chooser's entity, its listed projects and the marked project and rate card, and writes
 * each choice into the shared EditorModel. `appear` and `setEntity` load the listed projects from
 * the cache. `tapProject` starts `projectChosen`, which completes a plain project at once but
 * first fetches the cards of a rate-card project. `tapRateCard` then completes the choice through
 * `rateCardChosen`. `m_loadingFor` links a card fetch to the project it was asked for, so that a
 * late answer is dropped.
 */
#include "editor/ProjectChooser.h"

#include "editor/EditorModel.h"
#include "editor/EditorRules.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"
#include "service/Caches.h"
#include "service/QuorvelAPI.h"

#include <QPointer>

ProjectChooser::ProjectChooser(EditorModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

void ProjectChooser::appear()
{
    // A change of firm reloads the list by itself.
    const EntityType own = userEntity();
    // With an unchanged entity `setEntity` would return early without loading, so the list is
    // loaded directly.
    if (own != m_entity)
        setEntity(own);
    else
        loadEntityProjects();
}

void ProjectChooser::setEntity(EntityType entity)
{
    if (entity == m_entity)
        return;
    m_entity = entity;
    Q_EMIT entityChanged();
    entityWasChanged();
}

void ProjectChooser::entityWasChanged()
{
    m_model.setChangeProjectIsValid(false);
    m_projects.clear();
    Q_EMIT projectsChanged();
    m_model.setRateCards({});
    loadEntityProjects();
}

void ProjectChooser::loadEntityProjects()
{
    // The stored list, not the service: only the reload button asks the service.
    const std::optional<QList<Project>> stored = Caches::projects(m_model.client().defaults());
    // Without a stored list, the listed projects stay as they were, which is empty right after an
    // entity change.
    if (!stored)
        return;
    const EntityType own = userEntity();
    QList<Project> listed;
    for (const Project &p : *stored) {
        if (projectMatchesEntity(p, m_entity, own))
            listed.append(p);
    }
    m_projects = listed;
    Q_EMIT projectsChanged();
}

void ProjectChooser::tapProject(const QString &id)
{
    // Tapping the marked project again does nothing, so its cards are not fetched twice.
    if (m_selectedProject == id)
        return;
    m_selectedProject = id;
    Q_EMIT selectionChanged();
    projectChosen(id); // runs on by itself; it catches its own failures
}

QCoro::Task<> ProjectChooser::projectChosen(QString id)
{
    // Validity is cleared first, so an id that is not listed leaves the choice incomplete.
    m_model.setChangeProjectIsValid(false);
    const std::optional<Project> project = listedProject(id);
    if (!project)
        co_return;

    // Any value but "1", such as "0" or an empty string, takes this direct path without rate
    // cards.
    if (project->is_rate_card_project != u"1") {
        if (m_loadingFor) {
            // Once this is cleared, a fetch still running for an earlier project fails the check
            // after its await and is ignored.
            m_loadingFor.reset(); // its answer now belongs to no chosen project
            Q_EMIT loadingChanged();
        }
        m_model.setRateCards({});
        m_model.setChangeProjectIsValid(true);
        const Project chosen = *project;
        m_model.edit([&chosen](Sprint &s) {
            s.project_id = chosen.id;
            s.proposal_id.reset();
            // A rate card of the former project would not belong to this one.
            s.project_rate_card_id.reset();
            // The title is filled only when empty, so a title the user typed is kept.
            if (s.title.isEmpty())
                s.title = chosen.title;
        });
        co_return;
    }

    // The cards of the former project must not stay up for choosing.
    m_model.setRateCards({});
    if (!EditorRules::isProjectId(id)) {
        m_model.setMessage(QStringLiteral("Erreur: identifiant de projet invalide : ") + boundedText(id));
        co_return;
    }
    m_loadingFor = id;
    Q_EMIT loadingChanged();

    // After the await, the chooser may have been destroyed with its section; no member is touched
    // unless this pointer is still set.
    QPointer<ProjectChooser> self(this);
    QList<ProjectRateCard> cards;
    std::optional<QString> failure;
    // Every exception becomes a message, so nothing escapes into the task that `tapProject` drops.
    try {
        cards = co_await m_model.client().fetchRateCards(id);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self)
        co_return;
    // Only the answer for the project that is still the chosen one counts.
    if (m_loadingFor != id || m_selectedProject != id)
        co_return;
    m_loadingFor.reset();
    Q_EMIT loadingChanged();
    if (failure) {
        m_model.setMessage(QStringLiteral("Erreur: ") + *failure);
        co_return;
    }
    m_model.setRateCards(cards);
    // A successful fetch also clears any earlier error line.
    m_model.setMessage(std::nullopt);
}

void ProjectChooser::tapRateCard(const QString &id)
{
    // Tapping the marked card again still fills an empty title but does not run `rateCardChosen`
    // again.
    const bool changed = m_selectedRateCard != id;
    m_selectedRateCard = id;
    if (changed)
        Q_EMIT selectionChanged();
    if (const std::optional<ProjectRateCard> card = shownRateCard(id)) {
        const QString label = card->rateCardRowLabel;
        m_model.edit([&label](Sprint &s) {
            if (s.title.isEmpty())
                s.title = label;
        });
    }
    if (changed)
        rateCardChosen();
}

void ProjectChooser::rateCardChosen()
{
    m_model.setChangeProjectIsValid(false);
    // The marked project must still be listed; after an entity change the list is empty, so the
    // choice stays incomplete.
    if (!m_selectedProject || !listedProject(*m_selectedProject))
        return;
    const QString projectId = *m_selectedProject;
    // The project id is written even before a card is marked; validity returns only once a shown
    // card matches.
    m_model.edit([&projectId](Sprint &s) { s.project_id = projectId; });
    if (!m_selectedRateCard)
        return;
    const std::optional<ProjectRateCard> card = shownRateCard(*m_selectedRateCard);
    if (!card)
        return;
    const QString cardId = card->id;
    m_model.edit([&cardId](Sprint &s) {
        s.project_rate_card_id = cardId;
        s.proposal_id.reset();
    });
    m_model.setChangeProjectIsValid(true);
}

std::optional<Project> ProjectChooser::listedProject(const QString &id) const
{
    for (const Project &p : m_projects) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

std::optional<ProjectRateCard> ProjectChooser::shownRateCard(const QString &id) const
{
    for (const ProjectRateCard &card : m_model.rateCards()) {
        if (card.id == id)
            return card;
    }
    return std::nullopt;
}

void ProjectChooser::refreshProjects()
{
    QuorvelAPI *client = &m_model.client();
    QPointer<QuorvelAPI> guard(client);
    // The answer is not awaited here: it lands in the cache and in the
    // client's list, and the chooser lists it the next time it loads.
    [](QPointer<QuorvelAPI> api) -> QCoro::Task<> {
        if (!api)
            co_return;
        try {
            co_await api->fetchAllProjects();
        } catch (...) {
            // A failed reload leaves the stored list as it was.
        }
    }(guard);
}

QList<ProjectChooser::CardGroup> ProjectChooser::groupRateCards(const QList<ProjectRateCard> &cards)
{
    QList<CardGroup> groups;
    // Maps each category to its group's index: categories X, Y, X give group X with cards one and
    // three, then group Y with card two.
    QHash<QString, qsizetype> at;
    for (const ProjectRateCard &card : cards) {
        auto it = at.constFind(card.category);
        if (it == at.constEnd()) {
            it = at.insert(card.category, groups.size());
            groups.append(CardGroup{card.category, {}});
        }
        groups[*it].cards.append(card);
    }
    return groups;
}

bool ProjectChooser::projectMatchesEntity(const Project &project, EntityType entity, EntityType userEntity)
{
    const bool internal = entity == EntityType::interne;
    // For example, entity tessaro lists projects whose legal_entity is tessaro's raw value and
    // whose is_internal is "0". A project without either field is never listed.
    const EntityType reference = internal ? userEntity : entity;
    const QString wantedFlag = internal ? QStringLiteral("1") : QStringLiteral("0");
    return project.legal_entity && *project.legal_entity == Entity::raw(reference) && project.is_internal
        && *project.is_internal == wantedFlag;
}
