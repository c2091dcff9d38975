#pragma once

#include "kit/UserSettings.h"

#include <QDate>
#include <QDateTime>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <optional>

// The week grid's coordinates, apart from any widget. x counts from the grid's
// left edge: the hour labels take the first 40 points and day column d (0 is
// Monday, 4 is Friday) starts at 40 + d × columnWidth. y counts from the top of
// the first visible half-hour row, hourHeight points per hour. Painting, hit
// tests, blocks, drags and the now-marker all convert through this one class.
namespace Grid {
inline constexpr double labelWidth = 40;
inline constexpr double minColumnWidth = 30;
inline constexpr double minRowHeight = 10;
inline constexpr int dayCount = 5;
inline constexpr int slotsPerDay = 48;   // half hours
inline constexpr int minutesPerDay = 24 * 60;
} // namespace Grid

// The visible half-hour slots, first and last included, made safe to draw: a
// stored "calHours" can hold anything, but a day has 48 half hours. Slots are
// kept within 0…47 and a range written backwards is read forwards, so the grid
// always has between 1 and 48 rows.
struct VisibleSlots {
    int first = 16;
    int last = 38;

    static VisibleSlots from(const UserSettings::CalHours &hours);
    static VisibleSlots stored(); // the "calHours" setting, read now
    int count() const { return last - first + 1; }
    friend bool operator==(const VisibleSlots &, const VisibleSlots &) = default;
};

class GridGeometry
{
public:
    GridGeometry() = default;
    // Sizes that are not finite, or below the grid's minimum (a column of 30
    // points, a row of 10), are raised to it: every view of the grid then
    // agrees on one row height, whatever the band left for the rows.
    GridGeometry(double columnWidth, double hourHeight, VisibleSlots visible);

    double columnWidth() const { return m_columnWidth; }
    double hourHeight() const { return m_hourHeight; }
    double rowHeight() const { return m_hourHeight / 2; }
    double quarterHeight() const { return m_hourHeight / 4; }
    const VisibleSlots &visibleSlots() const { return m_slots; }
    int calStart() const { return m_slots.first; }
    int calEnd() const { return m_slots.last; }
    int rowCount() const { return m_slots.count(); }
    double gridHeight() const { return rowCount() * rowHeight(); }
    double gridWidth() const { return Grid::labelWidth + Grid::dayCount * m_columnWidth; }

    // Left edge of day column d.
    double dayLeft(int day) const { return Grid::labelWidth + day * m_columnWidth; }
    // The day column under x, truncated toward zero: left of Monday gives 0 or
    // less, right of Friday 5 or more.
    int dayAt(double x) const;
    // Top of the row of `slot`.
    double slotTop(int slot) const { return (slot - m_slots.first) * rowHeight(); }
    // y of a time of day, in minutes after midnight.
    double yForMinutes(double minutes) const;
    // Whole quarter hours from the first visible row to y, rounded to the
    // nearest, halves away from zero (2.5 gives 3, -2.5 gives -3).
    int quarterAt(double y) const;
    // y snapped to the nearest quarter hour.
    double snapQuarter(double y) const { return quarterAt(y) * quarterHeight(); }
    // Minutes after midnight at a quarter index.
    int minutesAtQuarter(int quarter) const { return m_slots.first * 30 + quarter * 15; }

    friend bool operator==(const GridGeometry &, const GridGeometry &) = default;

private:
    double m_columnWidth = 100;
    double m_hourHeight = 40;
    VisibleSlots m_slots;
};

// Points per hour from the height the band leaves to the rows:
// (total − band) ÷ rows × 2. What no row count can give is 0, which
// GridGeometry raises to its minimum.
double hourHeightFor(double totalHeight, double bandHeight, int rowCount);

// The local wall-clock time `minutes` after the start of `day` (0…1440; 1440 is
// the next day's midnight). A time the change to summer time skips becomes the
// first time after the gap; a repeated time is its first occurrence.
QDateTime wallClock(const QDate &day, int minutes);

// The Monday of the ISO week holding `date`, at 00:00 local time.
QDate mondayOf(const QDateTime &date);

// Where the now-marker's point lies: the middle of today's column, at the
// present time. None when `now` is outside the displayed week, on a weekend,
// or outside the visible hours.
std::optional<QPointF> nowMarkerPosition(const QDateTime &now, const QDateTime &weekDate, const GridGeometry &g);

// The marker's head: a triangle whose tip is the middle of the right edge.
QPolygonF markerTriangle(const QRectF &rect);
