/*
 * A clickable row for one Visio: a small hours line above the title, each elided to the row's
 * width, tinted while the meeting is running or near, with highlight tints for hover and press.
 * Clicks and keyboard activation come from QAbstractButton; the row repaints on enter and leave so
 * the hover tint follows the mouse.
 */
#include "meetings/VisioRow.h"

#include "kit/Palette.h"
#include "platform/Clock.h"
#include "platform/DisplayText.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
constexpr int padX = 10;
constexpr int padY = 6;
constexpr int lineGap = 2;
} // namespace

VisioRow::VisioRow(Visio visio, QWidget *parent)
    : QAbstractButton(parent)
    , m_visio(std::move(visio))
{
    setObjectName(QStringLiteral("visioRow"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Width follows the list; height stays the sizeHint height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The title is the row's name, its start for a title of any length; the
    // hours say when.
    setText(displayExcerpt(m_visio.event.title));
    setAccessibleName(text());
    setAccessibleDescription(visioHours(m_visio.event));
}

QFont VisioRow::hoursFont() const
{
    QFont small = font();
    // The hours line uses 85 % of the row's font size; sizeHint and paintEvent both take it from
    // here, so the measured height and the drawn height agree.
    small.setPointSizeF(font().pointSizeF() * 0.85);
    return small;
}

QSize VisioRow::sizeHint() const
{
    const QFontMetrics hours(hoursFont());
    const QFontMetrics title(font());
    const int width = qMax(hours.horizontalAdvance(visioHours(m_visio.event)),
                           title.horizontalAdvance(text()));
    return QSize(width + 2 * padX, hours.height() + lineGap + title.height() + 2 * padY);
}

QSize VisioRow::minimumSizeHint() const
{
    // Narrow widths are allowed because both lines are elided when painted.
    return QSize(4 * padX, sizeHint().height());
}

void VisioRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The time is read only at paint, so the tint changes only when something repaints the row.
    if (isVisioNow(m_visio, Clock::now()))
        p.fillRect(rect(), Palette::withOpacity(Palette::blue(), 0.3));
    // Press and hover feedback over whatever background the row has.
    if (isDown())
        p.fillRect(rect(), Palette::withOpacity(palette().color(QPalette::Highlight), 0.25));
    else if (underMouse())
        p.fillRect(rect(), Palette::withOpacity(palette().color(QPalette::Highlight), 0.1));

    // A hairline between rows, as lists draw them.
    p.setPen(Palette::withOpacity(Palette::gray(), 0.3));
    // The half-pixel offset centres the one-unit line on the bottom pixel row.
    p.drawLine(QPointF(padX, height() - 0.5), QPointF(width() - padX, height() - 0.5));

    const QRect inner = rect().adjusted(padX, padY, -padX, -padY);
    p.setPen(palette().color(QPalette::WindowText));

    // Texts from the service: drawn as they are, never read as markup.
    const QFont small = hoursFont();
    const QFontMetrics hoursMetrics(small);
    p.setFont(small);
    // The hours line takes the top of the inner rectangle; the title sits lineGap below it.
    p.drawText(QRect(inner.left(), inner.top(), inner.width(), hoursMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               hoursMetrics.elidedText(visioHours(m_visio.event), Qt::ElideRight, inner.width()));

    const QFontMetrics titleMetrics(font());
    p.setFont(font());
    p.drawText(QRect(inner.left(), inner.top() + hoursMetrics.height() + lineGap, inner.width(),
                     titleMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               titleMetrics.elidedText(text(), Qt::ElideRight, inner.width()));

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(QPalette::Base);
        // The focus frame is drawn last, over the texts and the tints.
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void VisioRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // underMouse() decides the hover tint, so a repaint is needed whenever the mouse enters or
    // leaves.
    update();
}

void VisioRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}
