#pragma once

#include "platform/TextHash.h"
#include "week/EventView.h"
#include "week/GridGeometry.h"
#include "week/NewEventView.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class DaysGrid;
class GridBlock;
class NowMarker;
class ReservationView;

// The half-hour rows of the week: the hour labels and the five day columns
// with each day's working half hours lighter. Over them, from bottom to top:
// the preview of an item being drawn, the item blocks (or the booking blocks
// in vehicle mode) and the now-marker. Rows, preview and blocks are painted
// in one pass, limited to what needs repainting.
//
// A press held for 0.2 s without moving more than 10 points, then dragged,
// draws a new item; releasing it opens the editor on it. Presses on a block
// go to the block.
//
// Blocks are keyed by their item's id (the n-th item with the same id gets
// the n-th block) and reused from one layout to the next; a block that is
// being dragged or saved is never rebuilt or moved by a layout.
class TimeGrid : public QWidget
{
    Q_OBJECT

public:
    TimeGrid(DaysGrid &grid, QWidget *parent);
    ~TimeGrid() override;

    DaysGrid &days() const { return m_grid; }
    // What the item blocks are drawn with, as of the last layout.
    const EventStyle &eventStyle() const { return m_style; }

    void applyLayout();
    void updatePreview();
    void updateNowMarker();
    // Repaints a part of the grid (a block's old or new place).
    void repaintArea(const QRectF &area);

    // In list order.
    QList<EventView *> blocks() const;
    EventView *blockFor(const QString &itemId) const;
    QList<ReservationView *> bookings() const;
    const NewEventView *preview() const { return &m_preview; }
    NowMarker *nowMarker() const { return m_marker; }
    // The topmost block at a point, if any.
    GridBlock *blockAt(QPointF point) const;
    // The press has been held long enough: a drag now draws an item.
    bool isLongPressed() const { return m_longPressed; }

    static constexpr int longPressMs = 200;
    static constexpr double longPressSlop = 10;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void paintRows(QPainter &painter, const QRect &dirty) const;
    void updateStyle();
    void layoutEventBlocks();
    void layoutBookings();
    void clearEventBlocks();
    void clearBookings();
    void hover(GridBlock *block, QPointF point);
    void endGesture();
    void cancelBlockInteraction();

    DaysGrid &m_grid;
    // The item blocks by key (the item's id, "#n" added for the n-th repeat
    // of an id), and in the order they are drawn: a repaint walks the list.
    QHash<TextKey, EventView *> m_blocks;
    QList<EventView *> m_blockList;
    QHash<QString, ReservationView *> m_bookings;
    QList<QString> m_bookingOrder;
    NewEventView m_preview;
    EventStyle m_style;
    // What the rows were last laid out with; they are painted with these
    // working hours until the next layout.
    GridGeometry m_rowsGeometry;
    UserSettings::WorkingSlots m_rowsWorking;
    NowMarker *m_marker;
    QTimer m_minute;

    // The block that took the last press, and the one under the pointer.
    QPointer<GridBlock> m_mouseBlock;
    // While a layout runs, the areas to repaint are gathered and repainted
    // once at its end: many small areas cost more than one repaint of all.
    bool m_gathering = false;
    QList<QRect> m_gathered;
    QPointer<GridBlock> m_hovered;

    // The create gesture.
    QTimer m_longPress;
    bool m_pressed = false;
    bool m_longPressed = false;
    bool m_drew = false;
    QPointF m_pressPoint;
};
