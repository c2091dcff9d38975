// The blocks driven with the mouse offscreen, against the stand-in service:
// moves, copies and resizes for the user alone or for everyone, the question
// for a shared item, a refused change put back, Escape, absences, the meeting
// button, and the deletion of a booking.
#include "WeekTestSupport.h"

#include "platform/Browser.h"
#include "week/ReservationView.h"

#include <QAccessible>
#include <QApplication>
#include <cmath>
#include <QJsonDocument>
#include <QMenu>
#include <QPaintEvent>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace weektest;

// Each test builds its own WeekWorld, drives the rows widget with QTest mouse and key events, and
// then checks the blocks, the console lines, the recorded operations and the records the service
// holds.
class TstEventBlocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moveByMouse();
    void ctrlDragCopies();
    void sharedItemAsks_data();
    void sharedItemAsks();
    void copyForEveryone();
    void itemWithoutTheUserChangesForAll();
    void resizeByTheLowerEdge();
    void refusedChangeIsPutBack();
    void refusedChangeSaysWhy_data();
    void refusedChangeSaysWhy();
    void partlyRefusedChange_data();
    void partlyRefusedChange();
    void lostAnswerOfAChange_data();
    void lostAnswerOfAChange();
    void savingBlockTakesNoDrag();
    void escapePutsTheBlockBack();
    void lostMousePutsTheBlockBack();
    void aMoveRepaintsOnlyWhatChanged();
    void absencesDoNotMove();
    void meetingButtonOpensTheLink();
    void halfHourMeetingKeepsItsButton();
    void hoursShownOnFreshNarrowBlocks();
    void bookingDeletion_data();
    void bookingDeletion();
    void bookingTextsFollowChanges_data();
    void bookingTextsFollowChanges();
    void blocksAreNamedForScreenReaders();
    void meetingButtonAndMenuForScreenReaders();
};

namespace {

// Tuesday 10:00-11:00 of the displayed week.
QJsonArray tuesday(const QStringList &people, const QString &title = u"Revue"_s, const QString &description = {})
{
    QJsonArray copies;
    // Ids start at 11 and rise by one per person, in list order. tuesday({"b","a"}) therefore
    // gives b id 11 and a id 12; all copies sit on day 1 from 10:00 to 11:00.
    int id = 11;
    for (const QString &p : people) {
        QJsonObject c = copy(QString::number(id++), p, title, 1, u"10:00"_s, u"11:00"_s);
        // The description is set only when given, so the default items carry no description field.
        if (!description.isEmpty())
            c.insert("description", description);
        copies.append(c);
    }
    return copies;
}

QString when(const QJsonObject &record)
{
    // Yields "<date> <start>-<end>", e.g. tue + " 10:00-11:00", the form the tests' expected
    // strings are built in.
    return record.value("start_date").toString() + u' ' + record.value("start_hour").toString() + u'-'
        + record.value("end_hour").toString();
}

QStringList recordsWhen(const WeekWorld &w)
{
    QStringList out;
    // Each Sprint record becomes "<assigned_people> <when>". Sorting makes the comparison
    // independent of the order the service returns them in.
    for (const QJsonValue &v : w.fx.service.records(u"Sprint"_s))
        out.append(v.toObject().value("assigned_people").toString() + u' ' + when(v.toObject()));
    out.sort();
    return out;
}

// Computed once, when the file's statics are set up; the expected strings below are built from
// them.
const QString tue = dayText(1);
const QString wed = dayText(2);

// The block of the item with this id; nullptr when none is shown.
EventView *blockOf(const WeekWorld &w, const QString &id)
{
    // A linear search by id. It is needed where two blocks share a title (the twin rows of
    // lostAnswerOfAChange), since w.block(title) cannot tell them apart.
    for (EventView *b : w.rows()->blocks()) {
        if (b->item().id == id)
            return b;
    }
    return nullptr;
}

// The client's copies, as recordsWhen gives the service's.
QStringList shownWhen(const WeekWorld &w)
{
    QStringList out;
    // Same format as recordsWhen, built from the client's sprints through toJson, so after a
    // reload the two lists can be compared directly.
    for (const Sprint &s : w.api->origSprints())
        out.append(s.assigned_people + u' ' + when(s.toJson()));
    out.sort();
    return out;
}

// Drags "Revue" a day and an hour later (a copy with Ctrl), answering "Tous"
// when the item is shared and "OK" to the alert; true once the change has
// ended unsaved.
bool dragRefused(WeekWorld &w, ScriptedAlerts &alerts, bool copy, bool shared)
{
    // Answers are queued in the order the alerts appear: the question for a shared item first,
    // then the OK of the failure alert.
    if (shared)
        alerts.answer(u"Tous"_s);
    alerts.answer(u"OK"_s);
    EventView *block = w.block(u"Revue"_s);
    QSignalSpy ended(block, &EventView::commitEnded);
    const QPoint from = block->rect().center().toPoint();
    drag(w.rows(), from, dayAndHourLater(w, from), copy ? Qt::ControlModifier : Qt::NoModifier);
    // The first argument of commitEnded is the saved flag. This returns true only when the signal
    // came and carried false.
    return caught(ended) && !ended.first().first().toBool();
}

} // namespace

void TstEventBlocks::moveByMouse()
{
    WeekWorld w(tuesday({u"a"_s}));
    QVERIFY(w.reload());
    EventView *block = w.block(u"Revue"_s);
    const QRectF place = block->rect();
    const QPoint from = place.center().toPoint();
    // The capture starts before the drag so that the line logging the decision to ask or not is
    // recorded.
    ConsoleCapture console;
    QSignalSpy ended(block, &EventView::commitEnded);
    drag(w.rows(), from, dayAndHourLater(w, from));
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), true);
    // One person, and that person is the user: the change goes through without a question.
    QVERIFY(console.contains(u"SINGLE USER, user OK > DON'T ASK"_s));
    // A day to the right and an hour down turns Tuesday 10:00-11:00 into Wednesday 11:00-12:00.
    QCOMPARE(recordsWhen(w), QStringList{u"a "_s + wed + u" 11:00-12:00"_s});
    const auto update = w.ops->callsNamed(u"updateSprintPeople"_s);
    QCOMPARE(update.size(), 1);
    QCOMPARE(update.first().people, QStringList{u"a"_s});
    // Moving the only copy deletes nothing apart, so skipDeletion stays false.
    QVERIFY(!update.first().skipDeletion);
    QCOMPARE(update.first().item.start_hour, std::optional(u"10:00"_s)); // the item as the service had it
    // The block stays busy until the write's answer is handled. Layout is flushed only afterwards,
    // so the lookup below finds the block at its saved place.
    QTRY_VERIFY_WITH_TIMEOUT(!block->isBusy(), weekWaitMs);
    w.grid()->flushLayout();
    EventView *moved = w.block(u"Revue"_s);
    QCOMPARE(moved->item().start_date, wed);
    // A day to the right and an hour down, on whole pixels.
    const GridGeometry &g = w.grid()->geometry();
    // One pixel of slack allows for rounding the new rectangle to whole pixels.
    QVERIFY(qAbs(moved->rect().left() - (place.left() + g.columnWidth())) <= 1);
    QVERIFY(qAbs(moved->rect().top() - (place.top() + g.hourHeight())) <= 1);
}

