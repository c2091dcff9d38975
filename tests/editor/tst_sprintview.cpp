// The real sheet, driven offscreen: its sections by mode, the ways out with
// the unsaved-changes alert, the save and its shortcut, the booking, the video
// meeting section and the date section, against the stand-in service and a
// local fake of the Google Calendar API.
#include "EditorWorld.h"
#include "RawHttpServer.h"
#include "ScriptedAlerts.h"

#include "editor/DescriptionEdit.h"
#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "editor/SprintView.h"
#include "editor/footerResaView.h"
#include "editor/footerView.h"
#include "editor/headerView.h"
#include "editor/sectionChangeProjectView.h"
#include "editor/sectionDateView.h"
#include "editor/sectionDescriptionView.h"
#include "editor/sectionEvenementView.h"
#include "editor/sectionTeamView.h"
#include "editor/sectionVisiosView.h"
#include "platform/Browser.h"
#include "platform/Errors.h"
#include "platform/GoogleSignIn.h"

#include "app/Palette.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QToolButton>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace editortest;

Q_DECLARE_METATYPE(SprintViewType)

namespace {

// A Google sign-in with a remembered account (or none) and a fixed token.
class FakeSignIn : public GoogleSignIn
{
public:
    std::optional<GoogleAccount> remembered;
    std::optional<GoogleAccount> current;
    QString token = u"ya29.fake-token"_s;

    void configure(const QString &, const QString &) override {}
    bool isConfigured() const override { return true; }
    bool handle(const QUrl &) override { return false; }
    QCoro::Task<GoogleAccount> signIn(QStringList) override
    {
        current = GoogleAccount{u"me@example.org"_s};
        // co_return moves what it is given: hand it a copy.
        GoogleAccount account = *current;
        co_return account;
    }
    QCoro::Task<std::optional<GoogleAccount>> restorePreviousSignIn() override
    {
        current = remembered;
        std::optional<GoogleAccount> account = remembered;
        co_return account;
    }
    void signOut() override { current.reset(); }
    std::optional<GoogleAccount> currentUser() const override { return current; }
    QCoro::Task<QString> freshAccessToken() override
    {
        if (!current)
            throw QuorvelError(u"personne n'est connecté"_s);
        QString copy = token;
        co_return copy;
    }
};

const QByteArray meetAnswer = "{\"htmlLink\": \"https://www.google.com/calendar/event?eid=abc\", \"conferenceData\":"
                              " {\"entryPoints\": [{\"uri\": \"https://meet.google.com/abc-defg-hij\"}]}}";

QStringList sectionTitles(const SprintView &sheet)
{
    QStringList out;
    for (QWidget *w : sheet.sections())
        out.append(w->findChild<SectionBox *>()->title());
    return out;
}

} // namespace

class TstSprintView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sectionsByMode_data();
    void sectionsByMode();
    void restoredSignInBringsTheMeetingSection();
    void searchButtonShowsAndHidesTheChooser();
    void titleFieldTakesTheFocus();
    void projectAndRateCardLabels();
    void logoOpensTheTimeTrackingPage();
    void waysOut_data();
    void waysOut();
    void annulerKeepsTheEdits();
    void ctrlEndSavesFromInsideTheTitleField();
    void ctrlEndDoesNothingWhileDisabled();
    void enterInATextFieldPressesNoButton();
    void failedSaveSaysSoAndRetryMakesNoDuplicate();
    void saveWaitsForThePreviousOne();
    void editionSavesThePeoplesCopies();
    void bookingNeedsAPersonAndShowsAfterwards();
    void refusedBookingKeepsTheSheet();
    void meetingLinksGoIntoTheDescription();
    void meetingRefusedOrWithoutMeet_data();
    void meetingRefusedOrWithoutMeet();
    void meetingAnswerAfterTheSheetEndedChangesNothing();
    void meetingLinksFoundWhenShown();
    void dateSection_data();
    void dateSection();
    void teamChipsByFirm();
    void everyControlHasAName();
    void screenshots();

