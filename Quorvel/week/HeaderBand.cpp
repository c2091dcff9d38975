/*
 * Lays out the band above the time grid: for each weekday column it stacks that day's post-it
 * rows, then its all-day chips, reading the lists and state through the DaysGrid on every rebuild.
 * Widgets are kept in hashes keyed by what they show. A rebuild takes each reused one out of the
 * old hash and puts it in a new one, so whatever is left in the old hash afterwards is no longer
 * shown and is deleted. The band's height is that of the tallest column.
 */
#include "week/HeaderBand.h"

#include "kit/Palette.h"
#include "kit/WindowState.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"
#include "week/BandItems.h"
#include "week/DaysGrid.h"
#include "week/GridGeometry.h"
#include "week/GridModel.h"

#include <algorithm>

namespace {
constexpr int spacing = 4;
constexpr int inset = 2;
} // namespace

HeaderBand::HeaderBand(DaysGrid &grid, QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("HeaderBand"));
}

void HeaderBand::rebuild(double columnWidth)
{
    QuorvelAPI &api = m_grid.client();
    const WindowState &state = m_grid.state();
    const QDateTime week = state.weekDate();
    const QSet<QString> selected = GridModel::pseudosOf(api.selectPeople());
    const double fontSize = Settings::instance().real(Keys::fontSize);
    const bool showPostits = state.postitEnable() && !state.checkEnable() && !state.carEnable();
    const bool showChips = !state.carEnable();
    const double column = std::max(Grid::minColumnWidth, columnWidth);
    // At least 10 points wide, even when the column minus its two insets is smaller.
    const int maxWidth = std::max(10, int(column) - 2 * inset);

    QHash<QString, PostItRow *> rows;
    QHash<QString, AllDayChip *> chips;
    m_shownRows.clear();
    m_shownChips.clear();
    int bottom = 1;
    for (int day = 0; day < Grid::dayCount; ++day) {
        const int x = int(Grid::labelWidth + day * column) + inset;
        int y = 1;
        // Stacks widgets downward in the day's column, with spacing above each, each as wide as
        // its text but never wider than the column.
        const auto place = [&](QWidget *w) {
            const QSize hint = w->sizeHint();
            w->setGeometry(x, y + spacing, std::min(hint.width(), maxWidth), hint.height());
            w->show();
            y += spacing + hint.height();
        };
        if (showPostits) {
            for (const PostIt &postit : api.postits()) {
                // rows spans the whole week, so a post-it id already placed, on this day or an
                // earlier one, is not placed twice.
                if (!GridModel::isPostItOnDay(postit, day, week, selected) || rows.contains(postit.id))
                    continue;
                PostItRow *row = m_rows.take(postit.id);
                if (!row)
                    row = new PostItRow(m_grid, this);
                row->setPostIt(postit, GridModel::postItTint(postit, api.usersColors()), api.linkLabel(postit),
                               fontSize);
                rows.insert(postit.id, row);
                m_shownRows.append(row);
                place(row);
            }
        }
        if (showChips) {
            QHash<QString, int> seen;
            for (const Sprint &item : api.sprints()) {
                if (!GridModel::isAllDaySprintOnDay(item, day, week, selected))
                    continue;
                // Two items with id "a" on one day get the keys a#0@… and a#1@…, so each keeps its
                // own chip.
                const QString key = item.id + u'#' + QString::number(seen[item.id]++) + u'@' + item.start_date;
                AllDayChip *chip = m_chips.take(key);
                if (!chip)
                    chip = new AllDayChip(m_grid, this);
                // Check mode colours every chip red; otherwise it takes the person's colour, or no
                // fill when the person has none.
                std::optional<QColor> fill;
                if (state.checkEnable())
                    fill = Palette::red();
                else if (const auto it = api.usersColors().constFind(item.assigned_people);
                         it != api.usersColors().constEnd())
                    fill = *it;
                chip->setItem(item, fill, api.projectTitle(item), api.proposalTitle(item), fontSize);
                chips.insert(key, chip);
                m_shownChips.append(chip);
                place(chip);
            }
        }
        // A day with anything placed adds a final spacing below it; an empty day leaves the band
        // at 1.
        bottom = std::max(bottom, y + (y > 1 ? spacing : 0));
    }
    // What is no longer shown goes; later, since it may be handling an event.
    for (PostItRow *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    for (AllDayChip *chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_rows = rows;
    m_chips = chips;
    m_contentHeight = bottom;
}
