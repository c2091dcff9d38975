/*
 * Builds the month calendar popup and keeps its selected day and the window state's week date in
 * step both ways. A picked day goes to the state through pickDay, and each week-date change moves
 * the selection back. popUp resyncs before showing, and hiding turns showNewDate off.
 */
#include "shell/DatePopover.h"

#include "shell/PanelWidgets.h"
#include "kit/WindowState.h"

#include <QCalendarWidget>
#include <QVBoxLayout>

DatePopover::DatePopover(WindowState &state, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_state(state)
    , m_calendar(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("datePopover"));
    setAccessibleName(QStringLiteral("Choisir une date"));
    setFrameShape(QFrame::StyledPanel);
    // The click that closes the popover on its own button must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_calendar);

    m_calendar->setAccessibleName(QStringLiteral("Date"));
    m_calendar->setLocale(QLocale(QLocale::French, QLocale::France));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    m_calendar->setGridVisible(false);
    nameCalendarControls(m_calendar);
    followWeekDate();

    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
            [this] { m_state.pickDay(m_calendar->selectedDate()); });
    connect(&m_state, &WindowState::weekDateChanged, this, &DatePopover::followWeekDate);
}

void DatePopover::followWeekDate()
{
    // The week date is turned to local time before its day is taken, so the selected day is the
    // local one.
    const QDate day = m_state.weekDate().toLocalTime().date();
    // Comparing first means an unchanged day causes no new selection, and so no pickDay back into
    // the state.
    if (m_calendar->selectedDate() != day)
        m_calendar->setSelectedDate(day);
}

void DatePopover::popUp(QWidget *anchor)
{
    followWeekDate();
    adjustSize();
    const QPoint below = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4))
                                : QPoint(0, 0);
    showPopupAt(this, below, anchor);
    m_calendar->setFocus();
}

void DatePopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Any hiding clears showNewDate, whether it comes from a click outside or from code.
    m_state.setShowNewDate(false);
}