private:
    SprintView &open(SprintViewType mode, const Sprint &item);
    template<typename W>
    void click(W *widget)
    {
        QVERIFY(widget);
        QVERIFY(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    std::unique_ptr<World> m_world;
    std::unique_ptr<ScriptedAlerts> m_alerts;
    std::unique_ptr<FakeSignIn> m_signIn;
    std::unique_ptr<RawHttpServer> m_google;
    Sprint m_item;
    std::unique_ptr<SprintView> m_sheet;
    int m_results = 0;
    int m_removes = 0;
    int m_cancels = 0;
    QList<QUrl> m_opened;
};

void TstSprintView::init()
{
    m_world = std::make_unique<World>();
    m_alerts = std::make_unique<ScriptedAlerts>();
    m_signIn = std::make_unique<FakeSignIn>();
    GoogleSignIn::setShared(m_signIn.get());
    m_google = std::make_unique<RawHttpServer>();
    QVERIFY(m_google->listen());
    m_results = m_removes = m_cancels = 0;
    m_opened.clear();
    Browser::setOpener([this](const QUrl &url) { m_opened.append(url); });
    Settings::instance().setValue(Keys::userName, u"ana"_s);
}

void TstSprintView::cleanup()
{
    m_sheet.reset();
    GoogleSignIn::setShared(nullptr);
    m_signIn.reset();
    m_google.reset();
    m_alerts.reset();
    m_world.reset();
    Browser::setOpener({});
    Settings::instance().remove(Keys::userName);
    Settings::instance().remove(Keys::userEntity);
}

SprintView &TstSprintView::open(SprintViewType mode, const Sprint &item)
{
    m_item = item;
    Sprint placeholder;
    placeholder.id = Sprint::unsavedId;
    SprintView::Callbacks callbacks{[this] { ++m_results; }, [this] { ++m_removes; }, [this] { ++m_cancels; }};
    m_sheet = std::make_unique<SprintView>(*m_world->api, &m_item, placeholder, mode, callbacks);
    m_sheet->setCalendarApi(m_google->baseUrl());
    m_sheet->show();
    if (!QTest::qWaitForWindowExposed(m_sheet.get()))
        qWarning("the sheet was not exposed");
    return *m_sheet;
}

void TstSprintView::sectionsByMode_data()
{
    QTest::addColumn<SprintViewType>("mode");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("deletable");

    const QStringList work{u"Événement"_s, u"Équipe"_s, u"Date et Heure"_s, u"Description"_s};
    QTest::newRow("creation") << SprintViewType::creation << u"x"_s << work << true << u"Ajouter"_s << false;
    QTest::newRow("edition") << SprintViewType::edition << u"12"_s << work << true << u"Modifier"_s << true;
    QTest::newRow("booking") << SprintViewType::reservation << u"x"_s
                             << QStringList{u"Réservation véhicule"_s, u"Équipe"_s, u"Date et Heure"_s} << false
                             << u"Ajouter"_s << false;
}

void TstSprintView::sectionsByMode()
{
    QFETCH(SprintViewType, mode);
    QFETCH(QString, id);
    QFETCH(QStringList, titles);
    QFETCH(bool, search);
    QFETCH(QString, button);
    QFETCH(bool, deletable);

    Sprint item = drawnItem();
    item.id = id;
    item.last_update = u"2024-03-01 10:00:00"_s;
    SprintView &sheet = open(mode, item);
    QCOMPARE(sectionTitles(sheet), titles);
    QCOMPARE(sheet.evenementSection()->searchButton() != nullptr, search);
    QCOMPARE(sheet.list()->width(), SprintView::listWidth);
    QVERIFY(sheet.list()->height() >= SprintView::listMinimumHeight);
    QVERIFY(!sheet.changeProjectSection());
    QVERIFY(!sheet.visiosSection());
    if (mode == SprintViewType::reservation) {
        QVERIFY(!sheet.footer());
        QCOMPARE(sheet.footerResa()->addButton()->text(), button);
    } else {
        QVERIFY(!sheet.footerResa());
        QCOMPARE(sheet.footer()->saveButton()->text(), button);
        QCOMPARE(sheet.footer()->deleteButton()->isVisible(), deletable);
        QCOMPARE(sheet.footer()->lastUpdateLabel()->text(), u"Dernières modifications : 2024-03-01 10:00:00"_s);
        if (deletable) {
            click(sheet.footer()->deleteButton());
            QCOMPARE(m_removes, 1);
        }
    }
}

void TstSprintView::restoredSignInBringsTheMeetingSection()
{
    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    QVERIFY(QTest::qWaitFor([&] { return sheet.visiosSection() != nullptr; }));
    QCOMPARE(sectionTitles(sheet),
             (QStringList{u"Événement"_s, u"Équipe"_s, u"Description et Visio"_s, u"Date et Heure"_s}));
    QVERIFY(!sheet.descriptionSection());

    // A booking never shows it.
    m_sheet.reset();
    SprintView &booking = open(SprintViewType::reservation, drawnItem());
    QTRY_VERIFY(booking.model().isSignedIn());
    QCOMPARE(sectionTitles(booking), (QStringList{u"Réservation véhicule"_s, u"Équipe"_s, u"Date et Heure"_s}));
}

void TstSprintView::searchButtonShowsAndHidesTheChooser()
{
    Caches::storeProjects(m_world->fx.cache, {project(u"10"_s, u"Site vitrine"_s, u"tessaro"_s, u"0"_s, u"0"_s)});
    SprintView &sheet = open(SprintViewType::creation, drawnItem(QString()));
    click(sheet.evenementSection()->searchButton());
    QVERIFY(sheet.changeProjectSection());
    QCOMPARE(sectionTitles(sheet).mid(0, 3),
             (QStringList{u"Événement"_s, u"Recherche dans Quorvel"_s, u"Équipe"_s}));
    const QList<ChoiceRow *> rows = sheet.changeProjectSection()->projectRows();
    QCOMPARE(rows.size(), 1);
    click(rows.first());
    QVERIFY(rows.first()->isMarked());
    QCOMPARE(m_item.project_id, std::optional<QString>(u"10"_s));
    QCOMPARE(sheet.evenementSection()->titleField()->text(), u"Site vitrine"_s);

    click(sheet.evenementSection()->searchButton());
    QVERIFY(!sheet.changeProjectSection());
    QCOMPARE(m_item.project_id, std::optional<QString>(u"10"_s));
}

void TstSprintView::titleFieldTakesTheFocus()
{
    SprintView &sheet = open(SprintViewType::reservation, drawnItem());
    sheet.activateWindow();
    QVERIFY(QTest::qWaitFor([&] { return sheet.evenementSection()->titleField()->hasFocus(); }));
}

void TstSprintView::projectAndRateCardLabels()
{
    Caches::storeProjects(m_world->fx.cache, {project(u"11"_s, u"Audit qualité"_s, u"tessaro"_s, u"0"_s, u"1"_s)});
    Caches::storeRateCards(m_world->fx.cache, {{u"11"_s, {ProjectRateCard{u"7"_s, u"Audit <b>flash</b>"_s, u"C"_s}}}});
    m_world->fx.cache.set(CacheKeys::proposalsData, R"({"12": "Proposition Acme"})");
    Sprint item = drawnItem();
    item.id = u"12"_s;
    item.proposal_id = u"0"_s; // "0": no proposal, the project names the item
    item.project_id = u"11"_s;
    item.project_rate_card_id = u"7"_s;
    SprintView &sheet = open(SprintViewType::edition, item);
    // Service texts show as they are, markup included.
    QCOMPARE(sheet.evenementSection()->labelLines(), (QStringList{u"Audit qualité"_s, u"Audit <b>flash</b>"_s}));
    const auto labels = sheet.evenementSection()->findChildren<QLabel *>();
    for (const QLabel *l : labels)
        QCOMPARE(l->textFormat(), Qt::PlainText);

    // A linked proposal names the item instead; without either, no line.
    m_sheet.reset();
    item.proposal_id = u"12"_s;
    QCOMPARE(open(SprintViewType::edition, item).evenementSection()->labelLines(),
             QStringList{u"Proposition Acme"_s});
    m_sheet.reset();
    item.proposal_id = u"0"_s;
    item.project_rate_card_id.reset();
    QCOMPARE(open(SprintViewType::edition, item).evenementSection()->labelLines(), QStringList{u"Audit qualité"_s});
    m_sheet.reset();
    item.project_id.reset();
    QVERIFY(open(SprintViewType::edition, item).evenementSection()->labelLines().isEmpty());
}

void TstSprintView::logoOpensTheTimeTrackingPage()
{
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    click(sheet.header()->logoButton());
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().toString(), m_world->fx.config().serviceUrl + u"/suivi_temps.php"_s);
}

