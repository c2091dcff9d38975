/*
 * Turns a pointer drag into whole grid steps and new item times. moveTarget snaps a drag to a day
 * column and a quarter hour, and movedItem applies that target to a copy of the item. resizeTarget
 * and resizedItem do the same for a change of length. The functions share no state: each target is
 * computed from ItemTimes and the grid geometry, then applied.
 */
#include "week/BlockDrag.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace BlockDrag {

bool startsDrag(QPointF delta)
{
    return QLineF(QPointF(), delta).length() >= startDistance;
}

MoveTarget moveTarget(const BlockLayout::ItemTimes &from, QPointF delta, const GridGeometry &g)
{
    // Weekday 1 is Sunday, so minus 2 gives 0 for Monday; Sunday (−1) clamps to Monday and
    // Saturday (5) to Friday.
    const int fromDay = std::clamp(from.weekday - 2, 0, Grid::dayCount - 1);
    MoveTarget to;
    // Example: column width 100, a Tuesday item (1) dragged 160 right gives 1 + 1.6 = 2.6, rounded
    // to 3, Thursday.
    const double day = std::round(fromDay + delta.x() / g.columnWidth());
    to.day = int(std::clamp(day, 0.0, double(Grid::dayCount - 1)));
    // The vertical move is added to the item's own start y before snapping, so quarters count from
    // the item, not from the pointer.
    const int quarter = g.quarterAt(g.yForMinutes(from.startMinutes) + delta.y());
    to.startMinutes = std::clamp(g.minutesAtQuarter(quarter), 0, Grid::minutesPerDay - 15);
    return to;
}

Sprint movedItem(const Sprint &item, const BlockLayout::ItemTimes &from, const MoveTarget &to)
{
    const QDate startDay = item.startDateTime().toLocalTime().date();
    const int fromDay = from.weekday - 2;
    // The item's own local start date moves by the column difference: Tuesday (1) to Thursday (3)
    // adds two days.
    const QDateTime start = wallClock(startDay.addDays(to.day - fromDay), to.startMinutes);
    Sprint moved = item;
    moved.setStart(start);
    // The end is the start plus the elapsed length, so the length stays the same even across a
    // clock change.
    moved.setEnd(start.addSecs(from.durationMinutes * 60));
    return moved;
}

ResizeTarget resizeTarget(qint64 durationMinutes, double dy, const GridGeometry &g)
{
    const int quarters = g.quarterAt(dy);
    ResizeTarget to;
    to.dragOffset = quarters * g.quarterHeight();
    if (quarters == 0) {
        to.durationMinutes = durationMinutes; // not resized (yet): the item as it is
        return to;
    }
    // Example: 50 minutes is 3.33, rounded to 3 quarters; a drag of +2 gives 75 minutes, and a
    // drag of −5 gives max(15, −30) = 15.
    const qint64 ownQuarters = std::llround(double(durationMinutes) / 15.0);
    to.durationMinutes = std::max<qint64>(15, (ownQuarters + quarters) * 15);
    return to;
}

Sprint resizedItem(const Sprint &item, qint64 durationMinutes)
{
    Sprint resized = item;
    resized.setEnd(item.startDateTime().addSecs(durationMinutes * 60));
    return resized;
}

} // namespace BlockDrag
