/*
 * Lays out the week area and keeps its three children in step: the WeekReloader, which supplies
 * the day headings and the reload state; the DaysGrid, hidden until the metrics allow it; and the
 * BusyOverlay on top. The reloader's heading changes reach placeGrid and a repaint. Its reloading
 * and failure changes, together with the standing notice, are folded into one veil by syncVeil.
 * placeGrid and paintEvent both take their sizes from metricsFor, so the headings and the grid
 * columns share one column width. The destructor removes the grid before the operations it calls
 * are destroyed.
 */
#include "week/CalendarView.h"

#include "kit/Helpers.h"
#include "kit/Palette.h"
#include "kit/WindowState.h"
#include "service/QuorvelAPI.h"
#include "week/BusyOverlay.h"
#include "week/DaysGrid.h"
#include "week/WeekOperations.h"
#include "week/WeekReloader.h"

#include <QPainter>

CalendarView::CalendarView(QuorvelAPI &client, WindowState &state, QWidget *parent)
    : CalendarView(client, state, nullptr, parent)
{
}

CalendarView::CalendarView(QuorvelAPI &client, WindowState &state, std::unique_ptr<WeekOperations> operations,
                           QWidget *parent)
    : QWidget(parent)
    , m_client(client)
    , m_state(state)
    , m_operations(operations ? std::move(operations) : std::make_unique<WeekOperations>(client))
{
    setObjectName(QStringLiteral("CalendarView"));
    setAccessibleName(QStringLiteral("Semaine"));
    setMinimumSize(300, 200);

    m_reloader = new WeekReloader(*m_operations, m_state, this);
    m_grid = new DaysGrid(*m_operations, m_state, this);
    // The grid stays hidden until placeGrid finds day headings and a usable size, and daysGrid()
    // returns nullptr while it is hidden.
    m_grid->hide();
    // It is created after the grid, so it stacks above it as a later sibling. placeGrid raises it
    // again each time it shows the grid.
    m_overlay = new BusyOverlay(this);

    // A new date only repaints the week number cell; the day headings change when the reloader
    // emits daysOfWeekChanged.
    connect(&m_state, &WindowState::weekDateChanged, this, qOverload<>(&QWidget::update));
    connect(m_reloader, &WeekReloader::daysOfWeekChanged, this, [this] {
        placeGrid();
        update();
    });
    // Both signals rebuild the veil from all four inputs at once, so the order in which they
    // arrive does not change the veil that results.
    connect(m_reloader, &WeekReloader::isReloadingChanged, this, &CalendarView::syncVeil);
    connect(m_reloader, &WeekReloader::failureChanged, this, &CalendarView::syncVeil);
    // The same reload as the toolbar's button and Ctrl+R.
    connect(m_overlay, &BusyOverlay::reloadRequested, &m_state, &WindowState::toggleReload);
}

void CalendarView::setStandingNotice(const std::optional<WeekVeil::Notice> &notice)
{
    m_notice = notice;
    syncVeil();
}

void CalendarView::syncVeil()
{
    m_overlay->setVeil(WeekVeil::veilFor(m_notice, m_reloader->isReloading(), m_reloader->failure(),
                                         m_reloader->failedOnRefusedToken()));
}

CalendarView::~CalendarView()
{
    // The grid and its blocks call the operations: they go first.
    delete m_grid;
    // QWidget's destructor then deletes the remaining children; with the pointer cleared,
    // daysGrid() returns nullptr rather than a deleted grid.
    m_grid = nullptr;
}

DaysGrid *CalendarView::daysGrid() const
{
    return m_grid && !m_grid->isHidden() ? m_grid : nullptr;
}

CalendarView::Metrics CalendarView::metricsFor(QSize offered, int dayCount)
{
    constexpr int narrow = 300;
    constexpr double fixed = 260;
    constexpr double margin = 40;
    constexpr double limit = 3000;
    Metrics m;
    // For example, 800×600 with 5 days gives a width of 760, a height of 560 and columns of 152. A
    // size of 300×300 or less falls back to 260 on that axis.
    const double width = offered.width() <= narrow ? fixed : offered.width() - margin;
    m.gridHeight = offered.height() <= narrow ? fixed : offered.height() - margin;
    if (dayCount <= 0)
        return m; // no column width: no grid
    m.columnWidth = std::max(0.0, width / dayCount);
    // For instance, a width of 15040 over 5 days gives columns of 3000, which is not below the
    // limit, so the grid is left out.
    m.showsGrid = m.columnWidth > 0 && m.columnWidth < limit && m.gridHeight > 0 && m.gridHeight < limit;
    return m;
}

void CalendarView::placeGrid()
{
    const Metrics m = metricsFor(size(), int(m_reloader->daysOfWeek().size()));
    if (!m.showsGrid) {
        m_grid->hide();
        return;
    }
    // The grid sits under the heading row. Its height comes from the metrics, not from what
    // remains of the view.
    m_grid->setGeometry(0, headingHeight, width(), int(m.gridHeight));
    m_grid->setMetrics(m.columnWidth, m.gridHeight);
    m_grid->show();
    m_overlay->raise();
}

void CalendarView::resizeEvent(QResizeEvent *)
{
    placeGrid();
    // A hidden overlay is not resized here.
    if (m_overlay->isVisible())
        m_overlay->setGeometry(rect());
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

    const QList<DayHeading> &days = m_reloader->daysOfWeek();
    // The metrics are computed before the empty check. With no headings, only the week cell drawn
    // above shows.
    const Metrics m = metricsFor(size(), int(days.size()));
    if (days.isEmpty())
        return;
    for (qsizetype i = 0; i < days.size(); ++i) {
        // The columns start after the week cell. At 800 wide with 5 days, the cells run from 40 to
        // 40 + 5×152 = 800.
        const QRectF cell(weekCellWidth + i * m.columnWidth, 0, m.columnWidth, headingHeight);
        p.fillRect(cell, Palette::withOpacity(Palette::gray(), days.at(i).isToday ? 0.6 : 0.45));
        p.setPen(Palette::withOpacity(Palette::gray(), 0.3));
        // The half-pixel inset keeps the one-pixel outline inside the cell.
        p.drawRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, days.at(i).text);
    }
}
