/*
 * Keeps a block's rectangle and visibility, asking its grid to repaint only what a visible block
 * covers.
 */
#include "week/GridBlock.h"

#include "week/TimeGrid.h"

GridBlock::GridBlock(TimeGrid &grid)
    : m_grid(grid)
{
}

void GridBlock::setRect(const QRectF &rect, bool visible)
{
    if (rect == m_rect && visible == m_visible)
        return;
    // The old area is repainted too, or a moved block would leave its image behind.
    if (m_visible)
        m_grid.repaintArea(m_rect);
    m_rect = rect;
    m_visible = visible;
    if (m_visible)
        m_grid.repaintArea(m_rect);
}

void GridBlock::update() const
{
    if (m_visible)
        m_grid.repaintArea(m_rect);
}
