// Where blocks go and how drags snap, without widgets: widths by column
// count, placement with the cuts of the visible hours, pixel rectangles,
// previews and bookings, moves and resizes.
#include "week/BlockDrag.h"
#include "week/BlockLayout.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace BlockLayout;

// Each slot checks one pure function of BlockLayout or BlockDrag on plain numbers, and each _data
// slot feeds rows to the slot of the same name.
class TstBlockLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columns_data();
    void columns();
    void crowdedColumnsStayInTheirDay();
    void eventBlock_data();
    void eventBlock();
    void pixelRects_data();
    void pixelRects();
    void previewAndBooking();
    void instantsAsTheItemReadsThem();
    void moveTarget_data();
    void moveTarget();
    void movedItemKeepsItsLength_data();
    void movedItemKeepsItsLength();
    void resizeTarget_data();
    void resizeTarget();
    void dragStart();
};

namespace {

// Builds a wall-clock instant in 2025 in the local zone, so the rows around the time changes
// depend on that zone.
QDateTime at(int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(2025, m, d), QTime(h, min), Qt::LocalTime);
}

// 12 March 2025 is a Wednesday.
ItemTimes times(int day, int startMinutes, int endMinutes)
{
    ItemTimes t;
    t.weekday = day;
    t.startMinutes = startMinutes;
    t.endMinutes = endMinutes;
    t.durationMinutes = endMinutes - startMinutes;
    return t;
}

Sprint item(const QDateTime &start, const QDateTime &end)
{
    // Only start and end vary between items, so moved and resized copies can be compared by id and
    // duration.
    Sprint s;
    s.id = u"1"_s;
    s.title = u"Revue"_s;
    s.setStart(start);
    s.setEnd(end);
    s.assigned_people = u"a"_s;
    return s;
}

} // namespace

void TstBlockLayout::columns_data()
{
    // The rows give stride as (columnWidth − 10) / count and width as stride − 5, while a single
    // column takes the whole column as stride and 15 less as width. For example, 200 in five
    // columns gives a stride of 190 / 5 = 38 and a width of 33.
    QTest::addColumn<double>("columnWidth");
    QTest::addColumn<std::optional<qint64>>("total");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("stride");
    QTest::newRow("alone (no count)") << 200.0 << std::optional<qint64>() << 185.0 << 200.0;
    QTest::newRow("a count of 0 counts as 1") << 200.0 << std::optional<qint64>(0) << 185.0 << 200.0;
    QTest::newRow("one column") << 200.0 << std::optional<qint64>(1) << 185.0 << 200.0;
    QTest::newRow("two columns") << 200.0 << std::optional<qint64>(2) << 90.0 << 95.0;
    QTest::newRow("three columns") << 200.0 << std::optional<qint64>(3) << 190.0 / 3 - 5 << 190.0 / 3;
    QTest::newRow("five columns") << 200.0 << std::optional<qint64>(5) << 33.0 << 38.0;
    // When stride − 5 would fall under 10, the width stays at 10; at 20 wide with two columns, the
    // stride comes out as 0.
    QTest::newRow("narrow: at least 10") << 20.0 << std::optional<qint64>(2) << 10.0 << 0.0;
    // At the minimum width, the stride shrinks until the last column ends 10 inside: 5 + 39 ×
    // stride + 10 = 282 gives a stride of 267 / 39.
    QTest::newRow("forty columns squeezed into the day") << 292.0 << std::optional<qint64>(40) << 10.0
                                                         << (292.0 - 15 - 10) / 39;
}

void TstBlockLayout::columns()
{
    QFETCH(double, columnWidth);
    QFETCH(std::optional<qint64>, total);
    QFETCH(double, width);
    QFETCH(double, stride);
    // An absent count and a count of 0 both behave as one column in the rows above.
    const Columns c = columnsFor(total, columnWidth);
    QCOMPARE(c.width, width);
    QCOMPARE(c.stride, stride);
}

void TstBlockLayout::crowdedColumnsStayInTheirDay()
{
    // Whatever the count, the last column ends 10 points inside its day.
    for (qint64 n : {2, 5, 17, 40, 200}) {
        for (double c : {120.0, 200.0, 292.4}) {
            const Columns cols = columnsFor(n, c);
            // The first column starts 5 in, and each later one starts one stride further; adding
            // the last one's width gives its right edge.
            const double right = 5 + double(n - 1) * cols.stride + cols.width;
            // The 1e-9 absorbs floating rounding in stride × (n − 1).
            QVERIFY2(right <= c - 10 + 1e-9, qPrintable(u"%1 columns of %2: %3"_s.arg(n).arg(c).arg(right)));
        }
    }
}

