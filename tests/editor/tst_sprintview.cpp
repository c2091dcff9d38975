// The real sheet, driven offscreen: its sections by mode, the ways out with
// the unsaved-changes alert, the save and its shortcut, and the booking,
// against the stand-in service.
#include "RealAlerts.h"
#include "DrawnText.h"
#include "SheetFixture.h"

#include "editor/SprintSaver.h"
#include "platform/DisplayText.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace editortest;

Q_DECLARE_METATYPE(SprintViewType)

class TstSprintView : public QObject, public SheetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void sectionsByMode_data();
    void sectionsByMode();
    void restoredSignInBringsTheMeetingSection();
    void searchButtonShowsAndHidesTheChooser();
    void tallSheetKeepsHeaderAndFooterOnScreen_data();
    void tallSheetKeepsHeaderAndFooterOnScreen();
    void titleFieldTakesTheFocus();
    void projectAndRateCardLabels();
    void logoOpensTheTimeTrackingPage();
    void waysOut_data();
    void waysOut();
    void annulerKeepsTheEdits();
    void keysOnTheQuestionKeepTheEdits_data();
    void keysOnTheQuestionKeepTheEdits();
    void ctrlEndSavesFromInsideTheTitleField();
    void ctrlEndDoesNothingWhileDisabled();
    void enterInATextFieldPressesNoButton();
    void failedSaveSaysSoAndRetryMakesNoDuplicate();
    void saveWaitsForThePreviousOne();
    void lostAnswerOfACreation_data();
    void lostAnswerOfACreation();
    void lostCreationBesideATwin_data();
    void lostCreationBesideATwin();
    void refusedSaveSaysWhy_data();
    void refusedSaveSaysWhy();
    void longRefusalLeavesTheSheetAsItWas_data();
    void longRefusalLeavesTheSheetAsItWas();
    void messageMovesNothing_data();
    void messageMovesNothing();
    void partlyRefusedSave_data();
    void partlyRefusedSave();
    void typedTitleIsFilteredAtCreation();
    void errorLineIsReadByItsName();
    void editionSavesThePeoplesCopies();
    void bookingNeedsAPersonAndShowsAfterwards();
    void refusedBookingKeepsTheSheet();
    void everyControlHasAName();
    void screenshots();
};

