#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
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
// pixels; the corners are cut on whole pixels. A week holds thousands of
// these: when the painter draws into an image of 32-bit pixels, moved by
// whole pixels only, and the source is an opaque plain colour at full
// opacity, the blend is written straight into the image in one pass over the
// shape (only where the paint event may paint), with exactly the result of
// the three composition passes. Otherwise the painter makes the passes, in
// rectangles of at most a few dozen rows (it hands a fill of many rows to a
// pool of threads, which costs far more than it saves for shapes this size).
void fillRoundedRect(QPainter &painter, const QRect &rect, int radius, const QBrush &invertedBrush,
                     qreal opacity = 1.0);

// Whether fillRoundedRect on this painter with this inverted brush is
// written straight into its image rather than made in the painter's passes.
bool writesDirectly(QPainter &painter, const QBrush &invertedBrush);
// The same for fillRoundedRows with this brush, in the painter's present mode.
bool coversDirectly(QPainter &painter, const QBrush &brush);

// A pattern constant along the rising diagonals, as the blocks' stripes are:
// pixel (x, y) has the colour line[(x − origin.x() + y − origin.y()) mod n],
// n the length of the line (premultiplied colours).
struct Diagonals {
    QList<QRgb> line;
    QPoint origin;
};
// The tile of n × n pixels that a brush repeats to paint the pattern from
// (0, 0); made once for the last few lines asked for.
QImage diagonalTile(const QList<QRgb> &line);
// fillRoundedRect with that pattern as the inverted source: the direct blend
// reads the line itself, and no brush or tile is made for it.
void fillRoundedRect(QPainter &painter, const QRect &rect, int radius, const Diagonals &inverted,
                     qreal opacity = 1.0);
// Whether fillRoundedRect on this painter with these diagonals at full
// opacity is written straight into its image.
bool writesDirectly(QPainter &painter, const Diagonals &inverted);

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
// to `toRow` (excluded) are filled. A plain colour in source-over at full
// opacity is written straight into the image when the painter allows it, with
// the painter's own result for every value of a channel below it.
void fillRoundedRows(QPainter &painter, const QRect &rect, int radius, const QBrush &brush, int fromRow,
                     int toRow);

// One channel, as the blend computes it (0…255): the rule the pixel test pins.
int channel(int destination, int source, qreal alpha);

} // namespace PlusDarker
