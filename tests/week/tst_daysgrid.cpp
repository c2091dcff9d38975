// The real grid driven offscreen: drawing a new item with the mouse, the
// now-marker, opening items, deletions as the service sees them, the all-day
// chips' menu, post-its, and the hour settings.
#include "HostileEntry.h"
#include "ThreadClock.h"
#include "TimeRatio.h"
#include "Watchdog.h"
#include "WeekTestSupport.h"

#include "kit/Palette.h"
#include "editor/SprintView.h"
#include "editor/footerView.h"
#include "editor/headerView.h"
#include "week/BandItems.h"
#include "week/GridModel.h"
#include "week/HeaderBand.h"
#include "week/GridBlock.h"
#include "week/NewEventView.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextDocument>
#include <QHelpEvent>
#include <QLabel>
#include <QToolButton>
#include <QWindow>
#include <QToolTip>
#include <QApplication>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace weektest;

class TstDaysGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsANewItem_data();
    void drawsANewItem();
    void releaseWithoutDragOpensNothing();
    void movingBeforeTheLongPressDrawsNothing();
    void escapeDropsTheDrawnItem();
    void nowMarker_data();
    void nowMarker();
    void tapOpensTheEditorAbsencesDoNot();
    void sheetClosedOutsideItsButtonsIsACancel_data();
    void sheetClosedOutsideItsButtonsIsACancel();
    void deletion_data();
    void deletion();
    void deletionNotClearlyDone_data();
    void deletionNotClearlyDone();
    void partlyRefusedDeletion_data();
    void partlyRefusedDeletion();
    void editorDeletesTheItemAsOpened();
    void chipMenuActsOnTheItemItOpenedOn_data();
    void chipMenuActsOnTheItemItOpenedOn();
    void chipIsAButtonForScreenReaders();
    void missedLabelShowsOnceFetched();
    void moveToPlanningMovesEveryCopy();
    void moveToPlanningRefusedIsPutBack();
    void postItToggle();
    void postItRefusedIsPutBack();
    void bandTextsWholeInTheirTooltip_data();
    void bandTextsWholeInTheirTooltip();
    void postItTextIsData_data();
    void postItTextIsData();
    void hugeBandTextsInBoundedWork_data();
    void hugeBandTextsInBoundedWork();
    void chipLinesNeverOverlap_data();
    void chipLinesNeverOverlap();
    void hourSettingsFollowed_data();
    void hourSettingsFollowed();
    void rowsRedrawnWhenTheirSettingsChange_data();
    void rowsRedrawnWhenTheirSettingsChange();
    void rowsShadeTheWorkingHalfHours();
};

namespace {

// Ways out of the editor sheet other than its own buttons.
enum class SheetExit { windowClosed, escape, rejected };

QString startText(const Sprint &s)
{
    return s.start_date + u' ' + s.start_hour.value_or(QString());
}

QString endText(const Sprint &s)
{
    return s.end_date + u' ' + s.end_hour.value_or(QString());
}

// The tooltip the widget shows under the pointer, once shown; nullptr when
// none shows.
QLabel *shownTooltip(QWidget *shown)
{
    const QPoint middle = shown->rect().center();
    QHelpEvent help(QEvent::ToolTip, middle, shown->mapToGlobal(middle));
    QApplication::sendEvent(shown, &help);
    QLabel *tip = nullptr;
    const bool shownInTime = QTest::qWaitFor([&tip] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == u"qtooltip_label"_s && top->isVisible())
                tip = qobject_cast<QLabel *>(top);
        }
        return tip != nullptr;
    }, weekWaitMs);
    return shownInTime ? tip : nullptr;
}

// What a label shows of its text: rich text when it looks like markup.
QString renderedText(const QLabel *label)
{
    QTextDocument rendered;
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        rendered.setHtml(label->text());
    else
        rendered.setPlainText(label->text());
    return rendered.toPlainText();
}

