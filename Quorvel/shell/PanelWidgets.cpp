/*
 * Provides the hand-painted preference-panel controls and their helpers. SectionHeader is a bold
 * icon-and-title header; when expandable, it is a checkable, focusable button with a disclosure
 * chevron whose checked state means open. Switch is a checkable button whose text comes from a
 * callback on its state and sits left of a drawn track. Stepper is a label with minus and plus
 * buttons that moves a value within PrefRules bounds and emits stepped only when the value
 * actually changes. Free functions style push buttons as prominent or as joined segments, name a
 * QCalendarWidget's internal controls for accessibility, and place a popup clamped to its anchor's
 * screen.
 */
#include "shell/PanelWidgets.h"

#include "kit/ButtonAccessibility.h"
#include "platform/Icons.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

namespace {

constexpr int headerPadding = 10; // above and below every section header
constexpr int headerIconSize = 16;
constexpr int gap = 6;

// Measuring and painting both use this bold font, so the size hint fits the drawn title.
QFont headerFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

} // namespace

// ---- SectionHeader ----

SectionHeader::SectionHeader(const QString &title, const QString &symbol, bool expandable, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(Icons::symbol(symbol))
    , m_expandable(expandable)
{
    ButtonAccessibility::install();
    setText(title);
    setAccessibleName(title);
    setObjectName(title);
    // Only an expandable header can be checked or focused; its checked state is the open state.
    setCheckable(expandable);
    setFocusPolicy(expandable ? Qt::StrongFocus : Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A plain header lets mouse events pass through to the widget beneath it.
    if (expandable)
        setCursor(Qt::PointingHandCursor);
    else
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize SectionHeader::sizeHint() const
{
    const QFontMetrics metrics(headerFont(font()));
    // The trailing chevron slot is reserved only when expandable. An 80-pixel title gives 16 + 6 +
    // 80 + 22 = 124 wide, and the height is max(16, line) + 20.
    const int arrow = m_expandable ? headerIconSize + gap : 0;
    return QSize(headerIconSize + gap + metrics.horizontalAdvance(text()) + arrow,
                 qMax(headerIconSize, metrics.height()) + 2 * headerPadding);
}

QSize SectionHeader::minimumSizeHint() const
{
    return sizeHint();
}

void SectionHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect().adjusted(0, headerPadding, 0, -headerPadding);
    // The icon is vertically centred in the area inside the padding.
    const QRect iconRect(area.left(), area.center().y() - headerIconSize / 2, headerIconSize, headerIconSize);
    m_icon.paint(&p, iconRect);
    p.setFont(headerFont(font()));
    p.setPen(palette().color(QPalette::WindowText));
    QRect textRect = area.adjusted(headerIconSize + gap, 0, 0, 0);
    // The title stops before the chevron slot, so it is clipped rather than drawn under the arrow.
    if (m_expandable)
        textRect.setRight(textRect.right() - headerIconSize - gap);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    if (m_expandable) {
        // The disclosure chevron at the trailing edge: right while folded, down while open.
        const QPointF c(area.right() - headerIconSize / 2.0, area.center().y() + 0.5);
        QPainterPath chevron;
        // The open (checked) state draws a V pointing down from (−4,−2) to (0,2) to (4,−2); the
        // folded state points right.
        if (isChecked()) {
            chevron.moveTo(c + QPointF(-4, -2));
            chevron.lineTo(c + QPointF(0, 2));
            chevron.lineTo(c + QPointF(4, -2));
        } else {
            chevron.moveTo(c + QPointF(-2, -4));
            chevron.lineTo(c + QPointF(2, 0));
            chevron.lineTo(c + QPointF(-2, 4));
        }
        p.setPen(QPen(palette().color(QPalette::WindowText), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
        // Only an expandable header can take focus, so the focus frame lives inside this branch.
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = area;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
}

// ---- Switch ----

namespace {

constexpr int trackWidth = 34;
constexpr int trackHeight = 20;

} // namespace

// The label callback gives the text for each state; syncText reapplies it on every toggle.
Switch::Switch(Label label, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(std::move(label))
{
    ButtonAccessibility::install();
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    syncText();
    connect(this, &QAbstractButton::toggled, this, &Switch::syncText);
}

void Switch::syncText()
{
    setText(m_label(isChecked()));
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize Switch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Room for the longer of the two labels, so the switch does not jump.
    const int labelWidth = qMax(metrics.horizontalAdvance(m_label(true)), metrics.horizontalAdvance(m_label(false)));
    // Labels 60 and 72 pixels wide give 72 + 12 + 34 = 118 wide, and the height is max(20, line) +
    // 4.
    return QSize(labelWidth + 2 * gap + trackWidth, qMax(trackHeight, metrics.height()) + 4);
}

QSize Switch::minimumSizeHint() const
{
    return sizeHint();
}

bool Switch::hitButton(const QPoint &pos) const
{
    // The whole widget is the hit area, so clicking the label toggles it too.
    return rect().contains(pos);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track is right-aligned with a 1-pixel margin and vertically centred; the text gets the
    // space to its left, minus the gap.
    const QRectF track(width() - trackWidth - 1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, 0, int(track.left()) - gap, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    const QColor on = palette().color(QPalette::Highlight);
    QColor off = palette().color(QPalette::WindowText);
    // The off track is the text colour at 25% opacity, so it follows light and dark palettes.
    off.setAlphaF(0.25f);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    // The knob is 16 pixels inside a 20-pixel track, inset by 2. When checked, it sits at right −
    // 18; otherwise at left + 2.
    const qreal knob = trackHeight - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(on, 1.5));
        // The focus ring is drawn 1.5 pixels outside the track, with its radius grown to match.
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), trackHeight / 2.0 + 1.5, trackHeight / 2.0 + 1.5);
    }
}

// ---- Stepper ----

Stepper::Stepper(const QString &name, Label label, PrefRules::StepBounds bounds, QWidget *parent)
    : QWidget(parent)
    , m_labelText(std::move(label))
    , m_bounds(bounds)
    , m_label(new QLabel(this))
    , m_minus(new QToolButton(this))
    , m_plus(new QToolButton(this))
{
    setAccessibleName(name);
    m_label->setTextFormat(Qt::PlainText);
    m_minus->setText(QStringLiteral("−"));
    m_plus->setText(QStringLiteral("+"));
    m_minus->setAccessibleName(name + QStringLiteral(" −"));
    m_plus->setAccessibleName(name + QStringLiteral(" +"));
    m_minus->setToolTip(QStringLiteral("Diminuer"));
    m_plus->setToolTip(QStringLiteral("Augmenter"));
    for (QToolButton *button : {m_minus, m_plus}) {
        button->setAutoRaise(false);
        button->setFixedSize(24, 22);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_label, 1);
    layout->addSpacing(gap);
    layout->addWidget(m_minus);
    layout->addWidget(m_plus);
    // Both buttons go through step, which decides whether anything changed.
    connect(m_minus, &QToolButton::clicked, this, [this] { step(false); });
    connect(m_plus, &QToolButton::clicked, this, [this] { step(true); });
    sync();
}

void Stepper::setValue(double value)
{
    // Setting the value from code refreshes the label and buttons but never emits stepped, and
    // applies no bounds.
    m_value = value;
    sync();
}

void Stepper::step(bool up)
{
    const double next = up ? PrefRules::steppedUp(m_value, m_bounds) : PrefRules::steppedDown(m_value, m_bounds);
    // At a bound, the stepped value equals the current one, so nothing is emitted.
    if (next == m_value)
        return;
    m_value = next;
    sync();
    Q_EMIT stepped(m_value);
}

void Stepper::sync()
{
    m_label->setText(m_labelText(m_value));
    // Each button is disabled as soon as its direction is no longer possible within the bounds.
    m_minus->setEnabled(PrefRules::canStepDown(m_value, m_bounds));
    m_plus->setEnabled(PrefRules::canStepUp(m_value, m_bounds));
}

// ---- prominent buttons ----

void makeProminent(QPushButton *button)
{
    button->setCursor(Qt::PointingHandCursor);
    // Colours come from palette roles, so the button follows the theme. The 2-pixel border stays
    // transparent until focus colours it, so focusing does not change the size.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: palette(highlight); color: palette(highlighted-text);"
        " border: 2px solid transparent; border-radius: 6px; padding: 3px 10px; }"
        "QPushButton:pressed { background-color: palette(dark); }"
        "QPushButton:disabled { background-color: palette(midlight); color: palette(mid); }"
        "QPushButton:focus { border-color: palette(shadow); }"));
}

void makeSegment(QPushButton *button, int index, int count)
{
    // Only the outer ends are rounded: with 5 segments, index 0 gets a 5-pixel left radius, index
    // 4 a 5-pixel right radius, and the middle ones none.
    const int left = index == 0 ? 5 : 0;
    const int right = index == count - 1 ? 5 : 0;
    button->setCheckable(true);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: palette(button); color: palette(button-text);"
        " border: 1px solid palette(mid); %1 padding: 3px 6px;"
        " border-top-left-radius: %2px; border-bottom-left-radius: %2px;"
        " border-top-right-radius: %3px; border-bottom-right-radius: %3px; }"
        "QPushButton:checked { background-color: palette(highlight); color: palette(highlighted-text); }"
        "QPushButton:focus { border-color: palette(highlight); }")
                              .arg(index == 0 ? QString() : QStringLiteral("border-left: none;"))
                              .arg(left)
                              .arg(right));
}

