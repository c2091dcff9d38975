/*
 * Holds the main window's shared flags and displayed date; each setter stores and signals only on
 * a real change. The toolbar actions compute the next value, through WindowRules for the week step
 * and the vehicle and check pair, and hand it to the matching setter, so every change, whatever
 * starts it, emits its signal the same way.
 */
#include "kit/WindowState.h"

#include "kit/WindowRules.h"
#include "platform/Clock.h"

WindowState::WindowState(const QDateTime &now, QObject *parent)
    : QObject(parent)
    , m_weekDate(now)
{
}

WindowState::WindowState(QObject *parent)
    : WindowState(Clock::now(), parent)
{
}

void WindowState::setWeekDate(const QDateTime &value)
{
    // QDateTime compares instants, so the same moment given in another time spec counts as no
    // change.
    if (m_weekDate == value)
        return;
    m_weekDate = value;
    Q_EMIT weekDateChanged();
}

void WindowState::setReload(bool value)
{
    if (m_reload == value)
        return;
    m_reload = value;
    Q_EMIT reloadChanged();
}

void WindowState::setPostitEnable(bool value)
{
    if (m_postitEnable == value)
        return;
    m_postitEnable = value;
    Q_EMIT postitEnableChanged();
}

void WindowState::setCarEnable(bool value)
{
    if (m_carEnable == value)
        return;
    m_carEnable = value;
    Q_EMIT carEnableChanged();
}

void WindowState::setCheckEnable(bool value)
{
    if (m_checkEnable == value)
        return;
    m_checkEnable = value;
    Q_EMIT checkEnableChanged();
}

void WindowState::setIsVisios(bool value)
{
    if (m_isVisios == value)
        return;
    m_isVisios = value;
    Q_EMIT isVisiosChanged();
}

void WindowState::setShowingDetail(bool value)
{
    if (m_showingDetail == value)
        return;
    m_showingDetail = value;
    Q_EMIT showingDetailChanged();
}

void WindowState::setShowNewDate(bool value)
{
    if (m_showNewDate == value)
        return;
    m_showNewDate = value;
    Q_EMIT showNewDateChanged();
}

void WindowState::setSidebarVisible(bool value)
{
    if (m_sidebarVisible == value)
        return;
    m_sidebarVisible = value;
    Q_EMIT sidebarVisibleChanged();
}

void WindowState::setLastFetchedPeople(const QStringList &pseudos)
{
    // The first call always stores and signals, even with an empty list, so hasLastFetchedPeople
    // turns true.
    if (m_hasLastFetchedPeople && m_lastFetchedPeople == pseudos)
        return;
    m_lastFetchedPeople = pseudos;
    m_hasLastFetchedPeople = true;
    Q_EMIT lastFetchedPeopleChanged();
}

void WindowState::shiftWeek(int weeks)
{
    setWeekDate(WindowRules::shiftedWeek(m_weekDate, weeks));
}

void WindowState::pickDay(QDate day)
{
    // Converted to local time so setDate replaces the local date: a week date at 14:30 becomes the
    // picked day at 14:30.
    QDateTime picked = m_weekDate.toLocalTime();
    picked.setDate(day);
    setWeekDate(picked);
}

void WindowState::goToToday()
{
    // The current instant differs from the stored one, so this signals even inside the displayed
    // week.
    setWeekDate(Clock::now());
}

void WindowState::toggleReload()
{
    setReload(!m_reload);
}

void WindowState::togglePostit()
{
    setPostitEnable(!m_postitEnable);
}

void WindowState::toggleVehicle()
{
    // Each setter signals only if its own flag moved. The flag that comes on is set first, so a
    // slot on its signal still sees the other flag on until the second setter runs.
    const auto next = WindowRules::toggledVehicle({m_carEnable, m_checkEnable});
    setCarEnable(next.car);
    setCheckEnable(next.check);
}

void WindowState::toggleCheck()
{
    const auto next = WindowRules::toggledCheck({m_carEnable, m_checkEnable});
    // Check is set first here for the same reason: the flag coming on goes first.
    setCheckEnable(next.check);
    setCarEnable(next.car);
}

void WindowState::toggleVisios()
{
    setIsVisios(!m_isVisios);
}

void WindowState::toggleDetail()
{
    setShowingDetail(!m_showingDetail);
}

void WindowState::toggleNewDate()
{
    setShowNewDate(!m_showNewDate);
}

void WindowState::toggleSidebar()
{
    setSidebarVisible(!m_sidebarVisible);
}
