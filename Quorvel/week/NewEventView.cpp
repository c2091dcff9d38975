/*
 * Places and paints the preview block of the item being drawn, taking the item and its size from
 * the DaysGrid at each call. paint draws at the rectangle the last place left.
 */
#include "week/NewEventView.h"

#include "kit/Palette.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"
#include "week/BlockAppearance.h"
#include "week/BlockLayout.h"
#include "week/DaysGrid.h"

#include <QPainter>
#include <QPainterPath>

NewEventView::NewEventView(DaysGrid &grid)
    : m_grid(grid)
{
}

void NewEventView::place(const GridGeometry &geometry)
{
    const BlockLayout::PreviewBlock block =
        BlockLayout::layoutPreview(m_grid.sprintViewEvent(), m_grid.newEventSize(), geometry);
    m_visible = block.placed;
    m_rect = block.rect;
}

QString NewEventView::label() const
{
    return BlockAppearance::timeLabel(m_grid.sprintViewEvent());
}

void NewEventView::paint(QPainter &p) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(m_rect, 5, 5);
    const QString user = Settings::instance().string(Keys::userName);
    const auto &colors = m_grid.client().usersColors();
    const auto it = colors.constFind(user);
    // The current user's colour at 70 % opacity, or blue when that user has none.
    const QColor fill = it != colors.constEnd() ? Palette::withOpacity(*it, 0.7) : Palette::blue();
    p.fillPath(outline, fill);
    // A multiply pass with 20 % black darkens the fill; the mode is then reset so the label is
    // drawn normally.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillPath(outline, Palette::withOpacity(Qt::black, 0.2));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    QFont small = p.font();
    small.setPixelSize(8);
    p.setFont(small);
    p.setPen(Qt::white);
    // The label sits 9 points from the right edge and 5 from the bottom.
    p.drawText(m_rect.adjusted(0, 0, -9, -5), Qt::AlignRight | Qt::AlignBottom, label());
    p.restore();
}
