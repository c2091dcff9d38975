/*
 * Builds the sheet's shared widgets from plain Qt parts. Fonts scale from the application font.
 * Prominent buttons and segments get their look from style sheets. Rows of choices paint
 * themselves and size their height from the text wrapped at their width. SegmentedPicker keeps its
 * values as QButtonGroup ids and reports clicks through picked. ChoiceRow wraps its text with
 * clampedLines at the same inner width in sizing and painting.
 */
#include "editor/EditorControls.h"

#include "kit/Palette.h"
#include "editor/ClampedText.h"
#include "platform/DisplayText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace EditorControls {

QFont font(TextStyle style)
{
    QFont f = QApplication::font();
    // pointSizeF is -1 for a font set in pixels; such a font is sized from 10 points.
    const qreal body = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    // The system's styles against its 13-point body text.
    const auto scaled = [&f, body](qreal points) { f.setPointSizeF(body * points / 13.0); };
    switch (style) {
    case TextStyle::title2:
        // With a 10-point body, title2 becomes 10 × 17 / 13 ≈ 13.1 points.
        scaled(17);
        break;
    case TextStyle::title3:
        scaled(15);
        break;
    case TextStyle::headline:
        // headline keeps the body size and only takes a heavier weight.
        f.setWeight(QFont::DemiBold);
        break;
    case TextStyle::body:
        break;
    case TextStyle::subheadline:
        scaled(11.5);
        break;
    case TextStyle::caption:
        scaled(10.5);
        break;
    }
    return f;
}

void makeProminent(QPushButton *button, const QColor &tint)
{
    // darker(120) divides the tint's value by 1.2; it serves both the pressed fill and the focus
    // border.
    const QColor pressed = tint.darker(120);
    // Enter in a text field must not press the sheet's buttons.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                         " border-radius: 6px; padding: 4px 12px; font-weight: 600; }"
                                         "QPushButton:pressed { background-color: %2; }"
                                         "QPushButton:disabled { background-color: %3; color: rgba(255,255,255,0.75); }"
                                         "QPushButton:focus { outline: none; border: 2px solid %2; }")
                              .arg(tint.name(), pressed.name(),
                                   Palette::withOpacity(tint, 0.35).name(QColor::HexArgb)));
}

} // namespace EditorControls

// ---- SectionBox ----

SectionBox::SectionBox(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_header(new QLabel(this))
    , m_card(new QFrame(this))
    , m_rows(new QVBoxLayout(m_card))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setText(title);
    QFont headerFont = EditorControls::font(EditorControls::TextStyle::subheadline);
    headerFont.setWeight(QFont::DemiBold);
    m_header->setFont(headerFont);
    m_header->setContentsMargins(10, 0, 0, 0);
    QPalette headerPalette = m_header->palette();
    // The header text takes the palette's placeholder-text colour.
    headerPalette.setColor(QPalette::WindowText, headerPalette.color(QPalette::PlaceholderText));
    m_header->setPalette(headerPalette);
    layout->addWidget(m_header);

    m_card->setObjectName(QStringLiteral("sectionCard"));
    // The id selector gives the rounded base fill to the card alone, not to the rows inside it.
    m_card->setStyleSheet(QStringLiteral("#sectionCard { background-color: palette(base); border-radius: 8px; }"));
    m_rows->setContentsMargins(12, 8, 12, 8);
    m_rows->setSpacing(8);
    layout->addWidget(m_card);
    // The section is announced by its title.
    setAccessibleName(title);
}

QString SectionBox::title() const
{
    return m_header->text();
}

// ---- SegmentedPicker ----

SegmentedPicker::SegmentedPicker(const QString &accessibleName, const QList<QPair<int, QString>> &segments,
                                 QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(accessibleName);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto *button = new QPushButton(segments.at(i).second, this);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setAccessibleName(segments.at(i).second);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Only the outer ends are rounded, and every button but the first drops its left border,
        // so neighbours share one border line.
        const bool first = i == 0;
        const bool last = i == segments.size() - 1;
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid palette(mid); padding: 3px 10px;"
                                             " background-color: palette(button); %1 %2 }"
                                             "QPushButton:checked { background-color: palette(highlight);"
                                             " color: palette(highlighted-text); border-color: palette(highlight); }")
                                  .arg(first ? QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")
                                             : QStringLiteral("border-left: none;"),
                                       last ? QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;")
                                            : QString()));
        // The segment's value becomes its button id; current(), setCurrent() and segment() all
        // look it up by that id.
        m_group->addButton(button, segments.at(i).first);
        layout->addWidget(button);
    }
    // Only clicks emit idClicked, so setCurrent's setChecked calls never reach picked.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
}

