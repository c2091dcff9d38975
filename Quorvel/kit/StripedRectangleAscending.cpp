/*
 * A widget that fills its rectangle with colour stripes leaning up to the right. stripeCount sizes
 * the run, stripes builds parallelograms from the origin, and paint clips to the rectangle and
 * moves to its corner before filling them with the colours in turn. paint is static, so other
 * painters can call it without the widget.
 */
#include "kit/StripedRectangleAscending.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

StripedRectangleAscending::StripedRectangleAscending(QList<QColor> colors, qreal stripeWidth, QWidget *parent)
    : QWidget(parent)
    , m_colors(std::move(colors))
    , m_stripeWidth(stripeWidth)
{
}

void StripedRectangleAscending::setColors(const QList<QColor> &colors)
{
    m_colors = colors;
    // update() only schedules a repaint.
    update();
}

int StripedRectangleAscending::stripeCount(QSizeF size, qreal stripeWidth)
{
    // !(w > 0) also rejects NaN; zero, negative or infinite widths and an invalid size give no
    // stripes.
    if (!(stripeWidth > 0) || !std::isfinite(stripeWidth) || !size.isValid())
        return 0;
    const double across = std::trunc(size.width() / stripeWidth);
    const double down = std::trunc(size.height() / stripeWidth);
    // The cap keeps the int cast in range and the list small.
    if (!std::isfinite(across + down) || across + down > 1e6)
        return 0;
    // 100×20 with width 10: 10 + 2 + 3 = 15 stripes.
    return int(across + down) + 3;
}

QList<QPolygonF> StripedRectangleAscending::stripes(QSizeF size, qreal stripeWidth)
{
    const int n = stripeCount(size, stripeWidth);
    const qreal h = size.height();
    const qreal s = stripeWidth;
    QList<QPolygonF> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Starts step by s−1, so neighbours overlap by one unit, hiding antialiasing seams. With h
        // = 20 and s = 10, stripe 0 spans (−20,20), (0,0), (10,0), (−10,20).
        const qreal x0 = i * (s - 1) - h;
        QPolygonF stripe;
        stripe << QPointF(x0, h) << QPointF(x0 + h, 0) << QPointF(x0 + h + s, 0) << QPointF(x0 + s, h);
        out.append(stripe);
    }
    return out;
}

void StripedRectangleAscending::paint(QPainter &painter, const QRectF &rect, const QList<QColor> &colors,
                                      qreal stripeWidth)
{
    if (colors.isEmpty())
        return;
    const QList<QPolygonF> shapes = stripes(rect.size(), stripeWidth);
    if (shapes.isEmpty())
        return;
    // save/restore undoes the clip, transform, pen, brush and render hint.
    painter.save();
    // IntersectClip keeps any clip the caller already set.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        // Colours cycle: with three, stripe 4 gets colours[1].
        painter.setBrush(colors.at(i % colors.size()));
        painter.drawPolygon(shapes.at(i), Qt::WindingFill);
    }
    painter.restore();
}

void StripedRectangleAscending::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_colors, m_stripeWidth);
}
