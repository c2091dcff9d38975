// Cost of the week grid on a heavy week: 5 people × 5 days × 40 items (1,000
// blocks piled on the same hours), in a 1500 × 950 week view offscreen.
//
//  - first paint: from the displayed list arriving to the whole view painted
//    (layout, blocks made, every widget painted), the blocks made anew;
//  - reassembly: the same, when a reassembly brings the same items again (the
//    blocks are reused and nothing needs repainting);
//  - whole week repainted: every row and block painted again;
//  - block drag: one pointer move of a block dragged across the week, and the
//    repaint of what it changed;
//  - drawing drag: one pointer move of a drag on the grid (the new item's
//    preview follows) and the repaint of what it changed;
//  - empty grid: the first paint of the same week without items, the
//    baseline the others are compared with.
//
// Runs alternate after a warm-up; medians, minima and maxima in milliseconds.
#include "kit/WindowState.h"
#include "platform/Console.h"
#include "platform/KeyValueStore.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"
#include "week/CalendarView.h"
#include "week/DaysGrid.h"
#include "week/EventView.h"
#include "week/TimeGrid.h"
#include "week/WeekOperations.h"
#include "week/WeekReloader.h"

#include "Spread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int people = 5;
constexpr int days = 5;
constexpr int itemsPerPersonAndDay = 40;
constexpr int runs = 41;
constexpr int warmUp = 3;
const QDate monday(2025, 3, 10);

// The reloads of the bench fetch nothing: the bench hands the list over itself.
class NoFetch : public WeekOperations
{
public:
    using WeekOperations::WeekOperations;
    QCoro::Task<> fetchSprints(QStringList, QDateTime, bool) override { co_return; }
    QCoro::Task<> fetchWeekReservations(QDateTime) override { co_return; }
};

QList<Sprint> heavyWeek()
{
    QRandomGenerator random(20250310);
    QList<Sprint> items;
    int id = 1;
    for (int p = 0; p < people; ++p) {
        for (int d = 0; d < days; ++d) {
            for (int i = 0; i < itemsPerPersonAndDay; ++i) {
                Sprint s;
                s.id = QString::number(id++);
                s.title = QStringLiteral("Tâche %1 de p%2").arg(i).arg(p);
                s.description = QStringLiteral("Préparation, revue et suivi");
                s.project_id = QStringLiteral("152");
                const int start = 8 * 4 + random.bounded(40);  // a quarter hour from 08:00 to 17:45
                const int length = 2 + random.bounded(11);     // 30 minutes to 3 hours
                const int end = std::min(start + length, 23 * 4);
                s.start_date = s.end_date = monday.addDays(d).toString(QStringLiteral("yyyy-MM-dd"));
                s.start_hour = QString::asprintf("%02d:%02d", start / 4, start % 4 * 15);
                s.end_hour = QString::asprintf("%02d:%02d", end / 4, end % 4 * 15);
                s.time = float(end - start) / 32.0f;
                s.assigned_people = QStringLiteral("p%1").arg(p);
                s.last_update = QStringLiteral("2025-03-01 10:00:00");
                items.append(s);
            }
        }
    }
    return QuorvelAPI::layoutColumns(items);
}

void print(const char *name, const Spread &s, const Spread &baseline)
{
    std::printf("%-34s median %7.2f ms   min %7.2f   max %7.2f   ×%.1f of the empty grid\n", name, s.median, s.min,
                s.max, s.median / baseline.median);
}

// The area the rows have painted since the last reset.
class PaintCounter : public QObject
{
public:
    qint64 area = 0;
    void reset() { area = 0; }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            area += qint64(r.width()) * r.height();
        }
        return false;
    }
};

