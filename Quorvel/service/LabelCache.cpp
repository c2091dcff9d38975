/*
 * Keeps the labels decoded from each store key together with the store revision they were read at,
 * and decodes a key again only when that revision differs or was never taken. Each public look-up
 * goes through projects, texts or rateCards, which refresh their entry when it is stale and return
 * a reference to the cached hash. A key that is missing or fails to decode is cached as empty
 * labels at its current revision, so it is not read again until the key changes in the store.
 */
#include "service/LabelCache.h"

#include "platform/KeyValueStore.h"
#include "service/Caches.h"

namespace {
// Look-ups take the first entry of an id: later ones do not replace it.
void keepFirst(QHash<QString, QString> &labels, const QString &id, const QString &label)
{
    if (!labels.contains(id))
        labels.insert(id, label);
}
} // namespace

LabelCache::LabelCache(const KeyValueStore &store)
    : m_store(store)
{
}

bool LabelCache::stale(const QString &key, const std::optional<quint64> &revision) const
{
    // No revision means the key has never been read, so it always counts as stale.
    return !revision || *revision != m_store.revision(key);
}

const LabelCache::Titles &LabelCache::projects()
{
    if (stale(CacheKeys::projectsData, m_projects.revision)) {
        // The revision is recorded even when decoding fails, so a bad value costs one decode for
        // each change in the store, not one for each look-up.
        m_projects.revision = m_store.revision(CacheKeys::projectsData);
        m_projects.labels.clear();
        for (const Project &p : Caches::projects(m_store).value_or(QList<Project>{}))
            keepFirst(m_projects.labels, p.id, p.title);
    }
    return m_projects.labels;
}

const LabelCache::Titles &LabelCache::texts(const QString &key)
{
    // operator[] inserts an empty entry with no revision for a key seen for the first time, and
    // stale treats that entry as unread.
    Decoded<Titles> &decoded = m_texts[key];
    if (stale(key, decoded.revision)) {
        decoded.revision = m_store.revision(key);
        decoded.labels = Caches::texts(m_store, key).value_or(Titles{});
    }
    return decoded.labels;
}

const QHash<QString, LabelCache::Titles> &LabelCache::rateCards()
{
    if (stale(CacheKeys::ratecardsData, m_rateCards.revision)) {
        m_rateCards.revision = m_store.revision(CacheKeys::ratecardsData);
        m_rateCards.labels.clear();
        const auto cards = Caches::rateCards(m_store).value_or(QHash<QString, QList<ProjectRateCard>>{});
        for (auto it = cards.constBegin(); it != cards.constEnd(); ++it) {
            // operator[] creates the project's entry even when its row list is empty, which is why
            // hasRateCards answers true for an empty list.
            Titles &rows = m_rateCards.labels[it.key()];
            for (const ProjectRateCard &row : it.value())
                keepFirst(rows, row.id, row.rateCardRowLabel);
        }
    }
    return m_rateCards.labels;
}

std::optional<QString> LabelCache::projectTitle(const QString &id)
{
    const Titles &titles = projects();
    const auto it = titles.constFind(id);
    return it == titles.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<QString> LabelCache::text(const QString &key, const QString &id)
{
    const Titles &labels = texts(key);
    const auto it = labels.constFind(id);
    return it == labels.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

bool LabelCache::hasRateCards(const QString &projectId)
{
    return rateCards().contains(projectId);
}

std::optional<QString> LabelCache::rateCardLabel(const QString &projectId, const QString &rowId)
{
    const auto &cards = rateCards();
    const auto project = cards.constFind(projectId);
    if (project == cards.constEnd())
        return std::nullopt;
    const auto row = project->constFind(rowId);
    return row == project->constEnd() ? std::nullopt : std::optional<QString>(*row);
}