void TstBlockLayout::eventBlock_data()
{
    // For the first row, Wednesday is the third day, so x = 40 + 2 × 200 = 440. 09:00 is an hour
    // after the first visible 08:00, so y = 40. Ninety minutes at 40 per hour is 60, less 2,
    // giving 58.
    QTest::addColumn<ItemTimes>("item");
    QTest::addColumn<std::optional<qint64>>("column");
    QTest::addColumn<std::optional<qint64>>("total");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<double>("height");
    QTest::addColumn<QRectF>("rect");
    // C = 200, H = 40, calHours 16,38.
    QTest::newRow("Wednesday 09:00-10:30") << times(4, 540, 630) << std::optional<qint64>() << std::optional<qint64>()
                                           << true << QPointF(440, 40) << 58.0 << QRectF(445, 40.5, 185, 58);
    // Only 08:00–09:00 remains visible, 40 − 2 = 38 high, starting at y 0.
    QTest::newRow("07:00-09:00: cut above") << times(4, 420, 540) << std::optional<qint64>() << std::optional<qint64>()
                                            << true << QPointF(440, 0) << 38.0 << QRectF(445, 0.5, 185, 38);
    // y = 10 hours × 40 = 400, and only the 90 minutes up to 19:30 count, so the height is again
    // 60 − 2 = 58.
    QTest::newRow("18:00-20:00: cut below, ends at 19:30")
        << times(4, 1080, 1200) << std::optional<qint64>() << std::optional<qint64>() << true << QPointF(440, 400)
        << 58.0 << QRectF(445, 400.5, 185, 58);
    // Fifteen minutes give 10 − 2 = 8 as the height, but the rectangle is drawn at least 10 high.
    QTest::newRow("a quarter hour is drawn 10 high") << times(2, 480, 495) << std::optional<qint64>()
                                                     << std::optional<qint64>() << true << QPointF(40, 0) << 8.0
                                                     << QRectF(45, 0.5, 185, 10);
    // Column 1 of 2 sits one stride (95) right of Tuesday's 240 and takes the two-column width of
    // 90; its rectangle adds 5 to x and 0.5 to y.
    QTest::newRow("second of two columns") << times(3, 600, 660) << std::optional<qint64>(1)
                                           << std::optional<qint64>(2) << true << QPointF(240 + 95, 80) << 38.0
                                           << QRectF(340, 80.5, 90, 38);
    // Column index 7 with a total of 2 lands exactly where column 1 does, inside the day.
    QTest::newRow("a column past the count stays in the group")
        << times(3, 600, 660) << std::optional<qint64>(7) << std::optional<qint64>(2) << true << QPointF(335, 80)
        << 38.0 << QRectF(340, 80.5, 90, 38);
    // Saturday lies outside the drawn days, yet a height is still computed, so the test checks it
    // before returning.
    QTest::newRow("Saturday: not placed") << times(7, 600, 660) << std::optional<qint64>() << std::optional<qint64>()
                                          << false << QPointF() << 38.0 << QRectF();
}

void TstBlockLayout::eventBlock()
{
    QFETCH(ItemTimes, item);
    QFETCH(std::optional<qint64>, column);
    QFETCH(std::optional<qint64>, total);
    QFETCH(bool, placed);
    QFETCH(QPointF, position);
    QFETCH(double, height);
    QFETCH(QRectF, rect);
    // The geometry is column width 200, hour height 40 and the visible rows 16 to 38, read in
    // these rows as 08:00 to 19:30.
    const EventBlock b = layoutEventBlock(item, column, total, GridGeometry(200, 40, {16, 38}));
    QCOMPARE(b.placed, placed);
    // Position and rectangle are compared only for placed blocks.
    QCOMPARE(b.height, height);
    if (!placed)
        return;
    QCOMPARE(b.position, position);
    QCOMPARE(eventBlockRect(b), rect);
}