void TstSprintView::waysOut_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("asks");

    const QStringList ways{u"close button"_s, u"Escape"_s, u"Ctrl+Escape"_s, u"window's close button"_s};
    for (const QString &way : ways) {
        QTest::addRow("untouched, %s", qPrintable(way)) << u"none"_s << way << false;
        QTest::addRow("title typed, %s", qPrintable(way)) << u"title"_s << way << true;
    }
    QTest::newRow("title typed and set back") << u"title back"_s << u"close button"_s << false;
    QTest::newRow("people only") << u"people"_s << u"Escape"_s << false;
    QTest::newRow("day picked") << u"day"_s << u"close button"_s << true;
    QTest::newRow("description typed") << u"description"_s << u"window's close button"_s << true;
}

void TstSprintView::waysOut()
{
    QFETCH(QString, edit);
    QFETCH(QString, way);
    QFETCH(bool, asks);

    // An item whose shown values differ from its texts (no description, no
    // end hour): showing them must not count as a change.
    Sprint item = drawnItem();
    item.id = u"12"_s;
    item.end_hour.reset();
    SprintView &sheet = open(SprintViewType::edition, item);
    QLineEdit *title = sheet.evenementSection()->titleField();
    if (edit == u"title") {
        QTest::keyClicks(title, u" bis"_s);
    } else if (edit == u"title back") {
        title->setFocus();
        title->end(false);
        QTest::keyClicks(title, u"x"_s);
        QTest::keyClick(title, Qt::Key_Backspace);
    } else if (edit == u"people") {
        click(sheet.teamSection()->chips().at(1));
    } else if (edit == u"day") {
        sheet.dateSection()->datePicker()->setDate(QDate(2024, 3, 14));
    } else if (edit == u"description") {
        QTest::keyClicks(sheet.descriptionSection()->editor(), u"Note"_s);
    }

    m_alerts->answer(u"Quitter"_s);
    if (way == u"close button")
        click(sheet.header()->closeButton());
    else if (way == u"Escape")
        QTest::keyClick(title, Qt::Key_Escape);
    else if (way == u"Ctrl+Escape")
        QTest::keyClick(&sheet, Qt::Key_Escape, Qt::ControlModifier);
    else
        QVERIFY(!sheet.windowHandle()->close()); // the sheet stays for its owner to end

    if (asks) {
        QTRY_COMPARE(m_alerts->titles(), QStringList{u"Changements non sauvegardés"_s});
        const AlertRequest &alert = m_alerts->shown().first();
        QCOMPARE(alert.message, u"Des modifications ont été effectuées. Voulez-vous quitter sans les enregistrer ?"_s);
        QVERIFY(alert.buttons.contains(u"Annuler"_s));
        QTRY_COMPARE(m_cancels, 1);
    } else {
        QCOMPARE(m_cancels, 1);
        QVERIFY(m_alerts->shown().isEmpty());
    }
    // The window's close button leaves the sheet to its owner, like the others.
    QVERIFY(sheet.isVisible());
    QVERIFY(m_alerts->unexpected().isEmpty());
}

