// The grid's coordinates without widgets: visible slots, slot and day
// conversions, the drag-to-create maths, the now-marker and the hour height.
#include "week/CreateDrag.h"
#include "week/GridGeometry.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Each _data function feeds rows to the slot of the same name, and QTest runs that slot once per
// row.
class TstGridGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void visibleSlots_data();
    void visibleSlots();
    void dayAndQuarter_data();
    void dayAndQuarter();
    void createDrag_data();
    void createDrag();
    void createDragAcrossTheSummerTimeGap();
    void nowMarker_data();
    void nowMarker();
    void hourHeight_data();
    void hourHeight();
    void triangle();
};

namespace {
// Builds a local wall-clock time, so every expected date below depends on the machine's time zone.
QDateTime at(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}
} // namespace

void TstGridGeometry::visibleSlots_data()
{
    QTest::addColumn<QString>("calHours");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("rows");
    // The range 16 to 38 is inclusive, giving 38 − 16 + 1 = 23 rows. With an hour height of 40
    // each row is 20 points, so the grid is 460 points high.
    QTest::newRow("default") << u"16,38"_s << 16 << 38 << 23;
    // A single number is both ends of the range, which leaves one row.
    QTest::newRow("one number") << u"20"_s << 20 << 20 << 1;
    QTest::newRow("widest the preferences allow") << u"12,42"_s << 12 << 42 << 31;
    // A value that cannot be read falls back to the default 16 to 38, just as the empty string
    // does on the next row.
    QTest::newRow("letters only") << u"a,b"_s << 16 << 38 << 23;
    QTest::newRow("empty") << QString() << 16 << 38 << 23;
    // Written by other means than the preferences: still a drawable grid.
    QTest::newRow("end before start") << u"38,16"_s << 16 << 38 << 23;
    // The end is cut to 47, so the grid has 48 rows and no more.
    QTest::newRow("100,000 rows") << u"0,100000"_s << 0 << 47 << 48;
    // Negative bounds are clamped to 0, which leaves row 0 as the only row.
    QTest::newRow("negative") << u"-40,-2"_s << 0 << 0 << 1;
}

void TstGridGeometry::visibleSlots()
{
    QFETCH(QString, calHours);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, rows);
    // Parsing and normalising are checked together: first both bounds, then the row count and
    // height that GridGeometry derives from them.
    const VisibleSlots visible = VisibleSlots::from(UserSettings::readCalHours(calHours));
    QCOMPARE(visible.first, first);
    QCOMPARE(visible.last, last);
    const GridGeometry g(100, 40, visible);
    QCOMPARE(g.rowCount(), rows);
    // With hour height 40, each row is 20 points high.
    QCOMPARE(g.gridHeight(), rows * 20.0);
}

void TstGridGeometry::dayAndQuarter_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("day");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("quarter");
    // C = 100, H = 40: a quarter hour is 10 points.
    QTest::newRow("hour labels") << 39.0 << 0 << 0.0 << 0;
    QTest::newRow("Monday") << 40.0 << 0 << 4.9 << 0;
    QTest::newRow("Wednesday") << 290.0 << 2 << 5.0 << 1;
    // Here x = 545 gives 5.05, so day 5. dayAt does no clamping; only the drag clamps to Friday.
    QTest::newRow("Saturday") << 545.0 << 5 << 47.0 << 5;
    QTest::newRow("left of the labels") << -70.0 << -1 << -5.0 << -1;
    QTest::newRow("half way down") << 140.0 << 1 << 25.0 << 3;
    QTest::newRow("half way up") << 140.0 << 1 << -25.0 << -3;
}

void TstGridGeometry::dayAndQuarter()
{
    QFETCH(double, x);
    QFETCH(int, day);
    QFETCH(double, y);
    QFETCH(int, quarter);
    const GridGeometry g(100, 40, {16, 38});
    QCOMPARE(g.dayAt(x), day);
    QCOMPARE(g.quarterAt(y), quarter);
    // snapQuarter is the rounded quarter times 10 points.
    QCOMPARE(g.snapQuarter(y), quarter * 10.0);
    QCOMPARE(g.dayLeft(day), 40.0 + 100.0 * day);
}