void TstEventBlocks::ctrlDragCopies()
{
    WeekWorld w(tuesday({u"a"_s}));
    QVERIFY(w.reload());
    // With holdWrites the outgoing writes wait in ops->held until released, so the state in
    // between can be checked.
    w.ops->holdWrites = true;
    EventView *block = w.block(u"Revue"_s);
    const QRectF place = block->rect();
    const QPoint from = place.center().toPoint();
    const QPoint to = dayAndHourLater(w, from);
    ConsoleCapture console;

    QTest::mousePress(w.rows(), Qt::LeftButton, {}, from);
    // The short first step makes the press a drag before the pointer jumps to the target; the
    // other drag tests press and move the same way.
    QTest::mouseMove(w.rows(), from + QPoint(0, 12));
    QTest::mouseMove(w.rows(), to);
    // Pressing Ctrl in the middle of the drag turns it into a copy, which the cursor shows.
    // Releasing with Ctrl held commits a copy and not a move.
    QTest::keyPress(w.rows(), Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(w.rows()->cursor().shape(), Qt::DragCopyCursor);
    QTest::mouseRelease(w.rows(), Qt::LeftButton, Qt::ControlModifier, to);
    QTest::keyRelease(w.rows(), Qt::Key_Control);
    // Once the button and Ctrl are released, the cursor goes back to the arrow.
    QCOMPARE(w.rows()->cursor().shape(), Qt::ArrowCursor);

    // The source goes back at once and waits for the service.
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 1, weekWaitMs);
    QCOMPARE(block->rect(), place);
    QVERIFY(block->isSaving());
    // The first three lines, in order: the modifier is detected, the single-user decision is made,
    // and a duplicate is made for one person at the new start, 11:00.
    QCOMPARE(console.lines().mid(0, 3), (QStringList{u"Option enfoncée : Duplication du sprint"_s,
                                                    u"SINGLE USER, user OK > DON'T ASK"_s,
                                                    u"Duplication du sprint MONO 11:00"_s}));
    QSignalSpy ended(block, &EventView::commitEnded);
    w.ops->releaseFirst();
    QVERIFY(caught(ended));
    // The copy leaves the original: a keeps Tuesday 10:00-11:00 and gains Wednesday 11:00-12:00.
    QCOMPARE(recordsWhen(w), (QStringList{u"a "_s + tue + u" 10:00-11:00"_s, u"a "_s + wed + u" 11:00-12:00"_s}));
    QCOMPARE(w.ops->callsNamed(u"createSprintForPeople"_s).first().people, QStringList{u"a"_s});
    QVERIFY(!block->isSaving());
}

void TstEventBlocks::sharedItemAsks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<bool>("skipDeletion");
    // Seul targets only a, the user. skipDeletion keeps b's copy, which stays on Tuesday.
    QTest::newRow("Seul: only the user's copy moves")
        << u"Seul"_s << QStringList{u"a "_s + wed + u" 11:00-12:00"_s, u"b "_s + tue + u" 10:00-11:00"_s}
        << QStringList{u"a"_s} << true;
    // Tous targets both people in one call, with nothing to keep apart.
    QTest::newRow("Tous: every copy moves")
        << u"Tous"_s << QStringList{u"a "_s + wed + u" 11:00-12:00"_s, u"b "_s + wed + u" 11:00-12:00"_s}
        << QStringList{u"a"_s, u"b"_s} << false;
    // Annuler sends nothing, so both copies stay on Tuesday.
    QTest::newRow("Annuler: nothing is sent")
        << u"Annuler"_s << QStringList{u"a "_s + tue + u" 10:00-11:00"_s, u"b "_s + tue + u" 10:00-11:00"_s}
        << QStringList{} << false;
}

void TstEventBlocks::sharedItemAsks()
{
    QFETCH(QString, button);
    QFETCH(QStringList, records);
    QFETCH(QStringList, targets);
    QFETCH(bool, skipDeletion);
    // Two people (b id 11, a id 12) make the item shared, so the user is asked before anything is
    // written.
    WeekWorld w(tuesday({u"b"_s, u"a"_s}));
    QVERIFY(w.reload());
    w.ops->holdWrites = true;
    EventView *block = w.block(u"Revue"_s);
    const QRectF place = block->rect();
    ScriptedAlerts alerts;
    alerts.answer(button);
    ConsoleCapture console;
    QSignalSpy ended(block, &EventView::commitEnded);
    const QPoint from = place.center().toPoint();
    drag(w.rows(), from, dayAndHourLater(w, from));
    QCOMPARE(console.lines().value(0), u"MULTI USER, user OK > ASK"_s);
    // The question can appear after the drag returns, so it is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(alerts.shown().size(), 1, weekWaitMs);
    QCOMPARE(alerts.shown().first().title, u"Evenement à plusieurs"_s);
    QCOMPARE(alerts.shown().first().message, u"Cette événement est partagé à plusieurs personnes. Voulez vous le "
                                             u"modifier pour tous ou seulement pour vous-même ?"_s);
    QCOMPARE(alerts.shown().first().buttons, (QStringList{u"Annuler"_s, u"Seul"_s, u"Tous"_s}));

    // An empty target list is the Annuler row. The commit ends at once, unsaved, and the block and
    // its item are back on Tuesday with no update sent.
    if (targets.isEmpty()) {
        QVERIFY(caught(ended));
        QCOMPARE(ended.first().first().toBool(), false);
        QCOMPARE(block->rect(), place);
        QCOMPARE(block->item().start_date, tue);
        QVERIFY(!block->isBusy());
        QVERIFY(w.ops->callsNamed(u"updateSprintPeople"_s).isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 1, weekWaitMs);
        const auto update = w.ops->callsNamed(u"updateSprintPeople"_s).first();
        QCOMPARE(update.people, targets);
        QCOMPARE(update.skipDeletion, skipDeletion);
        // Only a "Seul" change keeps b's copy apart. While the write is held, a second block for b
        // alone must stand at the old place.
        if (skipDeletion) {
            // While the call runs, the other person's item shows where it was.
            w.grid()->flushLayout();
            QCOMPARE(w.rows()->blocks().size(), 2);
            QCOMPARE(w.rows()->blocks().last()->rect(), place);
            QCOMPARE(*w.rows()->blocks().last()->item()._users, QStringList{u"b"_s});
        }
        // Releasing the held write lets the commit end saved in both sending rows.
        w.ops->releaseFirst();
        QVERIFY(caught(ended));
        QCOMPARE(ended.first().first().toBool(), true);
    }
    QCOMPARE(recordsWhen(w), records);
    QCOMPARE(alerts.unexpected(), QStringList());
}

void TstEventBlocks::copyForEveryone()
{
    WeekWorld w(tuesday({u"a"_s, u"b"_s}));
    QVERIFY(w.reload());
    ScriptedAlerts alerts;
    // The item has two people, so this answers the shared question and copies for both.
    alerts.answer(u"Tous"_s);
    ConsoleCapture console;
    EventView *block = w.block(u"Revue"_s);
    QSignalSpy ended(block, &EventView::commitEnded);
    const QPoint from = block->rect().center().toPoint();
    drag(w.rows(), from, dayAndHourLater(w, from), Qt::ControlModifier);
    QVERIFY(caught(ended));
    QVERIFY(console.contains(u"Duplication du sprint MULTI 11:00"_s));
    // Each person keeps Tuesday and gains a Wednesday copy, making four records sorted by person.
    QCOMPARE(recordsWhen(w), (QStringList{u"a "_s + tue + u" 10:00-11:00"_s, u"a "_s + wed + u" 11:00-12:00"_s,
                                          u"b "_s + tue + u" 10:00-11:00"_s, u"b "_s + wed + u" 11:00-12:00"_s}));
}

