#pragma once

#include <QWidget>

class QuorvelAPI;
class WindowState;

// The week area of the main window: the heading row (the ISO week number and
// the five day headings of the displayed week) above the day grid.
class CalendarView : public QWidget
{
    Q_OBJECT

public:
    CalendarView(QuorvelAPI &client, WindowState &state, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QuorvelAPI &m_client;
    WindowState &m_state;
};
