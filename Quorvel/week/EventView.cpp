#include "week/EventView.h"

#include "app/Palette.h"
#include "platform/Icons.h"
#include "service/QuorvelAPI.h"
#include "week/DaysGrid.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

EventView::EventView(DaysGrid &days, TimeGrid &grid)
    : GridBlock(grid)
    , m_days(days)
{
}

void EventView::setItem(const Sprint &item, const BlockLayout::ItemTimes &times, const GridGeometry &geometry)
{
    if (!(item == m_item) || !(geometry == m_geometry))
        update();
    m_item = item;
    m_geometry = geometry;
    m_block = BlockLayout::layoutEventBlock(times, item._columnIndex, item._totalColumns, geometry);
    const QRectF area = BlockLayout::eventBlockRect(m_block);
    if (m_title.text() != item.title || m_title.textWidth() != area.width() - 10) {
        m_title.setText(item.title);
        m_title.setTextFormat(Qt::PlainText);
        m_title.setTextWidth(area.width() - 10);
    }
    setRect(area, m_block.placed);
}

void EventView::paint(QPainter &p) const
{
    const QColor color = m_days.client().usersColors().value(m_item.assigned_people, Palette::gray());
    p.fillRect(rect(), color);
    // Narrower than a letter: the title would not show anyway.
    if (rect().width() < 20)
        return;
    p.save();
    p.setClipRect(rect());
    p.setPen(Qt::white);
    p.drawStaticText(rect().topLeft() + QPointF(5, 3), m_title);
    p.restore();
}

bool EventView::mousePress(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    return m_pressed;
}

void EventView::mouseRelease(QMouseEvent *event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position());
    m_pressed = false;
    if (tap)
        m_days.openItem(m_item);
}

void EventView::contextMenu(const QPoint &globalPos)
{
    if (m_item.isAbsence)
        return;
    const Sprint captured = m_item;
    QPointer<DaysGrid> days(&m_days);
    auto *menu = new QMenu(&m_days);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(Icons::symbol(QStringLiteral("trash")), QStringLiteral("Supprimer"));
    connect(remove, &QAction::triggered, menu, [days, captured] {
        if (days)
            days->requestDelete(captured);
    });
    menu->popup(globalPos);
}
