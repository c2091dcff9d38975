#include "service/Caches.h"
#include "service/LabelCache.h"
#include "service/QuorvelAPI.h"

#include "platform/Console.h"
#include "platform/Task.h"

#include <QPointer>

namespace {

// Keeps `label` under `id` in an object-of-texts cache, or drops the member
// when the service gave no label. An unreadable value starts over empty.
void cacheLabel(KeyValueStore &store, const QString &key, const QString &id, const std::optional<QString> &label)
{
    QHash<QString, QString> labels = Caches::texts(store, key).value_or(QHash<QString, QString>{});
    if (label)
        labels.insert(id, *label);
    else
        labels.remove(id);
    Caches::storeTexts(store, key, labels);
}

} // namespace

void QuorvelAPI::fetchLabel(LabelSource source, const QString &id)
{
    const QString key = QString::number(int(source)) + QLatin1Char(':') + id;
    if (m_labelFetches.contains(key) || m_labelUnknown.contains(key))
        return;
    m_labelFetches.insert(key);

    QPointer<QuorvelAPI> self(this);
    startTask([self, source, id, key]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // Labels that the service cannot give are not asked for again this run.
        bool labelled = true;
        try {
            switch (source) {
            case LabelSource::project: {
                // fetchProject publishes the project (and stores it when a
                // stored list exists) and announces the new label itself.
                labelled = (co_await self->fetchProject(id)).has_value();
                break;
            }
            case LabelSource::client: {
                const std::optional<Client> client = co_await self->fetchClient(id);
                if (!self)
                    co_return;
                const std::optional<QString> company = client ? client->company : std::nullopt;
                cacheLabel(self->defaults(), CacheKeys::clientsData, id, company);
                labelled = company.has_value();
                if (labelled)
                    Q_EMIT self->labelsChanged();
                break;
            }
            case LabelSource::proposal: {
                const std::optional<Proposal> proposal = co_await self->fetchProposal(id);
                if (!self)
                    co_return;
                const std::optional<QString> title = proposal ? proposal->title : std::nullopt;
                cacheLabel(self->defaults(), CacheKeys::proposalsData, id, title);
                labelled = title.has_value();
                if (labelled)
                    Q_EMIT self->labelsChanged();
                break;
            }
            case LabelSource::rateCards:
                // fetchRateCards stores the rows, an empty list included, and
                // announces them.
                co_await self->fetchRateCards(id);
                break;
            }
        } catch (...) {
            // A failed fetch stores nothing; a later redraw asks again.
            if (self)
                self->m_labelFetches.remove(key);
            co_return;
        }
        if (!self)
            co_return;
        self->m_labelFetches.remove(key);
        if (!labelled)
            self->m_labelUnknown.insert(key);
    });
}

std::optional<QString> QuorvelAPI::linkLabel(const PostIt &postit)
{
    if (!postit.id_item)
        return std::nullopt;
    const QString &id = *postit.id_item;
    std::optional<QString> label;
    if (postit.type == QLatin1String("projet")) {
        label = knownProjectTitle(id);
        if (!label)
            fetchLabel(LabelSource::project, id);
    } else if (postit.type == QLatin1String("crm")) {
        label = m_labels->text(CacheKeys::clientsData, id);
        if (!label)
            fetchLabel(LabelSource::client, id);
    } else if (postit.type == QLatin1String("proposal")) {
        label = m_labels->text(CacheKeys::proposalsData, id);
        if (!label)
            fetchLabel(LabelSource::proposal, id);
    }
    return label;
}

std::optional<QString> QuorvelAPI::proposalTitle(const Sprint &item)
{
    if (!item.proposal_id || *item.proposal_id == QLatin1String("0"))
        return std::nullopt;
    const std::optional<QString> title = m_labels->text(CacheKeys::proposalsData, *item.proposal_id);
    if (!title)
        fetchLabel(LabelSource::proposal, *item.proposal_id);
    return title;
}

std::optional<QString> QuorvelAPI::projectTitle(const Sprint &item)
{
    // The project stands for the item only when no proposal is linked.
    if (!item.proposal_id || (*item.proposal_id != QLatin1String("nil") && *item.proposal_id != QLatin1String("0")))
        return std::nullopt;
    if (!item.project_id || item.project_id->isEmpty() || *item.project_id == QLatin1String("0"))
        return std::nullopt;
    const std::optional<QString> title = knownProjectTitle(*item.project_id);
    if (!title)
        fetchLabel(LabelSource::project, *item.project_id);
    return title;
}

std::optional<QString> QuorvelAPI::rateCardLabel(const Sprint &item)
{
    if (!item.project_id)
        return std::nullopt;
    if (!item.project_rate_card_id || item.project_rate_card_id->isEmpty()
        || *item.project_rate_card_id == QLatin1String("0"))
        return std::nullopt;
    if (!m_labels->hasRateCards(*item.project_id)) {
        console(QStringLiteral("rateCards not founded, searching"));
        fetchLabel(LabelSource::rateCards, *item.project_id);
        return std::nullopt;
    }
    console(QStringLiteral("rateCards founded"));
    return m_labels->rateCardLabel(*item.project_id, *item.project_rate_card_id);
}

std::optional<QString> QuorvelAPI::knownProjectTitle(const QString &id)
{
    // The stored list first, as the look-ups always did; then the projects
    // published this run, where a project fetched by id goes when no stored
    // list exists.
    if (std::optional<QString> title = m_labels->projectTitle(id))
        return title;
    const auto it = m_publishedTitles.constFind(id);
    return it == m_publishedTitles.constEnd() ? std::nullopt : std::optional<QString>(*it);
}
