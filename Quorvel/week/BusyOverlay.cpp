#include "week/BusyOverlay.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

BusyOverlay::BusyOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BusyOverlay"));
    setAccessibleName(QStringLiteral("Chargement de la semaine"));
    setFocusPolicy(Qt::StrongFocus);
    m_spin.setInterval(80);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    hide();
}

void BusyOverlay::setBusy(bool busy)
{
    if (busy) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        raise();
        show();
        m_spin.start();
    } else {
        m_spin.stop();
        hide();
    }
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
    veil.setAlphaF(0.55f);
    p.fillRect(rect(), veil);
    QColor shade = palette().color(QPalette::WindowText);
    shade.setAlphaF(0.2f);
    p.fillRect(rect(), shade);

    // Twelve spokes, the newest darkest.
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect().center());
    const QColor ink = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        QColor c = ink;
        c.setAlphaF(float(0.15 + 0.85 * ((i - m_step + 12) % 12) / 11.0));
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        const double a = (i * 30.0) * M_PI / 180.0;
        p.drawLine(QPointF(7 * std::cos(a), 7 * std::sin(a)), QPointF(13 * std::cos(a), 13 * std::sin(a)));
    }
}
