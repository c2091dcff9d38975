#include "week/BlockTextLayout.h"

#include <algorithm>
#include <initializer_list>

namespace BlockTextLayout {

namespace {

const QString ellipsis = QStringLiteral("…");

// Narrower than this on either side of the button, the block has no room
// for it at all.
constexpr double buttonPadLeast = 2;

// `text` cut to `width`, at (left, top), one line of `height`.
Part place(const Measure &measure, const QString &text, double left, double top, double width, double height)
{
    Part part;
    if (text.isEmpty() || width <= 0)
        return part;
    const QString shown = measure.elided(text, width);
    // "…" alone says nothing of the text and takes room another could use.
    if (shown.isEmpty() || (shown == ellipsis && text != ellipsis))
        return part;
    part.shown = true;
    part.text = shown;
    part.rect = QRectF(left, top, measure.width(shown), height);
    return part;
}

// Whether `rect` keeps clear of every shown rectangle of `others`, with
// `gap` between neighbours on one line.
bool clearOf(const QRectF &rect, std::initializer_list<const QRectF *> others)
{
    const QRectF spaced = rect.adjusted(-gap, 0, gap, 0);
    return std::none_of(others.begin(), others.end(),
                        [&spaced](const QRectF *other) { return other && spaced.intersects(*other); });
}

bool sharesRows(const QRectF &a, double top, double height)
{
    return a.top() < top + height && a.bottom() > top;
}

} // namespace

FontMeasure::FontMeasure(const QFont &font)
    : m_metrics(font)
{
}

double FontMeasure::lineHeight() const
{
    return m_metrics.height();
}

double FontMeasure::width(const QString &text) const
{
    return m_metrics.horizontalAdvance(text);
}

QString FontMeasure::elided(const QString &text, double width) const
{
    if (width <= 0)
        return {};
    if (m_metrics.horizontalAdvance(text) <= width)
        return text;
    const QString cut = m_metrics.elidedText(text, Qt::ElideRight, width);
    // Qt may hand back a text a fraction wider than asked, or the whole text.
    if (cut.isEmpty() || cut == text || m_metrics.horizontalAdvance(cut) > width)
        return {};
    return cut;
}

QList<QRectF> Layout::shownRects() const
{
    QList<QRectF> out;
    if (title.shown)
        out.append(title.rect);
    if (button)
        out.append(buttonRect);
    if (hours.shown)
        out.append(hours.rect);
    if (second.shown)
        out.append(second.rect);
    return out;
}

QString oneLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Line and paragraph breaks, tabs, and the character Qt reads as a
        // separator of alternative texts when cutting.
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029)
            || c == QChar(0x009C))
            c = u' ';
    }
    return out;
}

Layout layOut(QSizeF block, const Texts &texts, const Fonts &fonts)
{
    Layout out;
    const double width = block.width();
    const double height = block.height();
    if (!(width > 0) || !(height > 0))
        return out;

    if (texts.hasLink && height >= buttonSide && width >= buttonSide + 2 * buttonPadLeast) {
        const double top = std::min(buttonPad, (height - buttonSide) / 2);
        const double right = std::min(buttonPad, (width - buttonSide) / 2);
        out.button = true;
        out.buttonRect = QRectF(width - right - buttonSide, top, buttonSide, buttonSide);
    }
    const QRectF *button = out.button ? &out.buttonRect : nullptr;

    // The title keeps its top margin while the block is a line and the
    // margin tall; in a lower block it moves up rather than lose its foot.
    const double titleHeight = fonts.title.lineHeight();
    const double top = std::clamp((height - titleHeight) / 2, 0.0, titleTop);
    const double titleRight = button ? button->left() - gap : width - textPad;
    out.title = place(fonts.title, oneLine(texts.title), textPad, top, titleRight - textPad, titleHeight);
    const QRectF *title = out.title.shown ? &out.title.rect : nullptr;

    if (!texts.hours.isEmpty()) {
        const QString text = oneLine(texts.hours);
        const double w = fonts.hours.width(text);
        const double h = fonts.hours.lineHeight();
        const double bottom = height >= h + 2 * hoursBottom ? hoursBottom : std::max(0.0, (height - h) / 2);
        const QRectF rect(width - hoursRight - w, height - bottom - h, w, h);
        if (rect.left() >= textPad && rect.top() >= 0 && clearOf(rect, {title, button}))
            out.hours = Part{true, rect, text};
    }
    const QRectF *hours = out.hours.shown ? &out.hours.rect : nullptr;

    // Under the title; in its place when the item has no title at all.
    if (texts.second && (title || texts.title.isEmpty())) {
        const double h = fonts.second.lineHeight();
        const double y = title ? title->bottom() + texts.secondGap : top;
        if (y + h <= height) {
            double right = width - textPad;
            for (const QRectF *beside : {button, hours}) {
                if (beside && sharesRows(*beside, y, h))
                    right = std::min(right, beside->left() - gap);
            }
            out.second = place(fonts.second, oneLine(*texts.second), textPad, y, right - textPad, h);
        }
    }
    return out;
}

} // namespace BlockTextLayout
