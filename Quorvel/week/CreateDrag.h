#pragma once

#include "week/GridGeometry.h"

#include <QDateTime>
#include <QPointF>

#include <optional>

// What a long press and drag on the empty grid draws: a new item between the
// two points, both snapped to quarter hours. The press gives one end and the
// pointer the other, whichever is higher is the start, so a drag upwards draws
// the same item as the same drag downwards. The day is the column under the
// pointer, kept to Monday…Friday. An item is at least a quarter hour long.
struct NewItemSpan {
    QDateTime start;
    QDateTime end;
    int day = 0;        // 0 Monday … 4 Friday
    double top = 0;     // the preview's top, in grid coordinates
    double height = 0;  // the preview's height
};

// None when the week of `weekDate` has no Monday (an invalid date).
std::optional<NewItemSpan> newItemFromDrag(QPointF press, QPointF pointer, const QDateTime &weekDate,
                                           const GridGeometry &g);
