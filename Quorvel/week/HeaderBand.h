#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

class AllDayChip;
class DaysGrid;
class PostItRow;

// The band above the time grid: under each weekday, that day's post-its of
// the selected people (while post-its are shown and neither check nor vehicle
// mode is on), then its all-day items (unless in vehicle mode). Rows and chips
// are as wide as their text, at most a day column, and are reused by the
// identity of what they show.
class HeaderBand : public QWidget
{
    Q_OBJECT

public:
    HeaderBand(DaysGrid &grid, QWidget *parent);

    // Places the band's content for the current lists and state.
    void rebuild(double columnWidth);
    // The band's height for its content; at least 1.
    int contentHeight() const { return m_contentHeight; }

    // In day order, then list order.
    const QList<PostItRow *> &postItRows() const { return m_shownRows; }
    const QList<AllDayChip *> &chips() const { return m_shownChips; }

private:
    DaysGrid &m_grid;
    QHash<QString, PostItRow *> m_rows;
    QHash<QString, AllDayChip *> m_chips;
    QList<PostItRow *> m_shownRows;
    QList<AllDayChip *> m_shownChips;
    int m_contentHeight = 1;
};