namespace {

// One of the offscreen platform's screens, by its name in screens.json.
QScreen *screenNamed(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens()) {
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

// A control of the sheet as it shows: the part of it its parents leave in
// sight (a field scrolled out of the sections' list shows nothing), in the
// sheet's coordinates.
struct ShownControl
{
    QWidget *widget = nullptr;
    QString name;
    QRect whole;
    QRect seen;
};

QList<ShownControl> shownControls(QWidget *sheet)
{
    QList<ShownControl> out;
    for (QWidget *w : sheet->findChildren<QWidget *>()) {
        // A tooltip is a window of its own, not a part of the sheet.
        if (!w->isVisible() || w->isWindow())
            continue;
        const auto *label = qobject_cast<QLabel *>(w);
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
            || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w)
            || (label && !label->text().isEmpty());
        // The spin boxes' own line edits are their box.
        if (!control || qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            continue;
        ShownControl c;
        c.widget = w;
        const QString name = w->accessibleName().isEmpty() && label ? label->text() : w->accessibleName();
        c.name = QString::fromLatin1(w->metaObject()->className()) + u" «"_s + name.left(30) + u"»"_s;
        c.whole = QRect(w->mapTo(sheet, QPoint()), w->size());
        c.seen = c.whole;
        for (QWidget *up = w->parentWidget(); up && up != sheet; up = up->parentWidget())
            c.seen &= QRect(up->mapTo(sheet, QPoint()), up->size());
        c.seen &= sheet->rect();
        out.append(c);
    }
    return out;
}

QString describe(const QRect &r)
{
    return u"%1,%2 %3×%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where each control of the sheet is, but `left`; one line each, in a fixed order.
QStringList placesOf(QWidget *sheet, const QWidget *left)
{
    QStringList out;
    for (const ShownControl &c : shownControls(sheet)) {
        if (c.widget != left)
            out.append(c.name + u" at "_s + describe(c.whole) + u", seen "_s + describe(c.seen));
    }
    return out;
}

} // namespace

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
    // The line beside the search button names the project just chosen.
    QCOMPARE(sheet.evenementSection()->labelLines(), QStringList{u"Site vitrine"_s});

    click(sheet.evenementSection()->searchButton());
    QVERIFY(!sheet.changeProjectSection());
    QCOMPARE(m_item.project_id, std::optional<QString>(u"10"_s));
}

void TstSprintView::tallSheetKeepsHeaderAndFooterOnScreen_data()
{
    // The screen (named in screens.json); where the sheet's top is when it
    // opens, as a share of the screen's height; where it stands before its
    // sections grow, as a share of the room left between the top of the screen
    // and the bottom; how many projects the chooser lists; how many rate cards
    // come later for the second one; whether the sections end up scrolling.
    QTest::addColumn<QString>("screen");
    QTest::addColumn<double>("opening");
    QTest::addColumn<double>("from");
    QTest::addColumn<int>("projects");
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("scrolls");

    const QList<std::pair<const char *, double>> places{{"at the top", 0.0}, {"in the middle", 0.5}, {"at the bottom", 1.0}};
    // Opened small, then a chooser taller than the screen.
    for (const char *screen : {"800", "1000"}) {
        for (const auto &[place, from] : places)
            QTest::addRow("%s px, long chooser, %s", screen, place) << QString::fromLatin1(screen) << 0.0 << from << 60 << 0 << true;
    }
    // Too tall for the screen already when it opens, half-way down a screen
    // whose top is not 0.
    QTest::newRow("600 px lower screen, opened half-way down, long chooser, at the top")
        << u"600 lower"_s << 0.5 << 0.0 << 60 << 0 << true;
    QTest::newRow("600 px lower screen, opened half-way down, long chooser, at the bottom")
        << u"600 lower"_s << 0.5 << 1.0 << 60 << 0 << true;
    // Grows and still fits: whole, without scrolling.
    QTest::newRow("1000 px, short chooser, at the bottom") << u"1000"_s << 0.0 << 1.0 << 3 << 0 << false;
    // Grows once with room left, then again when the service's answer comes.
    QTest::newRow("1000 px, rate cards arriving, at the bottom") << u"1000"_s << 0.0 << 1.0 << 3 << 40 << true;
}

void TstSprintView::tallSheetKeepsHeaderAndFooterOnScreen()
{
    QFETCH(QString, screen);
    QFETCH(double, opening);
    QFETCH(double, from);
    QFETCH(int, projects);
    QFETCH(int, cards);
    QFETCH(bool, scrolls);

    QScreen *where = screenNamed(screen);
    QVERIFY2(where, "no such screen: run through ctest, which gives the offscreen platform tests/editor/screens.json");
    const QRect area = where->availableGeometry();

    QList<Project> list;
    for (int i = 0; i < projects; ++i)
        list.append(project(QString::number(100 + i), u"Projet %1"_s.arg(i), u"tessaro"_s, u"0"_s,
                            i == 1 && cards > 0 ? u"1"_s : u"0"_s));
    Caches::storeProjects(m_world->fx.cache, list);
    QJsonArray records;
    for (int i = 0; i < cards; ++i)
        records.append(QJsonObject{{"id", QString::number(500 + i)}, {"rate_card_row_label", u"Tâche %1"_s.arg(i)},
                                   {"category", i % 2 ? "Conseil" : "Formation"}, {"project_id", "101"}});
    m_world->fx.service.setRecords(u"ProjectRateCard"_s, records);

    // The sheet and what it shows on the screen, for the eye: in QUORVEL_SHOTS when set.
    const auto shoot = [&](const SprintView &sheet) {
        if (!qEnvironmentVariableIsSet("QUORVEL_SHOTS"))
            return;
        QApplication::processEvents();
        const QPixmap grabbed = const_cast<SprintView &>(sheet).grab();
        QVERIFY(grabbed.save(u"%1/fitted %2.png"_s.arg(qEnvironmentVariable("QUORVEL_SHOTS"), QTest::currentDataTag())));
        QImage shown(area.size(), QImage::Format_RGB32);
        shown.fill(Qt::darkGray);
        QPainter painter(&shown);
        painter.drawPixmap(sheet.mapToGlobal(QPoint()) - area.topLeft(), grabbed);
        painter.end();
        QVERIFY(shown.save(u"%1/on screen %2.png"_s.arg(qEnvironmentVariable("QUORVEL_SHOTS"), QTest::currentDataTag())));
    };

    // An item that can be deleted: the footer holds "Supprimer" and "Modifier".
    Sprint item = drawnItem(QString());
    item.id = u"12"_s;
    SprintView &sheet = open(SprintViewType::edition, item, area.topLeft() + QPoint(0, int(area.height() * opening)));
    QCOMPARE(sheet.screen(), where);
    // Fitted when it opens, wherever it was put.
    QTRY_VERIFY2(area.contains(sheet.frameGeometry()),
                 qPrintable(u"sheet %1,%2 %3x%4"_s.arg(sheet.frameGeometry().x()).arg(sheet.frameGeometry().y())
                                .arg(sheet.frameGeometry().width()).arg(sheet.frameGeometry().height())));
    const int room = area.height() - sheet.frameGeometry().height();
    const int top = area.top() + int(room * from);
    sheet.move(sheet.x(), top);
    QCOMPARE(sheet.frameGeometry().top(), top);
    const int opened = sheet.height();

    // The sheet grows with its sections until it has the screen's share of
    // height; only then do they scroll. Waits for the list to take its new
    // sections, then for the sheet to follow them.
    const int most = area.height() * 9 / 10;
    const QWidget *sections = sheet.list()->widget();
    const auto grown = [&] {
        return sections->height() >= sections->minimumSizeHint().height()
            && (sheet.list()->height() >= sheet.list()->sizeHint().height() || sheet.frameGeometry().height() == most);
    };
    const auto sizes = [&] {
        return u"sections %1 of at least %2; list %3 of %4; sheet %5 of at most %6"_s.arg(sections->height())
            .arg(sections->minimumSizeHint().height()).arg(sheet.list()->height()).arg(sheet.list()->sizeHint().height())
            .arg(sheet.frameGeometry().height()).arg(most);
    };

    click(sheet.evenementSection()->searchButton());
    QVERIFY(sheet.changeProjectSection());
    const QList<ChoiceRow *> rows = sheet.changeProjectSection()->projectRows();
    QCOMPARE(rows.size(), projects);
    if (cards > 0) {
        QTRY_VERIFY2(grown(), qPrintable(sizes()));
        QVERIFY2(sheet.frameGeometry().height() < most, qPrintable(sizes()));
        click(rows.at(1));
        QVERIFY(sheet.changeProjectSection()->rateCardRows().isEmpty());
        QTRY_COMPARE(sheet.changeProjectSection()->rateCardRows().size(), cards);
    }
    QTRY_VERIFY2(grown(), qPrintable(sizes()));
    QVERIFY(sheet.height() > opened || sheet.frameGeometry().height() == most);
    QCOMPARE(sheet.list()->verticalScrollBar()->maximum() > 0, scrolls);
    shoot(sheet);

    // It stays on the screen with its header and its footer; the sections scroll between them.
    const auto onScreen = [&area](const QWidget *w) {
        return w->isVisible() && area.contains(QRect(w->mapToGlobal(QPoint()), w->size()));
    };
    QVERIFY2(area.contains(sheet.frameGeometry()),
             qPrintable(u"sheet %1,%2 %3x%4"_s.arg(sheet.frameGeometry().x()).arg(sheet.frameGeometry().y())
                            .arg(sheet.frameGeometry().width()).arg(sheet.frameGeometry().height())));
    QVERIFY(sheet.frameGeometry().height() <= most);
    QVERIFY(onScreen(sheet.header()));
    QVERIFY(onScreen(sheet.header()->closeButton()));
    QVERIFY(onScreen(sheet.footer()));
    QCOMPARE(sheet.footer()->saveButton()->text(), u"Modifier"_s);
    QVERIFY(onScreen(sheet.footer()->saveButton()));
    QCOMPARE(sheet.footer()->deleteButton()->text(), u"Supprimer"_s);
    QVERIFY(onScreen(sheet.footer()->deleteButton()));
    QVERIFY(onScreen(sheet.list()));

    // The last project is reached, by scrolling if need be, and chosen.
    ChoiceRow *last = rows.last();
    sheet.list()->ensureWidgetVisible(last);
    QVERIFY(sheet.list()->viewport()->rect().contains(QRect(last->mapTo(sheet.list()->viewport(), QPoint()), last->size())));
    click(last);
    QCOMPARE(m_item.project_id, std::optional<QString>(QString::number(100 + projects - 1)));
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
    // No proposal at all, as the chooser leaves an item it files under a
    // project: the project and its rate card name it.
    m_sheet.reset();
    item.proposal_id.reset();
    QCOMPARE(open(SprintViewType::edition, item).evenementSection()->labelLines(),
             (QStringList{u"Audit qualité"_s, u"Audit <b>flash</b>"_s}));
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

void TstSprintView::keysOnTheQuestionKeepTheEdits_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void TstSprintView::keysOnTheQuestionKeepTheEdits()
{
    // The unsaved-changes question on the program's own message box: a key
    // alone answers "Annuler" (shown first), never "Quitter".
    QFETCH(int, key);
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    QTest::keyClicks(sheet.evenementSection()->titleField(), u" 2"_s);
    RealAlerts alerts;
    click(sheet.header()->closeButton());
    QCOMPARE(alerts.press(Qt::Key(key)), u"Annuler"_s);
    const AlertRequest &asked = alerts.shown().first();
    QCOMPARE(asked.title, u"Changements non sauvegardés"_s);
    QCOMPARE(asked.buttons, (QStringList{u"Annuler"_s, u"Quitter"_s}));
    QCOMPARE(alerts.answers().first(), asked.defaultButton);
    QCOMPARE(alerts.answers().first(), asked.cancelButton);
    QTRY_VERIFY(!sheet.header()->isAsking());
    QCOMPARE(m_cancels, 0);
    QVERIFY(sheet.isVisible());
    QCOMPARE(m_item.title, u"Revue 2"_s);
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
    // A 500 may hide a creation: the service was read again before saying so.
    QVERIFY2(message->text().startsWith(u"Enregistrement incertain (Le service a répondu avec le statut 500). "
                                        u"Relu : l'élément est enregistré pour ana, pas pour bea."_s),
             qPrintable(message->text()));
    QCOMPARE(m_results, 0);
    QVERIFY(sheet.footer()->saveButton()->isEnabled());
    QCOMPARE(m_world->holders(), QStringList{u"ana"_s});

    click(sheet.footer()->saveButton());
    QTRY_COMPARE(m_results, 1);
    QCOMPARE(m_world->holders(), (QStringList{u"ana"_s, u"bea"_s}));
}

void TstSprintView::lostAnswerOfACreation_data()
{
    QTest::addColumn<int>("people"); // ana, then bea
    QTest::addColumn<QString>("told");  // the alert's title, or nothing
    QTest::addColumn<QString>("says");  // in the alert, or on the red line
    QTest::addColumn<QStringList>("holders");

    QTest::newRow("one person: created, told, closed")
        << 1 << u"Élément créé"_s
        << u"mais, relu, il montre l'élément créé pour ana. Il n'a pas été envoyé une seconde fois."_s
        << QStringList{u"ana"_s};
    QTest::newRow("two people: one created, the sheet says so")
        << 2 << QString()
        << u"Relu : l'élément est enregistré pour ana, pas pour bea. « Ajouter » complète sans doublon."_s
        << QStringList{u"ana"_s};
}

// "Ajouter" after a lost answer never makes a second copy, and the user
// learns whether the item was created.
void TstSprintView::lostAnswerOfACreation()
{
    QFETCH(int, people);
    QFETCH(QString, told);
    QFETCH(QString, says);
    QFETCH(QStringList, holders);
    throughFaultProxy();
    m_world->fx.faults().breakNext("POST", u"/sprint/"_s, FaultProxy::Fault::reset);
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    if (people == 2)
        click(sheet.teamSection()->chips().at(1));
    if (!told.isEmpty())
        m_alerts->answer(u"OK"_s);
    click(sheet.footer()->saveButton());
    QLabel *message = sheet.header()->messageLabel();
    QTRY_VERIFY(m_results == 1 || message->isVisible());
    QCOMPARE(m_world->holders(), holders);
    QCOMPARE(m_alerts->unexpected(), QStringList());
    if (!told.isEmpty()) {
        QCOMPARE(m_alerts->titles(), QStringList{told});
        QVERIFY2(m_alerts->shown().first().message.contains(says), qPrintable(m_alerts->shown().first().message));
        QCOMPARE(m_alerts->shown().first().buttons, QStringList{u"OK"_s});
        QCOMPARE(m_results, 1);
        return;
    }
    QVERIFY2(message->text().endsWith(says), qPrintable(message->text()));
    QVERIFY(!message->text().startsWith(u"Enregistrement impossible"_s));
    QCOMPARE(m_results, 0);
    QVERIFY(sheet.footer()->saveButton()->isEnabled());

    click(sheet.footer()->saveButton());
    QTRY_COMPARE(m_results, 1);
    QCOMPARE(m_world->holders(), (QStringList{u"ana"_s, u"bea"_s}));
}

void TstSprintView::lostCreationBesideATwin_data()
{
    QTest::addColumn<FaultProxy::Fault>("fault");
    QTest::addColumn<bool>("created"); // the service carried the creation out
    QTest::newRow("lost on its way: told not created") << FaultProxy::Fault::drop << false;
    QTest::newRow("created, its answer lost: told created") << FaultProxy::Fault::reset << true;
}

// ana's week already holds an item alike in the same slot (the same
// invitation entered twice): the read-back after a lost answer never takes
// it for the new one, and the sheet never makes it its own.
void TstSprintView::lostCreationBesideATwin()
{
    QFETCH(FaultProxy::Fault, fault);
    QFETCH(bool, created);
    throughFaultProxy();
    const QJsonObject twin = copyRecord(u"7"_s, u"ana"_s);
    m_world->seedCopies(QJsonArray{twin});
    m_world->fx.faults().breakNext("POST", u"/sprint/"_s, fault);
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    if (created)
        m_alerts->answer(u"OK"_s);
    click(sheet.footer()->saveButton());
    QLabel *message = sheet.header()->messageLabel();
    QTRY_VERIFY(m_results == 1 || message->isVisible());
    QCOMPARE(m_alerts->unexpected(), QStringList());
    QCOMPARE(m_world->holders(), created ? (QStringList{u"ana"_s, u"ana"_s}) : QStringList{u"ana"_s});
    const QStringList mine = sheet.footer()->saver().copies().values();
    QVERIFY2(!mine.contains(u"7"_s), qPrintable(mine.join(u' ')));
    if (created) {
        QCOMPARE(m_alerts->titles(), QStringList{u"Élément créé"_s});
        QCOMPARE(m_results, 1);
        QCOMPARE(mine.size(), 1);
    } else {
        QVERIFY(m_alerts->shown().isEmpty());
        QVERIFY2(message->text().endsWith(u"Relu : rien n'a été enregistré. « Ajouter » réessaie."_s),
                 qPrintable(message->text()));
        QCOMPARE(m_results, 0);
        QVERIFY(mine.isEmpty());
        // Saved again, the item is created beside its twin, which stays as it was.
        click(sheet.footer()->saveButton());
        QTRY_COMPARE(m_results, 1);
        QCOMPARE(m_world->holders(), (QStringList{u"ana"_s, u"ana"_s}));
        QCOMPARE(m_world->fx.requestsTo(u"/sprint/"_s, "PUT").size(), 0);
    }
    for (const QJsonValue &v : m_world->fx.service.records(u"Sprint"_s)) {
        if (v.toObject().value("id").toString() == u"7")
            QCOMPARE(v.toObject(), twin);
    }
}

void TstSprintView::refusedSaveSaysWhy_data()
{
    QTest::addColumn<SprintViewType>("mode");
    QTest::addColumn<bool>("addBea"); // bea chosen too, after ana
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("says");
    QTest::newRow("creation") << SprintViewType::creation << false << QByteArray("POST")
                              << u"Enregistrement impossible : Copie non créée pour ana : quota atteint"_s;
    QTest::newRow("edition") << SprintViewType::edition << false << QByteArray("PUT")
                             << u"Enregistrement impossible : Copie non modifiée pour ana : quota atteint"_s;
    QTest::newRow("edition, the copy of a person added")
        << SprintViewType::edition << true << QByteArray("POST")
        << u"Enregistrement en partie fait : Copie modifiée pour ana\nCopie non créée pour bea : quota atteint"_s;
}

// A save the service refuses in its own words says them, for the person
// whose copy was not made or changed.
void TstSprintView::refusedSaveSaysWhy()
{
    QFETCH(SprintViewType, mode);
    QFETCH(bool, addBea);
    QFETCH(QByteArray, method);
    QFETCH(QString, says);
    Sprint item = drawnItem();
    if (mode == SprintViewType::edition) {
        m_world->seedCopies(QJsonArray{copyRecord(u"11"_s, u"ana"_s)});
        m_world->api->setSelectPeople(UserSet{person(u"ana"_s)});
        QVERIFY(!awaitTask(m_world->api->updateWeek()).failed());
        item = m_world->api->sprints().first();
    }
    m_world->fx.service.answerNext(method, u"/sprint/"_s, R"({"success":false,"message":{"quota":"quota atteint"}})");
    SprintView &sheet = open(mode, item);
    QTest::keyClicks(sheet.evenementSection()->titleField(), u" 2"_s);
    if (addBea)
        click(sheet.teamSection()->chips().at(1));
    click(sheet.footer()->saveButton());
    QLabel *message = sheet.header()->messageLabel();
    QTRY_VERIFY(message->isVisible());
    QCOMPARE(message->text(), says);
    QCOMPARE(m_results, 0);
    QCOMPARE(m_world->fx.requestsTo(u"/sprint/"_s, method).size(), 1);
}

void TstSprintView::longRefusalLeavesTheSheetAsItWas_data()
{
    // The screen (named in screens.json; "600 lower" is the smallest the
    // sheet is fitted to) and the service's reason for refusing the save,
    // longer than the bound of what is shown of a service's text.
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("reason");

    const QString words = u"Le quota d'heures de l'équipe est atteint pour cette semaine. "_s.repeated(50).left(3000);
    QString trace = u"Exception: refus de l'enregistrement\n"_s;
    for (int i = 1; trace.size() < 3000; ++i)
        trace += u"#%1 /srv/quorvel/api/v2/Sprint.php(%2): Quorvel\\Sprint->save()\n"_s.arg(i).arg(100 + i);
    const QString oneWord = u"Réseau"_s.repeated(500);
    const QString markup = u"<b>Refusé</b> <a href='https://exemple.org/'>voir</a> <img src='x.png'> &amp; "_s.repeated(40);
    const QString newlines = QString(3000, u'\n');

    QTest::newRow("800×600, words") << u"600 lower"_s << words;
    QTest::newRow("800×600, a stack trace of many lines") << u"600 lower"_s << trace;
    QTest::newRow("800×600, line breaks only") << u"600 lower"_s << u"Refus"_s + newlines;
    QTest::newRow("800×600, one word without spaces") << u"600 lower"_s << oneWord;
    QTest::newRow("800×600, markup") << u"600 lower"_s << markup;
    QTest::newRow("800×800, words") << u"800"_s << words;
    QTest::newRow("1200×1000, words") << u"1000"_s << words;
    QTest::newRow("1200×1000, one word without spaces") << u"1000"_s << oneWord;
}

// A save the service refuses with a reason of thousands of characters: the
// message line over the sections shows its start on at most three lines, the
// last one cut with "…", and holds the whole of it in its tooltip and for
// "Copier"; the sheet's header, sections, fields and footer stay where they
// were, none over another, all inside the sheet.
void TstSprintView::longRefusalLeavesTheSheetAsItWas()
{
    QFETCH(QString, screen);
    QFETCH(QString, reason);

    QScreen *where = screenNamed(screen);
    QVERIFY2(where, "no such screen: run through ctest, which gives the offscreen platform tests/editor/screens.json");
    const QRect area = where->availableGeometry();

    // A saved item, so that the footer holds "Supprimer" beside "Modifier".
    m_world->seedCopies(QJsonArray{copyRecord(u"11"_s, u"ana"_s)});
    m_world->api->setSelectPeople(UserSet{person(u"ana"_s)});
    QVERIFY(!awaitTask(m_world->api->updateWeek()).failed());
    Sprint item = m_world->api->sprints().first();
    item.description = u"Ordre du jour"_s;
    SprintView &sheet = open(SprintViewType::edition, item, area.topLeft());
    QCOMPARE(sheet.screen(), where);
    QTRY_VERIFY2(area.contains(sheet.frameGeometry()), qPrintable(describe(sheet.frameGeometry())));
    QTest::keyClicks(sheet.evenementSection()->titleField(), u" 2"_s);
    QApplication::processEvents();
    const QSize opened = sheet.size();
    MessageLine *message = sheet.header()->messageLabel();
    QVERIFY(!message->isVisible());
    const QStringList before = placesOf(&sheet, message);

    const QJsonObject refusal{{"success", false}, {"message", QJsonObject{{"quota", reason}}}};
    m_world->fx.service.answerNext("PUT", u"/sprint/"_s, QJsonDocument(refusal).toJson(QJsonDocument::Compact));
    click(sheet.footer()->saveButton());
    QTRY_VERIFY(message->isVisible());
    QTRY_VERIFY(sheet.footer()->saveButton()->isEnabled());
    QApplication::processEvents();
    QCOMPARE(m_results, 0);

    // The sheet as it was: its size, and every control in its place.
    QCOMPARE(sheet.size(), opened);
    QVERIFY2(area.contains(sheet.frameGeometry()), qPrintable(describe(sheet.frameGeometry())));
    QCOMPARE(placesOf(&sheet, message), before);

    // The whole message, as bounded, is the line's text, what "Copier"
    // copies, and its tooltip's: as plain text (the service's markup is
    // shown, not obeyed), in one paragraph that may break inside a word.
    const QString whole = sheet.model().message().value_or(QString());
    QVERIFY2(whole.startsWith(u"Enregistrement impossible : Copie non modifiée pour ana : "_s), qPrintable(whole.left(200)));
    QVERIFY2(whole.endsWith(u'…') && whole.size() <= 2 * maxShownText, qPrintable(whole.left(200)));
    QCOMPARE(message->text(), whole);
    QTextDocument tip;
    tip.setHtml(message->toolTip());
    QCOMPARE(tip.toPlainText().remove(QChar(0x200B)), whole.simplified());
    message->copyAction()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), whole);