void TstBlockLayout::pixelRects_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRect>("pixels");
    // Edges are rounded, not sizes: the top 40.5 becomes 41, and the bottom 98.5 becomes 99, so
    // the height stays 58.
    QTest::newRow("half pixels round up") << QRectF(445, 40.5, 185, 58) << QRect(445, 41, 185, 58);
    // Left 45.3 and right 135.7 round to 45 and 136, giving a width of 91; top 10.2 and bottom
    // 30.8 give 10 and 31, a height of 21.
    QTest::newRow("fractions") << QRectF(45.3, 10.2, 90.4, 20.6) << QRect(45, 10, 91, 21);
    // Two neighbours at a fractional stride share their edge, no gap, no overlap.
    QTest::newRow("left neighbour") << QRectF(40 + 5, 0, 33.4, 10) << QRect(45, 0, 33, 10);
    // The left neighbour ends at 78.4 where this one starts, and both round that edge to 78, so
    // widths of 33 and 34 meet exactly.
    QTest::newRow("right neighbour") << QRectF(40 + 5 + 33.4, 0, 33.4, 10) << QRect(78, 0, 34, 10);
}

void TstBlockLayout::pixelRects()
{
    QFETCH(QRectF, rect);
    QFETCH(QRect, pixels);
    QCOMPARE(pixelRect(rect), pixels);
}

void TstBlockLayout::previewAndBooking()
{
    const GridGeometry g(200, 40, {16, 38});
    // A drawn item on Wednesday 09:30: at (440, 60), 170 wide, drawn from (450, 60.5).
    const PreviewBlock preview = layoutPreview(item(at(3, 12, 9, 30), at(3, 12, 10, 0)), 20, g);
    QVERIFY(preview.placed);
    QCOMPARE(preview.rect, QRectF(450, 60.5, 170, 30)); // at least 30 high
    // 15 March 2025 is a Saturday, so the preview is not placed.
    QVERIFY(!layoutPreview(item(at(3, 15, 9), at(3, 15, 10)), 40, g).placed);

    // A booking on Tuesday 14:00-16:00: at (235, 240), 185 × 80, drawn from (245, 240.5).
    Reservation booking;
    booking.start_date = u"2025-03-11 14:00:00"_s;
    booking.end_date = u"2025-03-11 16:00:00"_s;
    const BookingBlock b = layoutBooking(booking, g);
    QVERIFY(b.placed);
    // Unlike an event block, a booking keeps the full 2 × 40 = 80 with nothing taken off, and its
    // rectangle starts 10 right of its position.
    QCOMPARE(b.height, 80.0);
    QCOMPARE(b.rect, QRectF(245, 240.5, 185, 80));
    booking.end_date = u"2025-03-11 14:15:00"_s; // 10 points: drawn 30 high
    // Fifteen minutes give 10, which is raised to the 30 minimum.
    QCOMPARE(layoutBooking(booking, g).rect.height(), 30.0);
    booking.start_date = u"2025-03-16 14:00:00"_s; // a Sunday
    QVERIFY(!layoutBooking(booking, g).placed);
}

void TstBlockLayout::instantsAsTheItemReadsThem()
{
    // The reader gives what the item's own date functions give, across the
    // change to summer time too (30 March 2025 in Paris).
    InstantReader reader;
    // The items are a plain morning, a night across the spring gap, a start inside the skipped
    // hour, and a night across the autumn hour lived twice.
    const QList<Sprint> items{item(at(3, 12, 9), at(3, 12, 10, 30)), item(at(3, 29, 23), at(3, 30, 4)),
                              item(at(3, 30, 1, 30), at(3, 30, 3, 30)), item(at(10, 26, 1), at(10, 26, 4))};
    for (const Sprint &s : items) {
        // The reader must agree with Sprint's own accessors on every instant, so drawing and
        // editing place an item alike.
        QCOMPARE(reader.start(s), s.startDateTime());
        QCOMPARE(reader.end(s), s.endDateTime());
        QCOMPARE(reader.startDay(s), s.startDateTime().toLocalTime().date());
        const ItemTimes t = reader.times(s);
        QCOMPARE(t.durationMinutes, s.durationMinutes());
        QCOMPARE(t.startMinutes, s.startDateTime().time().hour() * 60 + s.startDateTime().time().minute());
        QCOMPARE(t.weekday, s.startDateTime().date().dayOfWeek() % 7 + 1);
    }
    // The clock shows five hours, but one is skipped, so four hours pass.
    QCOMPARE(reader.times(items.at(1)).durationMinutes, 4 * 60); // 23:00 to 04:00 across the gap
    // The clock shows three hours, plus one hour lived twice, so four hours pass.
    QCOMPARE(reader.times(items.at(3)).durationMinutes, 4 * 60); // 01:00 to 04:00 with an hour twice
}

