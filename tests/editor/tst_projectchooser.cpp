// The project and rate-card chooser as a state machine, against the stand-in
// service: what a choice writes into the item, the validity that gates the
// save, rate cards of the right project only, and the failures.
#include "EditorWorld.h"
#include "Ids.h"

#include "editor/EditorModel.h"
#include "editor/ProjectChooser.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace editortest;

namespace {

QJsonObject card(const QString &id, const QString &label, const QString &category, const QString &project)
{
    return QJsonObject{{"id", id}, {"rate_card_row_label", label}, {"category", category}, {"project_id", project}};
}

} // namespace

// init builds a fresh World, item and EditorModel for each slot, so no chooser state or setting
// carries over from one test to the next. Each test builds its own chooser on top of them.
class TstProjectChooser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void opensOnTheUsersFirm();
    void anotherFirmCountsAsAChange();
    void entityPickerEmptiesTheLists();
    void projectWithoutRateCards();
    void rateCardProjectWaitsForACard();
    void lateRateCardAnswerIsDropped_data();
    void lateRateCardAnswerIsDropped();
    void failedRateCardFetch();
    void projectIdOutsideDigitsIsNotQueried();
    void reloadLeavesTheListUntilNextLoad();
    void shownAgainKeepsTheSheetsRateCards();
    void missingOrBrokenCache();

private:
    EditorModel &model() { return *m_model; }
    int rateCardQueries() const { return int(m_world->fx.requestsTo(u"/project-rate-card/"_s).size()); }

    // Destruction runs in reverse order: model, then item, then world. The model is built on the
    // world's api and holds the address of m_item, so neither may go before it.
    std::unique_ptr<World> m_world;
    Sprint m_item;
    std::unique_ptr<EditorModel> m_model;
};

void TstProjectChooser::init()
{
    // A new world per test means the request log and console hold only this test's traffic.
    m_world = std::make_unique<World>();
    // The cache order is the order the chooser lists projects in (10, 11, 13, 5x for Tessaro). 12
    // and 21 are the rows kept out of the firm lists and shown under interne. 30 has no entity. 5x
    // has an id with a letter in it.
    Caches::storeProjects(m_world->fx.cache,
                          {project(u"10"_s, u"Site vitrine"_s, u"tessaro"_s, u"0"_s, u"0"_s),
                           project(u"11"_s, u"Audit qualité"_s, u"tessaro"_s, u"0"_s, u"1"_s),
                           project(u"12"_s, u"Interne Tessaro"_s, u"tessaro"_s, u"1"_s, u"0"_s),
                           project(u"13"_s, u"Formation"_s, u"tessaro"_s, u"0"_s, u"1"_s),
                           project(u"20"_s, u"Refonte"_s, u"selvane"_s, u"0"_s, u"1"_s),
                           project(u"21"_s, u"Interne Selvane"_s, u"selvane"_s, u"1"_s, u"0"_s),
                           project(u"30"_s, u"Sans entité"_s, QString(), u"0"_s, u"0"_s),
                           project(u"5x"_s, u"Identifiant étrange"_s, u"tessaro"_s, u"0"_s, u"1"_s)});
    // Cards 7, 8 and 9 belong to project 11, 40 to project 20, and 41 to project 13. Project 10
    // has none, so tapping it must not send a query.
    m_world->fx.service.setRecords(u"ProjectRateCard"_s,
                                   QJsonArray{card(u"7"_s, u"Audit"_s, u"Conseil"_s, u"11"_s),
                                              card(u"8"_s, u"Atelier"_s, u"Formation"_s, u"11"_s),
                                              card(u"9"_s, u"Suivi"_s, u"Conseil"_s, u"11"_s),
                                              card(u"40"_s, u"Maquette"_s, u"Design"_s, u"20"_s),
                                              card(u"41"_s, u"Session"_s, u"Formation"_s, u"13"_s)});
    // The item starts with an empty title, which is why a project tap fills the title in
    // projectWithoutRateCards.
    m_item = drawnItem(QString());
    // The model gets both the address of m_item and a copy of it. Choices land in m_item through
    // that address, which is where the tests read them.
    m_model = std::make_unique<EditorModel>(*m_world->api, &m_item, m_item, SprintViewType::creation);
}

