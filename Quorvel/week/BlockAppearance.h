#pragma once

#include "service/Project.h"
#include "service/Sprint.h"
#include "week/PlusDarker.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// What an item block shows, decided apart from any widget: its colours, its
// fill, its texts.
namespace BlockAppearance {

// The projects of the client by id (the first of each id).
using ProjectsById = QHash<QString, Project>;
ProjectsById projectsById(const QList<Project> &projects);

// The check mode's colour: by the kind of the item's project, else of its
// proposal. A client project is blue, an internal one orange (the two
// default projects "144" and "147" stay gray), an item without a known
// project pink when it has no proposal ("0"), green otherwise; gray when the
// project says nothing of itself.
QColor checkColor(const Sprint &item, const ProjectsById &projects);

// The people's colours: a merged item's people in ascending order, those
// without a colour left out; an item of one person its colour, or gray. Never
// empty: no colour at all gives gray.
QList<QColor> peopleColors(const Sprint &item, const QHash<QString, QColor> &colors);

enum class Fill { plain, stripes, gradient };
struct FillStyle {
    Fill fill = Fill::stripes;
    QList<QColor> colors;
    double opacity = 1.0;
};
// The fill by the "isStripped" setting and the check mode: plain check colour,
// stripes or a gradient of the people's colours (a gradient of the one check
// colour is that colour). Under the pointer the fill is dimmed to 0.8, except
// an absence's stripes.
FillStyle fillStyle(const Sprint &item, bool isStripped, bool checkEnable, bool hovered, const QColor &check,
                    const QHash<QString, QColor> &colors);
double fillOpacity(const Sprint &item, bool isStripped, bool hovered);

// One period of the stripes, inverted, as a line along the diagonals
// (PlusDarker::Diagonals): pixel (x, y) has the colour of stripe
// ⌊(x + y) ÷ (width − 1)⌋, cycling through `colors`. Shared by every caller
// with the same colours.
QList<QRgb> invertedStripeLine(const QList<QColor> &colors, double stripeWidth);

// What a block of `rect` is filled with, every colour inverted (1 − c) for the
// plus-darker composition. Stripes of several colours are 50 points wide and
// rise from lower left to upper right from the rectangle's corner, as
// StripedRectangleAscending draws them, given as diagonals (no tile of their
// own per block); a gradient runs from the top-left to the bottom-right
// corner; one colour is a plain brush.
struct InvertedFill {
    std::optional<PlusDarker::Diagonals> stripes;
    QBrush brush;
};
InvertedFill invertedFill(const FillStyle &style, const QRect &rect);
// Fills the rounded block in plus darker with it.
void fillBlock(QPainter &painter, const QRect &rect, int radius, const InvertedFill &fill, double opacity);

// The smaller line under the title, if any: an absence's type and status,
// else (for more than a quarter hour) its project's title, else its proposal's.
std::optional<QString> secondLine(const Sprint &item, const ProjectsById &projects,
                                  const std::optional<QString> &proposalTitle);

// "09:00 - 10:30"; an absent hour is empty.
QString timeLabel(const Sprint &item);

} // namespace BlockAppearance
