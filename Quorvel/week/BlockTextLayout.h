#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// Where the texts and the meeting button of a block go, apart from any
// widget, so that no two of them ever cover each other. By rank:
//   1. the title, on one line at the top left, cut with "…" when too long;
//   2. the meeting button in the top right corner, whenever the item has a
//      link and the block is at least a button tall: the title makes room;
//   3. the hours in the bottom right corner;
//   4. the second line under the title, cut with "…" where the button or
//      the hours stand beside it.
// The hours and the second line are left out whole when they have no room;
// a text cut down to "…" alone is left out too.
//
// Computed once per block size and texts: the week draws up to thousands of
// blocks and repaints them often.
namespace BlockTextLayout {

// The measures of one font.
class Measure
{
public:
    virtual ~Measure() = default;
    virtual double lineHeight() const = 0;
    virtual double width(const QString &text) const = 0;
    // `text` when it fits `width`; else its longest start followed by "…"
    // that fits; empty when not even "…" fits.
    virtual QString elided(const QString &text, double width) const = 0;
};

// The measures of a real font.
class FontMeasure final : public Measure
{
public:
    explicit FontMeasure(const QFont &font);
    double lineHeight() const override;
    double width(const QString &text) const override;
    QString elided(const QString &text, double width) const override;

private:
    QFontMetricsF m_metrics;
};

struct Fonts {
    const Measure &title;
    const Measure &second;
    const Measure &hours;
};

struct Texts {
    QString title;
    std::optional<QString> second;
    QString hours; // empty: no hours
    bool hasLink = false;
    // Between the title and the second line (a booking's person line sits
    // a little lower than an item's project line).
    double secondGap = 0;
};

// One text as drawn: where (block coordinates, the block's top left corner
// at 0, 0) and what, cut as it fits.
struct Part {
    bool shown = false;
    QRectF rect;
    QString text;
    friend bool operator==(const Part &, const Part &) = default;
};

struct Layout {
    Part title;
    Part second;
    Part hours;
    bool button = false;
    QRectF buttonRect;

    // The rectangles of everything shown: title, button, hours, second line.
    QList<QRectF> shownRects() const;
    friend bool operator==(const Layout &, const Layout &) = default;
};

inline constexpr double buttonSide = 20;
inline constexpr double buttonPad = 4;
inline constexpr double textPad = 5;    // left and right of the title and the second line
inline constexpr double titleTop = 3;
inline constexpr double hoursRight = 9;
inline constexpr double hoursBottom = 5;
// Least room between two texts side by side.
inline constexpr double gap = 4;

Layout layOut(QSizeF block, const Texts &texts, const Fonts &fonts);

// A title or a line shown on one line: its line breaks and tabs become spaces.
QString oneLine(const QString &text);

} // namespace BlockTextLayout