AllDayChip *chip(const WeekWorld &w, const QString &title)
{
    for (AllDayChip *c : w.grid()->band()->chips()) {
        if (c->item().title == title)
            return c;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(SheetExit)

void TstDaysGrid::drawsANewItem_data()
{
    QTest::addColumn<int>("pressDay");
    QTest::addColumn<int>("pressMinutes");
    QTest::addColumn<int>("toDay");
    QTest::addColumn<int>("toMinutes");
    QTest::addColumn<bool>("vehicle");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("mode");
    QTest::newRow("down") << 1 << 9 * 60 << 1 << 11 * 60 << false << u"2025-03-11 09:00"_s << u"2025-03-11 11:00"_s
                          << int(SprintViewType::creation);
    QTest::newRow("up: from the upper to the lower point")
        << 1 << 12 * 60 << 1 << 10 * 60 + 30 << false << u"2025-03-11 10:30"_s << u"2025-03-11 12:00"_s
        << int(SprintViewType::creation);
    QTest::newRow("sideways: the pointer's day") << 0 << 14 * 60 << 2 << 15 * 60 << false << u"2025-03-12 14:00"_s
                                                 << u"2025-03-12 15:00"_s << int(SprintViewType::creation);
    QTest::newRow("past Friday: Friday") << 3 << 9 * 60 << 7 << 10 * 60 << false << u"2025-03-14 09:00"_s
                                         << u"2025-03-14 10:00"_s << int(SprintViewType::creation);
    QTest::newRow("vehicle mode: a booking") << 4 << 8 * 60 << 4 << 9 * 60 + 15 << true << u"2025-03-14 08:00"_s
                                             << u"2025-03-14 09:15"_s << int(SprintViewType::reservation);
}

void TstDaysGrid::drawsANewItem()
{
    QFETCH(int, pressDay);
    QFETCH(int, pressMinutes);
    QFETCH(int, toDay);
    QFETCH(int, toMinutes);
    QFETCH(bool, vehicle);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, mode);
    WeekWorld w;
    QVERIFY(w.reload());
    if (vehicle) {
        w.state->setCarEnable(true);
        QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    }
    DaysGrid *grid = w.grid();
    const GridGeometry g = grid->geometry();
    const QPoint press = gridPoint(g, pressDay, pressMinutes);
    const QPoint to = gridPoint(g, toDay, toMinutes);
    const QPoint half = (press + to) / 2;

    QTest::mousePress(w.rows(), Qt::LeftButton, {}, press);
    QVERIFY(QTest::qWaitFor([&w] { return w.rows()->isLongPressed(); }, weekWaitMs));
    QTest::mouseMove(w.rows(), half);
    QTest::mouseMove(w.rows(), to);
    // While drawing: the preview shows the drawn item.
    QVERIFY(w.rows()->preview()->isVisible());
    QCOMPARE(startText(grid->sprintViewEvent()), start);
    QCOMPARE(endText(grid->sprintViewEvent()), end);
    QCOMPARE(w.rows()->preview()->label(), start.mid(11) + u" - "_s + end.mid(11));
    QVERIFY(!grid->sprintViewType());
    QTest::mouseRelease(w.rows(), Qt::LeftButton, {}, to);

    QCOMPARE(int(grid->sprintViewType().value_or(SprintViewType::edition)), mode);
    QVERIFY(grid->sheet());
    QTRY_VERIFY_WITH_TIMEOUT(grid->sheet()->isVisible(), weekWaitMs);
    QCOMPARE(grid->sheet()->mode(), SprintViewType(mode));
    QCOMPARE(grid->sprintViewEvent().id, u"x"_s);

    // Leaving the editor removes the preview and forgets the drawn item (the
    // sheet reports on the next turn of the event loop).
    closeSheet(grid->sheet());
    QTRY_VERIFY_WITH_TIMEOUT(!grid->sprintViewType(), weekWaitMs);
    QVERIFY(GridModel::isPlaceholder(grid->sprintViewEvent()));
    QVERIFY(!w.rows()->preview()->isVisible());
}

void TstDaysGrid::releaseWithoutDragOpensNothing()
{
    WeekWorld w;
    QVERIFY(w.reload());
    draw(w.rows(), gridPoint(w.grid()->geometry(), 2, 10 * 60), {});
    QVERIFY(!w.grid()->sprintViewType());
    QVERIFY(!w.grid()->sheet());
    QVERIFY(GridModel::isPlaceholder(w.grid()->sprintViewEvent()));
}

void TstDaysGrid::movingBeforeTheLongPressDrawsNothing()
{
    WeekWorld w;
    QVERIFY(w.reload());
    const GridGeometry g = w.grid()->geometry();
    const QPoint press = gridPoint(g, 2, 10 * 60);
    QTest::mousePress(w.rows(), Qt::LeftButton, {}, press);
    QTest::mouseMove(w.rows(), press + QPoint(0, 11)); // more than 10 points at once
    // Past the moment the long press would have fired, it has not.
    QVERIFY(!QTest::qWaitFor([&w] { return w.rows()->isLongPressed(); }, TimeGrid::longPressMs + 50));
    QTest::mouseMove(w.rows(), press + QPoint(0, 80));
    QTest::mouseRelease(w.rows(), Qt::LeftButton, {}, press + QPoint(0, 80));
    QVERIFY(GridModel::isPlaceholder(w.grid()->sprintViewEvent()));
    QVERIFY(!w.grid()->sprintViewType());
}

void TstDaysGrid::escapeDropsTheDrawnItem()
{
    WeekWorld w;
    QVERIFY(w.reload());
    const GridGeometry g = w.grid()->geometry();
    QTest::mousePress(w.rows(), Qt::LeftButton, {}, gridPoint(g, 2, 10 * 60));
    QVERIFY(QTest::qWaitFor([&w] { return w.rows()->isLongPressed(); }, weekWaitMs));
    QTest::mouseMove(w.rows(), gridPoint(g, 2, 11 * 60));
    QVERIFY(w.rows()->preview()->isVisible());
    QTest::keyClick(w.rows(), Qt::Key_Escape);
    QTest::mouseRelease(w.rows(), Qt::LeftButton, {}, gridPoint(g, 2, 11 * 60));
    QVERIFY(!w.rows()->preview()->isVisible());
    QVERIFY(!w.grid()->sprintViewType());
}

void TstDaysGrid::nowMarker_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("shown");
    QTest::newRow("Wednesday 14:30") << at(12, 14, 30) << true;
    QTest::newRow("Monday 08:10") << at(10, 8, 10) << true;
    QTest::newRow("before the first row") << at(12, 7) << false;
    QTest::newRow("Saturday 01:00") << at(15, 1) << false;
    QTest::newRow("the week after") << at(19, 14, 30) << false;
}

void TstDaysGrid::nowMarker()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, shown);
    Clock::setSource([now] { return now; });
    WeekWorld w;
    QVERIFY(w.reload());
    const GridGeometry g = w.grid()->geometry();
    NowMarker *marker = w.rows()->nowMarker();
    QCOMPARE(marker->isVisible(), shown);
    if (!shown)
        return;
    const int d = now.date().dayOfWeek() - 1;
    const QPointF point(g.dayLeft(d) + g.columnWidth() / 2, g.yForMinutes(now.time().hour() * 60 + now.time().minute()));
    QCOMPARE(marker->point(), point);
    // Across today's column, its head at the column's left edge.
    QCOMPARE(marker->geometry().left(), int(g.dayLeft(d)));
    QCOMPARE(marker->geometry().width(), int(g.columnWidth()));
    // Drawn red over the blocks, and the mouse goes through it.
    QVERIFY(marker->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage image = w.rows()->grab().toImage();
    QCOMPARE(image.pixelColor(QPointF(g.dayLeft(d) + 2, point.y()).toPoint()), Palette::red());
}

void TstDaysGrid::tapOpensTheEditorAbsencesDoNot()
{
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1)});
    w.fx.service.setRecords(u"Absence"_s,
                            QJsonArray{QJsonObject{{"id", "901"}, {"pseudo", "b"}, {"start_date", dayText(2)},
                                                   {"end_date", dayText(2)}, {"half_day", 1}, {"hr_detail", ""},
                                                   {"type", "rtt"}, {"status", "accepted"}}});
    QVERIFY(w.reload());
    EventView *absence = w.block(u"ABSENCE"_s);
    QVERIFY(absence);
    click(w.rows(), absence);
    QVERIFY(!w.grid()->sprintViewType());
    QVERIFY(!openMenu(absence, w.rows()));

    EventView *item = w.block(u"Revue"_s);
    click(w.rows(), item);
    QCOMPARE(w.grid()->sprintViewType(), SprintViewType::edition);
    QCOMPARE(w.grid()->sprintViewEventUpdate().id, u"11"_s);
    QVERIFY(GridModel::isPlaceholder(w.grid()->sprintViewEvent()));
    closeSheet(w.grid()->sheet());
    QTRY_VERIFY_WITH_TIMEOUT(GridModel::isPlaceholder(w.grid()->sprintViewEventUpdate()), weekWaitMs);
}

void TstDaysGrid::sheetClosedOutsideItsButtonsIsACancel_data()
{
    // With an unsaved edit, the sheet's own handlers ask before leaving where
    // Qt's QDialog::closeEvent and keyPressEvent would reject at once: the
    // question tells that the row went through the sheet's handler.
    QTest::addColumn<SheetExit>("way");
    QTest::addColumn<bool>("asks");
    // A real close event, sent by the platform window as for the window
    // manager's close button: SprintView::closeEvent.
    QTest::newRow("window's close button, edited: the sheet's close handler asks") << SheetExit::windowClosed << true;
    // A real key press through the window to the focused title field, which
    // leaves Escape to its parents: SprintView::keyPressEvent.
    QTest::newRow("Escape in the title field, edited: the sheet's key handler asks") << SheetExit::escape << true;
    // Ended as a dialog (QDialog::reject()), by none of its own ways out:
    // nothing reports to the grid but the dialog's finished signal.
    QTest::newRow("rejected as a dialog: the grid's finished handler") << SheetExit::rejected << false;
}