void TstEventBlocks::itemWithoutTheUserChangesForAll()
{
    // The user, a, is not among the item's people. No question is logged, and the update goes to
    // every listed person.
    WeekWorld w(tuesday({u"b"_s, u"c"_s}));
    QVERIFY(w.reload());
    ConsoleCapture console;
    EventView *block = w.block(u"Revue"_s);
    QSignalSpy ended(block, &EventView::commitEnded);
    const QPoint from = block->rect().center().toPoint();
    drag(w.rows(), from, dayAndHourLater(w, from));
    QVERIFY(caught(ended));
    QVERIFY(console.contains(u"user NOT OK > DON'T ASK"_s));
    QCOMPARE(w.ops->callsNamed(u"updateSprintPeople"_s).first().people, (QStringList{u"b"_s, u"c"_s}));
    QCOMPARE(recordsWhen(w), (QStringList{u"b "_s + wed + u" 11:00-12:00"_s, u"c "_s + wed + u" 11:00-12:00"_s}));
}

void TstEventBlocks::resizeByTheLowerEdge()
{
    WeekWorld w(tuesday({u"a"_s}));
    QVERIFY(w.reload());
    EventView *block = w.block(u"Revue"_s);
    const QRectF place = block->rect();
    // Two pixels above the bottom edge, a point that lies inside the resize handle.
    const QPoint edge(int(place.center().x()), int(place.bottom()) - 2);
    QVERIFY(block->handleRect().contains(edge));
    QTest::mouseMove(w.rows(), edge);
    // Hovering the handle alone already shows the vertical resize cursor.
    QCOMPARE(w.rows()->cursor().shape(), Qt::SizeVerCursor);

    const double hour = w.grid()->geometry().hourHeight();
    QSignalSpy ended(block, &EventView::commitEnded);
    QTest::mousePress(w.rows(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(w.rows(), edge + QPoint(0, 12));
    // The pointer moves 1.5 hours plus 2 pixels. The offset snaps to whole quarter hours, so the
    // extra 2 pixels are dropped and 11:00 plus 1:30 gives an end at 12:30.
    QTest::mouseMove(w.rows(), edge + QPointF(0, hour * 1.5 + 2).toPoint());
    // The block grows under the pointer by whole quarter hours; its top stays.
    QCOMPARE(block->rect().top(), place.top());
    QCOMPARE(block->dragOffset(), hour * 1.5);
    QCOMPARE(block->item().end_hour, std::optional(u"12:30"_s));
    QTest::mouseRelease(w.rows(), Qt::LeftButton, {}, edge + QPointF(0, hour * 1.5 + 2).toPoint());
    QVERIFY(caught(ended));
    QCOMPARE(recordsWhen(w), QStringList{u"a "_s + tue + u" 10:00-12:30"_s});
    // The finished resize clears the offset; otherwise the next layout would add it again to the
    // stored duration.
    QCOMPARE(block->dragOffset(), 0.0);

    // Laid out again later (a wider window), the block is as long as its
    // item, 10:00 to 12:30: the finished resize adds nothing a second time.
    w.grid()->setMetrics(w.grid()->columnWidth() + 40, w.grid()->totalHeight());
    w.grid()->flushLayout();
    EventView *after = w.block(u"Revue"_s);
    // 10:00 to 12:30 is 2.5 hours minus a 2-pixel gap. With an hour of 40 pixels, that is 98,
    // checked to within a pixel.
    const double expected = 2.5 * w.grid()->geometry().hourHeight() - 2;
    QVERIFY2(std::abs(after->rect().height() - expected) <= 1,
             qPrintable(u"%1 against %2"_s.arg(after->rect().height()).arg(expected)));
}

void TstEventBlocks::refusedChangeIsPutBack()
{
    WeekWorld w(tuesday({u"a"_s}));
    QVERIFY(w.reload());
    // Only the next PUT to /sprint/ fails, with status 500 and the body given here.
    w.fx.service.failNext("PUT", u"/sprint/"_s, 500, R"({"success":false,"message":"base en maintenance"})");
    ScriptedAlerts alerts;
    alerts.answer(u"OK"_s);
    EventView *block = w.block(u"Revue"_s);
    const QRectF place = block->rect();
    QSignalSpy ended(block, &EventView::commitEnded);
    // Each reloadChanged signal is counted, to show that the failure asks for exactly one new read
    // of the week.
    QSignalSpy reloads(w.state.get(), &WindowState::reloadChanged);
    const QPoint from = place.center().toPoint();
    drag(w.rows(), from, dayAndHourLater(w, from));
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(alerts.shown().size(), 1, weekWaitMs);
    QCOMPARE(alerts.shown().first().title, u"Modification non enregistrée"_s);
    // The alert's text carries the status code, 500.
    QVERIFY2(alerts.shown().first().message.contains(u"500"_s), qPrintable(alerts.shown().first().message));
    QCOMPARE(reloads.count(), 1); // the week is fetched again
    // The reload must finish before relayout; only then does the block found by title reflect what
    // the service holds.
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    w.grid()->flushLayout();
    EventView *shown = w.block(u"Revue"_s);
    QVERIFY(!shown->isSaving());
    QCOMPARE(shown->rect(), place);
    QCOMPARE(shown->item().start_date, tue);
    QCOMPARE(recordsWhen(w), QStringList{u"a "_s + tue + u" 10:00-11:00"_s});
}

void TstEventBlocks::refusedChangeSaysWhy_data()
{
    QTest::addColumn<QStringList>("people"); // who has a copy of the item; the user is a
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QStringList>("reasons"); // the service's, for each write in turn
    QTest::addColumn<QStringList>("says");    // the alert's lines about the copies
    QTest::addColumn<int>("writes");

    const QString locked = u"verrouillé par la compta"_s;
    const QString late = u"hors délai"_s;
    // Move by the sole person: one PUT, refused, with one line giving the reason.
    QTest::newRow("move") << QStringList{u"a"_s} << false << QStringList{locked}
                          << QStringList{u"Copie non modifiée pour a : "_s + locked} << 1;
    // Same refusal on a copy, which is sent as a POST and so gets the "non créée" wording.
    QTest::newRow("copy") << QStringList{u"a"_s} << true << QStringList{locked}
                          << QStringList{u"Copie non créée pour a : "_s + locked} << 1;
    // A move for everyone sends one PUT per person. Each refusal is reported with its own reason,
    // in order.
    QTest::newRow("move for everyone, each person's reason")
        << QStringList{u"a"_s, u"b"_s} << false << QStringList{locked, late}
        << QStringList{u"Copie non modifiée pour a : "_s + locked, u"Copie non modifiée pour b : "_s + late} << 2;
    // A copy stops at the first refusal: nobody after it gets one, and is told so.
    QTest::newRow("copy for everyone, refused at the first")
        << QStringList{u"a"_s, u"b"_s} << true << QStringList{locked}
        << QStringList{u"Copie non créée pour a : "_s + locked,
                       u"Copie non créée pour b : pas demandée, la création s'est arrêtée au refus précédent"_s}
        << 1;
}

// A change the service answers with a refusal in its own words: the alert
// tells, for each person whose copy was not changed or made, the service's
// reason, as a refused deletion does.
void TstEventBlocks::refusedChangeSaysWhy()
{
    QFETCH(QStringList, people);
    QFETCH(bool, copy);
    QFETCH(QStringList, reasons);
    QFETCH(QStringList, says);
    QFETCH(int, writes);
    WeekWorld w(tuesday(people));
    QVERIFY(w.reload());
    const QByteArray method = copy ? "POST" : "PUT";
    // One refusal is queued per expected write, in the order the writes go out.
    for (const QString &reason : std::as_const(reasons)) {
        // The service's reason is carried in a "droits" field inside the message object; the alert
        // quotes it verbatim.
        const QJsonObject refusal{{"success", false}, {"message", QJsonObject{{"droits", reason}}}};
        w.fx.service.answerNext(method, u"/sprint/"_s, QJsonDocument(refusal).toJson(QJsonDocument::Compact));
    }
    ScriptedAlerts alerts;
    // Shared when there is more than one person, in which case "Tous" is answered first.
    QVERIFY(dragRefused(w, alerts, copy, people.size() > 1));
    // The shared rows show two alerts, the question and then the failure; the single-person rows
    // show only the failure.
    QTRY_COMPARE_WITH_TIMEOUT(alerts.shown().size(), people.size() > 1 ? 2 : 1, weekWaitMs);
    const auto alert = alerts.shown().constLast();
    QCOMPARE(alert.title, u"Modification non enregistrée"_s);
    // The alert is the fixed lead, a blank line, then one line per person, joined with newlines.
    QCOMPARE(alert.message, u"La modification n'a pas pu être enregistrée.\n\n"_s + says.join(u'\n'));
    QCOMPARE(w.fx.requestsTo(u"/sprint/"_s, method).size(), writes);
    QCOMPARE(recordsWhen(w).size(), people.size());
    // No record reached Wednesday, and no copy was added.
    QCOMPARE(recordsWhen(w).filter(wed), QStringList());
}

void TstEventBlocks::partlyRefusedChange_data()
{
    QTest::addColumn<bool>("copy");
    // Flat pairs: a person's name followed by the reason for that person's lock.
    QTest::addColumn<QStringList>("locked");  // whose planning the service keeps locked, each with a reason
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lead");        // the alert's first line
    QTest::addColumn<QStringList>("says");    // its lines about each person's copy
    QTest::addColumn<int>("writes");
    QTest::addColumn<QStringList>("records"); // the service's copies after it

    const QString close = u"période close"_s;
    const QString audit = u"en cours d'audit"_s;
    const QString notAsked = u"pas demandée, la création s'est arrêtée au refus précédent"_s;
    const QString atTue = u" "_s + tue + u" 10:00-11:00"_s;
    const QString atWed = u" "_s + wed + u" 11:00-12:00"_s;
    const QString changePartly = u"La modification n'a été enregistrée que pour une partie des personnes."_s;
    const QString changeFailed = u"La modification n'a pas pu être enregistrée."_s;

    // a's copy is made, b's refused: said in part, a named as having it.
    QTest::newRow("copy, the second refused")
        << true << QStringList{u"b"_s, close} << u"Copie en partie créée"_s
        << u"La copie n'a été créée que pour une partie des personnes."_s
        << QStringList{u"Copie créée pour a"_s, u"Copie non créée pour b : "_s + close} << 2
        << QStringList{u"a"_s + atTue, u"a"_s + atWed, u"b"_s + atTue};
    // The copy stops at a's refusal: b is told to have none either.
    QTest::newRow("copy, the first refused")
        << true << QStringList{u"a"_s, close} << u"Modification non enregistrée"_s << changeFailed
        << QStringList{u"Copie non créée pour a : "_s + close, u"Copie non créée pour b : "_s + notAsked} << 1
        << QStringList{u"a"_s + atTue, u"b"_s + atTue};
    // A move goes on past a refusal, so both PUTs are sent, and a's copy moves while b's stays.
    QTest::newRow("move, the second refused")
        << false << QStringList{u"b"_s, close} << u"Modification en partie enregistrée"_s << changePartly
        << QStringList{u"Copie modifiée pour a"_s, u"Copie non modifiée pour b : "_s + close} << 2
        << QStringList{u"a"_s + atWed, u"b"_s + atTue};
    // Even with the first refused, the second move is still sent and succeeds, so the alert says
    // the change was done in part.
    QTest::newRow("move, the first refused")
        << false << QStringList{u"a"_s, close} << u"Modification en partie enregistrée"_s << changePartly
        << QStringList{u"Copie non modifiée pour a : "_s + close, u"Copie modifiée pour b"_s} << 2
        << QStringList{u"a"_s + atTue, u"b"_s + atWed};
    // Nothing moved: failed, each person with their own reason.
    QTest::newRow("move, both refused")
        << false << QStringList{u"a"_s, close, u"b"_s, audit} << u"Modification non enregistrée"_s << changeFailed
        << QStringList{u"Copie non modifiée pour a : "_s + close, u"Copie non modifiée pour b : "_s + audit} << 2
        << QStringList{u"a"_s + atTue, u"b"_s + atTue};
}

// A change for everyone on a shared item that the service refuses for one
// person only: the alert names each person with what became of their copy,
// and says the change was done in part when some copy was changed or made,
// so that nobody copies again and gets a duplicate.
void TstEventBlocks::partlyRefusedChange()
{
    QFETCH(bool, copy);
    QFETCH(QStringList, locked);
    QFETCH(QString, title);
    QFETCH(QString, lead);
    QFETCH(QStringList, says);
    QFETCH(int, writes);
    QFETCH(QStringList, records);
    WeekWorld w(tuesday({u"a"_s, u"b"_s}));
    QVERIFY(w.reload());
    // Pairs are read two at a time; a trailing element without its reason is ignored. {"a", close,
    // "b", audit} locks a with close and b with audit.
    for (qsizetype i = 0; i + 1 < locked.size(); i += 2)
        w.fx.service.lockPerson(locked.at(i), locked.at(i + 1));
    ScriptedAlerts alerts;
    QVERIFY(dragRefused(w, alerts, copy, true));
    // The question for the shared item, then the result.
    QTRY_COMPARE_WITH_TIMEOUT(alerts.shown().size(), 2, weekWaitMs);
    const auto alert = alerts.shown().constLast();
    QCOMPARE(alert.title, title);
    QCOMPARE(alert.message, lead + u"\n\n"_s + says.join(u'\n'));
    QCOMPARE(alert.buttons, QStringList{u"OK"_s});
    QCOMPARE(alerts.unexpected(), QStringList());
    // A copy stops at its first refusal, while a move sends one write per person; writes gives the
    // count for each row.
    QCOMPARE(w.fx.requestsTo(u"/sprint/"_s, copy ? "POST" : "PUT").size(), writes);
    QCOMPARE(recordsWhen(w), records);
    // The week read again shows what the service holds.
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    // After the reload, the client's copies must match the service's exactly.
    QCOMPARE(shownWhen(w), records);
}

void TstEventBlocks::lostAnswerOfAChange_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("twin"); // a's item alike in the slot it goes to, there before
    QTest::addColumn<WriteFault>("fault");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("records");

    // moved and unmoved are the two single-record outcomes; the twin rows add lists together to
    // count records on each side.
    const QStringList moved{u"a "_s + wed + u" 11:00-12:00"_s};
    const QStringList unmoved{u"a "_s + tue + u" 10:00-11:00"_s};
    const QString saved = u"La semaine rechargée montre la modification enregistrée."_s;
    using Fault = FaultProxy::Fault;
    // The service applies the change, then the connection is reset before the answer arrives.
    QTest::newRow("move, connection reset once applied")
        << false << false << WriteFault{.lost = Fault::reset} << u"Modification enregistrée"_s << saved << moved;
    // Closed without a word on the connection the week's reads left open:
    // the case in which a transport sends the change again by itself.
    QTest::newRow("move, connection closed once applied")
        << false << false << WriteFault{.lost = Fault::close} << u"Modification enregistrée"_s << saved << moved;
    // The service applies the change, yet answers with a 500.
    QTest::newRow("move, 500 once applied")
        << false << false << WriteFault{.lost = Fault::serverError} << u"Modification enregistrée"_s << saved << moved;
    QTest::newRow("move, answer cut off once applied")
        << false << false << WriteFault{.lost = Fault::cutOff} << u"Modification enregistrée"_s << saved << moved;
    // The answer is lost and the reload fails too. The alert can only call the change uncertain,
    // while the record did move.
    QTest::newRow("move, answer lost, week unreadable")
        << false << false << WriteFault{.lost = Fault::reset, .weekUnreadable = true} << u"Modification incertaine"_s
        << u"La modification a peut-être été enregistrée ; rechargez la semaine pour le savoir."_s << moved;
    // A plain refusal: the lead is followed by the blank line and the per-person lines.
    QTest::newRow("move refused")
        << false << false << WriteFault{.refused = true} << u"Modification non enregistrée"_s
        << u"La modification n'a pas pu être enregistrée.\n\n"_s << unmoved;
    // Nothing went out: not "incertaine", though no answer came either.
    QTest::newRow("move, connection refused")
        << false << false << WriteFault{.unreachable = true} << u"Modification non enregistrée"_s
        << u"La modification n'a pas pu être enregistrée.\n\nConnexion refusée par 127.0.0.1:"_s << unmoved;
    // The copy exists beside the original, as the reload finds.
    QTest::newRow("copy, connection reset once created")
        << true << false << WriteFault{.lost = Fault::reset} << u"Copie créée"_s
        << u"La semaine rechargée montre la copie créée."_s << unmoved + moved;
    QTest::newRow("copy, connection closed once created")
        << true << false << WriteFault{.lost = Fault::close} << u"Copie créée"_s
        << u"La semaine rechargée montre la copie créée."_s << unmoved + moved;
    // Lost on its way, nothing reached the service: the read-back finds the
    // item where it was, and says so.
    QTest::newRow("move, lost on its way")
        << false << false << WriteFault{.lost = Fault::drop} << u"Modification non enregistrée"_s
        << u"La semaine rechargée montre que la modification n'a pas été enregistrée."_s << unmoved;
    // The copy never reached the service, so the records hold only the original.
    QTest::newRow("copy, lost on its way")
        << true << false << WriteFault{.lost = Fault::drop} << u"Copie non créée"_s
        << u"La semaine rechargée montre que la copie n'a pas été créée."_s << unmoved;
    // The slot already holds a's item alike (a weekly meeting copied onto a
    // day that has it): that older twin is not what the change made.
    QTest::newRow("copy onto a twin, lost on its way")
        << true << true << WriteFault{.lost = Fault::drop} << u"Copie non créée"_s
        << u"La semaine rechargée montre que la copie n'a pas été créée."_s << unmoved + moved;
    // Here the slot ends with two Wednesday records: the older twin and the copy the change made.
    QTest::newRow("copy onto a twin, answer lost once created")
        << true << true << WriteFault{.lost = Fault::reset} << u"Copie créée"_s
        << u"La semaine rechargée montre la copie créée."_s << unmoved + moved + moved;
    // The twin counts as the moved entry, yet the alert must say the move was not saved.
    QTest::newRow("move onto a twin, lost on its way")
        << false << true << WriteFault{.lost = Fault::drop} << u"Modification non enregistrée"_s
        << u"La semaine rechargée montre que la modification n'a pas été enregistrée."_s << unmoved + moved;
    // a's item joins its twin, so two Wednesday records remain and none on Tuesday.
    QTest::newRow("move onto a twin, answer lost once applied")
        << false << true << WriteFault{.lost = Fault::reset} << u"Modification enregistrée"_s << saved
        << moved + moved;
}

// A change whose answer is lost after the service applied it is not reported
// as refused: the service is read again, and the alert says what it holds.
void TstEventBlocks::lostAnswerOfAChange()
{
    QFETCH(bool, copy);
    QFETCH(bool, twin);
    QFETCH(WriteFault, fault);
    QFETCH(QString, title);
    QFETCH(QString, says);
    QFETCH(QStringList, records);
    QJsonArray seed = tuesday({u"a"_s});
    if (twin)
        seed.append(weektest::copy(u"40"_s, u"a"_s, u"Revue"_s, 2, u"11:00"_s, u"12:00"_s));
    // The fourth argument is true in both tests that break writes with breakWrite.
    WeekWorld w(seed, {}, {}, true);
    QVERIFY(w.reload());
    const QByteArray method = copy ? "POST" : "PUT";
    // The fault hits the next write with this method and path; the reads of the week are left
    // alone.
    w.breakWrite(method, u"/sprint/"_s, fault);
    ScriptedAlerts alerts;
    alerts.answer(u"OK"_s);
    // Picked by id 11 because, with a twin, two blocks are titled "Revue".
    EventView *block = blockOf(w, u"11"_s);
    QVERIFY(block);
    QSignalSpy ended(block, &EventView::commitEnded);
    QSignalSpy reloads(w.state.get(), &WindowState::reloadChanged);
    const QPoint from = block->rect().center().toPoint();
    drag(w.rows(), from, dayAndHourLater(w, from), copy ? Qt::ControlModifier : Qt::NoModifier);
    QVERIFY(caught(ended));
    // The commit ends unsaved in every row, even where the service applied the change. What
    // happened is told by the alert after the read-back.
    QCOMPARE(ended.first().first().toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(alerts.shown().size(), 1, weekWaitMs);
    QCOMPARE(alerts.shown().first().title, title);
    QVERIFY2(alerts.shown().first().message.contains(says), qPrintable(alerts.shown().first().message));
    QCOMPARE(alerts.shown().first().buttons, QStringList{u"OK"_s});
    // Sent once, whatever became of its answer; never when no connection was made.
    const bool neverReached = fault.unreachable || fault.lost == FaultProxy::Fault::drop;
    // The write reaches the service at most once. In no row is it sent again, including where the
    // connection was closed silently.
    QCOMPARE(w.fx.faults().relayed(method, u"/sprint/"_s), neverReached ? 0 : 1);
    QCOMPARE(recordsWhen(w), records);
    if (twin)
        QCOMPARE(w.serviceRecord(u"40"_s), seed.last().toObject()); // the twin is left as it was
    // Every row, successful or not, asks for exactly one reload.
    QCOMPARE(reloads.count(), 1);
    // When the week cannot be read, there is no client state to compare.
    if (fault.weekUnreadable)
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    QCOMPARE(shownWhen(w), records);
}

void TstEventBlocks::savingBlockTakesNoDrag()
{
    WeekWorld w(tuesday({u"a"_s}));
    QVERIFY(w.reload());
    w.ops->holdWrites = true;
    EventView *block = w.block(u"Revue"_s);
    const QPoint from = block->rect().center().toPoint();
    const QPoint to = dayAndHourLater(w, from);
    drag(w.rows(), from, to);
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 1, weekWaitMs);
    QVERIFY(block->isSaving());
    // The rectangle it holds while saving, the reference for the second drag.
    const QRectF saving = block->rect();
    // A second drag of the same block while it saves does nothing.
    drag(w.rows(), saving.center().toPoint(), saving.center().toPoint() + QPoint(0, 90));
    QCOMPARE(block->rect(), saving);
    // Still the single update from the first drag: the saving block took no second commit.
    QCOMPARE(w.ops->callsNamed(u"updateSprintPeople"_s).size(), 1);
    QSignalSpy ended(block, &EventView::commitEnded);
    w.ops->releaseFirst();
    QVERIFY(caught(ended));
    QCOMPARE(recordsWhen(w), QStringList{u"a "_s + wed + u" 11:00-12:00"_s});
}

void TstEventBlocks::escapePutsTheBlockBack()
{
    WeekWorld w(tuesday({u"a"_s}));
    QVERIFY(w.reload());
    EventView *block = w.block(u"Revue"_s);
    const QRectF place = block->rect();
    const QPoint from = place.center().toPoint();
    const QPoint to = dayAndHourLater(w, from);
    QTest::mousePress(w.rows(), Qt::LeftButton, {}, from);
    QTest::mouseMove(w.rows(), from + QPoint(0, 12));
    QTest::mouseMove(w.rows(), to);
    QVERIFY(block->rect() != place);
    // During the drag the item already shows the target date, so Escape has to restore both the
    // rectangle and the item's fields.
    QCOMPARE(block->item().start_date, wed);
    QTest::keyClick(w.rows(), Qt::Key_Escape);
    QCOMPARE(block->rect(), place);
    QCOMPARE(block->item().start_date, tue);
    QCOMPARE(block->item().start_hour, std::optional(u"10:00"_s));
    QTest::mouseRelease(w.rows(), Qt::LeftButton, {}, to);
    // Queued work is let run before checking that no update was ever sent.
    QCoreApplication::processEvents();
    QVERIFY(w.ops->callsNamed(u"updateSprintPeople"_s).isEmpty());
    // An unset view type means the editor did not open.
    QVERIFY(!w.grid()->sprintViewType()); // the release after Escape is no tap
}

void TstEventBlocks::lostMousePutsTheBlockBack()
{
    WeekWorld w(tuesday({u"a"_s}));
    QVERIFY(w.reload());
    EventView *block = w.block(u"Revue"_s);
    const QRectF place = block->rect();
    const QPoint from = place.center().toPoint();
    QTest::mousePress(w.rows(), Qt::LeftButton, {}, from);
    QTest::mouseMove(w.rows(), from + QPoint(0, 12));
    QTest::mouseMove(w.rows(), dayAndHourLater(w, from));
    QVERIFY(block->isDragging());
    // Another window takes the keyboard and the mouse in the middle of it.
    QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // The event is delivered to the rows widget directly. Losing focus ends the drag at once, not
    // only on release.
    QCoreApplication::sendEvent(w.rows(), &lost);
    QVERIFY(!block->isDragging());
    QCOMPARE(block->rect(), place);
    QCOMPARE(block->item().start_date, tue);
    QTest::mouseRelease(w.rows(), Qt::LeftButton, {}, dayAndHourLater(w, from));
    // Lets any queued work run, so the empty call list below is not merely early.
    QCoreApplication::processEvents();
    QVERIFY(w.ops->callsNamed(u"updateSprintPeople"_s).isEmpty());
}

void TstEventBlocks::aMoveRepaintsOnlyWhatChanged()
{
    // A second block, on Thursday 15:00-17:00, lies far from both ends of the move and serves as a
    // witness for stray repaints.
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1, u"10:00"_s, u"11:00"_s),
                           copy(u"12"_s, u"a"_s, u"Loin"_s, 4, u"15:00"_s, u"17:00"_s)});
    QVERIFY(w.reload());
    EventView *block = w.block(u"Revue"_s);
    const QRectF before = block->rect();
    const QPoint from = before.center().toPoint();
    QTest::mousePress(w.rows(), Qt::LeftButton, {}, from);
    QTest::mouseMove(w.rows(), from + QPoint(0, 12));
    // Delivers the paints caused by starting the drag, so the watcher records only those of the
    // move itself.
    QCoreApplication::sendPostedEvents();
    const QRectF start = block->rect();
    PaintWatcher watcher;
    w.rows()->installEventFilter(&watcher);
    QTest::mouseMove(w.rows(), dayAndHourLater(w, from));
    QCoreApplication::sendPostedEvents();
    w.rows()->removeEventFilter(&watcher);
    const QRectF after = block->rect();
    QVERIFY(after != start);
    QVERIFY(!watcher.painted.isEmpty());
    // Where it was and where it is, nothing else (the far block is not touched).
    const QRegion allowed = QRegion(start.toAlignedRect().adjusted(-2, -2, 2, 2))
        + QRegion(after.toAlignedRect().adjusted(-2, -2, 2, 2));
    QVERIFY((watcher.painted - allowed).isEmpty());
    QVERIFY(!watcher.painted.intersects(w.block(u"Loin"_s)->rect().toAlignedRect()));
    // Escape and release leave no drag open when the world is destroyed.
    QTest::keyClick(w.rows(), Qt::Key_Escape);
    QTest::mouseRelease(w.rows(), Qt::LeftButton, {}, from);
}

