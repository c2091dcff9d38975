#include "week/WeekReloader.h"

#include "kit/SelectionRules.h"
#include "kit/WindowState.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/Task.h"
#include "week/WeekOperations.h"

#include <QPointer>

WeekReloader::WeekReloader(WeekOperations &operations, WindowState &state, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_state(state)
{
    connect(&m_state, &WindowState::weekDateChanged, this, &WeekReloader::reloadData);
    connect(&m_state, &WindowState::reloadChanged, this, &WeekReloader::reloadData);
    connect(&m_state, &WindowState::carEnableChanged, this, &WeekReloader::reloadReservations);
    connect(&m_operations.client(), &QuorvelAPI::connectionRenewed, this, &WeekReloader::onConnectionRenewed);
}

void WeekReloader::onConnectionRenewed()
{
    // The reload under way may be the refused one; its end decides.
    if (m_running) {
        m_renewedDuringReload = true;
        return;
    }
    if (m_failure && m_refusedToken)
        reloadData();
}

void WeekReloader::setReloading(bool value)
{
    if (m_reloading == value)
        return;
    m_reloading = value;
    Q_EMIT isReloadingChanged();
}

void WeekReloader::setFailure(const std::optional<QString> &failure, bool refusedToken)
{
    if (m_failure == failure && m_refusedToken == refusedToken)
        return;
    m_failure = failure;
    m_refusedToken = refusedToken;
    Q_EMIT failureChanged();
}

void WeekReloader::reloadData()
{
    console(QStringLiteral("reloadData"));
    setReloading(true);
    const QList<DayHeading> days = weekDayHeaders(m_state.weekDate());
    if (days != m_days) {
        m_days = days;
        Q_EMIT daysOfWeekChanged();
    }
    if (m_running) {
        m_pending = true;
        return;
    }
    m_running = true;
    QPointer<WeekReloader> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (self)
            co_await self->runQueue();
    });
}

QCoro::Task<> WeekReloader::runQueue()
{
    QPointer<WeekReloader> self(this);
    do {
        m_pending = false;
        m_renewedDuringReload = false;
        m_lastRefused = false;
        const std::optional<QString> failure = co_await reloadOnce();
        if (!self)
            co_return;
        const bool refused = failure && m_lastRefused;
        // Refused, and Quorvel logged in again meanwhile: the new token may read it.
        if (refused && m_renewedDuringReload)
            m_pending = true;
        setFailure(failure, refused);
        Q_EMIT reloadEnded(!failure);
        if (!self)
            co_return;
    } while (m_pending);
    m_running = false;
    setReloading(false);
}

QCoro::Task<std::optional<QString>> WeekReloader::reloadOnce()
{
    QPointer<WeekReloader> self(this);
    QuorvelAPI &client = m_operations.client();
    const QDateTime week = m_state.weekDate();
    std::exception_ptr failure;
    try {
        if (m_state.carEnable()) {
            co_await m_operations.fetchWeekReservations(week);
            co_return std::nullopt;
        }
        const QStringList persons =
            SelectionRules::weekReloadPeople(client.selectPeople(), client.users(), userEntity());
        const QStringList before = m_state.lastFetchedPeople();
        m_state.setLastFetchedPeople(persons);
        try {
            co_await m_operations.fetchSprints(persons, week, true);
        } catch (...) {
            if (self && m_state.lastFetchedPeople() == persons)
                m_state.setLastFetchedPeople(before);
            throw;
        }
        if (!self)
            co_return std::nullopt;
        // The vehicle display may have been switched on meanwhile.
        if (m_state.carEnable())
            co_await m_operations.fetchWeekReservations(m_state.weekDate());
        else
            client.setReservations({});
        co_return std::nullopt;
    } catch (const HttpStatusError &refusal) {
        failure = std::current_exception();
        if (self)
            m_lastRefused = refusal.status() == 401;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString reason = describeException(failure);
    if (self)
        console(QStringLiteral("❌ reloadData : ") + reason);
    co_return reason;
}

void WeekReloader::reloadReservations()
{
    QPointer<WeekReloader> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        if (!self->m_state.carEnable()) {
            self->m_operations.client().setReservations({});
            co_return;
        }
        try {
            co_await self->m_operations.fetchWeekReservations(self->m_state.weekDate());
        } catch (...) {
            co_return;
        }
        // Switched off while the bookings were on their way.
        if (self && !self->m_state.carEnable())
            self->m_operations.client().setReservations({});
    });
}
