#pragma once

#include <QHash>
#include <QString>
#include <optional>

class KeyValueStore;

// The stored label lists ("projectsData", "clientsData", "proposalsData",
// "ratecardsData") decoded into memory. The week grid looks labels up for
// every block it paints: a look-up costs a hash look-up, and a list is decoded
// again only after its key changed in the store (by whoever wrote it).
class LabelCache
{
public:
    explicit LabelCache(const KeyValueStore &store);

    // The title of the first stored project with that id.
    std::optional<QString> projectTitle(const QString &id);
    // The member named `id` of "clientsData" or "proposalsData".
    std::optional<QString> text(const QString &key, const QString &id);
    // Whether "ratecardsData" holds an entry for the project (an empty one included).
    bool hasRateCards(const QString &projectId);
    // The label of the project's first rate-card row with that id.
    std::optional<QString> rateCardLabel(const QString &projectId, const QString &rowId);

private:
    // One decoded key: its labels by id, and the store revision it was read at.
    template<typename Labels>
    struct Decoded {
        std::optional<quint64> revision; // nothing until first read
        Labels labels;
    };
    using Titles = QHash<QString, QString>;

    const Titles &projects();
    const Titles &texts(const QString &key);
    const QHash<QString, Titles> &rateCards();
    bool stale(const QString &key, const std::optional<quint64> &revision) const;

    const KeyValueStore &m_store;
    Decoded<Titles> m_projects;
    QHash<QString, Decoded<Titles>> m_texts;
    Decoded<QHash<QString, Titles>> m_rateCards;
};