void TstGridGeometry::createDrag_data()
{
    QTest::addColumn<double>("columnWidth");
    QTest::addColumn<double>("hourHeight");
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("height");

    // The week of Wednesday 12 March 2025; calStart 16 (08:00).
    QTest::newRow("down: 47 to 130 gives 09:15-11:15")
        << 100.0 << 40.0 << QPointF(150, 47) << QPointF(150, 130) << at(2025, 3, 11, 9, 15) << at(2025, 3, 11, 11, 15)
        << 50.0 << 80.0;
    // Press and pointer are ordered before use, so dragging upward gives the same span as dragging
    // down.
    QTest::newRow("up: the same item as down")
        << 100.0 << 40.0 << QPointF(150, 130) << QPointF(150, 47) << at(2025, 3, 11, 9, 15) << at(2025, 3, 11, 11, 15)
        << 50.0 << 80.0;
    // Working from row 16, which is 08:00: y = 25 is 2.5 quarters and rounds to 3, giving 08:45
    // with top 30. y = 60 is 6 quarters, giving 09:30, so the height is 30.
    QTest::newRow("half a quarter goes to the later quarter")
        << 100.0 << 40.0 << QPointF(150, 25) << QPointF(150, 60) << at(2025, 3, 11, 8, 45) << at(2025, 3, 11, 9, 30)
        << 30.0 << 30.0;
    // x = 545 gives day 5, which is clamped to day 4, Friday the 14th. y = 40 to 80 covers 09:00
    // to 10:00.
    QTest::newRow("x 545 is clamped to Friday")
        << 100.0 << 40.0 << QPointF(545, 40) << QPointF(545, 80) << at(2025, 3, 14, 9) << at(2025, 3, 14, 10) << 40.0
        << 40.0;
    QTest::newRow("left of Monday is Monday")
        << 100.0 << 40.0 << QPointF(-70, 40) << QPointF(-70, 80) << at(2025, 3, 10, 9) << at(2025, 3, 10, 10) << 40.0
        << 40.0;
    // The column comes from the pointer, not the press: x = 390 gives 3.5, which truncates to day
    // 3, Thursday the 13th.
    QTest::newRow("the column follows the pointer")
        << 100.0 << 40.0 << QPointF(60, 40) << QPointF(390, 80) << at(2025, 3, 13, 9) << at(2025, 3, 13, 10) << 40.0
        << 40.0;
    // A negative y = −20 is −2 quarters before 08:00, so the span starts at 07:30 with a top of
    // −20.
    QTest::newRow("above the first row: 07:30") << 100.0 << 40.0 << QPointF(150, -20) << QPointF(150, 0)
                                                << at(2025, 3, 11, 7, 30) << at(2025, 3, 11, 8) << -20.0 << 20.0;
    // Both 41 and 43 snap to quarter 4. Equal ends still give one quarter hour, 10 points high.
    QTest::newRow("no move: a quarter hour") << 100.0 << 40.0 << QPointF(150, 41) << QPointF(150, 43)
                                             << at(2025, 3, 11, 9) << at(2025, 3, 11, 9, 15) << 40.0 << 10.0;
    // A quarter here is 37.3 / 4 = 9.325 points. y = 55.1 is 5.91 quarters and rounds to 6, giving
    // 09:30 with top 55.95. y = 150.2 is 16.1 quarters and rounds to 16, giving 12:00. Ten
    // quarters make a height of 93.25.
    QTest::newRow("fractional sizes stay on quarters")
        << 191.7 << 37.3 << QPointF(300, 55.1) << QPointF(300, 150.2) << at(2025, 3, 11, 9, 30)
        << at(2025, 3, 11, 12) << 4 * 37.3 / 4 * 1.5 << 37.3 * 2.5;
    // y = 600 is 60 quarters, which is 23:00. y = 900 would be 06:30 the next day, but the end is
    // held at midnight, so the height is 4 quarters, 40 points.
    QTest::newRow("past the end of the day stops at midnight")
        << 100.0 << 40.0 << QPointF(150, 600) << QPointF(150, 900) << at(2025, 3, 11, 23) << at(2025, 3, 12, 0)
        << 600.0 << 40.0;
}

void TstGridGeometry::createDrag()
{
    QFETCH(double, columnWidth);
    QFETCH(double, hourHeight);
    QFETCH(QPointF, press);
    QFETCH(QPointF, pointer);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(double, top);
    QFETCH(double, height);
    const GridGeometry g(columnWidth, hourHeight, {16, 38});
    // The third argument is any moment in the shown week; the day columns count from that week's
    // Monday, the 10th.
    const auto span = newItemFromDrag(press, pointer, at(2025, 3, 12, 15), g);
    QVERIFY(span);
    QCOMPARE(span->start, start);
    QCOMPARE(span->end, end);
    QCOMPARE(span->top, top);
    QCOMPARE(span->height, height);
    // Whatever the pointer's position, both ends land on quarter hours.
    QCOMPARE(span->start.time().minute() % 15, 0);
    QCOMPARE(span->end.time().minute() % 15, 0);
}