    // What the line draws: the message's start on at most three lines inside
    // the line, the last one ending in "…".
    const QList<DrawnLine> drawn = drawnLines(message);
    QStringList texts;
    for (const DrawnLine &line : drawn)
        texts.append(line.text);
    const QString shown = u"line %1×%2, drawn: %3"_s.arg(message->width()).arg(message->height())
                              .arg(texts.join(u" | "_s).left(600));
    QVERIFY2(!drawn.isEmpty() && drawn.size() <= 3, qPrintable(shown));
    QVERIFY2(drawn.last().text.endsWith(u'…'), qPrintable(shown));
    for (const DrawnLine &line : drawn) {
        QVERIFY2(line.left >= 0 && line.right <= message->width() + 0.5, qPrintable(shown));
        QVERIFY2(line.top >= -0.5 && line.bottom <= message->height() + 0.5, qPrintable(shown));
    }
    QVERIFY2(drawn.first().text.startsWith(u"Enregistrement impossible"_s), qPrintable(shown));
    QCOMPARE(texts, message->shownLines());

    // Nothing over anything else, all inside the sheet; the header's and the
    // footer's controls whole, the sections' seen through their list.
    const QList<ShownControl> controls = shownControls(&sheet);
    const QRect list(sheet.list()->viewport()->mapTo(&sheet, QPoint()), sheet.list()->viewport()->size());
    QVERIFY2(sheet.rect().contains(list), qPrintable(describe(list)));
    for (const ShownControl &c : controls) {
        QVERIFY2(sheet.rect().contains(c.whole) || list.contains(c.seen) || c.seen.isEmpty(),
                 qPrintable(c.name + u" at "_s + describe(c.whole)));
        if (!sheet.list()->isAncestorOf(c.widget))
            QVERIFY2(c.seen == c.whole, qPrintable(c.name + u" at "_s + describe(c.whole) + u" seen "_s + describe(c.seen)));
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const ShownControl &a = controls.at(i);
            const ShownControl &b = controls.at(j);
            if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                continue;
            QVERIFY2(!a.seen.intersects(b.seen), qPrintable(a.name + u" at "_s + describe(a.seen) + u" over "_s + b.name
                                                            + u" at "_s + describe(b.seen)));
        }
    }
    // Among them, in sight: the message, the close button, "Supprimer" and "Modifier".
    for (const QWidget *w : std::initializer_list<const QWidget *>{message, sheet.header()->closeButton(),
                                                                    sheet.footer()->deleteButton(),
                                                                    sheet.footer()->saveButton()}) {
        const auto it = std::find_if(controls.begin(), controls.end(),
                                     [w](const ShownControl &c) { return c.widget == w; });
        QVERIFY(it != controls.end());
        QVERIFY(!it->seen.isEmpty());
    }

    // The tooltip shown fits the screen.
    const auto shownTip = [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel") && w->isVisible())
                return w;
        }
        return static_cast<QWidget *>(nullptr);
    };
    QToolTip::showText(message->mapToGlobal(message->rect().center()), message->toolTip(), message);
    QTRY_VERIFY(shownTip());
    QWidget *tipLabel = shownTip();
    QVERIFY2(tipLabel->width() <= area.width() && tipLabel->height() <= area.height(),
             qPrintable(u"tooltip %1×%2"_s.arg(tipLabel->width()).arg(tipLabel->height())));

    // The sheet, where it is on its screen, and the line's tooltip, for the eye: in QUORVEL_SHOTS when set.
    if (qEnvironmentVariableIsSet("QUORVEL_SHOTS")) {
        const QString folder = qEnvironmentVariable("QUORVEL_SHOTS");
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        const QPixmap grabbed = sheet.grab();
        QVERIFY(grabbed.save(u"%1/refusal %2.png"_s.arg(folder, tag)));
        QImage onScreen(area.size(), QImage::Format_RGB32);
        onScreen.fill(Qt::darkGray);
        QPainter painter(&onScreen);
        painter.drawPixmap(sheet.mapToGlobal(QPoint()) - area.topLeft(), grabbed);
        painter.end();
        QVERIFY(onScreen.save(u"%1/refusal on screen %2.png"_s.arg(folder, tag)));
        QVERIFY(tipLabel->grab().save(u"%1/refusal tooltip %2.png"_s.arg(folder, tag)));
        qInfo("tooltip %dx%d on a screen of %dx%d", tipLabel->width(), tipLabel->height(), area.width(), area.height());
    }
    QToolTip::hideText();
    QTRY_VERIFY(!shownTip());
}

