/*
 * Builds the working-hours editor: a row of checkable weekday segments in an exclusive button
 * group, above a SlotRows widget that paints one rounded row per visible slot and turns a left
 * click on a row into a toggle. The editor holds the parsed working slots and the picked day.
 * SlotRows keeps no state of its own and reads both back through the editor on every paint, size
 * query and click. A day that the parsed value has no group for shows no rows, so rows appear only
 * once parseHoursOff has read a stored value with a group for that day. Each toggle writes the
 * whole value back to the settings and repaints.
 */
#include "shell/HoursOffEditor.h"

#include "kit/ButtonAccessibility.h"
#include "kit/Palette.h"
#include "shell/PanelWidgets.h"
#include "kit/PrefRules.h"
#include "platform/Console.h"
#include "platform/Settings.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Vertical gap between rows. Rows are spaced by it, but the last row has none after it.
constexpr int rowSpacing = 1;
constexpr int rowPadding = 2;
constexpr qreal rowRadius = 3;

// Slightly smaller caption font, never below 7 points: a 13-point base gives 12, and a 7.5-point
// base gives 7.
QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(qMax(7.0, base.pointSizeF() - 1));
    return font;
}

} // namespace

// The rows of the picked day, painted together; a click hits one row.
class SlotRows : public QWidget
{
public:
    explicit SlotRows(HoursOffEditor &editor)
        : QWidget(&editor)
        , m_editor(editor)
    {
        setAccessibleName(QStringLiteral("Heures travaillées"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    // One caption line plus padding above and below. A 14-pixel line gives an 18-pixel row.
    int rowHeight() const { return QFontMetrics(captionFont(font())).height() + 2 * rowPadding; }

    // Shows the visible slots only while the picked day has a group in the parsed value.
    QList<int> shownSlots() const
    {
        const int day = m_editor.selectedDay();
        if (day >= m_editor.hoursOff().size())
            return {}; // a weekday without a group has no rows
        return m_editor.rowSlots();
    }

    QRect rowRect(int index) const
    {
        // Rows stack from the top. With 18-pixel rows, row 2 starts at y = 2 × 19 = 38.
        return QRect(0, index * (rowHeight() + rowSpacing), width(), rowHeight());
    }

    QSize sizeHint() const override
    {
        const qsizetype rows = shownSlots().size();
        // The spacing after the last row is left out: 3 rows of 18 give 3 × 19 − 1 = 56, and no
        // rows give 0, so the area collapses.
        const int height = rows == 0 ? 0 : int(rows) * (rowHeight() + rowSpacing) - rowSpacing;
        return QSize(QFontMetrics(captionFont(font())).horizontalAdvance(QStringLiteral("00h00 - 00h00")) + 16,
                     height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(captionFont(font()));
        const QList<int> shown = shownSlots();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const int slot = shown.at(i);
            const QRect row = rowRect(int(i));
            QPainterPath shape;
            shape.addRoundedRect(QRectF(row), rowRadius, rowRadius);
            // A working slot is filled almost clear (0.1 opacity); a slot off work is filled dark
            // (0.7).
            p.fillPath(shape, Palette::withOpacity(Palette::gray(), m_editor.isWorking(slot) ? 0.1 : 0.7));
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(row.adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, PrefRules::slotRangeLabel(slot));
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QList<int> shown = shownSlots();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // The hit test uses the same rowRect as painting, so a click matches the drawn row. A
            // click in the 1-pixel gaps hits nothing.
            if (rowRect(int(i)).contains(event->position().toPoint())) {
                m_editor.toggleHourOff(shown.at(i));
                return;
            }
        }
    }

private:
    HoursOffEditor &m_editor;
};

// The picker's button ids are the indexes into this list, so a day is always 0 to 4.
const QStringList HoursOffEditor::days{QStringLiteral("Lun"), QStringLiteral("Mar"), QStringLiteral("Mer"),
                                       QStringLiteral("Jeu"), QStringLiteral("Ven")};

HoursOffEditor::HoursOffEditor(QWidget *parent)
    : QWidget(parent)
    , m_dayGroup(new QButtonGroup(this))
    , m_rows(new SlotRows(*this))
{
    ButtonAccessibility::install();
    setAccessibleName(QStringLiteral("Heures de travail"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *picker = new QHBoxLayout;
    picker->setSpacing(0);
    for (int i = 0; i < days.size(); ++i) {
        auto *button = new QPushButton(days.at(i), this);
        // Joins the buttons into one segmented control, rounding only the outer corners of the
        // first and last.
        makeSegment(button, i, int(days.size()));
        button->setAccessibleName(days.at(i));
        button->setMinimumWidth(10);
        // The horizontal size hint is ignored, so the five segments share the editor's width
        // whatever their text.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        m_dayGroup->addButton(button, i);
        picker->addWidget(button);
    }
    // Matches the default selected day of 0.
    m_dayGroup->button(0)->setChecked(true);
    layout->addLayout(picker);
    layout->addWidget(m_rows);

    // idClicked passes the button's id, which is the day index.
    connect(m_dayGroup, &QButtonGroup::idClicked, this, &HoursOffEditor::setSelectedDay);
    // The rows follow the visible hours at once.
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString &key) {
        // The visible hours set how many rows exist, so the height is recomputed as well as
        // repainted.
        if (key == QLatin1String(Keys::calHours.name)) {
            m_rows->updateGeometry();
            m_rows->update();
        }
    });
}

void HoursOffEditor::parseHoursOff()
{
    // The number of groups may change with the stored value, which can add or remove the picked
    // day's rows.
    m_hoursOff = UserSettings::hoursOff();
    m_rows->updateGeometry();
    m_rows->update();
}

void HoursOffEditor::setSelectedDay(int day)
{
    // Out-of-range days are ignored, leaving both the selection and the picker as they were.
    if (day < 0 || day >= days.size())
        return;
    m_selectedDay = day;
    // Checking the button shows a change made in code; the exclusive group unchecks the previous
    // day.
    if (QAbstractButton *button = m_dayGroup->button(day))
        button->setChecked(true);
    m_rows->updateGeometry();
    m_rows->update();
}

QPushButton *HoursOffEditor::dayButton(int day) const
{
    // Returns nullptr for an id that is not in the group.
    return qobject_cast<QPushButton *>(m_dayGroup->button(day));
}

QList<int> HoursOffEditor::rowSlots() const
{
    return PrefRules::panelCalHours().slotRange();
}

QRect HoursOffEditor::rowRect(int slot) const
{
    // Maps a slot to its position among the shown rows, then shifts the row from SlotRows'
    // coordinates into the editor's.
    const qsizetype index = m_rows->shownSlots().indexOf(slot);
    if (index < 0)
        return {};
    return m_rows->rowRect(int(index)).translated(m_rows->pos());
}

bool HoursOffEditor::isWorking(int slot) const
{
    return UserSettings::workingSlots(m_hoursOff, m_selectedDay).contains(slot);
}

void HoursOffEditor::toggleHourOff(int slot)
{
    // Same rule as shownSlots: a day without a group has no rows, so there is nothing to toggle.
    if (m_selectedDay >= m_hoursOff.size())
        return;
    // The return value tells whether the slot is now working time.
    const bool on = UserSettings::toggleWorkingSlot(m_hoursOff, m_selectedDay, slot);
    console((on ? QStringLiteral("toggle ON ") : QStringLiteral("toggle OFF ")) + QString::number(slot));
    UserSettings::storeHoursOff(m_hoursOff);
    // The row count is unchanged, so a repaint is enough, with no geometry update.
    m_rows->update();
}