void TstDaysGrid::sheetClosedOutsideItsButtonsIsACancel()
{
    QFETCH(SheetExit, way);
    QFETCH(bool, asks);
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1)});
    QVERIFY(w.reload());
    click(w.rows(), w.block(u"Revue"_s));
    QCOMPARE(w.grid()->sprintViewType(), SprintViewType::edition);
    const QPointer<SprintView> sheet = w.grid()->sheet();
    QVERIFY(sheet && sheet->isVisible());

    const auto leave = [&] {
        switch (way) {
        case SheetExit::windowClosed:
            sheet->windowHandle()->close();
            break;
        case SheetExit::escape:
            QTest::keyClick(sheet->windowHandle(), Qt::Key_Escape);
            break;
        case SheetExit::rejected:
            sheet->reject();
            break;
        }
    };

    ScriptedAlerts alerts;
    if (asks) {
        // An edit typed where the focus goes once the sheet is shown: the title field.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->focusWidget() && sheet->focusWidget()->accessibleName() == u"Titre"_s, weekWaitMs);
        QTest::keyClicks(sheet->focusWidget(), u" bis"_s);
        QCOMPARE(w.grid()->sprintViewEventUpdate().title, u"Revue bis"_s);
        // "Annuler" keeps the sheet, its edit and the grid's editor mode.
        alerts.answer(u"Annuler"_s);
        leave();
        QTRY_COMPARE_WITH_TIMEOUT(alerts.titles(), QStringList{u"Changements non sauvegardés"_s}, weekWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(sheet && !sheet->header()->isAsking(), weekWaitMs);
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(w.grid()->sheet(), sheet.data());
        QCOMPARE(w.grid()->sprintViewType(), SprintViewType::edition);
        QCOMPARE(w.grid()->sprintViewEventUpdate().title, u"Revue bis"_s);
        alerts.answer(u"Quitter"_s);
    }
    leave();
    QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sprintViewType(), weekWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, weekWaitMs);
    QCOMPARE(alerts.shown().size(), asks ? 2 : 0);
    QCOMPARE(alerts.unexpected(), QStringList());
    QVERIFY(GridModel::isPlaceholder(w.grid()->sprintViewEventUpdate()));

    // The grid is free again: a tap opens the editor on the item.
    click(w.rows(), w.block(u"Revue"_s));
    QCOMPARE(w.grid()->sprintViewType(), SprintViewType::edition);
    QCOMPARE(w.grid()->sprintViewEventUpdate().id, u"11"_s);
    QVERIFY(w.grid()->sheet() && w.grid()->sheet()->isVisible());
    closeSheet(w.grid()->sheet());
    QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sprintViewType(), weekWaitMs);
}

void TstDaysGrid::deletion_data()
{
    QTest::addColumn<QJsonArray>("copies");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QStringList>("deletedFor");
    const QString shared = u"Cette événement est partagé en vous et d'autres. Vous souhaitez la supprimer pour ? \n\n"_s;
    const QString plain = u"Êtes-vous sûr de vouloir supprimer ce sprint ? \n\n"_s;
    const QJsonArray ba{copy(u"11"_s, u"b"_s, u"Revue"_s, 1), copy(u"12"_s, u"a"_s, u"Revue"_s, 1),
                        copy(u"13"_s, u"c"_s, u"Autre"_s, 1)};
    QTest::newRow("user a, people {b, a}: Tous")
        << ba << u"Tous"_s << u"MULTI USER, user OK > ASK"_s << shared << QStringList{u"13"_s}
        << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("user a, people {b, a}: Seul")
        << ba << u"Seul"_s << u"MULTI USER, user OK > ASK"_s << shared << QStringList{u"11"_s, u"13"_s}
        << QStringList{u"a"_s};
    QTest::newRow("user a, people {b, a}: Annuler")
        << ba << u"Annuler"_s << u"MULTI USER, user OK > ASK"_s << shared << QStringList{u"11"_s, u"12"_s, u"13"_s}
        << QStringList{};
    QTest::newRow("the user's own item: Supprimer")
        << QJsonArray{copy(u"12"_s, u"a"_s, u"Revue"_s, 1), copy(u"13"_s, u"c"_s, u"Autre"_s, 1)} << u"Supprimer"_s
        << u"SINGLE USER, user OK > DON'T ASK"_s << plain << QStringList{u"13"_s} << QStringList{u"a"_s};
    QTest::newRow("others' item: Supprimer for all of them")
        << QJsonArray{copy(u"11"_s, u"b"_s, u"Revue"_s, 1), copy(u"12"_s, u"c"_s, u"Revue"_s, 1),
                      copy(u"13"_s, u"c"_s, u"Autre"_s, 1)}
        << u"Supprimer"_s << u"user NOT OK > DON'T ASK"_s << plain << QStringList{u"13"_s}
        << QStringList{u"b"_s, u"c"_s};
}

void TstDaysGrid::deletion()
{
    QFETCH(QJsonArray, copies);
    QFETCH(QString, button);
    QFETCH(QString, line);
    QFETCH(QString, prefix);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, deletedFor);
    WeekWorld w(copies);
    QVERIFY(w.reload());
    EventView *block = w.block(u"Revue"_s);
    QVERIFY(block);
    ScriptedAlerts alerts;
    alerts.answer(button);
    ConsoleCapture console;
    QSignalSpy ended(w.grid(), &DaysGrid::deletionEnded);

    QMenu *menu = openMenu(block, w.rows());
    QVERIFY(menu);
    QAction *remove = action(menu, u"Supprimer"_s);
    QVERIFY(remove);
    remove->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(alerts.shown().size(), 1, weekWaitMs);
    QCOMPARE(console.lines().value(0), line);
    QCOMPARE(alerts.shown().first().title, u"Confirmer la suppression"_s);
    QCOMPARE(alerts.shown().first().message, prefix + u"Revue\n\n Cette action est irréversible."_s);
    if (deletedFor.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(alerts.pending(), 0, weekWaitMs);
        QCoreApplication::processEvents();
        QVERIFY(w.ops->callsNamed(u"deleteSprintForPeople"_s).isEmpty());
        QCOMPARE(w.grid()->sprintViewEventUpdate().title, u"Revue"_s); // kept for a later answer
    } else {
        QVERIFY(caught(ended));
        QCOMPARE(w.ops->callsNamed(u"deleteSprintForPeople"_s).value(0).people, deletedFor);
        QVERIFY(GridModel::isPlaceholder(w.grid()->sprintViewEventUpdate()));
    }
    QCOMPARE(w.serviceIds(), remaining);
    QCOMPARE(alerts.unexpected(), QStringList());
}

void TstDaysGrid::deletionNotClearlyDone_data()
{
    QTest::addColumn<WriteFault>("fault");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("remaining");

    const QString lost = u"Le service n'a pas confirmé la suppression de « Revue » (pour a) : "_s;
    QTest::newRow("connection reset once deleted")
        << WriteFault{.lost = FaultProxy::Fault::reset} << u"Suppression incertaine"_s << lost << QStringList{u"13"_s};
    QTest::newRow("500 once deleted") << WriteFault{.lost = FaultProxy::Fault::serverError}
                                      << u"Suppression incertaine"_s << lost << QStringList{u"13"_s};
    QTest::newRow("refused") << WriteFault{.refused = true} << u"Suppression impossible"_s
                             << u"Le service n'a pas supprimé « Revue » (pour a) : "_s
                             << QStringList{u"12"_s, u"13"_s};
}

