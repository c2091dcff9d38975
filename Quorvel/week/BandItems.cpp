/*
 * Draws the items of the week's header band: post-it rows, each with a done or to-do button, and
 * all-day chips with their title, project and proposal lines. Each setter bounds its texts through
 * displayExcerpt and keeps the first line of each for drawing. The whole text goes into the
 * tooltip and the accessible description. sizeHint measures those first lines, and paintEvent
 * elides them to the width it has. Clicks go back to the DaysGrid: the status button toggles the
 * post-it, a tap on a chip opens its editor, and the chip's menu moves or deletes the item.
 */
#include "week/BandItems.h"

#include "kit/Helpers.h"
#include "kit/Palette.h"
#include "platform/DisplayText.h"
#include "platform/HtmlPlainText.h"
#include "platform/Icons.h"
#include "week/DaysGrid.h"
#include "week/GridAccessibility.h"
#include "week/GridModel.h"
#include "week/PlusDarker.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// The whole text of a row or chip, for its tooltip and its accessible
// description: the band shows one line of it, cut at the column's width.
// Qt shows a tooltip that looks like markup as rich text; the text is data,
// so it goes in escaped, as plain text (line breaks kept).
void showWhole(QWidget &widget, const QString &whole)
{
    // An empty text clears the tooltip instead of going through the conversion.
    widget.setToolTip(whole.isEmpty() ? QString() : Qt::convertFromPlainText(whole, Qt::WhiteSpaceNormal));
    widget.setAccessibleDescription(whole);
}

// Of a post-it's HTML, this much at most is read. Well above what a note
// holds, with room for markup (style, pasted pictures) before the text.
constexpr qsizetype maxHtmlRead = qsizetype(1) << 20;

// The line a row or chip shows of a text: its first, followed by "…" when
// more lines come after it.
QString firstLine(const QString &text)
{
    // Line feed, carriage return, and the Unicode line and paragraph separators; static, so the
    // pattern is compiled once.
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
    const qsizetype end = text.indexOf(breaks);
    // A text without any break comes back as it is, untrimmed.
    if (end < 0)
        return text;
    const QString first = text.left(end).trimmed();
    // "Buy milk\n\n" gives "Buy milk", since only blank lines follow; "Buy milk\nand eggs" gives
    // "Buy milk …".
    return text.mid(end).trimmed().isEmpty() ? first : first + QStringLiteral(" …");
}

} // namespace

QFont bandFont(const QFont &base, double size, QFont::Weight weight, bool italic)
{
    QFont f = base;
    // Rounded to whole pixels and kept at 1 or more: a font size of 2, minus the 3 that the link
    // font takes off, would give −1, which becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

// ---- status button ----

PostItStatusButton::PostItStatusButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a mouse click does not take focus away from elsewhere.
    setFocusPolicy(Qt::TabFocus);
}

void PostItStatusButton::setDone(bool done)
{
    m_done = done;
    // The accessible name follows the state, so an assistive tool reads "fait" or "à faire".
    setAccessibleName(done ? QStringLiteral("Post-it fait") : QStringLiteral("Post-it à faire"));
    update();
}

void PostItStatusButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The half-pixel inset keeps the antialiased edges inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor color = m_done ? Palette::green() : Palette::orange();
    QPainterPath shape;
    if (m_done) {
        // A filled disc with the check mark cut out of it.
        shape.addEllipse(box);
        QPainterPath tick;
        const double w = box.width();
        QPolygonF mark;
        // The tick's points are fractions of the width, used for both axes, so the mark assumes a
        // square box (the row places the button at 10 by 10).
        mark << box.topLeft() + QPointF(0.25 * w, 0.52 * w) << box.topLeft() + QPointF(0.43 * w, 0.70 * w)
             << box.topLeft() + QPointF(0.76 * w, 0.33 * w);
        QPainterPathStroker stroker;
        // About 14% of the width, never under 1.2: the 10-pixel button's 9-wide box gives 1.26.
        stroker.setWidth(std::max(1.2, 0.14 * w));
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        QPainterPath line;
        line.addPolygon(mark);
        // Subtracting the stroke cuts the check out of the disc, so what lies under the button
        // shows through the mark.
        shape = shape.subtracted(stroker.createStroke(line));
    } else {
        QPainterPathStroker stroker;
        stroker.setWidth(1.2);
        QPainterPath circle;
        // The further 0.6 inset keeps the 1.2-wide stroke, 0.6 on each side of the path, inside
        // the box.
        circle.addEllipse(box.adjusted(0.6, 0.6, -0.6, -0.6));
        shape = stroker.createStroke(circle);
    }
    PlusDarker::fill(p, shape, color);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1));
        // The focus frame is drawn only while the button holds keyboard focus.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// ---- post-it row ----

namespace {
// Horizontal layout of a row, left to right: padding, status button, gap, text padding, text, text
// padding, trailing padding.
constexpr int leadingPad = 10;
constexpr int iconSize = 10;
constexpr int iconGap = 6;
constexpr int textPad = 2;
constexpr int trailingPad = 7;
} // namespace

