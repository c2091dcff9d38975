/*
 * Draws twelve spokes and advances a step counter on a timer that runs only between a show and a
 * hide event; each tick repaints, and the paint fades every spoke by how far it lies behind the
 * current step.
 */
#include "meetings/Spinner.h"

#include <QPainter>
#include <QTimerEvent>

namespace {
constexpr int spokes = 12;
constexpr int side = 32;
constexpr int stepMs = 80;
} // namespace

Spinner::Spinner(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Chargement"));
    setFixedSize(side, side);
}

QSize Spinner::sizeHint() const
{
    return QSize(side, side);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    // With side 32 the radius is 16 − 1.5 = 14.5, leaving room for the round cap of the 2.5-wide
    // pen; spokes run from 7.25 to 14.5.
    const qreal outer = qMin(width(), height()) / 2.0 - 1.5;
    QColor ink = palette().color(QPalette::WindowText);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int age = (m_step - i + spokes) % spokes;
        ink.setAlphaF(float(1.0 - 0.75 * age / (spokes - 1)));
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(i * 360.0 / spokes);
        p.drawLine(QPointF(0, -outer * 0.5), QPointF(0, -outer));
        p.restore();
    }
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start(stepMs, this);
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void Spinner::timerEvent(QTimerEvent *event)
{
    // Timers other than this one go on to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // The step wraps within 0..11; one lap takes 12 × 80 = 960 ms.
    m_step = (m_step + 1) % spokes;
    update();
}
