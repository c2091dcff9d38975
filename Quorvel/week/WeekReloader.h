#pragma once

#include "kit/Helpers.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include <optional>

class WeekOperations;
class WindowState;

// Reloads the displayed week whenever the displayed date or the reload flag
// changes, and the week's bookings when the vehicle display is switched.
//
// One reload runs at a time. A reload asked for while one runs is remembered
// (once, however often it is asked for) and runs after it, with the date and
// the toggles of that moment. The headings switch to the asked week at once.
// `isReloading` holds from the first request until the last queued reload has
// ended, successful or not; a failed reload prints a console line, and its
// reason stays in `failure` until a later reload succeeds.
//
// A reload the service refused because it no longer took the connection's
// token (it restarted) is run again by itself once Quorvel has logged in
// again: one press of "Recharger" is enough.
class WeekReloader : public QObject
{
    Q_OBJECT

public:
    WeekReloader(WeekOperations &operations, WindowState &state, QObject *parent = nullptr);

    bool isReloading() const { return m_reloading; }
    // Why the last reload failed; nothing before the first reload ends and
    // after a successful one.
    const std::optional<QString> &failure() const { return m_failure; }
    // The last reload failed because the service refused the connection's
    // token: it runs again by itself after the next log-in.
    bool failedOnRefusedToken() const { return m_refusedToken; }
    // Monday to Friday of the last asked week; empty before the first reload.
    const QList<DayHeading> &daysOfWeek() const { return m_days; }

    void reloadData();
    void reloadReservations();

Q_SIGNALS:
    void isReloadingChanged();
    void failureChanged();
    void daysOfWeekChanged();
    // After each reload of the queue, with its outcome.
    void reloadEnded(bool succeeded);

private:
    QCoro::Task<> runQueue();
    // Nothing once the week is shown; why not otherwise.
    QCoro::Task<std::optional<QString>> reloadOnce();
    void setReloading(bool value);
    void setFailure(const std::optional<QString> &failure, bool refusedToken);
    void onConnectionRenewed();

    WeekOperations &m_operations;
    WindowState &m_state;
    QList<DayHeading> m_days;
    bool m_reloading = false;
    std::optional<QString> m_failure;
    bool m_running = false;
    bool m_pending = false;
    bool m_refusedToken = false;
    // Set by reloadOnce: its failure was a refused token.
    bool m_lastRefused = false;
    // The connection was renewed while a reload ran.
    bool m_renewedDuringReload = false;
};