std::optional<int> SegmentedPicker::current() const
{
    // With nothing checked, none is returned rather than checkedId's -1.
    if (!m_group->checkedButton())
        return std::nullopt;
    return m_group->checkedId();
}

void SegmentedPicker::setCurrent(std::optional<int> value)
{
    // An exclusive group refuses to clear its last checked button.
    m_group->setExclusive(false);
    // An absent value unchecks every button.
    for (QAbstractButton *button : m_group->buttons())
        button->setChecked(value && m_group->id(button) == *value);
    // Exclusivity comes back after the loop, so later clicks still switch between segments.
    m_group->setExclusive(true);
}

QAbstractButton *SegmentedPicker::segment(int value) const
{
    // Null when no segment has that value.
    return m_group->button(value);
}

// ---- ChoiceRow ----

namespace {

constexpr int rowPadding = 2;     // around the text, inside the fill
constexpr int textInset = 4;      // so that the text clears the rounded corners
constexpr qreal cornerRadius = 4;
// The most lines a row's text takes: a longer title shows its start, its last
// line ending in "…", so that one title leaves room for the others.
constexpr int maxRowLines = 3;

int textRoom(int rowWidth)
{
    // Padding and inset come off both sides: a 100-wide row leaves 100 − 2 × (2 + 4) = 88 for
    // text, and never less than 1.
    return std::max(1, rowWidth - 2 * (rowPadding + textInset));
}

} // namespace

ChoiceRow::ChoiceRow(const QString &id, const QString &text, const QColor &markedFill, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(id)
    , m_text(displayExcerpt(text))
    , m_markedFill(markedFill)
{
    // Not the button's own text: an "&" in a service text would become a
    // keyboard shortcut. A text of any length shows its start.
    setAccessibleName(m_text);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row; a click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The height depends on the width, since a narrower row wraps onto more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChoiceRow::setMarked(bool marked)
{
    // Setting the same mark again causes no repaint.
    if (marked == m_marked)
        return;
    m_marked = marked;
    update();
}

QString ChoiceRow::shownText(int width) const
{
    // The lines are measured for this widget's font and device, as paintEvent draws them.
    return clampedLines(m_text, font(), textRoom(width), maxRowLines, this).join(u'\n');
}

int ChoiceRow::heightForWidth(int width) const
{
    // The box is very tall so that its height never cuts the lines; only the measured height is
    // used.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, textRoom(width), 100000), Qt::AlignLeft,
                                                    shownText(width));
    // The vertical padding is rowPadding + 2 on each side: text 30 high gives 30 + 2 × 4 = 38.
    return bounds.height() + 2 * (rowPadding + 2);
}

QSize ChoiceRow::sizeHint() const
{
    // Prefers the text's one-line width, capped at 220, plus the side padding: a text 300 wide
    // asks for 220 + 12 = 232.
    const int width = std::min(fontMetrics().horizontalAdvance(m_text), 220) + 2 * (rowPadding + textInset);
    return QSize(width, heightForWidth(width));
}

QSize ChoiceRow::minimumSizeHint() const
{
    // At least 40 wide and one text line plus the vertical padding tall.
    return QSize(40, fontMetrics().height() + 2 * (rowPadding + 2));
}

void ChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A marked row shows its marked colour at 30% opacity; others show gray at 10%.
    const QColor fill = m_marked ? Palette::withOpacity(m_markedFill, 0.3) : Palette::withOpacity(Palette::gray(), 0.1);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    p.fillPath(path, fill);
    // The focus ring follows the same rounded outline as the fill.
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawPath(path);
    }
    p.setPen(palette().color(QPalette::Text));
    // These insets match textRoom across and heightForWidth's padding down, so the lines fit the
    // rect they were measured for.
    const QRect textRect = rect().adjusted(rowPadding + textInset, rowPadding + 2, -(rowPadding + textInset), -(rowPadding + 2));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shownText(width()));
}
