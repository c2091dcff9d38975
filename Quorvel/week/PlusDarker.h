#pragma once

#include <QBrush>
#include <QColor>
#include <QPainterPath>

class QPainter;

// The "plus darker" blend, which the painter has no mode for: every channel
// becomes max(0, D − a·(1 − S)), S the source colour at coverage and opacity
// a, D what lies beneath (opaque). An opaque source gives max(0, D + S − 1).
//
// Composed from exact steps: the bounding rectangle of the shape is inverted
// (difference with white), the inverted source is added (plus), and the
// rectangle is inverted back. Outside the shape the two inversions cancel.
namespace PlusDarker {

// 1 − c for each channel, alpha kept.
QColor inverted(const QColor &color);

// Fills `shape` (in the painter's coordinates; translation only) with a brush
// of inverted source colours at `opacity`, composed in plus darker.
void fillInverted(QPainter &painter, const QPainterPath &shape, const QBrush &invertedBrush, qreal opacity = 1.0);
// The same for a plain colour.
void fill(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal opacity = 1.0);

// The same for a rectangle on whole pixels with corners rounded by `radius`
// pixels, drawn in rectangles of at most a few dozen rows: the painter hands a
// fill of many rows to a pool of threads, which costs far more than it saves
// for shapes this size, and a week holds a thousand of them. The corners are
// cut on whole pixels.
void fillRoundedRect(QPainter &painter, const QRect &rect, int radius, const QBrush &invertedBrush,
                     qreal opacity = 1.0);

// Fills `rect` in rectangles of rows few enough for the painter to do the
// work itself (it hands a fill of many rows to a pool of threads, whose
// hand-over costs more than the fill of a block or a grid line).
void fillInBands(QPainter &painter, const QRect &rect, const QBrush &brush);
// The same with a plain colour, which the painter fills without setting up a
// brush.
void fillInBands(QPainter &painter, const QRect &rect, const QColor &color);

// How many pixels row `row` (0 = the outermost) of a corner of `radius` is
// cut by: the pixel is outside when its centre is outside the circle.
int cornerInset(int radius, int row);

// Fills `rect` (whole pixels, corners cut as above) in the painter's current
// mode, in bands of rows. Only the rows from `fromRow` (counted from the top)
// to `toRow` (excluded) are filled.
void fillRoundedRows(QPainter &painter, const QRect &rect, int radius, const QBrush &brush, int fromRow,
                     int toRow);

// One channel, as the blend computes it (0…255): the rule the pixel test pins.
int channel(int destination, int source, qreal alpha);

} // namespace PlusDarker
