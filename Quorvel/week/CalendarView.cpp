#include "week/CalendarView.h"

#include "app/Helpers.h"
#include "app/Palette.h"
#include "app/WindowState.h"
#include "service/QuorvelAPI.h"

#include <QPainter>

namespace {
constexpr int headingHeight = 40;
constexpr int weekCellWidth = 40;
} // namespace

CalendarView::CalendarView(QuorvelAPI &client, WindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_client(client)
    , m_state(state)
{
    setObjectName(QStringLiteral("CalendarView"));
    setAccessibleName(QStringLiteral("Semaine"));
    setMinimumSize(300, 200);
    connect(&m_state, &WindowState::weekDateChanged, this, qOverload<>(&QWidget::update));
    connect(&m_client, &QuorvelAPI::sprintsChanged, this, qOverload<>(&QWidget::update));
}

void CalendarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QFont headline = font();
    headline.setBold(true);
    p.setFont(headline);
    p.setPen(palette().color(QPalette::WindowText));

    const QRect weekCell(0, 0, weekCellWidth, headingHeight);
    p.drawText(weekCell, Qt::AlignCenter, weekLabel(m_state.weekDate()));

    const QList<DayHeading> days = weekDayHeaders(m_state.weekDate());
    if (days.isEmpty())
        return;
    const qreal column = qMax(0.0, qreal(width() - weekCellWidth) / days.size());
    for (qsizetype i = 0; i < days.size(); ++i) {
        const QRectF cell(weekCellWidth + i * column, 0, column, headingHeight);
        p.fillRect(cell, Palette::withOpacity(Palette::gray(), days.at(i).isToday ? 0.6 : 0.45));
        p.setPen(Palette::withOpacity(Palette::gray(), 0.3));
        p.drawRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(cell, Qt::AlignCenter, days.at(i).text);
    }
}