void TstProjectChooser::cleanup()
{
    // The model goes before the world it was built on.
    m_model.reset();
    // Removed while the world's folder is there, so that no later write
    // makes it again.
    Settings::instance().remove(Keys::userEntity);
    m_world.reset();
}

// With no entity setting, the chooser opens on Tessaro. Opening there counts as no change:
// validity holds and the rate card set beforehand stays.
void TstProjectChooser::opensOnTheUsersFirm()
{
    model().setRateCards({ProjectRateCard{u"1"_s, u"Ancienne"_s, u"X"_s}});
    ProjectChooser chooser(model());
    chooser.appear();
    QCOMPARE(chooser.entity(), EntityType::tessaro);
    // The Tessaro segment lists the firm's non-internal projects, cache order.
    QCOMPARE(ids(chooser.projects()), (QStringList{u"10"_s, u"11"_s, u"13"_s, u"5x"_s}));
    QVERIFY(model().changeProjectIsValid());
    QCOMPARE(model().rateCards().size(), 1);
}

void TstProjectChooser::anotherFirmCountsAsAChange()
{
    Settings::instance().setValue(Keys::userEntity, u"selvane"_s);
    model().setRateCards({ProjectRateCard{u"1"_s, u"Ancienne"_s, u"X"_s}});
    ProjectChooser chooser(model());
    chooser.appear();
    QCOMPARE(chooser.entity(), EntityType::selvane);
    QCOMPARE(ids(chooser.projects()), QStringList{u"20"_s});
    // Opening on Selvane counts as a change: validity drops and the one card set before appear()
    // is cleared.
    QVERIFY(!model().changeProjectIsValid());
    QVERIFY(model().rateCards().isEmpty());

    // Interne for a Selvane user: Selvane's internal projects.
    chooser.setEntity(EntityType::interne);
    QCOMPARE(ids(chooser.projects()), QStringList{u"21"_s});
}

// Switching the entity after a valid tap drops validity and the rate cards, but keeps the marked
// project. Switching back lists 10 again.
void TstProjectChooser::entityPickerEmptiesTheLists()
{
    ProjectChooser chooser(model());
    chooser.appear();
    chooser.tapProject(u"10"_s);
    QVERIFY(model().changeProjectIsValid());
    model().setRateCards({ProjectRateCard{u"1"_s, u"Ancienne"_s, u"X"_s}});
    chooser.setEntity(EntityType::selvane);
    QVERIFY(!model().changeProjectIsValid());
    QVERIFY(model().rateCards().isEmpty());
    QCOMPARE(ids(chooser.projects()), QStringList{u"20"_s});
    // The mark stays: the project is simply not listed.
    QCOMPARE(chooser.selectedProject(), std::optional<QString>(u"10"_s));
    chooser.setEntity(EntityType::tessaro);
    QCOMPARE(ids(chooser.projects()), (QStringList{u"10"_s, u"11"_s, u"13"_s, u"5x"_s}));
}

// Project 10 has no rate cards, so one tap writes the item at once. It sets the project id, fills
// the empty title, and clears proposal_id and the card id that belonged to another project.
void TstProjectChooser::projectWithoutRateCards()
{
    m_item.proposal_id = u"12"_s;
    m_item.project_rate_card_id = u"7"_s;
    model().setRateCards({ProjectRateCard{u"7"_s, u"Audit"_s, u"Conseil"_s}});
    ProjectChooser chooser(model());
    chooser.appear();
    // The spy is attached after appear(), so only edits caused by the tap are counted.
    QSignalSpy edits(&model(), &EditorModel::sprintChanged);
    chooser.tapProject(u"10"_s);
    QCOMPARE(m_item.project_id, std::optional<QString>(u"10"_s));
    QCOMPARE(m_item.title, u"Site vitrine"_s); // the title was empty
    QVERIFY(!m_item.proposal_id);
    QVERIFY(!m_item.project_rate_card_id); // a card of another project does not stay
    QVERIFY(model().rateCards().isEmpty());
    QVERIFY(model().changeProjectIsValid());
    QVERIFY(edits.count() >= 1);
    // No rate-card request goes out for a project without cards.
    QCOMPARE(rateCardQueries(), 0);

    // A second tap on the marked row changes nothing; a title stays.
    m_item.title = u"Mon titre"_s;
    chooser.tapProject(u"10"_s);
    QCOMPARE(m_item.title, u"Mon titre"_s);
}