// A deletion that did not clearly succeed is told, and the week read again:
// a copy the service deleted leaves the grid, a refused one stays.
void TstDaysGrid::deletionNotClearlyDone()
{
    QFETCH(WriteFault, fault);
    QFETCH(QString, title);
    QFETCH(QString, says);
    QFETCH(QStringList, remaining);
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, u"Revue"_s, 1), copy(u"13"_s, u"c"_s, u"Autre"_s, 1)}, {}, {}, true);
    QVERIFY(w.reload());
    w.breakWrite("DELETE", u"/sprint/"_s, fault);
    ScriptedAlerts alerts;
    alerts.answer(u"Supprimer"_s);
    alerts.answer(u"OK"_s);
    QSignalSpy ended(w.grid(), &DaysGrid::deletionEnded);
    QSignalSpy reloads(w.state.get(), &WindowState::reloadChanged);
    QMenu *menu = openMenu(w.block(u"Revue"_s), w.rows());
    QVERIFY(menu);
    action(menu, u"Supprimer"_s)->trigger();
    QVERIFY(caught(ended));
    QCOMPARE(alerts.titles(), (QStringList{u"Confirmer la suppression"_s, title}));
    QVERIFY2(alerts.shown().last().message.startsWith(says), qPrintable(alerts.shown().last().message));
    QCOMPARE(alerts.shown().last().buttons, QStringList{u"OK"_s});
    QCOMPARE(alerts.unexpected(), QStringList());
    QCOMPARE(reloads.count(), 1);
    QCOMPARE(w.serviceIds(), remaining);
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    w.grid()->flushLayout();
    QCOMPARE(w.block(u"Revue"_s) != nullptr, remaining.contains(u"12"_s));
}

void TstDaysGrid::partlyRefusedDeletion_data()
{
    QTest::addColumn<QStringList>("locked"); // whose planning the service keeps locked, each with a reason
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lead");       // the alert's first line
    QTest::addColumn<QStringList>("says");   // its lines about each person's copy
    QTest::addColumn<QStringList>("remaining");

    const QString close = u"période close"_s;
    const QString audit = u"en cours d'audit"_s;
    const QString partly = u"Le service n'a supprimé « Revue » que pour une partie des personnes."_s;
    QTest::newRow("b's refused")
        << QStringList{u"b"_s, close} << u"Suppression en partie faite"_s << partly
        << QStringList{u"Copie supprimée pour a"_s, u"Copie non supprimée pour b : "_s + close}
        << QStringList{u"11"_s, u"13"_s};
    QTest::newRow("a's refused")
        << QStringList{u"a"_s, close} << u"Suppression en partie faite"_s << partly
        << QStringList{u"Copie non supprimée pour a : "_s + close, u"Copie supprimée pour b"_s}
        << QStringList{u"12"_s, u"13"_s};
    // Each reason beside the person it concerns.
    QTest::newRow("both refused")
        << QStringList{u"a"_s, close, u"b"_s, audit} << u"Suppression impossible"_s
        << u"Le service n'a pas supprimé « Revue »."_s
        << QStringList{u"Copie non supprimée pour a : "_s + close, u"Copie non supprimée pour b : "_s + audit}
        << QStringList{u"11"_s, u"12"_s, u"13"_s};
}

// A shared item deleted for everyone, refused for some: the alert names each
// person with what became of their copy, and says the deletion was done in
// part when some copy is gone.
void TstDaysGrid::partlyRefusedDeletion()
{
    QFETCH(QStringList, locked);
    QFETCH(QString, title);
    QFETCH(QString, lead);
    QFETCH(QStringList, says);
    QFETCH(QStringList, remaining);
    WeekWorld w(QJsonArray{copy(u"11"_s, u"b"_s, u"Revue"_s, 1), copy(u"12"_s, u"a"_s, u"Revue"_s, 1),
                           copy(u"13"_s, u"c"_s, u"Autre"_s, 1)});
    QVERIFY(w.reload());
    for (qsizetype i = 0; i + 1 < locked.size(); i += 2)
        w.fx.service.lockPerson(locked.at(i), locked.at(i + 1));
    ScriptedAlerts alerts;
    alerts.answer(u"Tous"_s);
    alerts.answer(u"OK"_s);
    QSignalSpy ended(w.grid(), &DaysGrid::deletionEnded);
    QMenu *menu = openMenu(w.block(u"Revue"_s), w.rows());
    QVERIFY(menu);
    action(menu, u"Supprimer"_s)->trigger();
    QVERIFY(caught(ended));
    // The week is read again after the alert.
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    QCOMPARE(alerts.titles(), (QStringList{u"Confirmer la suppression"_s, title}));
    QCOMPARE(alerts.shown().last().message,
             lead + u"\n\n"_s + says.join(u'\n')
                 + u"\n\nLa semaine est rechargée pour montrer ce que le service garde."_s);
    QCOMPARE(alerts.shown().last().buttons, QStringList{u"OK"_s});
    QCOMPARE(alerts.unexpected(), QStringList());
    QCOMPARE(w.serviceIds(), remaining);
    w.grid()->flushLayout();
    QCOMPARE(w.block(u"Revue"_s) != nullptr, remaining.size() > 1);
}

void TstDaysGrid::editorDeletesTheItemAsOpened()
{
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1), copy(u"12"_s, u"b"_s, u"Revue"_s, 1)});
    QVERIFY(w.reload());
    click(w.rows(), w.block(u"Revue"_s));
    SprintView *sheet = w.grid()->sheet();
    QVERIFY(sheet);
    // The editor writes its changes into the opened item as the user types.
    Sprint &edited = const_cast<Sprint &>(w.grid()->sprintViewEventUpdate());
    edited.title = u"Revue modifiée"_s;
    edited._users = QStringList{u"a"_s};

    ScriptedAlerts alerts;
    alerts.answer(u"Tous"_s);
    QSignalSpy ended(w.grid(), &DaysGrid::deletionEnded);
    QPushButton *remove = sheet->footer()->deleteButton();
    QVERIFY(remove && remove->isVisible());
    remove->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sprintViewType(), weekWaitMs); // the sheet closes first
    QVERIFY(caught(ended));
    QCOMPARE(alerts.shown().value(0).message,
             u"Cette événement est partagé en vous et d'autres. Vous souhaitez la supprimer pour ? \n\nRevue\n\n "
             u"Cette action est irréversible."_s);
    QCOMPARE(w.serviceIds(), QStringList());
}

void TstDaysGrid::chipMenuActsOnTheItemItOpenedOn_data()
{
    QTest::addColumn<bool>("renamed");
    // X leaves the list and Y takes its place: X's chip goes.
    QTest::newRow("another item in its place") << false;
    // X comes back under another title: its chip stays and shows the new one.
    QTest::newRow("the same item renamed") << true;
}

