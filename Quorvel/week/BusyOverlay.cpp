/*
 * Covers the week while it loads or cannot be shown. setVeil either hides the overlay or fills its
 * labels, reload button and spinner from a WeekVeil::Veil; it then resizes to the parent, raises
 * itself and shows. While shown, it swallows mouse, wheel and context-menu events and paints a
 * translucent shade. When the veil asks for one, it also draws a twelve-spoke spinner that the
 * timer advances. A reload click is passed on as reloadRequested, and lines() gives the texts
 * currently shown.
 */
#include "week/BusyOverlay.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Texts from the service or the system: shown as they are, never as markup.
QLabel *plainLabel(QWidget *parent)
{
    // Word wrap keeps long messages inside the panel's 560-point width; mouse selection lets the
    // user copy them.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

BusyOverlay::BusyOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BusyOverlay"));
    setAccessibleName(QStringLiteral("Chargement de la semaine"));
    setFocusPolicy(Qt::StrongFocus);
    // 80 ms per step over 12 steps: one turn every 960 ms.
    m_spin.setInterval(80);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("veilPanel"));
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    // The panel is capped at 560 points wide and centred between stretches in both directions.
    m_panel->setMaximumWidth(560);
    m_title = plainLabel(m_panel);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_reason = plainLabel(m_panel);
    m_hint = plainLabel(m_panel);
    m_reload = new QPushButton(QStringLiteral("Recharger"), m_panel);
    m_reload->setObjectName(QStringLiteral("veilReload"));
    m_reload->setAccessibleName(QStringLiteral("Recharger"));
    m_reload->setAccessibleDescription(QStringLiteral("Charger la semaine à nouveau"));
    m_reload->setFocusPolicy(Qt::StrongFocus);
    m_reload->setAutoDefault(true);
    connect(m_reload, &QPushButton::clicked, this, &BusyOverlay::reloadRequested);

    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(20, 16, 20, 16);
    panelLayout->setSpacing(8);
    panelLayout->addWidget(m_title);
    panelLayout->addWidget(m_reason);
    panelLayout->addWidget(m_hint);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_reload);
    panelLayout->addLayout(buttons);

    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_panel, 4);
    row->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();

    m_panel->hide();
    hide();
}

void BusyOverlay::setVeil(const WeekVeil::Veil &veil)
{
    // Kept for paintEvent, which reads the spinner flag from it.
    m_veil = veil;
    if (veil.kind == WeekVeil::Kind::none) {
        // Stopping the timer ends repaints while hidden; the labels keep their old texts.
        m_spin.stop();
        hide();
        return;
    }
    m_title->setText(veil.title);
    m_title->setVisible(!veil.title.isEmpty());
    m_reason->setText(veil.reason);
    m_reason->setVisible(!veil.reason.isEmpty());
    m_hint->setText(veil.hint);
    m_hint->setVisible(!veil.hint.isEmpty());
    m_reload->setVisible(veil.reloadButton);
    // The panel shows only for a title, a reason or the button; a veil with a hint alone shows
    // just the shade.
    m_panel->setVisible(!veil.title.isEmpty() || !veil.reason.isEmpty() || veil.reloadButton);
    setAccessibleName(veil.kind == WeekVeil::Kind::loading ? QStringLiteral("Chargement de la semaine") : veil.title);
    setAccessibleDescription(veil.reason);

    if (veil.spinner) {
        m_spin.start();
    } else {
        m_spin.stop();
    }
    // The overlay takes the parent's current size on each call, and raise puts it above the
    // parent's other children.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    show();
    update();

    // The week under the veil cannot be used: the keyboard goes to the way
    // out, unless the user is busy elsewhere in the window.
    if (veil.reloadButton) {
        const QWidget *focus = QApplication::focusWidget();
        // Focus moves to the reload button only when nothing has focus or the focus is inside the
        // covered parent.
        if (!focus || (parentWidget() && parentWidget()->isAncestorOf(focus)))
            m_reload->setFocus(Qt::OtherFocusReason);
    }
}

QStringList BusyOverlay::lines() const
{
    QStringList out;
    for (const QLabel *label : {m_title, m_reason, m_hint}) {
        // isHidden reads the widget's own hidden flag, not whether an ancestor is on screen.
        if (!label->isHidden() && !m_panel->isHidden())
            out.append(label->text());
    }
    return out;
}

bool BusyOverlay::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        // Accepting and returning true keeps these events from propagating to the parent; key
        // events still reach the reload button.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void BusyOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor veil = palette().color(QPalette::Window);
    // The window colour at 55% is laid down first, then the text colour at 20% over it.
    veil.setAlphaF(0.55f);
    p.fillRect(rect(), veil);
    QColor shade = palette().color(QPalette::WindowText);
    shade.setAlphaF(0.2f);
    p.fillRect(rect(), shade);
    if (!m_veil.spinner)
        return;

    // Twelve spokes, the newest darkest.
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect().center());
    const QColor ink = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        QColor c = ink;
        // Alpha runs from 0.15 to 1 along (i − step) mod 12. With step 3, spoke 2 gives 11 and is
        // fully opaque, while spoke 3 gives 0 and the least; the darkest spoke advances as step
        // grows.
        c.setAlphaF(float(0.15 + 0.85 * ((i - m_step + 12) % 12) / 11.0));
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        // Spokes every 30°, each from radius 7 to 13 around the centre.
        const double a = (i * 30.0) * M_PI / 180.0;
        p.drawLine(QPointF(7 * std::cos(a), 7 * std::sin(a)), QPointF(13 * std::cos(a), 13 * std::sin(a)));
    }
}