PostItRow::PostItRow(DaysGrid &grid, QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
    , m_status(new PostItStatusButton(this))
{
    // The id is read when the click happens, so a row reused by setPostIt toggles its current
    // post-it.
    connect(m_status, &QAbstractButton::clicked, this, [this] { m_grid.togglePostItStatus(m_id); });
}

QFont PostItRow::textFont() const
{
    // The text is two pixels under the band's size; the link is three under, light and italic.
    return bandFont(font(), m_fontSize - 2, QFont::Medium);
}

QFont PostItRow::linkFont() const
{
    return bandFont(font(), m_fontSize - 3, QFont::Light, true);
}

void PostItRow::setPostIt(const PostIt &postit, const QColor &tint, const std::optional<QString> &linkLabel,
                          double fontSize)
{
    m_id = postit.id;
    // At most maxHtmlRead characters of the HTML are read and maxShownText kept; an excerpt that
    // is not complete is marked as cut.
    const PlainTextExcerpt excerpt = htmlToPlainTextExcerpt(postit.libelle, maxHtmlRead, maxShownText);
    m_text = displayExcerpt(excerpt.text, !excerpt.complete);
    m_link = linkLabel ? std::optional(displayExcerpt(*linkLabel)) : std::nullopt;
    m_shownLine = firstLine(m_text);
    m_shownLink = m_link ? firstLine(*m_link) : QString();
    m_tint = tint;
    m_fontSize = fontSize;
    // Status "0" means done; any other value shows the empty circle.
    m_status->setDone(postit.status == QLatin1String("0"));
    setAccessibleName(m_text);
    showWhole(*this, wholeText());
    // The size hint depends on the text and the font size, so the layout is told to ask for it
    // again.
    updateGeometry();
    update();
}

QString PostItRow::wholeText() const
{
    return m_link ? m_text + u'\n' + *m_link : m_text;
}

QSize PostItRow::sizeHint() const
{
    const QFontMetrics text(textFont());
    // Rounded up, so that a text is never cut for a fraction of a point.
    int width = int(std::ceil(QFontMetricsF(textFont()).horizontalAdvance(shownLine()))) + 1;
    int height = text.height();
    if (m_link) {
        const QFontMetrics link(linkFont());
        const double linkWidth = QFontMetricsF(linkFont()).horizontalAdvance(m_shownLink);
        width = std::max(width, int(std::ceil(linkWidth)) + 1);
        height += link.height();
    }
    // With a text 59 wide: 10 + 10 + 6 + 2 + 59 + 2 + 7 = 96. The height is at least 14 (the
    // button plus the padding); a 13-high text with a 12-high link gives 25 + 4 = 29.
    return {leadingPad + iconSize + iconGap + textPad + width + textPad + trailingPad,
            std::max(iconSize + 2 * textPad, height + 2 * textPad)};
}

void PostItRow::resizeEvent(QResizeEvent *)
{
    // The button is centred vertically: a row 29 high puts it at y 9.
    m_status->setGeometry(leadingPad, (height() - iconSize) / 2, iconSize, iconSize);
}

void PostItRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(outline, m_tint);
    // Clipping to the rounded outline keeps the text inside the corners.
    p.setClipPath(outline);

    const int left = leadingPad + iconSize + iconGap + textPad;
    // Kept at 0 or more when the row is narrower than its paddings, so elidedText never gets a
    // negative width.
    const int textWidth = std::max(0, width() - left - textPad - trailingPad);
    p.setPen(Qt::black);
    const QFont first = textFont();
    const QFontMetrics fm(first);
    p.setFont(first);
    int y = textPad;
    p.drawText(QRect(left, y, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(shownLine(), Qt::ElideRight, textWidth));
    y += fm.height();
    if (m_link) {
        const QFont second = linkFont();
        const QFontMetrics lm(second);
        p.setFont(second);
        p.drawText(QRect(left, y, textWidth, lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lm.elidedText(m_shownLink, Qt::ElideRight, textWidth));
    }
}

// ---- all-day chip ----

AllDayChip::AllDayChip(DaysGrid &grid, QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
{
    // Called before the chip can be queried by assistive tools.
    GridAccessibility::install();
    // Hover makes Qt send the enter and leave events that set m_hovered.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

QFont AllDayChip::titleFont() const
{
    return bandFont(font(), m_fontSize - 2, QFont::Medium);
}

QFont AllDayChip::detailFont() const
{
    return bandFont(font(), m_fontSize - 3, QFont::Light, true);
}

void AllDayChip::setItem(const Sprint &item, const std::optional<QColor> &fill, const std::optional<QString> &project,
                         const std::optional<QString> &proposal, double fontSize)
{
    m_item = item;
    m_fill = fill;
    m_fontSize = fontSize;
    // The title line is made of the title's start: a title may be of any length.
    Sprint titled = item;
    // A bounded copy of the title, one character past maxShownText. A copy shorter than the title
    // means it was cut, and displayExcerpt is told so.
    titled.title = item.title.first(std::min(item.title.size(), maxShownText + 1));
    m_lines = QStringList{displayExcerpt(GridModel::allDayTitleLine(titled), titled.title.size() < item.title.size())};
    // The order is fixed (title, then project, then proposal when given): lineRects and paintEvent
    // treat index 0 as the title and the rest as details.
    if (project)
        m_lines.append(displayExcerpt(*project));
    if (proposal)
        m_lines.append(displayExcerpt(*proposal));
    m_shownLines.clear();
    for (const QString &line : std::as_const(m_lines))
        m_shownLines.append(firstLine(line));
    // m_lines is never empty; its first entry is always the title line.
    setAccessibleName(m_lines.first());
    showWhole(*this, m_lines.join(u'\n'));
    updateGeometry();
    update();
}

QList<QRect> AllDayChip::lineRects() const
{
    // Each line takes its font's whole height: a tighter pitch makes the
    // title's descenders and the next line's capitals run into each other.
    const QFontMetrics title(titleFont());
    const QFontMetrics detail(detailFont());
    const int textWidth = std::max(0, width() - 10);
    // Each line starts one pixel under the previous rect's bottom, which is the row just past it.
    // With a title 15 high and details 13 high, the rects span y 2–16 and 17–29.
    QList<QRect> rects{QRect(5, 2, textWidth, title.height())};
    const qsizetype count = m_lines.size();
    for (qsizetype i = 1; i < count; ++i)
        rects.append(QRect(5, rects.last().bottom() + 1, textWidth, detail.height()));
    return rects;
}

QSize AllDayChip::sizeHint() const
{
    const QFontMetricsF title(titleFont());
    const QFontMetricsF detail(detailFont());
    double width = title.horizontalAdvance(m_shownLines.first());
    for (qsizetype i = 1; i < m_shownLines.size(); ++i)
        width = std::max(width, detail.horizontalAdvance(m_shownLines.at(i)));
    // The text width plus 11 (5 on the left, 6 on the right). The height is the last bottom plus
    // 1, plus 2 of padding, at least 12: for the example above, 29 + 1 + 2 = 32.
    return {int(std::ceil(width)) + 11, std::max(lineRects().last().bottom() + 1 + 2, 12)};
}

void AllDayChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Hovering dims the whole chip (fill and text) to 0.8.
    if (m_hovered)
        p.setOpacity(0.8);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 4, 4);
    // Without a fill, the text is drawn on whatever is under the chip.
    if (m_fill)
        p.fillPath(outline, *m_fill);
    p.setClipPath(outline);

    const QList<QRect> rects = lineRects();
    const QFont title = titleFont();
    const QFontMetrics tm(title);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(rects.first(), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_shownLines.first(), Qt::ElideRight, rects.first().width()));
    const QFont detail = detailFont();
    const QFontMetrics dm(detail);
    p.setFont(detail);
    // The detail lines are white at 70% opacity, under the fully white title.
    p.setPen(Palette::withOpacity(Qt::white, 0.7));
    for (qsizetype i = 1; i < m_shownLines.size(); ++i)
        p.drawText(rects.at(i), Qt::AlignLeft | Qt::AlignVCenter,
                   dm.elidedText(m_shownLines.at(i), Qt::ElideRight, rects.at(i).width()));
}

void AllDayChip::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void AllDayChip::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void AllDayChip::mousePressEvent(QMouseEvent *event)
{
    // Only a left-button press arms a tap.
    m_pressed = event->button() == Qt::LeftButton;
}

void AllDayChip::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap is a left press and a left release inside the chip: releasing outside cancels it.
    // Every release disarms.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap)
        activate();
}