// ---- month calendars ----

void nameCalendarControls(QCalendarWidget *calendar)
{
    // Qt's internal controls are found by their object names; any that are absent are skipped.
    const struct {
        const char *objectName;
        QString name;
    } controls[] = {
        {"qt_calendar_prevmonth", QStringLiteral("Mois précédent")},
        {"qt_calendar_nextmonth", QStringLiteral("Mois suivant")},
        {"qt_calendar_yearedit", QStringLiteral("Année")},
        {"qt_calendar_calendarview", calendar->accessibleName()},
    };
    for (const auto &control : controls) {
        if (auto *w = calendar->findChild<QWidget *>(QLatin1String(control.objectName)))
            w->setAccessibleName(control.name);
    }
}

// ---- popups ----

void showPopupAt(QWidget *popup, QPoint wanted, const QWidget *anchor)
{
    // With no anchor or no screen, the popup is shown at the wanted point unclamped.
    if (QScreen *screen = anchor ? anchor->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        // Keeps the popup inside the available area. For an area spanning 0 to 1919 and a 300-wide
        // popup, a wanted x of 1800 becomes 1619; qMax pins popups wider than the area to the left
        // edge.
        wanted.setX(qBound(area.left(), wanted.x(), qMax(area.left(), area.right() - popup->width())));
        wanted.setY(qBound(area.top(), wanted.y(), qMax(area.top(), area.bottom() - popup->height())));
    }
    // The popup is moved before it is shown, so it first appears in its final place.
    popup->move(wanted);
    popup->show();
}
