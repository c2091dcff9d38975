#pragma once

#include "week/GridGeometry.h"

#include <QRectF>
#include <QString>

class DaysGrid;
class QPainter;

// The block of the item being drawn on the grid: the user's colour, its hours
// in the lower right corner. The time grid paints it under the item blocks;
// it takes no mouse event.
class NewEventView
{
public:
    explicit NewEventView(DaysGrid &grid);

    // Placed from the grid's drawn item and its drawn height; hidden while
    // nothing is drawn or on a weekend.
    void place(const GridGeometry &geometry);
    void hide() { m_visible = false; }
    bool isVisible() const { return m_visible; }
    QRectF rect() const { return m_rect; }
    QString label() const;

    void paint(QPainter &painter) const;

private:
    DaysGrid &m_grid;
    QRectF m_rect;
    bool m_visible = false;
};
