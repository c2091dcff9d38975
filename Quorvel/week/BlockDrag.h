#pragma once

#include "service/Sprint.h"
#include "week/BlockLayout.h"
#include "week/GridGeometry.h"

#include <QPointF>

// Moving and resizing a block, apart from any widget. Positions snap to whole
// day columns and quarter hours; dates are computed from those whole numbers,
// never from fractional pixels, so a dropped item never lands a day early or
// at :14.
namespace BlockDrag {

// A drag starts once the pointer has moved this far from the press.
inline constexpr double startDistance = 10;
bool startsDrag(QPointF delta);

// Where a block moved by `delta` lands: the day column nearest to its own
// day plus the horizontal move (kept to Monday…Friday), and the quarter hour
// nearest to its own start plus the vertical move (kept within the day).
// Halves round away from zero.
struct MoveTarget {
    int day = 0;          // 0 Monday … 4 Friday
    int startMinutes = 0; // after midnight, a multiple of 15
    friend bool operator==(const MoveTarget &, const MoveTarget &) = default;
};
MoveTarget moveTarget(const BlockLayout::ItemTimes &from, QPointF delta, const GridGeometry &g);

// The item moved there: the same length (elapsed minutes), its start on the
// target day and time (a time the change to summer time skips becomes the
// first one after it).
Sprint movedItem(const Sprint &item, const BlockLayout::ItemTimes &from, const MoveTarget &to);

// A resize by `dy` points: the drawn offset, snapped to quarter hours, and the
// item's new length: its own length (in quarter hours) plus the drag, at
// least a quarter hour; no whole quarter yet leaves the length as it is. The
// length is the item's, not the drawn block's, so a block cut by the visible
// hours keeps what lies outside them.
struct ResizeTarget {
    double dragOffset = 0;
    qint64 durationMinutes = 15;
    friend bool operator==(const ResizeTarget &, const ResizeTarget &) = default;
};
ResizeTarget resizeTarget(qint64 durationMinutes, double dy, const GridGeometry &g);

// The item with its end at its start plus `durationMinutes`.
Sprint resizedItem(const Sprint &item, qint64 durationMinutes);

} // namespace BlockDrag