void TstBlockLayout::moveTarget_data()
{
    QTest::addColumn<double>("columnWidth");
    QTest::addColumn<double>("hourHeight");
    QTest::addColumn<ItemTimes>("from");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("minutes");
    // calHours 16,38. Tuesday 10:00 is (240, 120) at C 200, H 60.
    const ItemTimes tuesday = times(3, 600, 690);
    // 110 / 200 = 0.55 of a column rounds to one day. Five points at 60 per hour is 5 minutes,
    // which rounds back to 10:00.
    QTest::newRow("(+110, +5): Wednesday, same time") << 200.0 << 60.0 << tuesday << QPointF(110, 5) << 2 << 600;
    QTest::newRow("y 75 from 08:00 is 09:15") << 200.0 << 60.0 << times(3, 480, 540) << QPointF(0, 75) << 1 << 555;
    // Exact halves of a column or of a quarter round forward, and negative halves stay put, so
    // ties go toward the later slot.
    QTest::newRow("half a column right: the next day") << 200.0 << 60.0 << tuesday << QPointF(100, 0) << 2 << 600;
    QTest::newRow("half a column left: stays") << 200.0 << 60.0 << tuesday << QPointF(-100, 0) << 1 << 600;
    QTest::newRow("half a quarter down: a quarter later") << 200.0 << 60.0 << tuesday << QPointF(0, 7.5) << 1 << 615;
    QTest::newRow("half a quarter up: stays") << 200.0 << 60.0 << tuesday << QPointF(0, -7.5) << 1 << 600;
    // Moving −350 from Monday is −1.75 days and is held at Monday; +900 from Tuesday would be 4.5
    // days, held at Friday.
    QTest::newRow("left of Monday: Monday") << 200.0 << 60.0 << times(2, 600, 690) << QPointF(-350, 0) << 0 << 600;
    QTest::newRow("right of Friday: Friday") << 200.0 << 60.0 << tuesday << QPointF(900, 0) << 4 << 600;
    // The start is clamped to 00:00 at the top and to 23:45, the last quarter of the day, at the
    // bottom.
    QTest::newRow("above midnight: 00:00") << 200.0 << 60.0 << tuesday << QPointF(0, -2000) << 1 << 0;
    QTest::newRow("below the day: 23:45") << 200.0 << 60.0 << tuesday << QPointF(0, 2000) << 1 << 1425;
    // 550 + 1 = 551 minutes snaps to the nearest quarter, 555, so an off-grid start is brought
    // onto the quarters.
    QTest::newRow("off a quarter: snapped") << 200.0 << 60.0 << times(3, 550, 600) << QPointF(0, 1) << 1 << 555;
    // Fractional sizes: whole days and quarters all the same.
    QTest::newRow("fractional, a day and 2h15 later")
        << 191.7 << 37.3 << tuesday << QPointF(191.7 * 1.02, 37.3 * 2.25 + 1) << 2 << 735;
    // The row above travels 1.02 columns and 2.25 hours plus 1 point, about 1.6 minutes, and lands
    // on 735 (12:15) the next day; here 0.49 of a column stays on Tuesday.
    QTest::newRow("fractional, just short of half a column")
        << 191.7 << 37.3 << tuesday << QPointF(191.7 * 0.49, 0) << 1 << 600;
}

void TstBlockLayout::moveTarget()
{
    QFETCH(double, columnWidth);
    QFETCH(double, hourHeight);
    QFETCH(ItemTimes, from);
    QFETCH(QPointF, delta);
    QFETCH(int, day);
    QFETCH(int, minutes);
    const BlockDrag::MoveTarget to = BlockDrag::moveTarget(from, delta, GridGeometry(columnWidth, hourHeight, {16, 38}));
    QCOMPARE(to.day, day);
    QCOMPARE(to.startMinutes, minutes);
}