// A rate-card project becomes valid in two steps. The tap starts a fetch filtered on project 11.
// Only tapping a card then writes the project id, the card id, and the card's label as title.
void TstProjectChooser::rateCardProjectWaitsForACard()
{
    ProjectChooser chooser(model());
    chooser.appear();
    chooser.tapProject(u"11"_s);
    QVERIFY(!model().changeProjectIsValid());
    QVERIFY(!m_item.project_id); // nothing written until a card is chosen
    // The fetch is asynchronous; qWaitFor spins the event loop until the answer fills the model.
    QVERIFY(QTest::qWaitFor([&] { return !model().rateCards().isEmpty(); }));
    QCOMPARE(ids(model().rateCards()), (QStringList{u"7"_s, u"8"_s, u"9"_s}));
    // Cards 7, 8 and 9 group into Conseil (7, 9) and Formation (8), with Conseil first.
    const auto groups = ProjectChooser::groupRateCards(model().rateCards());
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).category, u"Conseil"_s);
    QVERIFY(!model().changeProjectIsValid());

    const auto queries = m_world->fx.requestsTo(u"/project-rate-card/"_s);
    QCOMPARE(queries.size(), 1);
    QVERIFY(queries.first().query.contains(u"project_id:{eq:\"11\"}"_s));

    chooser.tapRateCard(u"8"_s);
    QCOMPARE(m_item.title, u"Atelier"_s);
    QCOMPARE(m_item.project_id, std::optional<QString>(u"11"_s));
    QCOMPARE(m_item.project_rate_card_id, std::optional<QString>(u"8"_s));
    QVERIFY(model().changeProjectIsValid());
    QVERIFY(!model().message());
}

// Each row taps 11, then a second project before 11's cards arrive. The columns give the cards
// expected at the end and whether the item ends valid.
void TstProjectChooser::lateRateCardAnswerIsDropped_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<bool>("valid");
    // Project 10 needs no card, so the second tap alone makes the item valid with project 10.
    // Project 13 waits for card 41, so the item stays invalid and no project is written.
    QTest::newRow("then a project without cards") << u"10"_s << QStringList{} << true;
    QTest::newRow("then another rate-card project") << u"13"_s << QStringList{u"41"_s} << false;
}

void TstProjectChooser::lateRateCardAnswerIsDropped()
{
    QFETCH(QString, second);
    QFETCH(QStringList, cards);
    QFETCH(bool, valid);

    ProjectChooser chooser(model());
    chooser.appear();
    QList<QStringList> shown;
    // Records every list the model publishes, so even a brief showing of 11's cards is caught.
    connect(&model(), &EditorModel::rateCardsChanged, this, [&] { shown.append(ids(model().rateCards())); });
    // Project 11's answer is still on its way when the user chooses again.
    chooser.tapProject(u"11"_s);
    chooser.tapProject(second);
    const ConsoleCapture &console = m_world->console;
    // Waits until the console shows that 11's answer (3 cards) arrived, and for 13 also its own
    // answer (1 card). That way the checks run after the stale answer came in.
    QVERIFY(QTest::qWaitFor([&] {
        return console.contains(u"✅ Projets rate cards trouvées : 3"_s)
            && (second != u"13" || console.contains(u"✅ Projets rate cards trouvées : 1"_s));
    }));
    QVERIFY(!chooser.isLoadingRateCards());
    QCOMPARE(ids(model().rateCards()), cards);
    for (const QStringList &list : std::as_const(shown))
        QVERIFY2(!list.contains(u"7"_s), "project 11's cards were shown after another choice");
    QCOMPARE(model().changeProjectIsValid(), valid);
    // The project id is written only when the second choice left the item valid.
    QCOMPARE(m_item.project_id, valid ? std::optional<QString>(second) : std::optional<QString>());
}