void TstSprintView::messageMovesNothing_data()
{
    // The font's size in points (0: the tests' own), set on the application
    // before the sheet opens or on the sheet once it is open.
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("onceOpen");

    QTest::newRow("the tests' font") << 0 << false;
    QTest::newRow("application at 14 pt") << 14 << false;
    QTest::newRow("application at 22 pt") << 22 << false;
    QTest::newRow("the open sheet at 18 pt") << 18 << true;
}

// The header keeps room for the three lines of the message line at any font:
// nothing in the sheet moves when a message of one line comes, when one of
// three lines (the most shown) takes its place, nor when it goes.
void TstSprintView::messageMovesNothing()
{
    QFETCH(int, points);
    QFETCH(bool, onceOpen);

    const QFont usual = QApplication::font();
    const auto restore = qScopeGuard([usual] { QApplication::setFont(usual); });
    QFont larger = usual;
    if (points > 0)
        larger.setPointSize(points);
    if (points > 0 && !onceOpen)
        QApplication::setFont(larger);

    m_world->seedCopies(QJsonArray{copyRecord(u"11"_s, u"ana"_s)});
    m_world->api->setSelectPeople(UserSet{person(u"ana"_s)});
    QVERIFY(!awaitTask(m_world->api->updateWeek()).failed());
    SprintView &sheet = open(SprintViewType::edition, m_world->api->sprints().first());
    if (onceOpen)
        sheet.setFont(larger);
    // The sheet fits itself to its sections on a later turn of the event
    // loop, and again once they grow with the font: to the height they ask
    // for, up to nine tenths of the screen, frame included.
    const int room = sheet.screen()->availableGeometry().height() * 9 / 10;
    const auto fitted = [&sheet, room] {
        const int frame = sheet.frameGeometry().height() - sheet.geometry().height();
        return sheet.height() == std::min(sheet.sizeHint().height(), room - frame);
    };
    QTRY_VERIFY2(fitted(), qPrintable(describe(sheet.geometry())));
    QTest::keyClicks(sheet.evenementSection()->titleField(), u" 2"_s);
    QApplication::processEvents();
    MessageLine *message = sheet.header()->messageLabel();
    QCOMPARE(message->font().pointSize(), larger.pointSize());
    QVERIFY(!message->isVisible());
    const QSize opened = sheet.size();
    const QStringList before = placesOf(&sheet, message);
    const auto shown = [message] {
        return u"%1 line(s) in %2×%3: %4"_s.arg(message->shownLines().size())
            .arg(message->width())
            .arg(message->height())
            .arg(message->shownLines().join(u" | "_s).left(300));
    };

    // One line, as the sheet's model says it.
    sheet.model().setMessage(u"Refusé"_s);
    QApplication::processEvents();
    QVERIFY(message->isVisible());
    QVERIFY2(message->shownLines().size() == 1, qPrintable(shown()));
    QCOMPARE(sheet.size(), opened);
    QCOMPARE(placesOf(&sheet, message), before);

    // Three lines, cut with "…": the service refuses the save with a reason
    // of the widest words.
    const QString reason = u"WWWWWWWW "_s.repeated(200);
    const QJsonObject refusal{{"success", false}, {"message", QJsonObject{{"quota", reason}}}};
    m_world->fx.service.answerNext("PUT", u"/sprint/"_s, QJsonDocument(refusal).toJson(QJsonDocument::Compact));
    click(sheet.footer()->saveButton());
    QTRY_VERIFY(message->isVisible() && message->text().startsWith(u"Enregistrement impossible"_s));
    QTRY_VERIFY(sheet.footer()->saveButton()->isEnabled());
    QApplication::processEvents();
    QCOMPARE(m_results, 0);
    QVERIFY2(message->shownLines().size() == 3 && message->shownLines().last().endsWith(u'…'), qPrintable(shown()));
    QCOMPARE(sheet.size(), opened);
    QCOMPARE(placesOf(&sheet, message), before);

    // Gone again.
    sheet.model().setMessage(std::nullopt);
    QApplication::processEvents();
    QVERIFY(!message->isVisible());
    QCOMPARE(sheet.size(), opened);
    QCOMPARE(placesOf(&sheet, message), before);
}

