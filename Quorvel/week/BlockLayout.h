#pragma once

#include "service/Reservation.h"
#include "service/Sprint.h"
#include "week/GridGeometry.h"

#include <QHash>
#include <QPointF>
#include <QRectF>

#include <QDate>

#include <optional>

// Where the blocks of the time grid go, apart from any widget. Positions are
// grid coordinates (GridGeometry).
namespace BlockLayout {

// The wall-clock parts of an item's start and end, and its length.
struct ItemTimes {
    int weekday = 0;         // 1 Sunday … 7 Saturday; 0 when unknown
    int startMinutes = 0;    // after midnight
    int endMinutes = 0;      // after midnight, of the end's own day
    qint64 durationMinutes = 0;
};
ItemTimes timesOf(const Sprint &item);
ItemTimes timesOf(const QDateTime &start, const QDateTime &end);

// Reads the start and the end of many items, each distinct day and minute
// once: a week holds few of them, and turning a wall-clock time into an
// instant costs a time-zone look-up. Gives what Sprint::startDateTime and
// endDateTime give, in local time.
class InstantReader
{
public:
    // The item's start and end.
    QDateTime start(const Sprint &item);
    QDateTime end(const Sprint &item);
    // The local day the item starts on.
    QDate startDay(const Sprint &item);
    // Both ends, and the item's length (in whole minutes, as durationMinutes).
    ItemTimes times(const Sprint &item);

private:
    struct Read {
        QDate date;       // local
        int minutes = 0;  // local, after midnight
        qint64 msecs = 0; // since the epoch
    };
    const Read &read(const QString &day, const std::optional<QString> &hour);
    // The offset from UTC (seconds) of a day whose clocks do not change.
    std::optional<int> steadyOffset(const QDate &day);
    // By minute of the wall clock (the Julian day times 1440, plus the
    // minute of the day); an unreadable day or hour is "now", read once.
    QHash<qint64, Read> m_read;
    std::optional<Read> m_now;
    QHash<qint64, std::optional<int>> m_offsets;
};

// Width, margin and overlap stride of a block with `totalColumns` columns in
// its overlap group (absent: alone): widths (C − gap) ÷ n − margin, at least
// 10; gap 10 and margin 5 from two columns on, else gap 0 and margin 15. A
// count of 0 counts as 1. When the columns of a crowded group do not fit
// their day at the least width, they are drawn closer together, so that no
// block leaves its day's column.
struct Columns {
    double width = 10;
    double margin = 15;
    double stride = 25; // x distance between two neighbouring columns
};
Columns columnsFor(std::optional<qint64> totalColumns, double columnWidth);

// An item's block: its placement point (the day's left edge plus its overlap
// column; y of its visible start), its width and its height (its length,
// minus 2, less what lies outside the visible rows). Not placed on a weekend.
struct EventBlock {
    bool placed = false;
    QPointF position;
    double width = 10;
    double height = 10;
    double cutAbove = 0; // points of the item above the first visible row
};
EventBlock layoutEventBlock(const Sprint &item, const GridGeometry &g);
EventBlock layoutEventBlock(const ItemTimes &times, std::optional<qint64> columnIndex,
                            std::optional<qint64> totalColumns, const GridGeometry &g);

// The rectangle a block covers: 5 points right of its position, 0.5 below,
// `width` wide and max(10, height + dragOffset) high.
QRectF eventBlockRect(const EventBlock &block, double dragOffset = 0);

// A rectangle on whole pixels: each edge rounded to the nearest pixel, so
// that blocks side by side neither overlap nor leave a gap between them.
QRect pixelRect(const QRectF &rect);

// The preview of a drawn item: at the left of its start's day column, as
// wide as the column less 30 (at least 10), max(30, height) high; its top at
// the start, not cut by the visible rows. Not placed on a weekend.
struct PreviewBlock {
    bool placed = false;
    QRectF rect;
};
PreviewBlock layoutPreview(const Sprint &item, double height, const GridGeometry &g);

// A booking: in its start's day column (5 points inside), as wide as the
// column less 15, as tall as it lasts (drawn at least 30 high). Bookings
// take no overlap columns. Not placed on a weekend.
struct BookingBlock {
    bool placed = false;
    QRectF rect;
    double height = 0; // its length in points, before the 30-point minimum
};
BookingBlock layoutBooking(const Reservation &booking, const GridGeometry &g);

} // namespace BlockLayout
