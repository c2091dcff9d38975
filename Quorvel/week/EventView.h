#pragma once

#include "service/Sprint.h"
#include "week/BlockLayout.h"
#include "week/GridBlock.h"

#include <QStaticText>

class DaysGrid;

// The block of one timed work item in the time grid. The grid hands it its
// item (by identity: the item with the block's id) and the geometry; the block
// places itself. A tap opens the editor on the item and its menu deletes it;
// absences do neither.
class EventView : public GridBlock
{
    Q_OBJECT

public:
    EventView(DaysGrid &days, TimeGrid &grid);

    void setItem(const Sprint &item, const BlockLayout::ItemTimes &times, const GridGeometry &geometry);
    const Sprint &item() const { return m_item; }
    const BlockLayout::EventBlock &block() const { return m_block; }

    QString accessibleName() const override { return m_item.title; }
    void paint(QPainter &painter) const override;
    bool mousePress(QMouseEvent *event) override;
    void mouseRelease(QMouseEvent *event) override;
    void contextMenu(const QPoint &globalPos) override;

private:
    DaysGrid &m_days;
    Sprint m_item;
    GridGeometry m_geometry;
    BlockLayout::EventBlock m_block;
    // The title laid out once per item and width, not at every paint.
    QStaticText m_title;
    bool m_pressed = false;
};