void TstBlockLayout::movedItemKeepsItsLength_data()
{
    QTest::addColumn<Sprint>("item");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    // Tuesday 11 is weekday 3. Target day 2 is Wednesday 12 at 14:00, and the end follows 90
    // minutes later.
    QTest::newRow("90 minutes, a day later") << item(at(3, 11, 10), at(3, 11, 11, 30)) << 2 << 14 * 60
                                             << at(3, 12, 14) << at(3, 12, 15, 30);
    // The item runs three hours from 22:00 to 01:00; moved to Thursday at 23:00, it ends on Friday
    // at 02:00.
    QTest::newRow("across midnight") << item(at(3, 11, 22), at(3, 12, 1)) << 3 << 23 * 60 << at(3, 13, 23)
                                     << at(3, 14, 2);
    // Day 0 is the Monday of the item's own week, 24 March, so the time of day is kept.
    QTest::newRow("Friday to Monday of its week") << item(at(3, 28, 9), at(3, 28, 10)) << 0 << 9 * 60
                                                  << at(3, 24, 9) << at(3, 24, 10);
}

void TstBlockLayout::movedItemKeepsItsLength()
{
    QFETCH(Sprint, item);
    QFETCH(int, day);
    QFETCH(int, minutes);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    const ItemTimes from = timesOf(item);
    // The target day is a day of the week, not an offset: from Tuesday, day 2 means one day later.
    const Sprint moved = BlockDrag::movedItem(item, from, {day, minutes});
    QCOMPARE(moved.startDateTime(), start);
    QCOMPARE(moved.endDateTime(), end);
    QCOMPARE(moved.durationMinutes(), item.durationMinutes());
    QCOMPARE(moved.id, item.id);
}

void TstBlockLayout::resizeTarget_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("offset");
    QTest::addColumn<qint64>("minutes");
    // H = 60: a quarter hour is 15 points.
    QTest::newRow("+20: one quarter more") << qint64(60) << 20.0 << 15.0 << qint64(75);
    QTest::newRow("-50: 15 minutes") << qint64(60) << -50.0 << -45.0 << qint64(15);
    // −100 / 15 = −6.67 snaps to −105. The length 60 − 105 would be negative, so it stops at 15
    // minutes while the offset stays −105.
    QTest::newRow("-100: never below 15 minutes") << qint64(60) << -100.0 << -105.0 << qint64(15);
    // Unlike a move, half a quarter rounds away from zero both ways: +7.5 gives +15 and −7.5 gives
    // −15.
    QTest::newRow("half a quarter down") << qint64(60) << 7.5 << 15.0 << qint64(75);
    QTest::newRow("half a quarter up") << qint64(60) << -7.5 << -15.0 << qint64(45);
    // Three points snap to 0, and the 50 minutes stay as they are, not put onto the quarters.
    QTest::newRow("sideways only: unchanged") << qint64(50) << 3.0 << 0.0 << qint64(50);
    // A block cut by the visible hours: the item's own length plus the drag.
    QTest::newRow("cut item, a quarter more") << qint64(600) << 15.0 << 15.0 << qint64(615);
}

void TstBlockLayout::resizeTarget()
{
    QFETCH(qint64, duration);
    QFETCH(double, dy);
    QFETCH(double, offset);
    QFETCH(qint64, minutes);
    const BlockDrag::ResizeTarget to = BlockDrag::resizeTarget(duration, dy, GridGeometry(200, 60, {16, 38}));
    QCOMPARE(to.dragOffset, offset);
    QCOMPARE(to.durationMinutes, minutes);
    // The item starts at 18:00 and lasts the row's duration; resizedItem must move only the end.
    const Sprint s = item(at(3, 12, 18), at(3, 12, 18).addSecs(duration * 60));
    QCOMPARE(BlockDrag::resizedItem(s, to.durationMinutes).durationMinutes(), minutes);
    QCOMPARE(BlockDrag::resizedItem(s, to.durationMinutes).startDateTime(), s.startDateTime());
}

void TstBlockLayout::dragStart()
{
    // (6, 8) and (−10, 0) are both 10 from the press and start a drag, while (6, 7.9) falls just
    // short.
    QVERIFY(!BlockDrag::startsDrag(QPointF(6, 7.9)));
    QVERIFY(BlockDrag::startsDrag(QPointF(6, 8)));
    QVERIFY(BlockDrag::startsDrag(QPointF(-10, 0)));
}

// Nothing here needs widgets or fonts, so a core application is enough.
QTEST_GUILESS_MAIN(TstBlockLayout)
#include "tst_blocklayout.moc"