void TstSprintView::annulerKeepsTheEdits()
{
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    QTest::keyClicks(sheet.evenementSection()->titleField(), u" 2"_s);
    m_alerts->answer(u"Annuler"_s);
    click(sheet.header()->closeButton());
    QTRY_COMPARE(m_alerts->shown().size(), 1);
    QTRY_VERIFY(!sheet.header()->isAsking());
    QCOMPARE(m_cancels, 0);
    QCOMPARE(m_item.title, u"Revue 2"_s);
    m_alerts->answer(u"Quitter"_s);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTRY_COMPARE(m_cancels, 1);
    QCOMPARE(m_alerts->shown().size(), 2);
}

void TstSprintView::ctrlEndSavesFromInsideTheTitleField()
{
    SprintView &sheet = open(SprintViewType::creation, drawnItem(QString()));
    QLineEdit *title = sheet.evenementSection()->titleField();
    title->setFocus();
    QTest::keyClicks(title, u"Atelier"_s);
    QVERIFY(sheet.footer()->saveButton()->isEnabled());
    QTest::keyClick(title, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(m_results, 1);
    QCOMPARE(m_world->serviceCopies(), QStringList{u"1 | ana | Atelier | 09:00-10:00 | 144 | -"_s});
    // The saved copy is printed before the save: the item as the sheet was shown.
    const QStringList lines = m_world->console.lines();
    const auto printed = std::find_if(lines.cbegin(), lines.cend(),
                                      [](const QString &l) { return l.startsWith(u"Sprint("_s); });
    QVERIFY(printed != lines.cend());
    QVERIFY(printed->startsWith(u"Sprint(id: \"x\", title: \"\""_s));
    QVERIFY(printed - lines.cbegin() < lines.indexOf(u"CREATE"_s));

    // From inside the description too.
    m_sheet.reset();
    m_results = 0;
    SprintView &second = open(SprintViewType::creation, drawnItem(u"Suite"_s));
    QTest::keyClicks(second.descriptionSection()->editor(), u"Notes"_s);
    QTest::keyClick(second.descriptionSection()->editor(), Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(m_results, 1);
}

void TstSprintView::ctrlEndDoesNothingWhileDisabled()
{
    SprintView &sheet = open(SprintViewType::creation, drawnItem(QString()));
    QVERIFY(!sheet.footer()->saveButton()->isEnabled());
    QTest::keyClick(sheet.evenementSection()->titleField(), Qt::Key_End, Qt::ControlModifier);
    // Nobody chosen: disabled too.
    m_sheet.reset();
    Settings::instance().remove(Keys::userName);
    SprintView &nobody = open(SprintViewType::creation, drawnItem());
    QVERIFY(nobody.model().selectPeople().isEmpty());
    QVERIFY(!nobody.footer()->saveButton()->isEnabled());
    QTest::keyClick(nobody.evenementSection()->titleField(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(m_results, 0);
    QVERIFY(m_world->fx.requestsTo(u"/sprint/"_s).isEmpty());
}

void TstSprintView::enterInATextFieldPressesNoButton()
{
    Sprint item = drawnItem();
    item.id = u"12"_s;
    SprintView &sheet = open(SprintViewType::edition, item);
    QTest::keyClick(sheet.evenementSection()->titleField(), Qt::Key_Return);
    QTest::keyClick(sheet.dateSection()->startPicker(), Qt::Key_Enter);
    QCOMPARE(m_removes, 0);
    QCOMPARE(m_results, 0);
    QCOMPARE(m_cancels, 0);
    QVERIFY(!sheet.model().changeProject());
    QVERIFY(m_world->fx.requestsTo(u"/sprint/"_s).isEmpty());
    QVERIFY(sheet.isVisible());
}

void TstSprintView::failedSaveSaysSoAndRetryMakesNoDuplicate()
{
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    click(sheet.teamSection()->chips().at(1)); // ana and bea
    m_world->failCall("POST", u"/sprint/"_s, 2);
    click(sheet.footer()->saveButton());
    QLabel *message = sheet.header()->messageLabel();
    QTRY_VERIFY(message->isVisible());
    QVERIFY(message->text().startsWith(u"Enregistrement impossible : "_s));
    QCOMPARE(m_results, 0);
    QVERIFY(sheet.footer()->saveButton()->isEnabled());
    QCOMPARE(m_world->holders(), QStringList{u"ana"_s});

    click(sheet.footer()->saveButton());
    QTRY_COMPARE(m_results, 1);
    QCOMPARE(m_world->holders(), (QStringList{u"ana"_s, u"bea"_s}));
}

void TstSprintView::saveWaitsForThePreviousOne()
{
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    QPushButton *save = sheet.footer()->saveButton();
    click(save);
    QVERIFY(!save->isEnabled());
    sheet.footer()->saveSprint();
    QTest::keyClick(&sheet, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(m_results, 1);
    QCOMPARE(m_world->fx.requestsTo(u"/sprint/"_s, "POST").size(), 1);
}

void TstSprintView::editionSavesThePeoplesCopies()
{
    m_world->seedCopies(QJsonArray{copyRecord(u"11"_s, u"ana"_s), copyRecord(u"12"_s, u"bea"_s)});
    m_world->api->setSelectPeople(UserSet{person(u"ana"_s), person(u"bea"_s)});
    QVERIFY(!awaitTask(m_world->api->updateWeek()).failed());
    QCOMPARE(m_world->api->sprints().size(), 1);
    SprintView &sheet = open(SprintViewType::edition, m_world->api->sprints().first());
    QCOMPARE(sheet.model().selectPeople().size(), 2);
    QTest::keyClicks(sheet.evenementSection()->titleField(), u" finale"_s);
    click(sheet.teamSection()->chips().at(0)); // ana out
    click(sheet.teamSection()->chips().at(2)); // cal in
    click(sheet.footer()->saveButton());
    QTRY_COMPARE(m_results, 1);
    QCOMPARE(m_world->serviceCopies(), (QStringList{u"12 | bea | Revue finale | 09:00-10:00 | 45 | -"_s,
                                                    u"13 | cal | Revue finale | 09:00-10:00 | 45 | -"_s}));
}

void TstSprintView::bookingNeedsAPersonAndShowsAfterwards()
{
    Settings::instance().remove(Keys::userName);
    Sprint item = drawnItem(u"Salon"_s);
    item.end_hour = u"17:00"_s;
    SprintView &sheet = open(SprintViewType::reservation, item);
    QPushButton *add = sheet.footerResa()->addButton();
    QVERIFY(!add->isEnabled());
    click(sheet.teamSection()->chips().at(1)); // bea
    click(sheet.teamSection()->chips().at(2)); // cal: one person at a time
    QCOMPARE(sheet.model().selectPeople().size(), 1);
    QVERIFY(add->isEnabled());
    click(add);
    QVERIFY(!add->isEnabled());
    QTRY_COMPARE(m_results, 1);

    const auto posts = m_world->fx.requestsTo(u"/equipment-room-booking/"_s, "POST");
    QCOMPARE(posts.size(), 1);
    const QJsonObject data = QJsonDocument::fromJson(posts.first().body).object().value("data").toObject();
    QCOMPARE(data.value("equipment_room_id").toInteger(), 1);
    QCOMPARE(data.value("title").toString(), u"Salon"_s);
    QCOMPARE(data.value("start_hour").toString(), u"09:00"_s);
    QCOMPARE(data.value("end_hour").toString(), u"17:00"_s);
    QCOMPARE(QString::number(data.value("assign_to").toInteger()), person(u"cal"_s).id);
    // The new booking's id is in the item, and the week's bookings show it.
    QCOMPARE(m_item.id, u"1"_s);
    QCOMPARE(m_world->api->reservations().size(), 1);
    QCOMPARE(m_world->api->reservations().first().title, u"Salon"_s);
    QVERIFY(m_world->console.contains(u"CREATE RESA"_s));
    QVERIFY(m_world->console.contains(u"OK création Resa"_s));
}

void TstSprintView::refusedBookingKeepsTheSheet()
{
    SprintView &sheet = open(SprintViewType::reservation, drawnItem(u"Salon"_s));
    m_world->fx.service.answerNext("POST", u"/equipment-room-booking/"_s,
                                   R"({"success": false, "message": "Véhicule déjà réservé"})");
    click(sheet.footerResa()->addButton());
    QTRY_VERIFY(m_world->console.contains(u"❌ Erreur création Resa : Véhicule déjà réservé"_s));
    QTRY_VERIFY(sheet.footerResa()->addButton()->isEnabled());
    QCOMPARE(m_results, 0);
    QVERIFY(sheet.header()->messageLabel()->text().contains(u"Véhicule déjà réservé"_s));
    QCOMPARE(m_item.id, u"x"_s);

    m_world->fx.service.answerNext("POST", u"/equipment-room-booking/"_s, R"({"success": false})");
    click(sheet.footerResa()->addButton());
    QTRY_VERIFY(m_world->console.contains(u"❌ Erreur création Resa : Réponse invalide"_s));
}

void TstSprintView::meetingLinksGoIntoTheDescription()
{
    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    m_google->setReply(200, meetAnswer);
    Sprint item = drawnItem(u"Point client"_s);
    item.description = u"Ordre du jour"_s;
    SprintView &sheet = open(SprintViewType::creation, item);
    QTRY_VERIFY(sheet.visiosSection());
    sectionVisiosView *visios = sheet.visiosSection();
    QVERIFY(visios->createButton()->isVisible());
    QVERIFY(!visios->meetButton()->isVisible());
    click(visios->createButton());
    QVERIFY(!visios->createButton()->isEnabled()); // one request at a time
    QTRY_VERIFY(visios->meetLink().has_value());
    QCOMPARE(m_item.description, std::optional<QString>(u"Ordre du jour\nhttps://meet.google.com/abc-defg-hij\n"
                                                        "https://www.google.com/calendar/event?eid=abc"_s));
    QCOMPARE(visios->editor()->toPlainText(), *m_item.description);
    QVERIFY(!visios->createButton()->isVisible());
    QVERIFY(visios->meetButton()->isVisible());
    QVERIFY(visios->eventButton()->isVisible());
    QCOMPARE(m_google->captured().size(), 1);
    QCOMPARE(m_google->captured().first().header("Authorization"), QByteArray("Bearer ya29.fake-token"));
    QVERIFY(m_world->console.contains(u"Lien de visioconférence Google Meet: https://meet.google.com/abc-defg-hij"_s));
    QVERIFY(m_world->console.contains(
        u"Lien de l'evenement Google Meet: https://www.google.com/calendar/event?eid=abc"_s));
    for (const QString &line : m_world->console.lines())
        QVERIFY2(!line.contains(m_signIn->token), qPrintable(line));

    click(visios->meetButton());
    click(visios->eventButton());
    QCOMPARE(m_opened, (QList<QUrl>{QUrl(u"https://meet.google.com/abc-defg-hij"_s),
                                    QUrl(u"https://www.google.com/calendar/event?eid=abc"_s)}));
}

void TstSprintView::meetingRefusedOrWithoutMeet_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("createShown");

    QTest::newRow("401") << 401 << meetAnswer << u"Ordre du jour"_s << u"statut HTTP 401"_s << true;
    QTest::newRow("event without Meet")
        << 200 << QByteArray(R"({"htmlLink": "https://www.google.com/calendar/event?eid=zz", "conferenceData": {}})")
        << u"Ordre du jour\nhttps://www.google.com/calendar/event?eid=zz"_s << u"sans lien Meet"_s << false;
}

void TstSprintView::meetingRefusedOrWithoutMeet()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, description);
    QFETCH(QString, message);
    QFETCH(bool, createShown);

    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    m_google->setReply(status, answer);
    Sprint item = drawnItem();
    item.description = u"Ordre du jour"_s;
    SprintView &sheet = open(SprintViewType::creation, item);
    QTRY_VERIFY(sheet.visiosSection());
    click(sheet.visiosSection()->createButton());
    QTRY_VERIFY(sheet.header()->messageLabel()->isVisible());
    QVERIFY2(sheet.header()->messageLabel()->text().contains(message), qPrintable(sheet.header()->messageLabel()->text()));
    QCOMPARE(m_item.description, std::optional<QString>(description));
    QVERIFY(!sheet.visiosSection()->meetLink());
    QCOMPARE(sheet.visiosSection()->createButton()->isVisible(), createShown);
    QCOMPARE(sheet.visiosSection()->eventButton()->isVisible(), !createShown);
    if (createShown)
        QVERIFY(sheet.visiosSection()->createButton()->isEnabled());
}

void TstSprintView::meetingAnswerAfterTheSheetEndedChangesNothing()
{
    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    m_google->setReply(200, R"({"htmlLink": "https://www.google.com/calendar/event?eid=late"})");
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    QTRY_VERIFY(sheet.visiosSection());
    click(sheet.visiosSection()->createButton());
    // The owner ends the sheet before the answer is in, and its item goes
    // back to the placeholder.
    click(sheet.header()->closeButton());
    QCOMPARE(m_cancels, 1);
    m_item = Sprint{};
    QTRY_VERIFY(m_world->console.contains(u"Aucun lien Meet trouvé."_s));
    QVERIFY(!m_item.description);
    QVERIFY(!sheet.header()->messageLabel()->isVisible());

    // Destroyed while the request runs: nothing happens either.
    SprintView &second = open(SprintViewType::creation, drawnItem());
    QTRY_VERIFY(second.visiosSection());
    click(second.visiosSection()->createButton());
    m_sheet.reset();
    QTRY_COMPARE(m_world->console.count(u"Aucun lien Meet trouvé."_s), 2);
    QVERIFY(!m_item.description);
}

void TstSprintView::meetingLinksFoundWhenShown()
{
    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    Sprint item = drawnItem();
    item.description = u"Rejoindre https://meet.google.com/abc-defg-hij\nhttps://www.google.com/calendar/event?eid=1"_s;
    SprintView &sheet = open(SprintViewType::edition, item);
    QTRY_VERIFY(sheet.visiosSection());
    QVERIFY(!sheet.visiosSection()->createButton()->isVisible());
    QVERIFY(sheet.visiosSection()->meetButton()->isVisible());
    QVERIFY(sheet.visiosSection()->eventButton()->isVisible());
    QVERIFY(m_world->console.contains(u"new visio"_s));

    // A calendar address alone is no meeting: only the create button shows.
    m_sheet.reset();
    item.description = u"https://www.google.com/calendar/event?eid=1"_s;
    SprintView &other = open(SprintViewType::edition, item);
    QTRY_VERIFY(other.visiosSection());
    QVERIFY(other.visiosSection()->createButton()->isVisible());
    QVERIFY(!other.visiosSection()->eventButton()->isVisible());
}

void TstSprintView::dateSection_data()
{
    QTest::addColumn<QString>("startDate");
    QTest::addColumn<std::optional<QString>>("startHour");
    QTest::addColumn<QString>("endDate");
    QTest::addColumn<std::optional<QString>>("endHour");
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected"); // start date, start hour, end date, end hour
    QTest::addColumn<bool>("toggleShown");

    using O = std::optional<QString>;
    const O empty = QString();
    QTest::newRow("day moves, end follows") << u"2024-03-12"_s << O(u"14:00"_s) << u"2024-03-12"_s << O(u"15:00"_s)
                                            << 0.125 << u"day 2024-03-14"_s
                                            << u"2024-03-14 14:00 2024-03-14 15:00"_s << false;
    QTest::newRow("start hour pulls a long item's end day back")
        << u"2024-03-12"_s << O(u"09:00"_s) << u"2024-03-15"_s << O(u"18:00"_s) << 4.0 << u"start 10:00"_s
        << u"2024-03-12 10:00 2024-03-12 18:00"_s << false;
    QTest::newRow("start in the hour skipped in spring")
        << u"2024-03-31"_s << O(u"01:00"_s) << u"2024-03-31"_s << O(u"05:00"_s) << 0.5 << u"start 02:30"_s
        << u"2024-03-31 03:30 2024-03-31 05:00"_s << false;
    QTest::newRow("end hour alone") << u"2024-03-12"_s << O(u"09:00"_s) << u"2024-03-13"_s << O(u"10:00"_s) << 1.0
                                    << u"end 11:30"_s << u"2024-03-12 09:00 2024-03-13 11:30"_s << false;
    QTest::newRow("hours given, 09:00 plus half a day")
        << u"2024-03-12"_s << O() << u"2024-03-12"_s << empty << 0.5 << u"toggle"_s
        << u"2024-03-12 09:00 2024-03-12 13:00"_s << false;
    QTest::newRow("hours given from 10:00") << u"2024-03-12"_s << O(u"10:00"_s) << u"2024-03-12"_s << empty << 1.0
                                            << u"toggle"_s << u"2024-03-12 10:00 2024-03-12 18:00"_s << false;
    QTest::newRow("two days from no start: end before start")
        << u"2024-03-12"_s << O() << u"2024-03-12"_s << empty << 2.0 << u"toggle"_s
        << u"2024-03-12 09:00 2024-03-12 01:00"_s << false;
    QTest::newRow("no start hour, new day, no end hour")
        << u"2024-03-12"_s << O() << u"2024-03-12"_s << empty << 1.0 << u"day 2024-03-13"_s
        << u"2024-03-13 00:00 2024-03-13 "_s << true;
    QTest::newRow("start hour, no end hour: pickers") << u"2024-03-12"_s << O(u"09:00"_s) << u"2024-03-12"_s << O()
                                                      << 1.0 << u"none"_s << u"2024-03-12 09:00 2024-03-12 -"_s
                                                      << false;
}

void TstSprintView::dateSection()
{
    QFETCH(QString, startDate);
    QFETCH(std::optional<QString>, startHour);
    QFETCH(QString, endDate);
    QFETCH(std::optional<QString>, endHour);
    QFETCH(double, time);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QFETCH(bool, toggleShown);

    Sprint item = drawnItem();
    item.start_date = startDate;
    item.start_hour = startHour;
    item.end_date = endDate;
    item.end_hour = endHour;
    item.time = float(time);
    SprintView &sheet = open(SprintViewType::creation, item);
    sectionDateView *date = sheet.dateSection();
    QVERIFY(m_item == item); // showing changes nothing
    const QStringList parts = action.split(u' ');
    if (parts.first() == u"day")
        date->datePicker()->setDate(QDate::fromString(parts.at(1), Qt::ISODate));
    else if (parts.first() == u"start")
        date->startPicker()->setTime(QTime::fromString(parts.at(1), u"HH:mm"_s));
    else if (parts.first() == u"end")
        date->endPicker()->setTime(QTime::fromString(parts.at(1), u"HH:mm"_s));
    else if (parts.first() == u"toggle")
        click(date->undefinedToggle());

    const QString got = QStringList{m_item.start_date, m_item.start_hour.value_or(u"-"_s), m_item.end_date,
                                    m_item.end_hour.value_or(u"-"_s)}
                            .join(u' ');
    QCOMPARE(got, expected);
    QCOMPARE(date->undefinedToggle()->isVisible(), toggleShown);
    QCOMPARE(date->startPicker()->isVisible(), !toggleShown);
    if (toggleShown)
        QVERIFY(date->undefinedToggle()->isChecked());
    // The save waits while the end lies before the start.
    QCOMPARE(sheet.footer()->saveButton()->isEnabled(), m_item.endDateTime() >= m_item.startDateTime() || toggleShown);
}

void TstSprintView::teamChipsByFirm()
{
    const auto names = [](const QList<TeamChip *> &chips) {
        QStringList out;
        for (const TeamChip *c : chips)
            out.append(c->user().pseudo);
        return out;
    };
    Sprint merged = drawnItem();
    merged.id = u"12"_s;
    merged._users = QStringList{u"bea"_s, u"dan"_s, u"zed"_s};
    SprintView &sheet = open(SprintViewType::edition, merged);
    sectionTeamView *team = sheet.teamSection();
    QCOMPARE(names(team->chips()), (QStringList{u"ana"_s, u"bea"_s, u"cal"_s}));
    // People of the other firm stay chosen while hidden.
    QCOMPARE(sheet.model().selectPeople().size(), 2);
    QCOMPARE(team->chips().at(1)->chipOpacity(), 1.0);
    QCOMPARE(team->chips().at(0)->chipOpacity(), 0.3);
    click(team->firmPicker()->segment(int(EntityType::selvane)));
    QCOMPARE(names(team->chips()), (QStringList{u"dan"_s, u"eve"_s}));
    QVERIFY(team->chips().at(0)->isChecked());
    click(team->chips().at(1));
    QCOMPARE(sheet.model().selectPeople().size(), 3);
    // A person without a stored colour is blue.
    QCOMPARE(team->chips().at(1)->color(), Palette::blue());

    // A user of the internal entity sees no firm chosen and no chip.
    m_sheet.reset();
    Settings::instance().setValue(Keys::userEntity, u"interne"_s);
    SprintView &internal = open(SprintViewType::creation, drawnItem());
    QVERIFY(!internal.teamSection()->firmPicker()->current());
    QVERIFY(internal.teamSection()->chips().isEmpty());
}

void TstSprintView::everyControlHasAName()
{
    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    Caches::storeProjects(m_world->fx.cache, {project(u"10"_s, u"Site vitrine"_s, u"tessaro"_s, u"0"_s, u"0"_s)});
    for (const SprintViewType mode : SprintViewTypes::allCases()) {
        SprintView &sheet = open(mode, drawnItem());
        if (mode != SprintViewType::reservation) {
            QTRY_VERIFY(sheet.visiosSection());
            click(sheet.evenementSection()->searchButton());
        }
        QList<QWidget *> controls;
        for (QWidget *w : sheet.findChildren<QWidget *>()) {
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
                || qobject_cast<QAbstractSpinBox *>(w))
                controls.append(w);
        }
        QVERIFY(controls.size() > 8);
        for (QWidget *w : std::as_const(controls)) {
            // The spin boxes' own inner line edits are named by their box.
            if (qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
                continue;
            QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
        }
        m_sheet.reset();
    }
}

void TstSprintView::screenshots()
{
    // Pictures of the sheet to look at: in QUORVEL_SHOTS when set, else in a
    // temporary folder that goes away with the test.
    QTemporaryDir temporary;
    const QString folder = qEnvironmentVariableIsSet("QUORVEL_SHOTS") ? qEnvironmentVariable("QUORVEL_SHOTS")
                                                                      : temporary.path();
    Caches::storeProjects(m_world->fx.cache, {project(u"10"_s, u"Site vitrine"_s, u"tessaro"_s, u"0"_s, u"0"_s),
                                             project(u"11"_s, u"Audit qualité"_s, u"tessaro"_s, u"0"_s, u"1"_s)});
    m_world->fx.service.setRecords(u"ProjectRateCard"_s,
                                   QJsonArray{QJsonObject{{"id", "7"}, {"rate_card_row_label", "Audit"},
                                                          {"category", "Conseil"}, {"project_id", "11"}},
                                              QJsonObject{{"id", "8"}, {"rate_card_row_label", "Atelier"},
                                                          {"category", "Formation"}, {"project_id", "11"}}});
    const auto shoot = [&](const QString &name) {
        QApplication::processEvents();
        const QImage picture = m_sheet->grab().toImage();
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.width(), m_sheet->width() * int(picture.devicePixelRatio()));
        if (!folder.isEmpty())
            QVERIFY(picture.save(folder + u'/' + name + u".png"_s));
    };

    Sprint item = drawnItem(u"Revue de sprint"_s);
    item.description = u"Ordre du jour : démo, rétrospective."_s;
    open(SprintViewType::creation, item);
    shoot(u"creation"_s);
    const int plainHeight = m_sheet->height();
    click(m_sheet->evenementSection()->searchButton());
    click(m_sheet->changeProjectSection()->projectRows().at(1));
    QTRY_COMPARE(m_sheet->changeProjectSection()->rateCardRows().size(), 2);
    // The sheet grows with its sections.
    QTRY_VERIFY(m_sheet->height() > plainHeight + 100);
    shoot(u"creation-chooser"_s);

    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    // A large firm: its chips scroll sideways rather than wrap.
    QList<User> many = m_world->users;
    for (const QString &p : {u"fabrice"_s, u"geraldine"_s, u"hugo"_s, u"isabelle"_s, u"jean-marc"_s, u"karima"_s})
        many.append(person(p));
    m_world->api->setUsers(many);
    Sprint saved = item;
    saved.description = *item.description + u"\nhttps://meet.google.com/abc-defg-hij\nhttps://www.google.com/calendar/event?eid=abc"_s;
    saved.id = u"12"_s;
    saved.last_update = u"2024-03-01 10:00:00"_s;
    saved._users = QStringList{u"ana"_s, u"bea"_s};
    open(SprintViewType::edition, saved);
    QTRY_VERIFY(m_sheet->visiosSection());
    shoot(u"edition"_s);

    m_signIn->remembered.reset();
    open(SprintViewType::reservation, drawnItem(u"Salon Lyon"_s));
    shoot(u"reservation"_s);
}

QTEST_MAIN(TstSprintView)
#include "tst_sprintview.moc"
