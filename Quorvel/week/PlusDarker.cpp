#include "week/PlusDarker.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace PlusDarker {

QColor inverted(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return QColor(255 - rgb.red(), 255 - rgb.green(), 255 - rgb.blue(), rgb.alpha());
}

void fillInverted(QPainter &painter, const QPainterPath &shape, const QBrush &invertedBrush, qreal opacity)
{
    const QRect bounds = shape.boundingRect().toAlignedRect();
    if (bounds.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(bounds, Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(opacity);
    painter.fillPath(shape, invertedBrush);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(bounds, Qt::white);
    painter.restore();
}

void fill(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal opacity)
{
    fillInverted(painter, shape, QBrush(inverted(color)), opacity);
}

int channel(int destination, int source, qreal alpha)
{
    const double d = destination / 255.0;
    const double s = source / 255.0;
    return int(std::lround(std::max(0.0, d - alpha * (1.0 - s)) * 255.0));
}

} // namespace PlusDarker