void TstSprintView::partlyRefusedSave_data()
{
    QTest::addColumn<SprintViewType>("mode"); // for ana and bea
    QTest::addColumn<QStringList>("locked");  // whose planning the service keeps locked, each with a reason
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("holders"); // who holds a copy after the refused save
    QTest::addColumn<QString>("again");       // said when saved again, still refused

    const QString close = u"période close"_s;
    const QString audit = u"en cours d'audit"_s;
    QTest::newRow("creation, bea's refused")
        << SprintViewType::creation << QStringList{u"bea"_s, close}
        << u"Enregistrement en partie fait : Copie créée pour ana\nCopie non créée pour bea : "_s + close
        << QStringList{u"ana"_s}
        << u"Enregistrement en partie fait : Copie modifiée pour ana\nCopie non créée pour bea : "_s + close;
    // The creation stops at ana's refusal: bea is told to have no copy either.
    const QString noneMade = u"Enregistrement impossible : Copie non créée pour ana : "_s + close
        + u"\nCopie non créée pour bea : pas demandée, la création s'est arrêtée au refus précédent"_s;
    QTest::newRow("creation, ana's refused")
        << SprintViewType::creation << QStringList{u"ana"_s, close} << noneMade << QStringList{} << noneMade;
    // Saved again, ana's copy and bea's no longer alike: each is updated on
    // its own, and ana's is still told changed.
    const QString beaUnchanged =
        u"Enregistrement en partie fait : Copie modifiée pour ana\nCopie non modifiée pour bea : "_s + close;
    QTest::newRow("edition, bea's refused")
        << SprintViewType::edition << QStringList{u"bea"_s, close} << beaUnchanged
        << QStringList{u"ana"_s, u"bea"_s} << beaUnchanged;
    const QString noneChanged = u"Enregistrement impossible : Copie non modifiée pour ana : "_s + close
        + u"\nCopie non modifiée pour bea : "_s + audit;
    QTest::newRow("edition, both refused")
        << SprintViewType::edition << QStringList{u"ana"_s, close, u"bea"_s, audit} << noneChanged
        << QStringList{u"ana"_s, u"bea"_s} << noneChanged;
}

