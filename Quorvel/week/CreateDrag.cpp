#include "week/CreateDrag.h"

#include <algorithm>

std::optional<NewItemSpan> newItemFromDrag(QPointF press, QPointF pointer, const QDateTime &weekDate,
                                           const GridGeometry &g)
{
    if (!weekDate.isValid())
        return std::nullopt;
    const QDate monday = mondayOf(weekDate);
    if (!monday.isValid())
        return std::nullopt;

    // Minutes come from whole quarter indices, never from a fractional y, so
    // a drawn item always starts and ends on :00, :15, :30 or :45.
    int upper = g.quarterAt(press.y());
    int lower = g.quarterAt(pointer.y());
    if (lower < upper)
        std::swap(upper, lower);
    if (lower == upper)
        ++lower;
    // Within the day: from 00:00 to 24:00.
    const int firstQuarter = -g.calStart() * 2;
    const int lastQuarter = firstQuarter + Grid::minutesPerDay / 15;
    upper = std::clamp(upper, firstQuarter, lastQuarter - 1);
    lower = std::clamp(lower, upper + 1, lastQuarter);

    NewItemSpan span;
    span.day = std::clamp(g.dayAt(pointer.x()), 0, Grid::dayCount - 1);
    const QDate day = monday.addDays(span.day);
    span.start = wallClock(day, g.minutesAtQuarter(upper));
    span.end = wallClock(day, g.minutesAtQuarter(lower));
    span.top = upper * g.quarterHeight();
    span.height = (lower - upper) * g.quarterHeight();
    return span;
}
