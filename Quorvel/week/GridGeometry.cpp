/*
 * Turns stored hour settings into a safe row range and converts between grid coordinates, times
 * and days for the week view. VisibleSlots::from is the one place a slot range is clamped and
 * ordered. GridGeometry applies it again in its constructor, so any geometry holds 1 to 48 rows.
 * The free functions read a geometry but keep no state.
 */
#include "week/GridGeometry.h"

#include "kit/Helpers.h"
#include "service/WeekRange.h"

#include <algorithm>
#include <cmath>

VisibleSlots VisibleSlots::from(const UserSettings::CalHours &hours)
{
    int first = std::clamp(hours.first, 0, Grid::slotsPerDay - 1);
    int last = std::clamp(hours.last, 0, Grid::slotsPerDay - 1);
    // A backwards range such as first 40, last 10 becomes 10…40 rather than an empty grid.
    if (last < first)
        std::swap(first, last);
    return {first, last};
}

VisibleSlots VisibleSlots::stored()
{
    return from(UserSettings::calHours());
}

GridGeometry::GridGeometry(double columnWidth, double hourHeight, VisibleSlots visible)
    : m_columnWidth(std::isfinite(columnWidth) ? std::max(columnWidth, Grid::minColumnWidth) : Grid::minColumnWidth)
    , m_hourHeight(std::isfinite(hourHeight) ? std::max(hourHeight, 2 * Grid::minRowHeight) : 2 * Grid::minRowHeight)
    , m_slots(VisibleSlots::from({visible.first, visible.last}))
{
}

int GridGeometry::dayAt(double x) const
{
    const double d = std::trunc((x - Grid::labelWidth) / m_columnWidth);
    // Clamped while still a double, so an infinite or huge quotient never overflows the int
    // conversion.
    return int(std::clamp(d, -1e6, 1e6));
}

double GridGeometry::yForMinutes(double minutes) const
{
    return (minutes / 60.0 - m_slots.first * 0.5) * m_hourHeight;
}

int GridGeometry::quarterAt(double y) const
{
    const double q = std::round(y / quarterHeight()); // std::round: halves away from zero
    return int(std::clamp(q, -1e6, 1e6));
}

double hourHeightFor(double totalHeight, double bandHeight, int rowCount)
{
    if (rowCount <= 0)
        return 0;
    // Each row is half an hour, hence × 2: a total of 500, a band of 60 and 22 rows give 440 ÷ 22
    // × 2 = 40 points per hour.
    const double h = (totalHeight - bandHeight) / rowCount * 2;
    return std::isfinite(h) ? h : 0;
}

QDateTime wallClock(const QDate &day, int minutes)
{
    minutes = std::clamp(minutes, 0, Grid::minutesPerDay);
    // 1440 is read as midnight of the next day; the modulo then gives 0.
    const QDate date = minutes == Grid::minutesPerDay ? day.addDays(1) : day;
    int m = minutes % Grid::minutesPerDay;
    QDateTime at(date, QTime(m / 60, m % 60), Qt::LocalTime);
    // Inside the gap of the change to summer time: the first minute after it.
    for (int step = 0; !at.isValid() && step < 24 * 60; ++step) {
        ++m;
        // Stepping reached the end of the day, so the next midnight stands for the skipped time.
        if (m == Grid::minutesPerDay)
            return QDateTime(date.addDays(1), QTime(0, 0), Qt::LocalTime);
        at = QDateTime(date, QTime(m / 60, m % 60), Qt::LocalTime);
    }
    return at;
}

QDate mondayOf(const QDateTime &date)
{
    return mondayOf(date.toLocalTime().date());
}

std::optional<QPointF> nowMarkerPosition(const QDateTime &now, const QDateTime &weekDate, const GridGeometry &g)
{
    if (!isSameWeek(now, weekDate))
        return std::nullopt;
    const QDateTime local = now.toLocalTime();
    const int d = local.date().dayOfWeek() - 1;
    if (d < 0 || d >= Grid::dayCount)
        return std::nullopt;
    const QTime t = local.time();
    // With calStart 16 (08:00) and 40 points per hour, 09:30 gives (9 − 8) × 40 + 0.5 × 40 = 60.
    const double y = (t.hour() - g.calStart() * 0.5) * g.hourHeight() + t.minute() / 60.0 * g.hourHeight();
    if (y < 0 || y > g.gridHeight())
        return std::nullopt;
    const double x = g.columnWidth() * 0.5 + d * g.columnWidth() + Grid::labelWidth;
    return QPointF(x, y);
}

QPolygonF markerTriangle(const QRectF &rect)
{
    QPolygonF triangle;
    triangle << QPointF(rect.right(), rect.center().y()) << rect.topLeft() << rect.bottomLeft();
    return triangle;
}