void TstDaysGrid::chipMenuActsOnTheItemItOpenedOn()
{
    QFETCH(bool, renamed);
    WeekWorld w(QJsonArray{copy(u"51"_s, u"a"_s, u"Journée X"_s, 2, u"09:00"_s, u""_s),
                           copy(u"52"_s, u"a"_s, u"Journée Y"_s, 2, u"09:00"_s, u""_s)});
    QVERIFY(w.reload());
    AllDayChip *x = chip(w, u"Journée X"_s);
    QVERIFY(x);
    QCOMPARE(x->accessibleName(), u"1h \u2022 Journée X"_s);
    QMenu *menu = x->makeMenu();
    // Meanwhile the list changes while the menu is open.
    QList<Sprint> shown = w.api->sprints();
    if (renamed)
        shown.first().title = u"Journée X renommée"_s;
    else
        shown.removeFirst();
    w.api->setSprints(shown);
    w.grid()->flushLayout();
    if (renamed)
        QCOMPARE(chip(w, u"Journée X renommée"_s), x);

    ScriptedAlerts alerts;
    alerts.answer(u"Supprimer"_s);
    QSignalSpy ended(w.grid(), &DaysGrid::deletionEnded);
    action(menu, u"Supprimer"_s)->trigger();
    QVERIFY(caught(ended));
    QCOMPARE(alerts.shown().value(0).message,
             u"Êtes-vous sûr de vouloir supprimer ce sprint ? \n\nJournée X\n\n Cette action est irréversible."_s);
    QCOMPARE(w.serviceIds(), QStringList{u"52"_s});
    delete menu;
}

void TstDaysGrid::chipIsAButtonForScreenReaders()
{
    WeekWorld w(QJsonArray{copy(u"51"_s, u"a"_s, u"Journée X"_s, 2, u"09:00"_s, u""_s)});
    QVERIFY(w.reload());
    AllDayChip *x = chip(w, u"Journée X"_s);
    QVERIFY(x);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(x);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), u"1h • Journée X"_s);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames().mid(0, 2),
             (QStringList{QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()}));

    // Pressing it opens the editor on its item, as a tap does.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(w.grid()->sprintViewType(), SprintViewType::edition);
    QCOMPARE(w.grid()->sprintViewEventUpdate().id, u"51"_s);
    closeSheet(w.grid()->sheet());
    QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sprintViewType(), weekWaitMs);

    // Its menu is the one a right click shows.
    const qsizetype before = w.grid()->findChildren<QMenu *>().size();
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    const QList<QMenu *> menus = w.grid()->findChildren<QMenu *>();
    QCOMPARE(menus.size(), before + 1);
    QVERIFY(action(menus.last(), u"Mettre au planning"_s));
    QVERIFY(action(menus.last(), u"Supprimer"_s));
    menus.last()->close();
}

void TstDaysGrid::missedLabelShowsOnceFetched()
{
    QJsonObject item = copy(u"61"_s, u"a"_s, u"Journée Z"_s, 2, u"09:00"_s, u""_s);
    item.insert("proposal_id", "501");
    WeekWorld w(QJsonArray{item});
    w.fx.service.setRecords(u"Proposal"_s, QJsonArray{QJsonObject{{"id", "501"}, {"title", "Offre 501"}}});
    QVERIFY(w.reload());
    QVERIFY(chip(w, u"Journée Z"_s));
    // Nothing is cached yet: the look-up starts a fetch, and the chip shows the
    // proposal's title once it arrives, with no other change to redraw it.
    QTRY_COMPARE_WITH_TIMEOUT(chip(w, u"Journée Z"_s)->lines().value(1), u"Offre 501"_s, weekWaitMs);
}

void TstDaysGrid::moveToPlanningMovesEveryCopy()
{
    WeekWorld w(QJsonArray{copy(u"61"_s, u"a"_s, u"Atelier"_s, 3, QString(), u""_s, 0.25),
                           copy(u"62"_s, u"b"_s, u"Atelier"_s, 3, QString(), u""_s, 0.25)});
    QVERIFY(w.reload());
    AllDayChip *c = chip(w, u"Atelier"_s);
    QVERIFY(c);
    ConsoleCapture console;
    QSignalSpy ended(w.grid(), &DaysGrid::moveToPlanningEnded);
    QMenu *menu = c->makeMenu();
    action(menu, u"Mettre au planning"_s)->trigger();
    QCOMPARE(console.lines().value(0), u"SPRINT >>> true"_s);
    // Shown in the time grid at once.
    w.grid()->flushLayout();
    QVERIFY(!chip(w, u"Atelier"_s));
    QVERIFY(w.block(u"Atelier"_s));
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), true);
    for (const QString &id : {u"61"_s, u"62"_s}) {
        const QJsonObject r = w.serviceRecord(id);
        QCOMPARE(r.value("start_hour").toString(), u"09:00"_s);
        QCOMPARE(r.value("end_hour").toString(), u"11:00"_s);
        QCOMPARE(r.value("end_date").toString(), dayText(3));
    }
    w.grid()->flushLayout();
    QVERIFY(w.block(u"Atelier"_s));
    QCOMPARE(*w.block(u"Atelier"_s)->item()._users, (QStringList{u"a"_s, u"b"_s}));
    delete menu;
}

void TstDaysGrid::moveToPlanningRefusedIsPutBack()
{
    WeekWorld w(QJsonArray{copy(u"61"_s, u"a"_s, u"Atelier"_s, 3, QString(), u""_s, 0.25)});
    QVERIFY(w.reload());
    w.fx.service.failNext("PUT", u"/sprint/"_s, 500, R"({"success":false})");
    ConsoleCapture console;
    QSignalSpy ended(w.grid(), &DaysGrid::moveToPlanningEnded);
    QMenu *menu = chip(w, u"Atelier"_s)->makeMenu();
    action(menu, u"Mettre au planning"_s)->trigger();
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(w.api->sprints().size() == 1 && w.api->sprints().first().isAllDay(), weekWaitMs);
    w.grid()->flushLayout();
    QVERIFY(chip(w, u"Atelier"_s));
    QVERIFY(!w.block(u"Atelier"_s));
    QVERIFY(console.lines().filter(u"❌ Mettre au planning refusé"_s).size() == 1);
    QVERIFY(!w.serviceRecord(u"61"_s).contains("start_hour"));
    delete menu;
}

void TstDaysGrid::postItToggle()
{
    WeekWorld w({}, QJsonArray{postit(u"41"_s, u"a"_s, 0, u"1"_s, u"<b>Relancer</b> la recette"_s)});
    QVERIFY(w.reload());
    QCOMPARE(w.grid()->band()->postItRows().size(), 1);
    PostItRow *row = w.grid()->band()->postItRows().first();
    QCOMPARE(row->text(), u"Relancer la recette"_s);
    QVERIFY(!row->statusButton()->isDone());
    ConsoleCapture console;
    QSignalSpy ended(w.grid(), &DaysGrid::postItUpdateEnded);
    QTest::mouseClick(row->statusButton(), Qt::LeftButton);
    QCOMPARE(console.lines().value(0), u"Postit toggle"_s);
    QCOMPARE(w.api->postits().first().status, u"0"_s); // at once
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), true);
    QCOMPARE(w.serviceRecord(u"41"_s, u"Postit"_s).value("status").toString(), u"0"_s);
    w.grid()->flushLayout();
    QVERIFY(w.grid()->band()->postItRows().first()->statusButton()->isDone());
}