double timed(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

// Everything the event loop has waiting, deferred deletions included.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    Settings::instance().setFile(dir.filePath(QStringLiteral("settings.ini")));
    Settings::instance().setValue(Keys::userName, QStringLiteral("p0"));
    setConsoleSink([](const QString &) {});
    KeyValueStore cache(dir.filePath(QStringLiteral("cache.json")));

    Config config;
    config.serviceUrl = QStringLiteral("http://127.0.0.1:9");
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &cache;
    QuorvelAPI api(config, options);
    QList<User> users;
    UserSet selection;
    QHash<QString, QColor> colors;
    const QList<QColor> palette{QColor(0x00, 0x7A, 0xFF), QColor(0xFF, 0x95, 0x00), QColor(0x34, 0xC7, 0x59),
                                QColor(0xAF, 0x52, 0xDE), QColor(0xFF, 0x2D, 0x55)};
    for (int p = 0; p < people; ++p) {
        const User u{QString::number(p + 1), QStringLiteral("p%1").arg(p), QStringLiteral("tessaro")};
        users.append(u);
        selection.insert(u);
        colors.insert(u.pseudo, palette.at(p));
    }
    api.setUsers(users);
    api.setSelectPeople(selection);
    api.setUsersColors(colors);

    WindowState state(QDateTime(monday.addDays(2), QTime(10, 0)));
    CalendarView view(api, state, std::make_unique<NoFetch>(api));
    view.resize(1500, 950);
    view.show();
    view.reloader().reloadData();
    if (!QTest::qWaitFor([&view] { return !view.reloader().isReloading(); })) {
        std::fprintf(stderr, "the week did not load\n");
        return 1;
    }
    DaysGrid *grid = view.daysGrid();
    if (!grid) {
        std::fprintf(stderr, "no grid\n");
        return 1;
    }
    const QList<Sprint> week = heavyWeek();

    // One frame: what the event loop does with the posted events (layout
    // requests, the repaint of what the change made dirty).
    const auto frame = [] { QCoreApplication::sendPostedEvents(); };
    // Counts the rows' paint events, to check that a case painted what it says.
    PaintCounter painted;
    grid->timeGrid()->installEventFilter(&painted);

    const auto clearWeek = [&] {
        api.setSprints({});
        grid->flushLayout();
        frame();
        settle();
    };

    QList<double> firstPaint;
    QList<double> reassembly;
    QList<double> wholeRepaint;
    QList<double> emptyGrid;
    QList<double> drawingDrag;
    QList<double> blockDrag;
    int blocks = 0;
    for (int run = 0; run < warmUp + runs; ++run) {
        const bool kept = run >= warmUp;
        // Alternated: the measured cases and the baseline, in turn.
        clearWeek();
        painted.reset();
        const double first = timed([&] {
            api.setSprints(week);
            grid->flushLayout();
            frame();
        });
        blocks = int(grid->timeGrid()->blocks().size());
        const QRect shown = grid->timeGrid()->visibleRegion().boundingRect();
        if (painted.area < qint64(shown.width()) * shown.height())
            std::fprintf(stderr, "the first paint did not paint the whole week\n");

        const double again = timed([&] {
            // What a reassembly publishes: the same items, a new list.
            QList<Sprint> same = week;
            same.detach();
            api.setSprints(same);
            grid->flushLayout();
            frame();
        });
        const double whole = timed([&] {
            grid->timeGrid()->update();
            frame();
        });
        clearWeek();
        api.setSprints(week);
        grid->flushLayout();
        frame();
        const double empty = timed([&] {
            api.setSprints({});
            grid->flushLayout();
            frame();
        });
        api.setSprints(week);
        grid->flushLayout();
        frame();

        // A drag on the grid drawing a new item: one pointer move per frame.
        TimeGrid *rows = grid->timeGrid();
        const GridGeometry g = grid->geometry();
        // Pressed on the hour labels (the days are covered with blocks); the
        // pointer then moves into Wednesday.
        const QPointF press(20, g.yForMinutes(9 * 60));
        QTest::mousePress(rows, Qt::LeftButton, {}, press.toPoint());
        if (!QTest::qWaitFor([rows] { return rows->isLongPressed(); }))
            std::fprintf(stderr, "no long press\n");
        QList<double> moves;
        for (int step = 1; step <= 12; ++step) {
            const QPoint to = QPointF(g.dayLeft(2) + step * 9.0, press.y() + step * g.quarterHeight() * 1.3).toPoint();
            moves.append(timed([&] {
                QTest::mouseMove(rows, to);
                frame();
            }));
        }
        QTest::keyClick(rows, Qt::Key_Escape);
        QTest::mouseRelease(rows, Qt::LeftButton, {}, press.toPoint());
        frame();

        // A block moved across the crowded week: one pointer move per frame.
        const QList<EventView *> all = rows->blocks();
        // The overlaps stack blocks: the one drawn on top at the grab point
        // is the one the press takes.
        const QPoint grab = all.at(all.size() / 2)->rect().center().toPoint();
        const auto *block = dynamic_cast<const EventView *>(rows->blockAt(grab));
        if (!block) {
            std::fprintf(stderr, "no item block under the pointer\n");
            return 1;
        }
        QTest::mousePress(rows, Qt::LeftButton, {}, grab);
        QList<double> dragMoves;
        for (int step = 1; step <= 12; ++step) {
            const QPoint to = grab + QPointF(step * g.columnWidth() / 5, step * g.quarterHeight() * 1.3).toPoint();
            dragMoves.append(timed([&] {
                QTest::mouseMove(rows, to);
                frame();
            }));
        }
        if (!block->isDragging())
            std::fprintf(stderr, "the block did not move\n");
        QTest::keyClick(rows, Qt::Key_Escape); // put back: nothing is sent
        QTest::mouseRelease(rows, Qt::LeftButton, {}, grab);
        frame();

        if (kept) {
            firstPaint.append(first);
            reassembly.append(again);
            wholeRepaint.append(whole);
            emptyGrid.append(empty);
            drawingDrag.append(spreadOf(moves).median);
            blockDrag.append(spreadOf(dragMoves).median);
        }
    }

    std::printf("week grid, %d blocks in view, %d runs (Release build: %s)\n", blocks, runs,
#ifdef NDEBUG
                "yes"
#else
                "no"
#endif
    );
    const Spread baseline = spreadOf(emptyGrid);
    print("first paint after the data arrives", spreadOf(firstPaint), baseline);
    print("reassembly (blocks reused)", spreadOf(reassembly), baseline);
    print("whole week repainted", spreadOf(wholeRepaint), baseline);
    print("block drag, one move", spreadOf(blockDrag), baseline);
    print("drawing drag, one move", spreadOf(drawingDrag), baseline);
    print("empty grid (baseline)", baseline, baseline);
    return 0;
}