void TstGridGeometry::createDragAcrossTheSummerTimeGap()
{
    // Sunday 30 March 2025, Paris: 02:00 to 03:00 does not exist. A grid from
    // midnight shown on that week, with the pointer on Sunday's time but the
    // day clamped to Friday, never lands in the gap; wallClock itself moves a
    // time in the gap to 03:00.
    QCOMPARE(wallClock(QDate(2025, 3, 30), 2 * 60 + 30), at(2025, 3, 30, 3));
    // Minute 1440 rolls over to midnight of the next day.
    QCOMPARE(wallClock(QDate(2025, 3, 30), 24 * 60), at(2025, 3, 31, 0));
    // On 26 October 02:30 happens twice. An offset of 7200 seconds, UTC+2, is the earlier of the
    // two.
    QCOMPARE(wallClock(QDate(2025, 10, 26), 2 * 60 + 30).offsetFromUtc(), 7200); // the first of the two
    // Empty points and an invalid date produce no span.
    QVERIFY(!newItemFromDrag({}, {}, QDateTime(), GridGeometry(100, 40, {16, 38})));
}

void TstGridGeometry::nowMarker_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("weekDate");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QPointF>("point");
    const QDateTime week = at(2025, 3, 12, 9);
    // Day 2 starts at x = 240, and the marker sits mid-column at 290. 14:30 is 6.5 hours after
    // 08:00, and 6.5 × 40 = 260.
    QTest::newRow("Wednesday 14:30") << at(2025, 3, 12, 14, 30) << week << true << QPointF(290, 260);
    QTest::newRow("Monday 08:00, the first row's top") << at(2025, 3, 10, 8) << week << true << QPointF(90, 0);
    // 19:30 is 11.5 hours after 08:00, giving y = 460, exactly the grid height. The bottom edge is
    // still shown.
    QTest::newRow("Friday 19:30, the last row's end") << at(2025, 3, 14, 19, 30) << week << true << QPointF(490, 460);
    QTest::newRow("before the first row") << at(2025, 3, 12, 7, 59) << week << false << QPointF();
    QTest::newRow("after the last row") << at(2025, 3, 12, 19, 31) << week << false << QPointF();
    QTest::newRow("Saturday 01:00") << at(2025, 3, 15, 1) << week << false << QPointF();
    QTest::newRow("Saturday noon") << at(2025, 3, 15, 12) << week << false << QPointF();
    // Only the time of day puts this one out: it is inside the week but before the first row.
    QTest::newRow("Monday 01:00 is Monday, above the rows") << at(2025, 3, 10, 1) << week << false << QPointF();
    QTest::newRow("another week") << at(2025, 3, 19, 14, 30) << week << false << QPointF();
}

void TstGridGeometry::nowMarker()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, weekDate);
    QFETCH(bool, shown);
    QFETCH(QPointF, point);
    const auto p = nowMarkerPosition(now, weekDate, GridGeometry(100, 40, {16, 38}));
    QCOMPARE(bool(p), shown);
    if (shown)
        QCOMPARE(*p, point);
}

void TstGridGeometry::hourHeight_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("band");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("computed");
    QTest::addColumn<double>("drawn");
    // The computed height is (total − band) / rows × 2, so 600 / 23 × 2 ≈ 52.2 points an hour.
    QTest::newRow("700, band 100, 23 rows") << 700.0 << 100.0 << 23 << 600.0 / 23 * 2 << 600.0 / 23 * 2;
    // A negative computed height (about −8.7) is returned unchanged, but the geometry draws 20
    // instead.
    QTest::newRow("band taller than the grid") << 300.0 << 400.0 << 23 << -100.0 / 23 * 2 << 20.0;
    // 200 / 48 × 2 ≈ 8.3, which would make rows about 4.2 points high, so this too is drawn at 20.
    QTest::newRow("rows of less than 10 points") << 200.0 << 0.0 << 48 << 200.0 / 48 * 2 << 20.0;
    // With no rows, hourHeightFor returns 0.
    QTest::newRow("no rows") << 700.0 << 100.0 << 0 << 0.0 << 20.0;
}

void TstGridGeometry::hourHeight()
{
    QFETCH(double, total);
    QFETCH(double, band);
    QFETCH(int, rows);
    QFETCH(double, computed);
    QFETCH(double, drawn);
    const double h = hourHeightFor(total, band, rows);
    QCOMPARE(h, computed);
    const GridGeometry g(200, h, {16, 38});
    QCOMPARE(g.hourHeight(), drawn);
    // In every row the drawn height keeps rows at 10 points or more.
    QVERIFY(g.rowHeight() >= 10);
}

void TstGridGeometry::triangle()
{
    // For a 15-point square the tip is at the middle of the right edge and the base is the left
    // edge, so the triangle points right.
    const QPolygonF t = markerTriangle(QRectF(0, 0, 15, 15));
    QCOMPARE(t, (QPolygonF{QPointF(15, 7.5), QPointF(0, 0), QPointF(0, 15)}));
}

QTEST_GUILESS_MAIN(TstGridGeometry)
#include "tst_gridgeometry.moc"
