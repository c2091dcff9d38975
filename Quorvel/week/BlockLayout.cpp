/*
 * Computes wall-clock times and grid rectangles for the week's blocks. timesOf and InstantReader
 * turn an item's start and end into ItemTimes: weekday, minutes after midnight and elapsed length.
 * InstantReader caches each distinct wall-clock minute and each day's UTC offset, so repeated
 * reads skip the time-zone look-up. columnsFor shares a day column among overlapping items. The
 * layout functions place event, preview and booking blocks through GridGeometry and leave weekend
 * days unplaced; pixelRect snaps a result to whole pixels.
 */
#include "week/BlockLayout.h"

#include "kit/Helpers.h"
#include "service/LocalDates.h"

#include <algorithm>
#include <cmath>

namespace BlockLayout {

namespace {

int minutesOfDay(const QDateTime &local)
{
    const QTime t = local.time();
    // Seconds are dropped: 9:30:59 gives 570.
    return t.hour() * 60 + t.minute();
}

// 0 Monday … 4 Friday, or -1.
int dayOf(int weekday)
{
    // Example: Monday (2) gives 0 and Friday (6) gives 4; Sunday (1), Saturday (7) and unknown (0)
    // give −1.
    const int d = weekday - 2;
    return d >= 0 && d < Grid::dayCount ? d : -1;
}

} // namespace

ItemTimes timesOf(const Sprint &item)
{
    return timesOf(item.startDateTime(), item.endDateTime());
}

ItemTimes timesOf(const QDateTime &startInstant, const QDateTime &endInstant)
{
    const QDateTime start = startInstant.toLocalTime();
    const QDateTime end = endInstant.toLocalTime();
    ItemTimes t;
    t.weekday = weekdayNumber(start);
    t.startMinutes = minutesOfDay(start);
    t.endMinutes = minutesOfDay(end);
    // Elapsed milliseconds between the two instants, not a wall-clock difference, truncated toward
    // zero: 89.9 minutes gives 89.
    t.durationMinutes = start.msecsTo(end) / 60000;
    return t;
}

const InstantReader::Read &InstantReader::read(const QString &day, const std::optional<QString> &hour)
{
    // What Sprint::startDateTime reads, without building a text to look it up.
    const QDate date = LocalDates::readDay(day);
    const QTime time = LocalDates::readOptionalHour(hour);
    const bool readable = date.isValid() && time.isValid();
    // The first unreadable read falls through and is stored in m_now; every later unreadable read
    // returns that same value.
    if (!readable && m_now)
        return *m_now;
    // One key per wall-clock minute, because the minute of the day stays below 1440: 9:30 adds 570
    // to the Julian day times 1440.
    const qint64 key = readable ? date.toJulianDay() * 1440 + time.hour() * 60 + time.minute() : 0;
    if (readable) {
        if (const auto it = m_read.constFind(key); it != m_read.constEnd())
            return *it;
    }
    Read r;
    const std::optional<int> offset = readable ? steadyOffset(date) : std::nullopt;
    if (offset) {
        // On a day whose clocks do not change, the wall time is the local
        // time, and the instant is the wall time less the day's offset.
        r.date = date;
        r.minutes = time.hour() * 60 + time.minute();
        // Example: 1970-01-02 at 01:00 with offset 3600 gives 86,400,000 + 3,600,000 − 3,600,000 =
        // 86,400,000.
        r.msecs = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400000LL + time.msecsSinceStartOfDay()
            - qint64(*offset) * 1000;
    } else {
        // A day with a clock change goes through Sprint::startDateTime itself, so skipped and
        // repeated hours read as they do there.
        Sprint probe;
        probe.start_date = day;
        probe.start_hour = hour;
        const QDateTime instant = probe.startDateTime().toLocalTime();
        r.date = instant.date();
        r.minutes = minutesOfDay(instant);
        r.msecs = instant.toMSecsSinceEpoch();
    }
    if (!readable)
        return m_now.emplace(r);
    // QHash::insert returns an iterator to the stored entry, and the reference to it is handed
    // back.
    return *m_read.insert(key, r);
}

std::optional<int> InstantReader::steadyOffset(const QDate &day)
{
    const auto it = m_offsets.constFind(day.toJulianDay());
    if (it != m_offsets.constEnd())
        return *it;
    // The offsets at 00:00 and 23:59:59 are compared; an unsteady day is cached as nullopt too, so
    // each day is checked only once.
    const QDateTime first(day, QTime(0, 0), Qt::LocalTime);
    const QDateTime last(day, QTime(23, 59, 59), Qt::LocalTime);
    std::optional<int> offset;
    if (first.isValid() && last.isValid() && first.offsetFromUtc() == last.offsetFromUtc())
        offset = first.offsetFromUtc();
    m_offsets.insert(day.toJulianDay(), offset);
    return offset;
}

QDateTime InstantReader::start(const Sprint &item)
{
    return QDateTime::fromMSecsSinceEpoch(read(item.start_date, item.start_hour).msecs, Qt::LocalTime);
}

QDateTime InstantReader::end(const Sprint &item)
{
    return QDateTime::fromMSecsSinceEpoch(read(item.end_date, item.end_hour).msecs, Qt::LocalTime);
}

QDate InstantReader::startDay(const Sprint &item)
{
    return read(item.start_date, item.start_hour).date;
}

ItemTimes InstantReader::times(const Sprint &item)
{
    // Copied rather than held by reference, because the second read may insert into m_read and
    // move its entries.
    const Read start = read(item.start_date, item.start_hour);
    const Read &end = read(item.end_date, item.end_hour);
    ItemTimes t;
    // dayOfWeek gives Monday 1 … Sunday 7; % 7 + 1 turns that into Sunday 1 … Saturday 7, as
    // ItemTimes counts, and 0 when the date is invalid.
    t.weekday = start.date.isValid() ? start.date.dayOfWeek() % 7 + 1 : 0;
    t.startMinutes = start.minutes;
    t.endMinutes = end.minutes;
    t.durationMinutes = (end.msecs - start.msecs) / 60000;
    return t;
}

Columns columnsFor(std::optional<qint64> totalColumns, double columnWidth)
{
    // An absent count, 0 or a negative count all take the single-column branch.
    const qint64 n = totalColumns.value_or(1);
    Columns c;
    if (n >= 2) {
        c.margin = 5;
        // Example: column 100 with 3 columns gives (90 ÷ 3) − 5 = 25 and stride 30; fitting is
        // (100 − 15 − 25) ÷ 2 = 30, so nothing changes.
        c.width = std::max(10.0, (columnWidth - 10) / double(n) - c.margin);
        c.stride = c.width + c.margin;
        // The last column must end 10 points inside the day, as it does
        // whenever the width is not held at its least.
        const double fitting = (columnWidth - 15 - c.width) / double(n - 1);
        // Example: 10 columns in 100 gives width 10 (held at its least) and stride 15, but fitting
        // is 75 ÷ 9 ≈ 8.33; the last column then starts at 75 and, after the 5-point offset, ends
        // at 90.
        if (c.stride > fitting)
            c.stride = std::max(0.0, fitting);
    } else {
        c.margin = 15;
        c.width = std::max(10.0, columnWidth - c.margin);
        c.stride = c.width + c.margin;
    }
    return c;
}

EventBlock layoutEventBlock(const ItemTimes &times, std::optional<qint64> columnIndex,
                            std::optional<qint64> totalColumns, const GridGeometry &g)
{
    const double h = g.hourHeight();
    EventBlock b;
    // Example: 90 minutes at an hour height of 40 gives 60 − 2 = 58.
    b.height = double(times.durationMinutes) / 60.0 * h - 2;
    const Columns columns = columnsFor(totalColumns, g.columnWidth());
    b.width = columns.width;
    const int d = dayOf(times.weekday);
    // A weekend item keeps its width and height but has no position and stays unplaced.
    if (d < 0)
        return b;

    int startMinutes = times.startMinutes;
    const double s = times.startMinutes / 30.0;
    // Here s counts half-hour rows. Example: an item at 7:00 (row 14) with calStart 16 has one
    // hour, 0.5 × 2 rows of height h, cut off above, and is drawn from 8:00.
    if (g.calStart() > s) {
        b.cutAbove = (g.calStart() - s) * 0.5 * h;
        b.height -= b.cutAbove;
        startMinutes = g.calStart() * 30;
    }
    // e is the item's last half-hour row: an end at 18:00 gives 35; with calEnd 33, two rows (one
    // hour) are cut below.
    const double e = times.endMinutes / 30.0 - 1;
    if (e > g.calEnd())
        b.height -= (e - g.calEnd()) * 0.5 * h;

    const qint64 total = totalColumns.value_or(1);
    // An index outside its group is clamped to [0, total − 1], so the block stays in its day.
    const qint64 column = std::clamp<qint64>(columnIndex.value_or(0), 0, std::max<qint64>(0, total - 1));
    b.position = QPointF(g.dayLeft(d) + double(column) * columns.stride, g.yForMinutes(startMinutes));
    b.placed = true;
    return b;
}

EventBlock layoutEventBlock(const Sprint &item, const GridGeometry &g)
{
    return layoutEventBlock(timesOf(item), item._columnIndex, item._totalColumns, g);
}

QRectF eventBlockRect(const EventBlock &block, double dragOffset)
{
    return QRectF(block.position.x() + 5, block.position.y() + 0.5, block.width,
                  std::max(10.0, block.height + dragOffset));
}

QRect pixelRect(const QRectF &rect)
{
    // Each edge is rounded, not the origin and the size, so two rectangles sharing an edge round
    // it alike. Example: left 10.4, right 30.7 gives 10 and 31, width 21.
    const int left = int(std::lround(rect.left()));
    const int top = int(std::lround(rect.top()));
    const int right = int(std::lround(rect.right()));
    const int bottom = int(std::lround(rect.bottom()));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

PreviewBlock layoutPreview(const Sprint &item, double height, const GridGeometry &g)
{
    PreviewBlock p;
    // The preview's top is its start, with no cut by calStart, unlike layoutEventBlock.
    const QDateTime start = item.startDateTime().toLocalTime();
    const int d = dayOf(weekdayNumber(start));
    if (d < 0)
        return p;
    const double width = std::max(10.0, g.columnWidth() - 30);
    const double y = g.yForMinutes(minutesOfDay(start));
    p.rect = QRectF(g.dayLeft(d) + 10, y + 0.5, width, std::max(30.0, height));
    p.placed = true;
    return p;
}

BookingBlock layoutBooking(const Reservation &booking, const GridGeometry &g)
{
    BookingBlock b;
    const QDateTime start = booking.startDate().toLocalTime();
    // The booking's height is kept before the 30-point minimum applied to its rectangle.
    b.height = double(booking.durationMinutes()) / 60.0 * g.hourHeight();
    const int d = dayOf(weekdayNumber(start));
    if (d < 0)
        return b;
    const double width = std::max(10.0, g.columnWidth() - 15);
    const double y = g.yForMinutes(minutesOfDay(start));
    b.rect = QRectF(g.dayLeft(d) + 5, y + 0.5, width, std::max(30.0, b.height));
    b.placed = true;
    return b;
}

} // namespace BlockLayout
