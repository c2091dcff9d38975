#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

// The state the main window's views share. Each field has a getter, a setter
// and a <name>Changed() signal emitted after a change (a setter given the value
// the field already holds changes nothing and says nothing). The toolbar's
// actions are here too, so that buttons, shortcuts and tests run the same code.
class WindowState : public QObject
{
    Q_OBJECT

public:
    // The window opens on the week of `now`, post-its shown, every other flag off.
    explicit WindowState(const QDateTime &now, QObject *parent = nullptr);
    explicit WindowState(QObject *parent = nullptr); // now: Clock::now()

    // the displayed date: any instant inside the displayed week
    QDateTime weekDate() const { return m_weekDate; }
    void setWeekDate(const QDateTime &value);
    // toggled to ask the week view for a reload; only the change matters
    bool reload() const { return m_reload; }
    void setReload(bool value);
    // the post-its are shown above the grid
    bool postitEnable() const { return m_postitEnable; }
    void setPostitEnable(bool value);
    // the week shows the vehicle bookings instead of the work items
    bool carEnable() const { return m_carEnable; }
    void setCarEnable(bool value);
    // the blocks are coloured by the kind of their project
    bool checkEnable() const { return m_checkEnable; }
    void setCheckEnable(bool value);
    // the meeting sheet is shown
    bool isVisios() const { return m_isVisios; }
    void setIsVisios(bool value);
    // the preferences inspector is shown
    bool showingDetail() const { return m_showingDetail; }
    void setShowingDetail(bool value);
    // the date popover is shown
    bool showNewDate() const { return m_showNewDate; }
    void setShowNewDate(bool value);
    // the people sidebar is shown
    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool value);
    // The pseudos whose items the grid holds: the week view sets it when a
    // work-item reload starts (the people it asks for) and puts it back when
    // the reload fails. The people sidebar's observer reads it to decide
    // whether a newly selected person needs a reload. Until the week view has
    // set it once, hasLastFetchedPeople() is false.
    QStringList lastFetchedPeople() const { return m_lastFetchedPeople; }
    bool hasLastFetchedPeople() const { return m_hasLastFetchedPeople; }
    void setLastFetchedPeople(const QStringList &pseudos);

    // ---- toolbar actions ----
    void shiftWeek(int weeks);   // seven calendar days per week
    void pickDay(QDate day);     // a day picked in a month calendar; the time of day stays
    void goToToday();            // Clock::now(), even inside the displayed week
    void toggleReload();
    void togglePostit();
    void toggleVehicle();        // check goes off when the vehicle display comes on
    void toggleCheck();          // the vehicle display goes off when check comes on
    void toggleVisios();
    void toggleDetail();
    void toggleNewDate();
    void toggleSidebar();

Q_SIGNALS:
    void weekDateChanged();
    void reloadChanged();
    void postitEnableChanged();
    void carEnableChanged();
    void checkEnableChanged();
    void isVisiosChanged();
    void showingDetailChanged();
    void showNewDateChanged();
    void sidebarVisibleChanged();
    void lastFetchedPeopleChanged();

private:
    QDateTime m_weekDate;
    bool m_reload = false;
    bool m_postitEnable = true;
    bool m_carEnable = false;
    bool m_checkEnable = false;
    bool m_isVisios = false;
    bool m_showingDetail = false;
    bool m_showNewDate = false;
    bool m_sidebarVisible = false;
    QStringList m_lastFetchedPeople;
    bool m_hasLastFetchedPeople = false;
};