void TstEventBlocks::absencesDoNotMove()
{
    WeekWorld w;
    // One absence record for a on Tuesday, which the week shows as a block titled "ABSENCE".
    w.fx.service.setRecords(u"Absence"_s,
                            QJsonArray{QJsonObject{{"id", "901"}, {"pseudo", "a"}, {"start_date", dayText(1)},
                                                   {"end_date", dayText(1)}, {"half_day", 1}, {"hr_detail", ""},
                                                   {"type", "rtt"}, {"status", "waiting"}}});
    QVERIFY(w.reload());
    EventView *absence = w.block(u"ABSENCE"_s);
    QVERIFY(absence);
    const QRectF place = absence->rect();
    ConsoleCapture console;
    drag(w.rows(), place.center().toPoint(), dayAndHourLater(w, place.center().toPoint()));
    QCOMPARE(absence->rect(), place);
    QVERIFY(!absence->isBusy());
    // No console line: no commit decision was even logged.
    QVERIFY(console.lines().isEmpty());
    QVERIFY(!w.grid()->sprintViewType());
    // No resize handle either.
    QVERIFY(w.rows()->cursor().shape() != Qt::SizeVerCursor || !absence->handleRect().contains(QPointF()));
    // The handle area of an absence shows the plain arrow, so it offers no resize.
    QCOMPARE(absence->cursorAt(absence->handleRect().center()), Qt::ArrowCursor);
}