void TstDaysGrid::postItRefusedIsPutBack()
{
    WeekWorld w({}, QJsonArray{postit(u"41"_s, u"a"_s, 0, u"0"_s)});
    QVERIFY(w.reload());
    w.fx.service.failNext("PUT", u"/postit/"_s, 403, R"({"success":false,"message":"refusé"})");
    ConsoleCapture console;
    QSignalSpy ended(w.grid(), &DaysGrid::postItUpdateEnded);
    w.grid()->band()->postItRows().first()->statusButton()->click();
    QCOMPARE(w.api->postits().first().status, u"1"_s);
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(w.api->postits().first().status, u"0"_s);
    QCOMPARE(console.lines().filter(u"❌ updatePostit : "_s).size(), 1);
    QCOMPARE(w.serviceRecord(u"41"_s, u"Postit"_s).value("status").toString(), u"0"_s);
}

void TstDaysGrid::chipLinesNeverOverlap_data()
{
    QTest::addColumn<double>("fontSize");
    for (double size : {6.0, 12.0, 17.0, 30.0})
        QTest::addRow("font size %g", size) << size;
}

void TstDaysGrid::chipLinesNeverOverlap()
{
    // An all-day chip's title and its project's line, each readable: no line
    // is drawn over another, and all of them inside the chip.
    QFETCH(double, fontSize);
    QJsonObject item = copy(u"51"_s, u"a"_s, u"Formation sécurité"_s, 2, u"09:00"_s, u""_s);
    item.insert("project_id", "152");
    item.insert("proposal_id", "0");
    WeekWorld w(QJsonArray{item});
    Project project;
    project.id = u"152"_s;
    project.title = u"Formations et séminaires"_s;
    w.api->setProjects({project});
    QVERIFY(w.reload());
    // The size set as the preferences set it, once the week is shown: the
    // band follows the setting it reads.
    QSignalSpy applied(w.grid(), &DaysGrid::layoutApplied);
    Settings::instance().setValue(Keys::fontSize, fontSize);
    const auto restore = qScopeGuard([] { Settings::instance().remove(Keys::fontSize); });
    QVERIFY(caught(applied));
    QCOMPARE(w.grid()->band()->chips().size(), 1);
    AllDayChip *chip = w.grid()->band()->chips().first();
    QCOMPARE(chip->lines().size(), 2);
    const QList<QRect> rects = chip->lineRects();
    QCOMPARE(rects.size(), 2);
    // The chip took the size: each line as tall as its font at that size.
    QCOMPARE(rects.at(0).height(), QFontMetrics(bandFont(chip->font(), fontSize - 2, QFont::Medium)).height());
    QCOMPARE(rects.at(1).height(), QFontMetrics(bandFont(chip->font(), fontSize - 3, QFont::Light, true)).height());
    QVERIFY2(!rects.at(0).intersects(rects.at(1)),
             qPrintable(u"title %1,%2 over the line below at %3"_s.arg(rects.at(0).top()).arg(rects.at(0).bottom())
                            .arg(rects.at(1).top())));
    for (const QRect &line : rects)
        QVERIFY(line.top() >= 0 && line.bottom() < chip->height());

    // Drawn there: each line leaves white ink on the chip's colour.
    QVERIFY(chip->fill());
    const QImage image = chip->grab().toImage();
    for (const QRect &line : rects) {
        bool inked = false;
        for (int y = line.top(); y <= line.bottom() && !inked; ++y) {
            for (int x = line.left(); x < std::min(line.right(), image.width()) && !inked; ++x)
                inked = qGray(image.pixel(x, y)) > qGray(chip->fill()->rgb()) + 24;
        }
        QVERIFY2(inked, qPrintable(u"nothing drawn at %1"_s.arg(line.top())));
    }
}

void TstDaysGrid::bandTextsWholeInTheirTooltip_data()
{
    QTest::addColumn<bool>("isPostIt");
    QTest::addColumn<QString>("text"); // a post-it's libelle (HTML), or an all-day item's title
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("shownLine"); // a post-it's first line as the band shows it
    const QString longLine = u"Préparer la revue trimestrielle avec toute l'équipe et les clients"_s;
    QTest::newRow("post-it of several lines")
        << true << u"Relancer la recette<br>puis appeler Lumenor<br>"_s + longLine
        << u"Relancer la recette\npuis appeler Lumenor\n"_s + longLine + u"\nProjet <i>Alpha</i>"_s
        << u"Relancer la recette …"_s;
    QTest::newRow("post-it writing out markup")
        << true << u"&lt;b&gt;pas gras&lt;/b&gt; &lt;img src=&quot;plan.png&quot;&gt;"_s
        << u"<b>pas gras</b> <img src=\"plan.png\">\nProjet <i>Alpha</i>"_s
        << u"<b>pas gras</b> <img src=\"plan.png\">"_s;
    QTest::newRow("all-day item with markup in its title")
        << false << u"<b>Revue</b> <img src=\"plan.png\"> "_s + longLine
        << u"1h • <b>Revue</b> <img src=\"plan.png\"> "_s + longLine + u"\nProjet <i>Alpha</i>"_s << QString();
}

void TstDaysGrid::bandTextsWholeInTheirTooltip()
{
    QFETCH(bool, isPostIt);
    QFETCH(QString, text);
    QFETCH(QString, whole);
    QFETCH(QString, shownLine);
    QJsonArray items;
    QJsonArray postits;
    if (isPostIt) {
        QJsonObject p = postit(u"41"_s, u"a"_s, 0, u"1"_s, text);
        p.insert("type", "projet");
        p.insert("id_item", "152");
        postits.append(p);
    } else {
        QJsonObject item = copy(u"51"_s, u"a"_s, text, 2, u"09:00"_s, u""_s);
        item.insert("project_id", "152");
        item.insert("proposal_id", "0"); // the project stands for the item
        items.append(item);
    }
    WeekWorld w(items, postits);
    Project project;
    project.id = u"152"_s;
    project.title = u"Projet <i>Alpha</i>"_s;
    w.api->setProjects({project});
    QVERIFY(w.reload());
    QWidget *shown = nullptr;
    if (isPostIt) {
        QCOMPARE(w.grid()->band()->postItRows().size(), 1);
        shown = w.grid()->band()->postItRows().first();
    } else {
        QCOMPARE(w.grid()->band()->chips().size(), 1);
        shown = w.grid()->band()->chips().first();
    }
    // The band keeps its column width and shows one cut line per text...
    QVERIFY(shown->width() <= int(std::ceil(w.grid()->geometry().columnWidth())));
    if (isPostIt)
        QCOMPARE(w.grid()->band()->postItRows().first()->shownLine(), shownLine);
    // ...and the whole text is reachable: to screen readers,
    QCOMPARE(shown->accessibleDescription(), whole);
    QCOMPARE(QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Description), whole);

    // and under the pointer, as the very text, never as markup.
    const QLabel *tip = shownTooltip(shown);
    QVERIFY(tip);
    QCOMPARE(tip->text(), shown->toolTip());
    QCOMPARE(renderedText(tip), whole);
    QToolTip::hideText();
}

