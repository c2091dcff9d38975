// Every question the week asks, answered with real keys on the program's own
// message box: Return and Escape answer "Annuler", so a key alone never
// deletes an item or a booking, nor changes whose copies of an item move.
#include "RealAlerts.h"
#include "WeekTestSupport.h"

#include "editor/SprintView.h"
#include "editor/footerView.h"
#include "week/BandItems.h"
#include "week/GridBlock.h"
#include "week/GridModel.h"
#include "week/HeaderBand.h"
#include "week/ReservationView.h"

#include <QMenu>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace weektest;

// Holds one data-driven slot, run for each of the seven questions crossed with Return, Enter and
// Escape: 21 rows.
class TstWeekQuestions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysNeverDeleteNorChoose_data();
    void keysNeverDeleteNorChoose();
};

namespace {

// Each of the week's questions, and how the user brings it up.
enum class Question { sharedDeletion, ownDeletion, allDayDeletion, editorDeletion, bookingDeletion, sharedMove, sharedResize };

// Seeds the service so the question can come up: one own copy for ownDeletion, one copy with an
// empty end hour for the all-day chip, nothing for the booking case, and otherwise copies of
// "Revue" for people "b" and "a", which the shared deletions, moves and resizes all use.
QJsonArray copiesFor(Question question)
{
    switch (question) {
    case Question::ownDeletion:
        return {copy(u"12"_s, u"a"_s, u"Revue"_s, 1)};
    case Question::allDayDeletion:
        return {copy(u"51"_s, u"a"_s, u"Revue"_s, 2, u"09:00"_s, u""_s)};
    case Question::bookingDeletion:
        return {};
    default:
        return {copy(u"11"_s, u"b"_s, u"Revue"_s, 1), copy(u"12"_s, u"a"_s, u"Revue"_s, 1)};
    }
}

// The box title each row expects: moves and resizes of a shared item ask "Evenement à plusieurs",
// every kind of deletion asks "Confirmer la suppression".
QString titleOf(Question question)
{
    switch (question) {
    case Question::sharedMove:
    case Question::sharedResize:
        return u"Evenement à plusieurs"_s;
    default:
        return u"Confirmer la suppression"_s;
    }
}

} // namespace

void TstWeekQuestions::keysNeverDeleteNorChoose_data()
{
    QTest::addColumn<Question>("question");
    QTest::addColumn<int>("key");
    const QList<std::pair<const char *, Question>> questions{
        {"shared item deleted from its menu", Question::sharedDeletion},
        {"own item deleted from its menu", Question::ownDeletion},
        {"all-day item deleted from its chip", Question::allDayDeletion},
        {"shared item deleted from the editor", Question::editorDeletion},
        {"booking deleted from its menu", Question::bookingDeletion},
        {"shared item moved", Question::sharedMove},
        {"shared item resized", Question::sharedResize},
    };
    for (const auto &[name, question] : questions) {
        // Return and Enter are distinct key codes, so each is tried on its own.
        QTest::addRow("%s, Return", name) << question << int(Qt::Key_Return);
        QTest::addRow("%s, Enter", name) << question << int(Qt::Key_Enter);
        QTest::addRow("%s, Escape", name) << question << int(Qt::Key_Escape);
    }
}