void TstEventBlocks::meetingButtonOpensTheLink()
{
    // The description holds a room line and a join line with a URL; meetingLink extracts that URL
    // alone.
    WeekWorld w(tuesday({u"a"_s}, u"Revue"_s, u"Salle 3\nRejoindre : https://meet.example.org/abc-def"_s));
    QVERIFY(w.reload());
    QList<QUrl> opened;
    // The opener records URLs instead of launching a browser, and is reset with an empty function
    // right after the click.
    Browser::setOpener([&opened](const QUrl &url) { opened.append(url); });
    EventView *block = w.block(u"Revue"_s);
    QCOMPARE(block->meetingLink(), std::optional(QUrl(u"https://meet.example.org/abc-def"_s)));
    QTest::mouseClick(w.rows(), Qt::LeftButton, {}, block->meetingButtonRect().center().toPoint());
    Browser::setOpener({});
    QCOMPARE(opened, QList<QUrl>{QUrl(u"https://meet.example.org/abc-def"_s)});
    QVERIFY(!w.grid()->sprintViewType()); // the button, not the editor
    // A text without a meeting link has no button.
    WeekWorld other(tuesday({u"a"_s}, u"Revue"_s, u"Voir https://example.org/plan"_s));
    QVERIFY(other.reload());
    QVERIFY(!other.block(u"Revue"_s)->meetingLink());
}

