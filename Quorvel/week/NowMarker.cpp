/*
 * Places a small red marker widget around a point in its parent and paints a line and a triangle
 * there.
 */
#include "week/NowMarker.h"

#include "kit/Palette.h"
#include "week/GridGeometry.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

NowMarker::NowMarker(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NowMarker"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NowMarker::place(QPointF point, double width)
{
    const double w = std::max(width, Grid::minColumnWidth);
    // 15 points tall, centred on the point, rounded out to whole pixels.
    const QRect place = QRectF(point.x() - w / 2, point.y() - 7.5, w, 15).toAlignedRect();
    // Laid out again where it stands: nothing to repaint.
    if (point == m_point && place == geometry())
        return;
    m_point = point;
    setGeometry(place);
    update();
}

void NowMarker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The point in the widget's own coordinates, from which the line and the head are drawn.
    const QPointF origin = m_point - QPointF(geometry().topLeft());
    const double left = origin.x() - std::max(double(width()), Grid::minColumnWidth) / 2;
    p.fillRect(QRectF(left, origin.y() - 1, width(), 2), Palette::red());
    QPainterPath head;
    // The head's square starts at the left edge, so its tip points right into the column.
    head.addPolygon(markerTriangle(QRectF(left, origin.y() - 7.5, 15, 15)));
    p.fillPath(head, Palette::red());
}