// Post-its as the service holds them, read into the week by a reload as the
// window does: a style sheet or picture they name is never opened (%1 is the
// path of a FIFO, or of a link to one: opening it to read would wait for a
// writer), "<" that starts no tag is text, and what rich-text editors write
// reads as their editor shows it.
void TstDaysGrid::postItTextIsData_data()
{
    QTest::addColumn<QString>("libelle");
    QTest::addColumn<HostileKind>("kind"); // what stands at %1
    QTest::addColumn<QString>("shownLine");
    QTest::addColumn<QString>("whole");

    QTest::newRow("style sheet on a FIFO")
        << u"<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">Réunion"_s << HostileKind::fifo << u"Réunion"_s
        << u"Réunion"_s;
    QTest::newRow("style sheet on a link to a FIFO")
        << u"<link rel=stylesheet href=%1><p>Réunion d'équipe</p>"_s << HostileKind::linkToFifo
        << u"Réunion d'équipe"_s << u"Réunion d'équipe"_s;
    QTest::newRow("@import of a FIFO") << u"<style>@import url(\"%1\");</style>Réunion"_s << HostileKind::fifo
                                       << u"Réunion"_s << u"Réunion"_s;
    QTest::newRow("picture on a FIFO") << u"<p><img src=\"%1\"> Plan</p>"_s << HostileKind::fifo
                                       << u"\uFFFC Plan"_s << u"\uFFFC Plan"_s;
    QTest::newRow("lone < and >") << u"Budget 5 < 6 et 7 > 3 ok"_s << HostileKind::fifo
                                  << u"Budget 5 < 6 et 7 > 3 ok"_s << u"Budget 5 < 6 et 7 > 3 ok"_s;
    QTest::newRow("< before a digit") << u"<b>Délai</b> <3 jours"_s << HostileKind::fifo << u"Délai <3 jours"_s
                                      << u"Délai <3 jours"_s;
    QTest::newRow("editor's bullet") << u"<ul><li><p>Acheter le papier</p></li></ul>"_s << HostileKind::fifo
                                     << u"• Acheter le papier"_s << u"• Acheter le papier"_s;
    QTest::newRow("editor's numbers") << u"<ol><li><p>Appeler</p></li><li><p>Relancer</p></li></ol>"_s
                                      << HostileKind::fifo << u"1. Appeler …"_s << u"1. Appeler\n2. Relancer"_s;
    QTest::newRow("list with a start") << u"<ol start=\"3\"><li>Appeler</li></ol>"_s << HostileKind::fifo
                                       << u"3. Appeler"_s << u"3. Appeler"_s;
    QTest::newRow("references in capitals") << u"Dupont &AMP; fils &LT;SA&GT;"_s << HostileKind::fifo
                                            << u"Dupont & fils <SA>"_s << u"Dupont & fils <SA>"_s;
}

void TstDaysGrid::postItTextIsData()
{
    QFETCH(QString, libelle);
    QFETCH(HostileKind, kind);
    QFETCH(QString, shownLine);
    QFETCH(QString, whole);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const HostileEntry entry = makeHostileEntry(kind, dir.filePath(u"feuille.css"_s), 0);
    QVERIFY(entry.type != 0);
    if (libelle.contains(u"%1"_s))
        libelle = libelle.arg(dir.filePath(u"feuille.css"_s));

    WeekWorld w({}, QJsonArray{postit(u"41"_s, u"a"_s, 1, u"1"_s, libelle)});
    {
        // A row that opens what the text names waits here for a writer
        // that never comes: the watchdog ends the test instead.
        Watchdog watchdog("the week with the post-it", 20000, entry.fifo);
        QVERIFY(w.reload());
        QCOMPARE(w.grid()->band()->postItRows().size(), 1);
        PostItRow *row = w.grid()->band()->postItRows().first();
        QCOMPARE(row->shownLine(), shownLine);
        QCOMPARE(row->accessibleName(), whole);
        QCOMPARE(row->accessibleDescription(), whole);
        QCOMPARE(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Description), whole);
        const QLabel *tip = shownTooltip(row);
        QVERIFY(tip);
        QCOMPARE(tip->text(), row->toolTip());
        QCOMPARE(renderedText(tip), whole);
        QToolTip::hideText();
    }
    // Nobody holds the FIFO open for reading.
    const QByteArray fifo = QFile::encodeName(entry.fifo);
    QCOMPARE(::open(fifo.constData(), O_WRONLY | O_NONBLOCK), -1);
    QCOMPARE(errno, ENXIO);
}

// A post-it or an all-day item's title of any length (ten million "<"): the
// row or chip shows one line of it and a tooltip of bounded length, so the
// work of building and drawing it must not grow with the text. Measured on
// the thread's processor time: the band built and drawn for a text of 30 MB,
// against the same for a text of 1 MB (the reference: the same work over an
// input the band reads whole, well past what it keeps), in turn.
// Both texts are made before the rounds. Made just before its run, the 30 MB
// text (60 MB written) left the caches cold for that run alone: beside
// memory-heavy loops the large run then took up to 5 times the small one
// with no more work of the band's.
// Beside 16 memory-heavy loops the least ratio came to 1.0 at most (3.5 in
// one round); the old way, every text read whole, 15 to 38 times idle.
void TstDaysGrid::hugeBandTextsInBoundedWork_data()
{
    QTest::addColumn<bool>("isPostIt"); // else an all-day item's title
    QTest::addColumn<QString>("unit");     // repeated up to the size
    QTest::addColumn<QString>("unitText"); // what each unit leaves in the shown text, in the longer one
    QTest::newRow("post-it of <") << true << u"<"_s << u"<"_s;
    QTest::newRow("post-it of &") << true << u"&"_s << u"&"_s;
    QTest::newRow("post-it of &amp;") << true << u"&amp;"_s << u"&"_s;
    QTest::newRow("post-it of bold text") << true << u"<b>x"_s << u"x"_s;
    // Its first tag never ends in what is read: nothing is shown of it.
    QTest::newRow("post-it of an unclosed tag") << true << u"<a "_s << QString();
    QTest::newRow("post-it of empty blocks") << true << u"<div>"_s << QString();
    QTest::newRow("title of <") << false << u"<"_s << u"<"_s;
    QTest::newRow("title of letters") << false << u"x"_s << u"x"_s;
}

