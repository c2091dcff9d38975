// A week on the stand-in service, a seam that records the grid's calls (and
// can hold the week fetches back, as a slow service would), and a window-less
// week view driven offscreen.
#pragma once

#include "ConsoleCapture.h"
#include "EventWait.h"
#include "ScriptedAlerts.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "editor/SprintView.h"
#include "editor/headerView.h"
#include "kit/WindowState.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"
#include "week/CalendarView.h"
#include "week/DaysGrid.h"
#include "week/EventView.h"
#include "week/GridBlock.h"
#include "week/NowMarker.h"
#include "week/TimeGrid.h"
#include "week/WeekOperations.h"
#include "week/BandItems.h"
#include "week/HeaderBand.h"
#include "week/WeekReloader.h"

#include <QContextMenuEvent>
#include <QCoroSignal>
#include <QJsonArray>
#include <QSignalSpy>
#include <QJsonObject>
#include <QMenu>
#include <QPaintEvent>
#include <QRegion>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace weektest {

// The limit of the tests' waits on the week (its load, a call's end, a
// question shown). A wait on a condition ends as soon as it holds, so the
// limit only ends a run that would never get there; it stays far above what
// a loaded machine under the sanitizers takes, where a week's load ran past
// 10 s.
inline constexpr int weekWaitMs = 60000;

// How a write goes wrong (nothing, by default):
//   WriteFault{.lost = FaultProxy::Fault::reset}   carried out, its answer lost through the fault proxy
//   WriteFault{.lost = FaultProxy::Fault::drop}    lost on its way: the service never sees it
//   WriteFault{.refused = true}                   refused by the service
//   WriteFault{.lost = …, .weekUnreadable = true}  lost, and the week cannot be read afterwards
//   WriteFault{.unreachable = true}               never sent: the service takes no new connection
struct WriteFault {
    std::optional<FaultProxy::Fault> lost = std::nullopt;
    bool refused = false;
    bool weekUnreadable = false; // the check that follows a lost answer, and the reload
    bool unreachable = false;
};

// A widget's paint events, gathered.
class PaintWatcher : public QObject
{
public:
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// Waits until the spy holds a signal, also one it caught before the call
// (QSignalSpy::wait waits for a further one).
inline bool caught(const QSignalSpy &spy, int timeoutMs = weekWaitMs)
{
    return eventwait::until([&spy] { return !spy.isEmpty(); }, timeoutMs);
}

// The menu of a block, opened as a right click on it would.
inline QMenu *openMenu(const GridBlock *block, TimeGrid *rows)
{
    const QPoint at = block->rect().center().toPoint();
    DaysGrid &grid = rows->days();
    const qsizetype before = grid.findChildren<QMenu *>().size();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
    QCoreApplication::sendEvent(rows, &event);
    const QList<QMenu *> menus = grid.findChildren<QMenu *>();
    return menus.size() > before ? menus.last() : nullptr;
}

// A click in the middle of a block.
inline void click(TimeGrid *rows, const GridBlock *block)
{
    QTest::mouseClick(rows, Qt::LeftButton, {}, block->rect().center().toPoint());
}

// The menu's action with that text, nullptr when there is none.
inline QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// The sheet's header close button: leaving without a change asks nothing.
inline void closeSheet(SprintView *sheet)
{
    QVERIFY(sheet);
    sheet->header()->closeButton()->click();
}

// The displayed week: Monday 10 March 2025 to Friday 14 March.
inline QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::LocalTime);
}
inline const QDate monday(2025, 3, 10);