void TstEventBlocks::halfHourMeetingKeepsItsButton()
{
    QJsonObject meeting = copy(u"11"_s, u"a"_s, u"Point hebdo"_s, 1, u"10:00"_s, u"10:30"_s, 0.0625);
    meeting.insert("description", u"https://meet.example.org/abc-def"_s);
    WeekWorld w(QJsonArray{meeting});
    // Half-hour rows of about 28 points: the block is a little lower.
    w.view->resize(1040, 680);
    QVERIFY(w.reload());
    EventView *block = w.block(u"Point hebdo"_s);
    QVERIFY(block);
    // A half-hour block in these rows must stay at least 20 and under 28 high for the case to be
    // the one meant.
    QVERIFY2(block->rect().height() >= 20 && block->rect().height() < 28,
             qPrintable(QString::number(block->rect().height())));
    QVERIFY(block->hasMeetingButton());
    QVERIFY(block->textLayout().title.shown);
    // The title and the button share the low block without overlapping, and the button lies wholly
    // inside it.
    QVERIFY(!block->textLayout().title.rect.intersects(block->textLayout().buttonRect));
    QVERIFY(block->rect().contains(block->meetingButtonRect()));
    QList<QUrl> opened;
    Browser::setOpener([&opened](const QUrl &url) { opened.append(url); });
    QTest::mouseClick(w.rows(), Qt::LeftButton, {}, block->meetingButtonRect().center().toPoint());
    Browser::setOpener({});
    QCOMPARE(opened, QList<QUrl>{QUrl(u"https://meet.example.org/abc-def"_s)});
    QVERIFY(!w.grid()->sprintViewType());
}