void TstDaysGrid::hugeBandTextsInBoundedWork()
{
    QFETCH(bool, isPostIt);
    QFETCH(QString, unit);
    QFETCH(QString, unitText);
    // What the test takes for bounded; the band keeps far less.
    constexpr qsizetype bound = 10000;
    const QString prefix = isPostIt ? QString() : u"1h • "_s;
    WeekWorld w(QJsonArray{copy(u"51"_s, u"a"_s, u"Journée"_s, 2, u"09:00"_s, u""_s)},
                QJsonArray{postit(u"41"_s, u"a"_s, 1, u"1"_s)});
    QVERIFY(w.reload());
    const PostIt storedPostIt = w.api->postits().value(0);
    const Sprint storedItem = w.api->sprints().value(0);
    QCOMPARE(storedPostIt.id, u"41"_s);
    QCOMPARE(storedItem.id, u"51"_s);

    // The band rebuilt from the client's list holding the text, as after a
    // reload, and drawn: its processor time, 0 when nothing was shown.
    QWidget *shown = nullptr;
    const auto build = [&](const QString &text) -> qint64 {
        PostIt p = storedPostIt;
        Sprint item = storedItem;
        (isPostIt ? p.libelle : item.title) = text;
        const QList<PostIt> postits{p};
        const QList<Sprint> items{item};
        // The previous text goes first, outside the measure.
        w.api->setPostits({});
        w.api->setSprints({});
        w.grid()->flushLayout();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const qint64 spent = timeratio::threadTimeOf([&] {
            if (isPostIt)
                w.api->setPostits(postits);
            else
                w.api->setSprints(items);
            w.grid()->flushLayout();
            HeaderBand *band = w.grid()->band();
            shown = isPostIt ? static_cast<QWidget *>(band->postItRows().value(0)) : band->chips().value(0);
            if (shown)
                shown->grab();
        });
        return shown ? spent : 0;
    };
    const QString smallText = unit.repeated((1 << 20) / unit.size());
    const QString largeText = unit.repeated((30 << 20) / unit.size());
    const timeratio::Least least =
        timeratio::least([&] { return build(largeText); }, [&] { return build(smallText); }, 5);
    QVERIFY2(least.within(), qPrintable(least.text()));
    QVERIFY(shown);

    // The 30 MB text as shown: its start, marked as going on, and bounded
    // wherever it is given.
    const QString text = isPostIt ? static_cast<PostItRow *>(shown)->text()
                                  : static_cast<AllDayChip *>(shown)->lines().first();
    QVERIFY2(text.size() <= bound, qPrintable(QString::number(text.size())));
    QVERIFY(text.endsWith(u"…"_s));
    QCOMPARE(text.chopped(1), (prefix + unitText.repeated(bound)).left(text.size() - 1));
    QVERIFY(shown->accessibleName().size() <= bound);
    // The text, then the lines under it (a chip's project and proposal).
    QVERIFY(shown->accessibleDescription().startsWith(text));
    QVERIFY(shown->accessibleDescription().size() <= 3 * bound);
    QVERIFY2(shown->toolTip().size() <= 6 * bound, qPrintable(QString::number(shown->toolTip().size())));
    if (isPostIt)
        QVERIFY(static_cast<PostItRow *>(shown)->shownLine().size() <= bound);
}

void TstDaysGrid::hourSettingsFollowed_data()
{
    QTest::addColumn<QString>("calHours");
    QTest::addColumn<int>("rows");
    QTest::newRow("20,30") << u"20,30"_s << 11;
    QTest::newRow("end before start") << u"30,20"_s << 11;
    QTest::newRow("100,000 rows") << u"0,100000"_s << 48;
    QTest::newRow("no number") << u"x"_s << 23;
}

void TstDaysGrid::hourSettingsFollowed()
{
    QFETCH(QString, calHours);
    QFETCH(int, rows);
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1, u"10:00"_s, u"11:00"_s)});
    QVERIFY(w.reload());
    QSignalSpy applied(w.grid(), &DaysGrid::layoutApplied);
    Settings::instance().setValue(Keys::calHours, calHours);
    QVERIFY(caught(applied));
    const GridGeometry &g = w.grid()->geometry();
    QCOMPARE(g.rowCount(), rows);
    const double band = w.grid()->band()->height();
    QCOMPARE(w.grid()->hourHeight(), (700 - band) / rows * 2);
    // The block follows the new hour height.
    const EventView *block = w.block(u"Revue"_s);
    QCOMPARE(block->rect().top(), double(std::lround(g.yForMinutes(600) + 0.5))); // on whole pixels
    // Drawn whole, whatever the setting.
    QVERIFY(!w.rows()->grab().isNull());
}

void TstDaysGrid::rowsRedrawnWhenTheirSettingsChange_data()
{
    QTest::addColumn<bool>("visibleHours"); // else the working hours
    QTest::addColumn<QString>("value");
    QTest::newRow("working hours") << false << u"18,19;;20;;"_s;
    QTest::newRow("visible hours") << true << u"20,30"_s;
}

void TstDaysGrid::rowsRedrawnWhenTheirSettingsChange()
{
    QFETCH(bool, visibleHours);
    QFETCH(QString, value);
    const SettingKey &key = visibleHours ? Keys::calHours : Keys::hoursOff;
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1, u"10:00"_s, u"11:00"_s)});
    QVERIFY(w.reload());
    QCoreApplication::sendPostedEvents();
    PaintWatcher watcher;
    w.rows()->installEventFilter(&watcher);
    QSignalSpy applied(w.grid(), &DaysGrid::layoutApplied);
    Settings::instance().setValue(key, value);
    QVERIFY(caught(applied));
    QCoreApplication::sendPostedEvents();
    w.rows()->removeEventFilter(&watcher);
    Settings::instance().remove(key);
    // Every row shows the new labels or shading, not only the block's place.
    const QRect rows(0, 0, w.rows()->width(), int(w.grid()->geometry().gridHeight()));
    QVERIFY((QRegion(rows) - watcher.painted).isEmpty());
}

void TstDaysGrid::rowsShadeTheWorkingHalfHours()
{
    WeekWorld w;
    // Monday works at 9:00 and 9:30, Wednesday at 10:00.
    Settings::instance().setValue(Keys::hoursOff, u"18,19;;20;;"_s);
    const auto restore = qScopeGuard([] { Settings::instance().remove(Keys::hoursOff); });
    QVERIFY(w.reload());
    QCoreApplication::sendPostedEvents();
    // The cells (day, slot) from 8:30 to 10:30 painted white, as drawn now.
    const auto whiteCells = [&w] {
        const GridGeometry &g = w.grid()->geometry();
        const QImage image = w.rows()->grab().toImage();
        QList<QPoint> white;
        for (int day = 0; day < Grid::dayCount; ++day) {
            for (int slot = 17; slot <= 21; ++slot) {
                const QPointF inside(g.dayLeft(day) + g.columnWidth() / 4, g.slotTop(slot) + g.rowHeight() / 2);
                if (image.pixelColor(inside.toPoint()) == QColor(Qt::white))
                    white.append(QPoint(day, slot));
            }
        }
        return white;
    };
    QCOMPARE(whiteCells(), (QList<QPoint>{{0, 18}, {0, 19}, {2, 20}}));

    // Changed in the preferences: Tuesday at 9:00 alone.
    QSignalSpy applied(w.grid(), &DaysGrid::layoutApplied);
    Settings::instance().setValue(Keys::hoursOff, u";18;;;"_s);
    QVERIFY(caught(applied));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(whiteCells(), (QList<QPoint>{{1, 18}}));
}

QTEST_MAIN(TstDaysGrid)
#include "tst_daysgrid.moc"