inline QString dayText(int offset)
{
    return monday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// One stored copy. `from` empty: no start hour; `to` empty: no hours ("").
inline QJsonObject copy(const QString &id, const QString &person, const QString &title, int day,
                        const QString &from = QStringLiteral("09:00"), const QString &to = QStringLiteral("10:00"),
                        double time = 0.125)
{
    QJsonObject o{{"id", id},
                  {"title", title},
                  {"time", time},
                  {"start_date", dayText(day)},
                  {"end_date", dayText(day)},
                  {"assigned_people", person},
                  {"project_id", "45"},
                  {"last_update", "2025-03-01 10:00:00"}};
    if (!from.isEmpty())
        o.insert("start_hour", from);
    o.insert("end_hour", to);
    return o;
}

inline QJsonObject postit(const QString &id, const QString &person, int day, const QString &status,
                          const QString &text = QStringLiteral("Note"))
{
    return QJsonObject{{"id", id},         {"type", "perso"},    {"libelle", text},
                       {"date", dayText(day)}, {"status", status}, {"assigned_to", person}};
}

inline QJsonObject booking(const QString &id, const QString &title, int day, const QString &from,
                           const QString &to, const QString &assignTo = QStringLiteral("1"))
{
    return QJsonObject{{"id", id},
                       {"equipment_room_id", "3"},
                       {"title", title},
                       {"start_date", dayText(day) + u' ' + from + QStringLiteral(":00")},
                       {"end_date", dayText(day) + u' ' + to + QStringLiteral(":00")},
                       {"assign_to", assignTo}};
}

inline User person(const QString &pseudo, const QString &id, const QString &entity = QStringLiteral("tessaro"))
{
    return User{id, pseudo, entity};
}

// A gate the seam's fetches wait behind.
class Gate : public QObject
{
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Records every call and forwards it to the client. With `holdFetches`,
// each work-item fetch waits until the test releases it.
//
// A call may still be under way when the view that owns this seam is
// destroyed (a row that ends with a read out, or held here): it ends later,
// in a later row or at the program's end. So what a call writes when it ends
// lives in a Record that every call under way holds too, never in the seam;
// and a call held here that is released once the seam is gone ends there,
// without going on to a client that is gone with it.
class WatchedOperations : public WeekOperations
{
public:
    struct Call {
        QString name;
        QStringList people;
        Sprint item;
        Sprint updated;
        bool skipDeletion = false;
        QDateTime week;
    };

    struct Record {
        QList<Call> calls;
        // Week fetches (items or bookings) that have ended, well or not.
        int fetchesEnded = 0;
        bool holdFetches = false;
        // With `holdWrites`, each multi-person create and update waits too.
        bool holdWrites = false;
        QList<std::shared_ptr<Gate>> held;
        // The seam is destroyed: a held call released now goes no further.
        bool gone = false;
    };

    using WeekOperations::WeekOperations;

    ~WatchedOperations() override
    {
        m_record->gone = true;
        // What is still held ends on a later turn of the event loop, once
        // whatever destroys the seam has finished, and finds the seam gone.
        const QList<std::shared_ptr<Gate>> held = std::exchange(m_record->held, {});
        for (const std::shared_ptr<Gate> &gate : held)
            QTimer::singleShot(0, QCoreApplication::instance(), [gate] { gate->open(); });
    }

    // Outlives the seam: a test can watch the calls still under way end
    // after their world is gone.
    std::shared_ptr<const Record> record() const { return m_record; }

private:
    const std::shared_ptr<Record> m_record = std::make_shared<Record>();

public:
    QList<Call> &calls = m_record->calls;
    int &fetchesEnded = m_record->fetchesEnded;
    bool &holdFetches = m_record->holdFetches;
    bool &holdWrites = m_record->holdWrites;
    QList<std::shared_ptr<Gate>> &held = m_record->held;

    QStringList names() const
    {
        QStringList out;
        for (const Call &c : calls)
            out.append(c.name);
        return out;
    }
    QList<Call> callsNamed(const QString &name) const
    {
        QList<Call> out;
        for (const Call &c : calls) {
            if (c.name == name)
                out.append(c);
        }
        return out;
    }
    void releaseFirst()
    {
        const auto gate = held.takeFirst();
        gate->open();
    }

    // Each call below takes its own hold of the record before its first
    // co_await, and touches neither `this` nor the client after one unless
    // the seam is still there.
    QCoro::Task<> fetchSprints(QStringList users, QDateTime week, bool withPostits) override
    {
        const std::shared_ptr<Record> record = m_record;
        record->calls.append({QStringLiteral("fetchSprints"), users, {}, {}, false, week});
        const auto ended = qScopeGuard([record] { ++record->fetchesEnded; });
        co_await holdIf(record, record->holdFetches);
        co_await WeekOperations::fetchSprints(users, week, withPostits);
    }
    QCoro::Task<> fetchWeekReservations(QDateTime week) override
    {
        const std::shared_ptr<Record> record = m_record;
        record->calls.append({QStringLiteral("fetchWeekReservations"), {}, {}, {}, false, week});
        const auto ended = qScopeGuard([record] { ++record->fetchesEnded; });
        co_await WeekOperations::fetchWeekReservations(week);
    }
    QCoro::Task<PostItCreation> updatePostit(PostIt postit) override
    {
        m_record->calls.append({QStringLiteral("updatePostit"), {postit.id, postit.status}, {}, {}, false, {}});
        co_return co_await WeekOperations::updatePostit(postit);
    }
    QCoro::Task<> createSprintForPeople(Sprint shown, Sprint sprint, QList<User> users, QStringList pseudos) override
    {
        const std::shared_ptr<Record> record = m_record;
        record->calls.append({QStringLiteral("createSprintForPeople"), pseudos, shown, sprint, false, {}});
        co_await holdIf(record, record->holdWrites);
        co_await WeekOperations::createSprintForPeople(shown, sprint, users, pseudos);
    }
    QCoro::Task<> updateSprintPeople(Sprint old, Sprint updated, QList<User> users, QStringList pseudos,
                                     bool skipDeletion) override
    {
        const std::shared_ptr<Record> record = m_record;
        record->calls.append({QStringLiteral("updateSprintPeople"), pseudos, old, updated, skipDeletion, {}});
        co_await holdIf(record, record->holdWrites);
        co_await WeekOperations::updateSprintPeople(old, updated, users, pseudos, skipDeletion);
    }
    QCoro::Task<DeletionReport> deleteSprintForPeople(QStringList pseudos, Sprint sprint) override
    {
        m_record->calls.append({QStringLiteral("deleteSprintForPeople"), pseudos, sprint, {}, false, {}});
        co_return co_await WeekOperations::deleteSprintForPeople(pseudos, sprint);
    }
    QCoro::Task<DeleteResponse> deleteReservation(qint64 id) override
    {
        m_record->calls.append({QStringLiteral("deleteReservation"), {QString::number(id)}, {}, {}, false, {}});
        co_return co_await WeekOperations::deleteReservation(id);
    }

private:
    // Waits for the test to release the call when `hold`; a call released
    // once the seam is gone ends here, as a failed read or write.
    static QCoro::Task<> holdIf(std::shared_ptr<Record> record, bool hold)
    {
        if (hold) {
            auto gate = std::make_shared<Gate>();
            record->held.append(gate);
            co_await qCoro(gate.get(), &Gate::opened);
        }
        if (record->gone)
            throw QuorvelError(QStringLiteral("la semaine n'est plus affichée"));
    }
};

// The week view of a window, on a client of the stand-in service, with the
// people a..e (a and b of Tessaro, the user being "a") selected.
class WeekWorld
{
public:
    // With `faults`, the client talks to the service through fx.faults();
    // with a `tokenInterval`, its token check runs that often; `prepare`
    // readies the fixture before the client is made.
    explicit WeekWorld(const QJsonArray &copies = {}, const QJsonArray &postits = {}, const QJsonArray &bookings = {},
                       bool faults = false, std::chrono::milliseconds tokenInterval = {},
                       const std::function<void(ServiceFixture &)> &prepare = {})
    {
        QStandardPaths::setTestModeEnabled(true);
        fx.service.setRecords(QStringLiteral("Sprint"), copies);
        fx.service.setRecords(QStringLiteral("Postit"), postits);
        fx.service.setRecords(QStringLiteral("EquipmentRoomBooking"), bookings);
        if (faults)
            fx.faults();
        if (prepare)
            prepare(fx);
        api = fx.makeApi(true, tokenInterval);
        const QList<User> users{person(QStringLiteral("a"), QStringLiteral("1")),
                                person(QStringLiteral("b"), QStringLiteral("2")),
                                person(QStringLiteral("c"), QStringLiteral("3"), QStringLiteral("selvane")),
                                person(QStringLiteral("d"), QStringLiteral("4"), QStringLiteral("selvane"))};
        api->setUsers(users);
        UserSet selection;
        for (const User &u : users)
            selection.insert(u);
        api->setSelectPeople(selection);
        api->setUsersColors({{QStringLiteral("a"), QColor(0x20, 0x60, 0xC0)},
                             {QStringLiteral("b"), QColor(0xC0, 0x40, 0x20)}});
        Settings::instance().setValue(Keys::userName, QStringLiteral("a"));
        Settings::instance().setValue(Keys::userEntity, QStringLiteral("tessaro"));
        state = std::make_unique<WindowState>(at(12, 10));
        auto watched = std::make_unique<WatchedOperations>(*api);
        ops = watched.get();
        view = std::make_unique<CalendarView>(*api, *state, std::move(watched));
        view->resize(1040, 740); // columns of 200, 700 for band and rows
        view->show();
    }

    ~WeekWorld()
    {
        view.reset();
        Clock::setSource({});
    }

    // Reloads the displayed week and waits until it is drawn.
    bool reload()
    {
        state->toggleReload();
        if (!eventwait::until([this] { return !view->reloader().isReloading(); }, weekWaitMs))
            return false;
        grid()->flushLayout();
        return true;
    }

    DaysGrid *grid() const { return view->daysGrid(); }
    TimeGrid *rows() const { return grid()->timeGrid(); }

    // Blocks by title, in list order.
    EventView *block(const QString &title) const
    {
        for (EventView *b : rows()->blocks()) {
            if (b->item().title == title)
                return b;
        }
        return nullptr;
    }

    QStringList serviceIds(const QString &entity = QStringLiteral("Sprint")) const
    {
        QStringList ids;
        for (const QJsonValue &v : fx.service.records(entity))
            ids.append(v.toObject().value("id").toString());
        ids.sort();
        return ids;
    }

    QJsonObject serviceRecord(const QString &id, const QString &entity = QStringLiteral("Sprint")) const
    {
        for (const QJsonValue &v : fx.service.records(entity)) {
            if (v.toObject().value("id").toString() == id)
                return v.toObject();
        }
        return {};
    }

    // The next write with this method on `path` goes wrong as `fault` says;
    // a lost answer needs a world made with `faults`.
    void breakWrite(const QByteArray &method, const QString &path, const WriteFault &fault)
    {
        if (fault.refused)
            fx.service.failNext(method, path, 403, R"({"success":false,"message":{"droits":"interdit"}})");
        if (fault.lost)
            fx.faults().breakNext(method, path, *fault.lost);
        if (fault.weekUnreadable)
            fx.service.failNext("GET", QStringLiteral("/sprint/"), 500, {}, 2);
        if (fault.unreachable)
            fx.faults().refuseConnections();
    }

    ServiceFixture fx;
    std::unique_ptr<QuorvelAPI> api;
    std::unique_ptr<WindowState> state;
    std::unique_ptr<CalendarView> view;
    WatchedOperations *ops = nullptr;
};

// The band's one all-day chip; nullptr when it holds none or several.
inline AllDayChip *onlyChip(const WeekWorld &w)
{
    const QList<AllDayChip *> chips = w.grid()->band()->chips();
    return chips.size() == 1 ? chips.first() : nullptr;
}

// The items' project (45) made known to the client: the editor then asks the
// service for no label, and no fetch is left running when a test ends.
inline void knowTheProject(WeekWorld &w)
{
    Project project;
    project.id = QStringLiteral("45");
    project.title = QStringLiteral("Site vitrine");
    w.api->setProjects({project});
}

// Presses at `from`, moves there in a few steps, releases at `to` with
// `atDrop` held (Ctrl: a copy).
inline void drag(TimeGrid *rows, QPoint from, QPoint to, Qt::KeyboardModifiers atDrop = {})
{
    QTest::mousePress(rows, Qt::LeftButton, {}, from);
    QTest::mouseMove(rows, from + QPoint(0, 12));
    QTest::mouseMove(rows, (from + to) / 2);
    QTest::mouseMove(rows, to);
    QTest::mouseRelease(rows, Qt::LeftButton, atDrop, to);
}

// One day to the right and one hour down.
inline QPoint dayAndHourLater(const WeekWorld &w, QPoint from)
{
    const GridGeometry &g = w.grid()->geometry();
    return from + QPointF(g.columnWidth(), g.hourHeight()).toPoint();
}

// The middle of a day's column, just below the line of that time.
inline QPoint gridPoint(const GridGeometry &g, int day, int minutes)
{
    return QPointF(g.dayLeft(day) + g.columnWidth() / 2, g.yForMinutes(minutes) + 1).toPoint();
}

// Presses, holds until the long press is recognised, moves through `moves`
// and releases at the last point: a new item drawn on the grid.
inline void draw(TimeGrid *rows, QPoint press, const QList<QPoint> &moves)
{
    QTest::mousePress(rows, Qt::LeftButton, {}, press);
    QVERIFY(QTest::qWaitFor([rows] { return rows->isLongPressed(); }, weekWaitMs));
    for (const QPoint &p : moves)
        QTest::mouseMove(rows, p);
    QTest::mouseRelease(rows, Qt::LeftButton, {}, moves.isEmpty() ? press : moves.last());
}

// The block dragged onto the next day: a move, or with Ctrl held at the drop a copy.
inline void dragToNextDay(const WeekWorld &w, const EventView *block, Qt::KeyboardModifiers atDrop)
{
    const QPoint from = block->rect().center().toPoint();
    drag(w.rows(), from, from + QPointF(w.grid()->geometry().columnWidth(), 0).toPoint(), atDrop);
}

inline void copyToNextDay(const WeekWorld &w, const EventView *block)
{
    dragToNextDay(w, block, Qt::ControlModifier);
}

} // namespace weektest

Q_DECLARE_METATYPE(weektest::WriteFault)
