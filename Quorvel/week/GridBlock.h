#pragma once

#include <QCursor>
#include <QObject>
#include <QRectF>
#include <QString>

class QMouseEvent;
class QPainter;
class TimeGrid;

// Something the time grid draws over its rows and that takes the mouse: an
// item block or a booking block. Blocks are light objects, not widgets: the
// grid paints the ones a repaint touches in its own paint pass and hands them
// the mouse events that fall on them, so a week of a thousand blocks paints
// in one go and a block that moves repaints only the rows it left and enters.
//
// The grid owns its blocks, but they are not its QObject children: a parent
// finds and removes each child it loses in the list of all its children, so
// that clearing a week of n blocks would cost n² steps.
class GridBlock : public QObject
{
    Q_OBJECT

public:
    explicit GridBlock(TimeGrid &grid);

    // The grid the block is drawn in.
    TimeGrid &timeGrid() const { return m_grid; }

    // Where the block is drawn, in the grid's coordinates.
    QRectF rect() const { return m_rect; }
    bool isVisible() const { return m_visible; }
    // What a screen reader says of it: its title, bounded (boundedText).
    virtual QString accessibleName() const = 0;

    virtual void paint(QPainter &painter) const = 0;

    // Mouse events that fell on the block (positions in grid coordinates).
    // A press the block takes makes it receive the moves and the release.
    virtual bool mousePress(QMouseEvent *event) = 0;
    virtual void mouseMove(QMouseEvent *event) { Q_UNUSED(event); }
    virtual void mouseRelease(QMouseEvent *event) { Q_UNUSED(event); }
    virtual void contextMenu(const QPoint &globalPos) { Q_UNUSED(globalPos); }
    // The pointer entered or left it.
    virtual void setHovered(bool hovered) { Q_UNUSED(hovered); }
    // The cursor over a point of it.
    virtual Qt::CursorShape cursorAt(QPointF point) const
    {
        Q_UNUSED(point);
        return Qt::ArrowCursor;
    }
    // The modifier keys changed while the block holds the mouse.
    virtual void modifiersChanged(Qt::KeyboardModifiers modifiers) { Q_UNUSED(modifiers); }
    // Escape, or the mouse taken away: whatever the block was doing stops.
    virtual void cancelInteraction() {}
    // Held by the user or waiting for the service: the grid leaves it alone.
    virtual bool isBusy() const { return false; }

protected:
    TimeGrid &grid() const { return m_grid; }
    // Moves the block and repaints where it was and where it is.
    void setRect(const QRectF &rect, bool visible);
    // Repaints the block where it is.
    void update() const;

private:
    TimeGrid &m_grid;
    QRectF m_rect;
    bool m_visible = false;
};