void AllDayChip::activate()
{
    m_grid.openItem(m_item);
}

QMenu *AllDayChip::makeMenu()
{
    // The item as it is now: whatever the list holds when an action runs,
    // the actions act on this one.
    const Sprint captured = m_item;
    // QPointer turns an action triggered after the grid is gone into a no-op.
    QPointer<DaysGrid> grid(&m_grid);
    // Parented to the grid and deleted when closed. The actions hold only the grid pointer and the
    // captured item, nothing of the chip.
    auto *menu = new QMenu(&m_grid);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *place = menu->addAction(Icons::symbol(QStringLiteral("calendar")), QStringLiteral("Mettre au planning"));
    connect(place, &QAction::triggered, menu, [grid, captured] {
        if (grid)
            grid->moveToPlanning(captured);
    });
    QAction *remove = menu->addAction(Icons::symbol(QStringLiteral("trash")), QStringLiteral("Supprimer"));
    connect(remove, &QAction::triggered, menu, [grid, captured] {
        if (grid)
            grid->requestAllDayDelete(captured);
    });
    // For an absence, both actions are shown but greyed out.
    if (m_item.isAbsence) {
        place->setEnabled(false);
        remove->setEnabled(false);
    }
    return menu;
}

void AllDayChip::contextMenuEvent(QContextMenuEvent *event)
{
    // popup does not block; the menu deletes itself when it closes.
    makeMenu()->popup(event->globalPos());
}