// A save for two people that the service refuses for one of them says, on
// the red line, whose copy was made or changed and whose was not, and never
// that nothing was saved when a copy was; saved again once the service
// allows it, it completes without a second copy for anybody.
void TstSprintView::partlyRefusedSave()
{
    QFETCH(SprintViewType, mode);
    QFETCH(QStringList, locked);
    QFETCH(QString, says);
    QFETCH(QStringList, holders);
    QFETCH(QString, again);
    Sprint item = drawnItem();
    if (mode == SprintViewType::edition) {
        m_world->seedCopies(QJsonArray{copyRecord(u"11"_s, u"ana"_s), copyRecord(u"12"_s, u"bea"_s)});
        m_world->api->setSelectPeople(UserSet{person(u"ana"_s), person(u"bea"_s)});
        QVERIFY(!awaitTask(m_world->api->updateWeek()).failed());
        QCOMPARE(m_world->api->sprints().size(), 1);
        item = m_world->api->sprints().first();
    }
    for (qsizetype i = 0; i + 1 < locked.size(); i += 2)
        m_world->fx.service.lockPerson(locked.at(i), locked.at(i + 1));
    SprintView &sheet = open(mode, item);
    QTest::keyClicks(sheet.evenementSection()->titleField(), u" 2"_s);
    if (mode == SprintViewType::creation)
        click(sheet.teamSection()->chips().at(1)); // ana and bea
    QCOMPARE(sheet.model().selectPeople().size(), 2);
    click(sheet.footer()->saveButton());
    QLabel *message = sheet.header()->messageLabel();
    QTRY_VERIFY(message->isVisible());
    QCOMPARE(sheet.model().message(), std::optional(says));
    QCOMPARE(m_results, 0);
    QCOMPARE(m_world->holders(), holders);

    // Saved again while the service still refuses: told the same way.
    QSignalSpy told(&sheet.model(), &EditorModel::messageChanged);
    click(sheet.footer()->saveButton());
    QTRY_COMPARE(told.size(), 2); // the line cleared, then written again
    QCOMPARE(sheet.model().message(), std::optional(again));
    QCOMPARE(m_results, 0);
    QCOMPARE(m_world->holders(), holders);

    for (qsizetype i = 0; i < locked.size(); i += 2)
        m_world->fx.service.lockPerson(locked.at(i), QString());
    click(sheet.footer()->saveButton());
    QTRY_COMPARE(m_results, 1);
    QCOMPARE(m_world->holders(), (QStringList{u"ana"_s, u"bea"_s}));
    QCOMPARE(m_world->serviceCopies().filter(u"Revue 2"_s).size(), 2);
}

