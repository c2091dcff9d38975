#pragma once

#include "kit/UserSettings.h"

#include <QWidget>

class QButtonGroup;
class QPushButton;
class SlotRows;

// The working-hours editor: a weekday picker (Lun … Ven) over one row per
// visible half-hour slot. A row is light while its slot is working time for
// the picked day and dark while it is not; a click switches it and stores
// the whole "hoursOff" text at once.
class HoursOffEditor : public QWidget
{
    Q_OBJECT

public:
    explicit HoursOffEditor(QWidget *parent = nullptr);

    static const QStringList days; // "Lun", "Mar", "Mer", "Jeu", "Ven"

    // Reads the stored "hoursOff" into the editor (the panel does it each
    // time it comes on screen).
    void parseHoursOff();
    const UserSettings::WorkingSlots &hoursOff() const { return m_hoursOff; }

    int selectedDay() const { return m_selectedDay; }
    void setSelectedDay(int day);
    QPushButton *dayButton(int day) const;

    // The visible slots, from the stored "calHours"; one row each while the
    // picked day has a group.
    QList<int> rowSlots() const;
    // Where the row of `slot` is drawn, in the editor's coordinates; empty
    // when the slot has no row.
    QRect rowRect(int slot) const;

    // Switches the slot for the picked day, prints "toggle ON n" or
    // "toggle OFF n" and stores the text.
    void toggleHourOff(int slot);

private:
    friend class SlotRows;
    bool isWorking(int slot) const;

    UserSettings::WorkingSlots m_hoursOff;
    int m_selectedDay = 0;
    QButtonGroup *m_dayGroup;
    SlotRows *m_rows;
};
