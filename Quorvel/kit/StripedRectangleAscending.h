#pragma once

#include <QColor>
#include <QList>
#include <QPolygonF>
#include <QSizeF>
#include <QWidget>

class QPainter;

// Fills its rectangle with diagonal stripes rising from lower left to upper
// right, cycling through `colors`. The item blocks paint it through paint()
// with their people's colours; the widget form is for places that want it as
// a child.
class StripedRectangleAscending : public QWidget
{
    Q_OBJECT

public:
    StripedRectangleAscending(QList<QColor> colors, qreal stripeWidth, QWidget *parent = nullptr);

    const QList<QColor> &colors() const { return m_colors; }
    void setColors(const QList<QColor> &colors);
    qreal stripeWidth() const { return m_stripeWidth; }

    // ⌊w / s⌋ + ⌊h / s⌋ + 3; 0 when s is not a positive width.
    static int stripeCount(QSizeF size, qreal stripeWidth);

    // The stripes of a frame of `size`, left to right, in frame coordinates
    // (y downwards). Stripe i starts at x0 = i·(s − 1) − h on the bottom edge:
    // (x0, h), (x0 + h, 0), (x0 + h + s, 0), (x0 + s, h). Neighbours overlap
    // by one unit, so no seam shows between them.
    static QList<QPolygonF> stripes(QSizeF size, qreal stripeWidth);

    // Paints the stripes into `rect`, clipped to it. Nothing for an empty
    // colour list or a width that is not positive.
    static void paint(QPainter &painter, const QRectF &rect, const QList<QColor> &colors, qreal stripeWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QColor> m_colors;
    qreal m_stripeWidth;
};