// A title the user types enters the service through the filter of typed
// titles, at creation as at edition.
void TstSprintView::typedTitleIsFilteredAtCreation()
{
    SprintView &sheet = open(SprintViewType::creation, drawnItem(QString()));
    sheet.evenementSection()->titleField()->insert(u"Atelier – « plan »…"_s);
    click(sheet.footer()->saveButton());
    QTRY_COMPARE(m_results, 1);
    QCOMPARE(m_world->serviceCopies(), QStringList{u"1 | ana | Atelier   plan  | 09:00-10:00 | 144 | -"_s});
}

void TstSprintView::errorLineIsReadByItsName()
{
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    m_world->failCall("POST", u"/sprint/"_s, 1, 403);
    click(sheet.footer()->saveButton());
    QLabel *message = sheet.header()->messageLabel();
    QTRY_VERIFY(message->isVisible());
    QVERIFY(message->text().startsWith(u"Enregistrement impossible : "_s));
    QAccessibleInterface *line = QAccessible::queryAccessibleInterface(message);
    QVERIFY(line);
    QCOMPARE(line->text(QAccessible::Name), message->text());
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
    // A tap on the one person chosen keeps them, and their chip shows it.
    click(sheet.teamSection()->chips().at(2));
    QCOMPARE(sheet.model().selectPeople(), UserSet{person(u"cal"_s)});
    QVERIFY(sheet.teamSection()->chips().at(2)->isChecked());
    QCOMPARE(sheet.teamSection()->chips().at(2)->chipOpacity(), 1.0);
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

    // Titles of 2,000 characters, with and without spaces: a few lines of their row, cut with "…".
    const QString spaced = u"Audit qualité du réseau "_s.repeated(84).left(2000);
    const QString unbroken = u"Réseau"_s.repeated(334).left(2000);
    Caches::storeProjects(m_world->fx.cache, {project(u"10"_s, u"Site vitrine"_s, u"tessaro"_s, u"0"_s, u"0"_s),
                                             project(u"11"_s, spaced, u"tessaro"_s, u"0"_s, u"1"_s),
                                             project(u"12"_s, unbroken, u"tessaro"_s, u"0"_s, u"0"_s)});
    m_world->fx.service.setRecords(u"ProjectRateCard"_s,
                                   QJsonArray{QJsonObject{{"id", "7"}, {"rate_card_row_label", "Audit"},
                                                          {"category", "Conseil"}, {"project_id", "11"}},
                                              QJsonObject{{"id", "8"}, {"rate_card_row_label", spaced},
                                                          {"category", "Conseil"}, {"project_id", "11"}},
                                              QJsonObject{{"id", "9"}, {"rate_card_row_label", unbroken},
                                                          {"category", "Formation"}, {"project_id", "11"}}});
    open(SprintViewType::creation, item);
    click(m_sheet->evenementSection()->searchButton());
    click(m_sheet->changeProjectSection()->projectRows().at(1));
    QTRY_COMPARE(m_sheet->changeProjectSection()->rateCardRows().size(), 3);
    shoot(u"creation-chooser-long-titles"_s);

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