// A failed fetch leaves a message starting with "Erreur: ", an invalid item and no load in
// progress.
void TstProjectChooser::failedRateCardFetch()
{
    ProjectChooser chooser(model());
    chooser.appear();
    // Only the next GET on the rate-card path fails, with a 500.
    m_world->fx.service.failNext("GET", u"/project-rate-card/"_s, 500, R"({"success":false})");
    chooser.tapProject(u"11"_s);
    QVERIFY(QTest::qWaitFor([&] { return model().message().has_value(); }));
    QVERIFY(model().message()->startsWith(u"Erreur: "_s));
    QVERIFY(!model().changeProjectIsValid());
    QVERIFY(!chooser.isLoadingRateCards());

    // Choosing again fetches again; its answer clears the error line.
    chooser.tapProject(u"10"_s);
    chooser.tapProject(u"11"_s);
    QVERIFY(QTest::qWaitFor([&] { return !model().rateCards().isEmpty(); }));
    QVERIFY(!model().message());
}

// An id with a non-digit is refused before any request: a message is set, nothing is written and
// no query is sent.
void TstProjectChooser::projectIdOutsideDigitsIsNotQueried()
{
    ProjectChooser chooser(model());
    chooser.appear();
    chooser.tapProject(u"5x"_s);
    QCOMPARE(rateCardQueries(), 0);
    QVERIFY(model().message().has_value());
    QVERIFY(!model().changeProjectIsValid());
    QVERIFY(!m_item.project_id);
}

// The service now holds only project 15. refreshProjects fetches it and the api emits
// projectsChanged, but the chooser keeps its list until the entity is set again.
void TstProjectChooser::reloadLeavesTheListUntilNextLoad()
{
    m_world->fx.service.setRecords(u"Project"_s,
                                   QJsonArray{project(u"15"_s, u"Nouveau"_s, u"tessaro"_s, u"0"_s, u"0"_s).toJson()});
    ProjectChooser chooser(model());
    chooser.appear();
    QSignalSpy published(m_world->api.get(), &QuorvelAPI::projectsChanged);
    chooser.refreshProjects();
    QVERIFY(published.wait());
    // Right after the reload, the list is still the cached one.
    QCOMPARE(ids(chooser.projects()), (QStringList{u"10"_s, u"11"_s, u"13"_s, u"5x"_s}));
    chooser.setEntity(EntityType::selvane);
    chooser.setEntity(EntityType::tessaro);
    // Switching away and back rebuilds the list from the new data, which holds only 15.
    QCOMPARE(ids(chooser.projects()), QStringList{u"15"_s});
}

// The first chooser, in its own scope, picks 11 and card 7, then is destroyed.
void TstProjectChooser::shownAgainKeepsTheSheetsRateCards()
{
    {
        ProjectChooser chooser(model());
        chooser.appear();
        chooser.tapProject(u"11"_s);
        QVERIFY(QTest::qWaitFor([&] { return !model().rateCards().isEmpty(); }));
        chooser.tapRateCard(u"7"_s);
        QVERIFY(model().changeProjectIsValid());
    }
    // Hidden, then shown again: its own state starts afresh, the sheet's stays.
    ProjectChooser again(model());
    again.appear();
    QVERIFY(!again.selectedProject());
    QCOMPARE(model().rateCards().size(), 3);
    QVERIFY(model().changeProjectIsValid());
    // With no project marked in this chooser, a card tap makes the model invalid and leaves card 7
    // in the item.
    again.tapRateCard(u"9"_s);
    QVERIFY(!model().changeProjectIsValid()); // no project is marked
    QCOMPARE(m_item.project_rate_card_id, std::optional<QString>(u"7"_s));
    again.tapProject(u"10"_s);
    QVERIFY(model().changeProjectIsValid());
}

// With no cached projects the list is empty.
void TstProjectChooser::missingOrBrokenCache()
{
    m_world->fx.cache.remove(CacheKeys::projectsData);
    ProjectChooser chooser(model());
    chooser.appear();
    QVERIFY(chooser.projects().isEmpty());
    // A cached record with only an id and a title yields no project for Selvane either.
    m_world->fx.cache.set(CacheKeys::projectsData, R"([{"id":"1","title":"Sans drapeau"}])");
    chooser.setEntity(EntityType::selvane);
    QVERIFY(chooser.projects().isEmpty());
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstProjectChooser)
#include "tst_projectchooser.moc"
