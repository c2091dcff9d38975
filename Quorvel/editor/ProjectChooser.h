#pragma once

#include "service/Project.h"
#include "service/User.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include <optional>

class EditorModel;

// The project and rate-card chooser without its widgets: the entity picked,
// the projects listed for it, the marked project and rate card, and what a
// choice writes into the item and the sheet (rate cards, error line, validity).
// One lives while the chooser section is shown; the sheet's values outlive it.
class ProjectChooser : public QObject
{
    Q_OBJECT

public:
    explicit ProjectChooser(EditorModel &model, QObject *parent = nullptr);

    // The section comes on screen: the picker takes the user's own entity (a
    // change from the initial Tessaro counts as one) and the projects load.
    void appear();

    EntityType entity() const { return m_entity; }
    // The picker: another entity makes the choice incomplete, empties both
    // lists and loads the projects of that entity.
    void setEntity(EntityType entity);

    const QList<Project> &projects() const { return m_projects; }
    const std::optional<QString> &selectedProject() const { return m_selectedProject; }
    const std::optional<QString> &selectedRateCard() const { return m_selectedRateCard; }

    void tapProject(const QString &id);
    void tapRateCard(const QString &id);

    // The reload button: fetches the active projects again into the cache; the
    // list shown takes them at the next change of entity or showing.
    void refreshProjects();

    // True while a rate-card fetch for the marked project runs.
    bool isLoadingRateCards() const { return m_loadingFor.has_value(); }

    struct CardGroup {
        QString category;
        QList<ProjectRateCard> cards;
        friend bool operator==(const CardGroup &, const CardGroup &) = default;
    };
    // Categories in order of first appearance, each with its cards in list order.
    static QList<CardGroup> groupRateCards(const QList<ProjectRateCard> &cards);

    // Listed for `entity`: the non-internal projects of that firm, or for
    // `interne` the internal projects of the user's own entity.
    static bool projectMatchesEntity(const Project &project, EntityType entity, EntityType userEntity);

Q_SIGNALS:
    void entityChanged();
    void projectsChanged();
    void selectionChanged();
    void loadingChanged();

private:
    void loadEntityProjects();
    void entityWasChanged();
    QCoro::Task<> projectChosen(QString id);
    void rateCardChosen();
    // The listed project, or the shown rate card, with that id.
    std::optional<Project> listedProject(const QString &id) const;
    std::optional<ProjectRateCard> shownRateCard(const QString &id) const;

    EditorModel &m_model;
    EntityType m_entity = EntityType::tessaro;
    QList<Project> m_projects;
    std::optional<QString> m_selectedProject;
    std::optional<QString> m_selectedRateCard;
    // The project whose rate cards are being fetched; an answer for any other
    // project (the user chose again meanwhile) is dropped.
    std::optional<QString> m_loadingFor;
};