void TstEventBlocks::hoursShownOnFreshNarrowBlocks()
{
    // Two items side by side: blocks of 90 points, where the hours fit in
    // their own small font, not in the window's larger one.
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1, u"10:00"_s, u"11:00"_s),
                           copy(u"12"_s, u"b"_s, u"Atelier"_s, 1, u"10:00"_s, u"11:00"_s),
                           copy(u"13"_s, u"a"_s, u"Court"_s, 2, u"10:00"_s, u"10:15"_s),
                           copy(u"14"_s, u"a"_s, u"Court, avec un titre qui remplit toute la largeur du bloc"_s, 3,
                                u"10:00"_s, u"10:15"_s)});
    QVERIFY(w.reload());
    // Blocks built anew and asked before any paint, as after the vehicle
    // display was switched off.
    w.state->setCarEnable(true);
    w.grid()->flushLayout();
    QVERIFY(w.rows()->blocks().isEmpty());
    w.state->setCarEnable(false);
    w.grid()->flushLayout();
    for (const QString &title : {u"Revue"_s, u"Atelier"_s}) {
        const EventView *block = w.block(title);
        QVERIFY(block);
        // Two items in the same slot split the day column, each block 90 wide.
        QCOMPARE(block->rect().width(), 90.0);
        QVERIFY2(block->timeLabelShown(), qPrintable(title));
    }
    // A quarter of an hour has no room for them under its title: they
    // stand beside a short one, and a title across the block leaves none.
    const EventView *brief = w.block(u"Court"_s);
    QVERIFY(brief->timeLabelShown());
    // The hours of a quarter-hour block stand to the right of its short title.
    QVERIFY(brief->textLayout().hours.rect.left() > brief->textLayout().title.rect.right());
    QVERIFY(!w.block(u"Court, avec un titre qui remplit toute la largeur du bloc"_s)->timeLabelShown());
}

void TstEventBlocks::bookingDeletion_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<WriteFault>("fault");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("remaining");
    // Confirmed and successful: the success line is logged, no second alert shows, and the booking
    // is gone.
    QTest::newRow("Supprimer") << u"Supprimer"_s << WriteFault{} << u"✅ Sprint supprimé avec succès : "_s
                               << QString() << 0;
    // Cancelled: nothing is sent, nothing is logged, and the booking stays.
    QTest::newRow("Annuler") << u"Annuler"_s << WriteFault{} << QString() << QString() << 1;
    // Refused: the error is logged, an alert titled "Suppression impossible" shows, and the
    // booking stays.
    QTest::newRow("refused") << u"Supprimer"_s << WriteFault{.refused = true} << u"Erreur lors de la suppression : "_s
                             << u"Suppression impossible"_s << 1;
    // Deleted by the service, its answer lost: the bookings are read again.
    QTest::newRow("answer lost") << u"Supprimer"_s << WriteFault{.lost = FaultProxy::Fault::reset}
                                 << u"Erreur lors de la suppression : "_s << u"Suppression incertaine"_s << 0;
}

void TstEventBlocks::bookingDeletion()
{
    QFETCH(QString, button);
    QFETCH(WriteFault, fault);
    QFETCH(QString, line);
    QFETCH(QString, told);
    QFETCH(int, remaining);
    // The booking has id 71, shown for pseudo b, as checked below.
    WeekWorld w({}, {}, QJsonArray{booking(u"71"_s, u"Kangoo"_s, 1, u"14:00"_s, u"16:00"_s, u"2"_s)}, true);
    QVERIFY(w.reload());
    ConsoleCapture console;
    w.state->setCarEnable(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.api->reservations().size(), 1, weekWaitMs);
    w.grid()->flushLayout();
    QCOMPARE(w.rows()->bookings().size(), 1);
    ReservationView *block = w.rows()->bookings().first();
    QVERIFY(console.contains(u"init resa view"_s));
    QCOMPARE(block->personPseudo(), u"b"_s);
    // Deletion is sent as a POST to this path; breaking only that write leaves the reads working.
    w.breakWrite("POST", u"/equipment-room-booking/"_s, fault);
    ScriptedAlerts alerts;
    alerts.answer(button);
    // The outcome alert's OK is queued only in the rows that expect one.
    if (!told.isEmpty())
        alerts.answer(u"OK"_s);
    QSignalSpy ended(block, &ReservationView::deletionEnded);
    QSignalSpy reloads(w.state.get(), &WindowState::reloadChanged);
    // makeMenu hands the menu to the test, which deletes it at the end. Its first action is the
    // deletion.
    QMenu *menu = block->makeMenu();
    menu->actions().first()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!alerts.shown().isEmpty(), weekWaitMs);
    QCOMPARE(alerts.shown().first().message,
             u"Êtes-vous sûr de vouloir supprimer cette réservation ? \n\nKangoo\n\n Cette action est irréversible."_s);
    // An empty line marks the Annuler row. Once every scripted answer is used, no delete call may
    // have been made.
    if (line.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(alerts.pending(), 0, weekWaitMs);
        QCoreApplication::processEvents();
        QVERIFY(w.ops->callsNamed(u"deleteReservation"_s).isEmpty());
    } else {
        QVERIFY(caught(ended));
        // The call names the booking by its id, 71, in its people field.
        QCOMPARE(w.ops->callsNamed(u"deleteReservation"_s).first().people, QStringList{u"71"_s});
        QCOMPARE(console.lines().filter(line).size(), 1);
    }
    if (told.isEmpty()) {
        QCOMPARE(alerts.shown().size(), 1);
        QCOMPARE(reloads.count(), 0);
    } else {
        // The user is told, and the bookings are read again.
        QCOMPARE(alerts.titles().value(1), told);
        QVERIFY2(alerts.shown().value(1).message.contains(u"la réservation « Kangoo »"_s),
                 qPrintable(alerts.shown().value(1).message));
        QCOMPARE(reloads.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    }
    QCOMPARE(alerts.unexpected(), QStringList());
    QCOMPARE(w.api->reservations().size(), remaining);
    // The service's own store agrees with the client's count.
    QCOMPARE(w.fx.service.records(u"EquipmentRoomBooking"_s).size(), qsizetype(remaining));
    delete menu;
}

