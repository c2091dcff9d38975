#pragma once

#include "editor/SprintView.h"
#include "service/Sprint.h"
#include "service/User.h"
#include "week/CreateDrag.h"
#include "week/GridGeometry.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class HeaderBand;
class QuorvelAPI;
class TimeGrid;
class WeekOperations;
class WindowState;

// The week grid under the day headings: the band of post-its and all-day
// items above the half-hour time grid. It owns what the flows of the week
// share: the drawn item and the opened item, the editor sheet that shows one
// of them, the deletion questions, and the hour height that follows the band.
//
// Changes of the client's lists, of the selection and of the settings are
// gathered and laid out once (band, hour height, blocks), never once per
// change: on the next turn of the event loop, before the repaint they cause.
class DaysGrid : public QWidget
{
    Q_OBJECT

public:
    DaysGrid(WeekOperations &operations, WindowState &state, QWidget *parent = nullptr);
    ~DaysGrid() override;

    QuorvelAPI &client() const;
    WeekOperations &operations() const { return m_operations; }
    WindowState &state() const { return m_state; }

    // The column width and the height given to band and rows together.
    void setMetrics(double columnWidth, double totalHeight);
    double columnWidth() const { return m_columnWidth; }
    double totalHeight() const { return m_totalHeight; }
    // Points per hour: what the band leaves for the rows (the geometry raises
    // it to its minimum for drawing).
    double hourHeight() const { return m_hourHeight; }
    const GridGeometry &geometry() const { return m_geometry; }

    HeaderBand *band() const { return m_band; }
    TimeGrid *timeGrid() const { return m_timeGrid; }

    // Lays out now what is waiting for the next turn (tests, benchmarks).
    void flushLayout();
    // Lays out at the next turn of the event loop.
    void scheduleLayout();

    // ---- the drawn item and the editor ----
    const Sprint &sprintViewEvent() const { return m_sprintViewEvent; }
    const Sprint &sprintViewEventUpdate() const { return m_sprintViewEventUpdate; }
    double newEventSize() const { return m_newEventSize; }
    std::optional<SprintViewType> sprintViewType() const { return m_mode; }
    SprintView *sheet() const { return m_sheet; }

    // The drag on the grid drew (or redrew) a new item.
    void updateNewEvent(const NewItemSpan &span);
    // The drag ended after drawing: the editor opens on the drawn item, for a
    // booking in vehicle mode.
    void finishNewEventDrag();
    // Escape during the drag: the drawn item goes, no editor opens.
    void cancelNewEvent();
    // A tap on an item: the editor opens on it (absences open nothing).
    void openItem(const Sprint &item);

    // ---- deletion, post-its, all-day items ----
    // Asks who to delete the item for, then deletes. `item` is the item as
    // the user saw it when asking: its people and copies are those deleted.
    void requestDelete(const Sprint &item);
    // The all-day chip's "Supprimer": asks, then deletes for all its people.
    void requestAllDayDelete(const Sprint &item);
    void confirmAllDayDelete(const Sprint &item);
    // "Mettre au planning": the item gets hours (from 09:00 when it had none)
    // for every person on it. Shown at once; put back if the service refuses.
    void moveToPlanning(const Sprint &item);
    // Flips the post-it's status at once and sends it; put back if the
    // service refuses.
    void togglePostItStatus(const QString &postitId);

Q_SIGNALS:
    void layoutApplied();
    void sprintViewTypeChanged();
    // After a deletion task, a post-it update or a "Mettre au planning" has
    // ended (tests wait on these).
    void deletionEnded();
    void postItUpdateEnded(bool succeeded);
    void moveToPlanningEnded(bool succeeded);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLayout();
    void setSprintViewType(std::optional<SprintViewType> mode);
    void openSheet();
    void closeSheet();
    void endDrawnItem();
    void endOpenedItem();
    void deleteFor(QStringList people, Sprint item);

    WeekOperations &m_operations;
    WindowState &m_state;
    HeaderBand *m_band;
    TimeGrid *m_timeGrid;
    // A layout is asked for and not done yet.
    bool m_layoutPending = false;

    double m_columnWidth = 0;
    double m_totalHeight = 0;
    double m_hourHeight = 10;
    GridGeometry m_geometry;

    Sprint m_sprintViewEvent;
    Sprint m_sprintViewEventUpdate;
    // The opened item as it was when the editor opened.
    Sprint m_openedItem;
    double m_newEventSize = 0;
    std::optional<SprintViewType> m_mode;
    QPointer<SprintView> m_sheet;
};
