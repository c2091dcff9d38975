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

// One channel, as the blend computes it (0…255): the rule the pixel test pins.
int channel(int destination, int source, qreal alpha);

} // namespace PlusDarker
