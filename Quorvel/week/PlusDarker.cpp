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

namespace {
// Rows per fill: below the painter's threshold (96 rows of one span each) for
// handing a fill to threads.
constexpr int bandRows = 90;
} // namespace

void fillInBands(QPainter &painter, const QRect &rect, const QBrush &brush)
{
    for (int y = rect.top(); y <= rect.bottom(); y += bandRows)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(bandRows, rect.bottom() + 1 - y)), brush);
}

void fillInBands(QPainter &painter, const QRect &rect, const QColor &color)
{
    for (int y = rect.top(); y <= rect.bottom(); y += bandRows)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(bandRows, rect.bottom() + 1 - y)), color);
}

int cornerInset(int radius, int row)
{
    if (row < 0 || row >= radius)
        return 0;
    const double dy = radius - row - 0.5;
    const double dx = std::sqrt(std::max(0.0, double(radius) * radius - dy * dy));
    return int(std::lround(radius - dx));
}

void fillRoundedRows(QPainter &painter, const QRect &rect, int radius, const QBrush &brush, int fromRow, int toRow)
{
    const int height = rect.height();
    const int r = std::max(0, std::min({radius, rect.width() / 2, height / 2}));
    const auto insetAt = [r, height](int row) { return cornerInset(r, std::min(row, height - 1 - row)); };
    int row = std::max(0, fromRow);
    toRow = std::min(height, toRow);
    while (row < toRow) {
        // Rows cut alike go in one rectangle, of a band at most.
        const int inset = insetAt(row);
        int end = row + 1;
        while (end < toRow && end - row < bandRows && insetAt(end) == inset)
            ++end;
        if (rect.width() > 2 * inset)
            painter.fillRect(QRect(rect.left() + inset, rect.top() + row, rect.width() - 2 * inset, end - row), brush);
        row = end;
    }
}

void fillRoundedRect(QPainter &painter, const QRect &rect, int radius, const QBrush &invertedBrush, qreal opacity)
{
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    fillInBands(painter, rect, QColor(Qt::white));
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setOpacity(opacity);
    fillRoundedRows(painter, rect, radius, invertedBrush, 0, rect.height());
    painter.setOpacity(1.0);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    fillInBands(painter, rect, QColor(Qt::white));
    painter.restore();
}

int channel(int destination, int source, qreal alpha)
{
    const double d = destination / 255.0;
    const double s = source / 255.0;
    return int(std::lround(std::max(0.0, d - alpha * (1.0 - s)) * 255.0));
}

} // namespace PlusDarker
