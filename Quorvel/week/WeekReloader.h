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
// Each reload asked for goes out at once, with the date and the toggles of
// that moment, even while an older one still waits for the service: a read
// that hangs must not hold the next week. Only the last asked reload counts;
// an older one that ends later is dropped (the client publishes no superseded
// answer either), whatever its outcome. Several asked within one turn of the
// event loop send one reload. The headings switch to the asked week at once.
// `isReloading` holds from the first request until the last asked reload has
// ended, successful or not; a failed reload prints a console line, and its
// reason stays in `failure` until a later reload succeeds.
//
// A reload the service refused because it no longer took the connection's
// token (it restarted) is run again by itself once Quorvel has logged in
// again: one press of "Recharger" is enough. So are the bookings the vehicle
// switch asked for.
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
    // After each reload that was the last asked when it ended, with its
    // outcome; a dropped one says nothing.
    void reloadEnded(bool succeeded);

private:
    struct Outcome {
        std::optional<QString> failure; // nothing once the week is shown; why not otherwise
        bool refusedToken = false;
    };

    // Sends a new reload on the next turn; older ones still under way are dropped when they end.
    void startReload();
    QCoro::Task<> runReload(quint64 serial);
    QCoro::Task<Outcome> reloadOnce(quint64 serial);
    QCoro::Task<> fetchBookings();
    bool superseded(quint64 serial) const { return serial != m_latest; }
    void setReloading(bool value);
    void setFailure(const std::optional<QString> &failure, bool refusedToken);
    void onConnectionRenewed();

    WeekOperations &m_operations;
    WindowState &m_state;
    QList<DayHeading> m_days;
    bool m_reloading = false;
    std::optional<QString> m_failure;
    bool m_refusedToken = false;
    // The serial number of the last asked reload.
    quint64 m_latest = 0;
    // The people of the last reload that fetched the week's items, given back
    // to the sidebar when a later reload fails.
    QStringList m_fetchedPeople;
    // Connections renewed so far: a read refused for its token while one was
    // renewed goes again at once.
    quint64 m_renewals = 0;
    // The bookings the vehicle switch asked for were refused for the token.
    bool m_bookingsRefused = false;
};
