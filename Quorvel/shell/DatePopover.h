#pragma once

#include <QFrame>

class QCalendarWidget;
class WindowState;

// The month calendar that the toolbar's calendar button opens. Picking a day
// moves the displayed week there at once and leaves the popover open; a click
// elsewhere closes it.
class DatePopover : public QFrame
{
    Q_OBJECT

public:
    DatePopover(WindowState &state, QWidget *parent = nullptr);

    QCalendarWidget *calendar() const { return m_calendar; }

    // Opens below `anchor`, inside the screen.
    void popUp(QWidget *anchor);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void followWeekDate();

    WindowState &m_state;
    QCalendarWidget *m_calendar;
};