void TstEventBlocks::bookingTextsFollowChanges_data()
{
    QTest::addColumn<bool>("renamed");
    QTest::newRow("the font size setting") << false;
    QTest::newRow("the booked person renamed") << true;
}

void TstEventBlocks::bookingTextsFollowChanges()
{
    QFETCH(bool, renamed);
    WeekWorld w({}, {}, QJsonArray{booking(u"71"_s, u"Kangoo"_s, 1, u"14:00"_s, u"16:00"_s, u"2"_s)});
    QVERIFY(w.reload());
    w.state->setCarEnable(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.api->reservations().size(), 1, weekWaitMs);
    w.grid()->flushLayout();
    QCoreApplication::sendPostedEvents();
    ReservationView *block = w.rows()->bookings().first();
    const QRect place = block->rect().toAlignedRect();

    PaintWatcher watcher;
    w.rows()->installEventFilter(&watcher);
    // Either b, the person shown on the booking, is renamed to b2, or the font size is set to 16.
    if (renamed) {
        QList<User> users = w.api->users();
        users[1].pseudo = u"b2"_s;
        w.api->setUsers(users);
    } else {
        Settings::instance().setValue(Keys::fontSize, 16.0);
    }
    w.grid()->flushLayout();
    QCoreApplication::sendPostedEvents();
    w.rows()->removeEventFilter(&watcher);
    // The setting is removed so that the tests after this one start from the default size.
    Settings::instance().remove(Keys::fontSize);
    // The block stays where it was, and its texts are drawn again.
    QCOMPARE(block->rect().toAlignedRect(), place);
    // The booking's whole rectangle was repainted, not just part of it.
    QVERIFY((QRegion(place) - watcher.painted).isEmpty());
    QCOMPARE(block->personPseudo(), renamed ? u"b2"_s : u"b"_s);
    // Laid out again with the new name or size: two hours have room for both lines.
    QCOMPARE(block->textLayout().title.text, u"Kangoo"_s);
    // The second line is the booked person's pseudo, and it must follow the rename.
    QCOMPARE(block->textLayout().second.text, renamed ? u"b2"_s : u"b"_s);
    QVERIFY(!block->textLayout().title.rect.intersects(block->textLayout().second.rect));
}

void TstEventBlocks::blocksAreNamedForScreenReaders()
{
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1), copy(u"12"_s, u"a"_s, u"Atelier"_s, 3)});
    QVERIFY(w.reload());
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(w.rows());
    QVERIFY(grid);
    QStringList names;
    // Only children with the button role are counted, in block order: Revue on Tuesday, then
    // Atelier on Thursday.
    for (int i = 0; i < grid->childCount(); ++i) {
        QAccessibleInterface *child = grid->child(i);
        if (child && child->role() == QAccessible::Button)
            names.append(child->text(QAccessible::Name));
    }
    QCOMPARE(names, (QStringList{u"Revue"_s, u"Atelier"_s}));
    QAccessibleInterface *revue = grid->child(0);
    // The accessible rectangle is in screen coordinates, so the block's rectangle is mapped from
    // the rows widget.
    const QRect onScreen(w.rows()->mapToGlobal(w.block(u"Revue"_s)->rect().toAlignedRect().topLeft()),
                         w.block(u"Revue"_s)->rect().toAlignedRect().size());
    QCOMPARE(revue->rect(), onScreen);
    QCOMPARE(grid->childAt(onScreen.center().x(), onScreen.center().y()), revue);
    QCOMPARE(grid->indexOfChild(revue), 0);
    // Pressing it opens the editor, as a click does.
    revue->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(w.grid()->sprintViewType(), SprintViewType::edition);
    QCOMPARE(w.grid()->sprintViewEventUpdate().title, u"Revue"_s);
}

void TstEventBlocks::meetingButtonAndMenuForScreenReaders()
{
    // Visio, with a meeting link, is on Tuesday with id 11; Revue has id 21 and sits on Thursday
    // without a link.
    QJsonArray items = tuesday({u"a"_s}, u"Visio"_s, u"Rejoindre : https://meet.example.org/abc-def"_s);
    items.append(copy(u"21"_s, u"a"_s, u"Revue"_s, 3));
    WeekWorld m(items);
    QVERIFY(m.reload());
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(m.rows());
    QAccessibleInterface *visio = nullptr;
    QAccessibleInterface *revue = nullptr;
    // Children are matched by name, so the checks do not depend on the order the grid lists them
    // in.
    for (int i = 0; i < grid->childCount(); ++i) {
        QAccessibleInterface *child = grid->child(i);
        if (child && child->text(QAccessible::Name) == u"Visio"_s)
            visio = child;
        if (child && child->text(QAccessible::Name) == u"Revue"_s)
            revue = child;
    }
    QVERIFY(visio && revue);

    // The meeting button inside the block is a named button at its place.
    EventView *block = m.block(u"Visio"_s);
    QVERIFY(block->hasMeetingButton());
    // The block exposes exactly one child: its meeting button.
    QCOMPARE(visio->childCount(), 1);
    QAccessibleInterface *button = visio->child(0);
    QVERIFY(button && button->isValid());
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), u"Ouvrir la visio"_s);
    QCOMPARE(button->parent(), visio);
    QCOMPARE(visio->indexOfChild(button), 0);
    const QRect local = block->meetingButtonRect().toAlignedRect();
    const QRect onScreen(m.rows()->mapToGlobal(local.topLeft()), local.size());
    QCOMPARE(button->rect(), onScreen);
    QCOMPARE(visio->childAt(onScreen.center().x(), onScreen.center().y()), button);
    QList<QUrl> opened;
    Browser::setOpener([&opened](const QUrl &url) { opened.append(url); });
    // Pressing the button through accessibility opens the link, as a click does, without opening
    // the editor.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    Browser::setOpener({});
    QCOMPARE(opened, QList<QUrl>{QUrl(u"https://meet.example.org/abc-def"_s)});
    QVERIFY(!m.grid()->sprintViewType()); // the button, not the editor
    // A block without a link has no such button.
    QCOMPARE(revue->childCount(), 0);

    // The block's menu, with its deletion, is reachable too.
    QVERIFY(revue->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    // The menu opens as a popup after event processing, so it is polled for.
    revue->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu *>(QApplication::activePopupWidget()), weekWaitMs);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QCOMPARE(menu->actions().first()->text(), u"Supprimer"_s);
    // Closed so that no popup stays active once the test ends.
    menu->close();
}

// Builds the application object and runs the private slots in the order they are declared.
QTEST_MAIN(TstEventBlocks)
#include "tst_eventblocks.moc"