void TstWeekQuestions::keysNeverDeleteNorChoose()
{
    QFETCH(Question, question);
    QFETCH(int, key);

    // Built for every row but seeded only for bookingDeletion; the count of bookings checked after
    // the answer relies on this, 1 there and 0 elsewhere.
    const QJsonArray bookings{booking(u"71"_s, u"Kangoo"_s, 1, u"14:00"_s, u"16:00"_s, u"2"_s)};
    WeekWorld w(copiesFor(question), {}, question == Question::bookingDeletion ? bookings : QJsonArray{});
    QVERIFY(w.reload());
    // The ids held before the question, compared after the answer to show nothing was deleted or
    // created.
    const QStringList before = w.serviceIds();
    // The program's own message box, answered by real key presses.
    RealAlerts alerts;

    // No block exists for the all-day and booking rows; place is then an empty rect, used only by
    // the move and resize rows.
    EventView *block = w.block(u"Revue"_s);
    const QRectF place = block ? block->rect() : QRectF();
    // Owns the menus made by makeMenu for the chip and the booking; the block's menu comes from
    // openMenu and is not owned here.
    std::unique_ptr<QMenu> menu;
    switch (question) {
    case Question::sharedDeletion:
    case Question::ownDeletion: {
        QVERIFY(block);
        QMenu *blockMenu = openMenu(block, w.rows());
        QVERIFY(blockMenu);
        QAction *remove = action(blockMenu, u"Supprimer"_s);
        QVERIFY(remove);
        remove->trigger();
        break;
    }
    case Question::allDayDeletion: {
        const QList<AllDayChip *> chips = w.grid()->band()->chips();
        QCOMPARE(chips.size(), 1);
        menu.reset(chips.first()->makeMenu());
        QAction *remove = action(menu.get(), u"Supprimer"_s);
        QVERIFY(remove);
        remove->trigger();
        break;
    }
    case Question::editorDeletion: {
        QVERIFY(block);
        // The click opens the item's sheet, whose footer must show its delete button before it is
        // clicked.
        click(w.rows(), block);
        SprintView *sheet = w.grid()->sheet();
        QVERIFY(sheet);
        QPushButton *remove = sheet->footer()->deleteButton();
        QVERIFY(remove && remove->isVisible());
        remove->click();
        break;
    }
    case Question::bookingDeletion: {
        // Bookings show only once vehicles are enabled: wait for the reservation to load, then
        // flush the layout so its view exists.
        w.state->setCarEnable(true);
        QTRY_COMPARE_WITH_TIMEOUT(w.api->reservations().size(), 1, weekWaitMs);
        w.grid()->flushLayout();
        QCOMPARE(w.rows()->bookings().size(), 1);
        menu.reset(w.rows()->bookings().first()->makeMenu());
        QAction *remove = action(menu.get(), u"Supprimer"_s);
        QVERIFY(remove);
        remove->trigger();
        break;
    }
    case Question::sharedMove:
    case Question::sharedResize: {
        QVERIFY(block);
        const double hour = w.grid()->geometry().hourHeight();
        // A move grabs the block's center; a resize grabs 2 pixels above its bottom edge.
        const QPoint from = question == Question::sharedMove
            ? place.center().toPoint()
            : QPoint(int(place.center().x()), int(place.bottom()) - 2);
        // A move goes one column right and one hour down, e.g. columnWidth 120 and hourHeight 40
        // give to = from + (120, 40); a resize only one hour down.
        const QPoint to = from + QPointF(question == Question::sharedMove ? w.grid()->geometry().columnWidth() : 0, hour).toPoint();
        QTest::mousePress(w.rows(), Qt::LeftButton, {}, from);
        QTest::mouseMove(w.rows(), from + QPoint(0, 12));
        QTest::mouseMove(w.rows(), to);
        QTest::mouseRelease(w.rows(), Qt::LeftButton, {}, to);
        break;
    }
    }

    // The key must land on "Annuler", whatever the question.
    QCOMPARE(alerts.press(Qt::Key(key)), u"Annuler"_s);
    QCOMPARE(alerts.shown().size(), 1);
    const AlertRequest &asked = alerts.shown().first();
    QCOMPARE(asked.title, titleOf(question));
    // "Annuler" is listed first and is both the cancel and the default button, so Escape and
    // Return/Enter each pick it.
    QCOMPARE(asked.buttons.first(), u"Annuler"_s); // shown first
    QCOMPARE(alerts.answers().first(), asked.cancelButton);
    QCOMPARE(alerts.answers().first(), asked.defaultButton);

    // Nothing went to the service, and nothing is waiting to go.
    QCoreApplication::processEvents();
    QCOMPARE(w.ops->callsNamed(u"deleteSprintForPeople"_s).size(), 0);
    QCOMPARE(w.ops->callsNamed(u"deleteReservation"_s).size(), 0);
    QCOMPARE(w.ops->callsNamed(u"updateSprintPeople"_s).size(), 0);
    QCOMPARE(w.ops->callsNamed(u"createSprintForPeople"_s).size(), 0);
    QCOMPARE(w.serviceIds(), before);
    QCOMPARE(w.fx.service.records(u"EquipmentRoomBooking"_s).size(),
             qsizetype(question == Question::bookingDeletion ? 1 : 0));
    // Cancelled, a move or resize leaves the block at its old rect and the item at 09:00-10:00.
    if (question == Question::sharedMove || question == Question::sharedResize) {
        // The block is back where it was, with its item's times.
        QTRY_VERIFY_WITH_TIMEOUT(!block->isBusy(), weekWaitMs);
        QCOMPARE(block->rect(), place);
        QCOMPARE(block->item().start_hour, std::optional(u"09:00"_s));
        QCOMPARE(block->item().end_hour, std::optional(u"10:00"_s));
    }
    // No message box stays open once it is answered.
    QCOMPARE(RealAlerts::openBox(0), nullptr);
}

QTEST_MAIN(TstWeekQuestions)
#include "tst_weekquestions.moc"
