#pragma once

#include "week/WeekVeil.h"

#include <QWidget>

#include <memory>
#include <optional>

class BusyOverlay;
class DaysGrid;
class QuorvelAPI;
class WeekOperations;
class WeekReloader;
class WindowState;

// The week area of the main window: the heading row (the ISO week number and
// the five day headings of the displayed week) above the day grid, under a
// busy veil while the week reloads. The week is reloaded by its WeekReloader
// whenever the displayed date or the reload flag changes; nothing is loaded
// before the first such change, and until then only the week number shows.
// After a failed reload the veil stays, says why and offers to reload, until
// a reload succeeds.
class CalendarView : public QWidget
{
    Q_OBJECT

public:
    // `operations`: the service calls of the grid and its blocks; none gives
    // the client's own. The view keeps what it is given.
    CalendarView(QuorvelAPI &client, WindowState &state, QWidget *parent = nullptr);
    CalendarView(QuorvelAPI &client, WindowState &state, std::unique_ptr<WeekOperations> operations,
                 QWidget *parent = nullptr);
    ~CalendarView() override;

    WeekReloader &reloader() const { return *m_reloader; }
    WeekOperations &operations() const { return *m_operations; }
    // nullptr while the guards of the geometry leave the grid out (no day
    // headings yet, or a size the grid cannot take).
    DaysGrid *daysGrid() const;
    BusyOverlay *overlay() const { return m_overlay; }
    // A reason why no week can be loaded at all (no usable service address):
    // the veil shows it, whatever the reloads do, for as long as it stands.
    void setStandingNotice(const std::optional<WeekVeil::Notice> &notice);

    static constexpr int headingHeight = 40;
    static constexpr int weekCellWidth = 40;
    // Column width and grid height for an offered size and day count; a
    // column width outside (0, 3000) or a height outside (0, 3000) leaves the
    // grid out.
    struct Metrics {
        double columnWidth = 0;
        double gridHeight = 0;
        bool showsGrid = false;
    };
    static Metrics metricsFor(QSize offered, int dayCount);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeGrid();
    void syncVeil();

    QuorvelAPI &m_client;
    WindowState &m_state;
    std::unique_ptr<WeekOperations> m_operations;
    WeekReloader *m_reloader;
    DaysGrid *m_grid;
    BusyOverlay *m_overlay;
    std::optional<WeekVeil::Notice> m_notice;
};
