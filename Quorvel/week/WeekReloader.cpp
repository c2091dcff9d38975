#include "week/WeekReloader.h"

#include "kit/SelectionRules.h"
#include "kit/WindowState.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/Task.h"
#include "week/WeekOperations.h"

#include <QPointer>

#include <utility>

namespace {
// The service's answer to a token it does not take.
constexpr int unauthorized = 401;
} // namespace

WeekReloader::WeekReloader(WeekOperations &operations, WindowState &state, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_state(state)
    , m_fetchedPeople(state.lastFetchedPeople())
{
    connect(&m_state, &WindowState::weekDateChanged, this, &WeekReloader::reloadData);
    connect(&m_state, &WindowState::reloadChanged, this, &WeekReloader::reloadData);
    connect(&m_state, &WindowState::carEnableChanged, this, &WeekReloader::reloadReservations);
    connect(&m_operations.client(), &QuorvelAPI::connectionRenewed, this, &WeekReloader::onConnectionRenewed);
}

void WeekReloader::onConnectionRenewed()
{
    ++m_renewals;
    if (std::exchange(m_bookingsRefused, false))
        reloadReservations();
    // The reload under way may be the refused one; its end decides.
    if (m_reloading)
        return;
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
    startReload();
}

void WeekReloader::startReload()
{
    const quint64 serial = ++m_latest;
    QPointer<WeekReloader> self(this);
    startTask([self, serial]() -> QCoro::Task<> {
        if (self)
            co_await self->runReload(serial);
    });
}

QCoro::Task<> WeekReloader::runReload(quint64 serial)
{
    // Asked for again before this one went out: only the later one goes.
    if (superseded(serial))
        co_return;
    QPointer<WeekReloader> self(this);
    const quint64 renewals = m_renewals;
    const Outcome outcome = co_await reloadOnce(serial);
    // A later reload has the say: this one's outcome, good or bad, is not the
    // shown week's.
    if (!self || self->superseded(serial))
        co_return;
    // Refused, and Quorvel logged in again meanwhile: the new token may read it.
    const bool again = outcome.refusedToken && m_renewals != renewals;
    setFailure(outcome.failure, outcome.refusedToken);
    Q_EMIT reloadEnded(!outcome.failure);
    if (!self || self->superseded(serial))
        co_return; // asked for again by a slot of reloadEnded
    if (again)
        startReload();
    else
        setReloading(false);
}

QCoro::Task<WeekReloader::Outcome> WeekReloader::reloadOnce(quint64 serial)
{
    QPointer<WeekReloader> self(this);
    QuorvelAPI &client = m_operations.client();
    const QDateTime week = m_state.weekDate();
    Outcome outcome;
    std::exception_ptr failure;
    try {
        if (m_state.carEnable()) {
            co_await m_operations.fetchWeekReservations(week);
            co_return outcome;
        }
        const QStringList persons =
            SelectionRules::weekReloadPeople(client.selectPeople(), client.users(), userEntity());
        m_state.setLastFetchedPeople(persons);
        try {
            co_await m_operations.fetchSprints(persons, week, true);
        } catch (...) {
            // The sidebar hears again of the people whose week is shown,
            // unless a later reload told it of its own.
            if (self && !self->superseded(serial) && m_state.lastFetchedPeople() == persons)
                m_state.setLastFetchedPeople(m_fetchedPeople);
            throw;
        }
        if (!self || self->superseded(serial))
            co_return outcome;
        m_fetchedPeople = persons;
        // The vehicle display may have been switched on meanwhile.
        if (m_state.carEnable())
            co_await m_operations.fetchWeekReservations(m_state.weekDate());
        else
            client.setReservations({});
        co_return outcome;
    } catch (const HttpStatusError &refusal) {
        failure = std::current_exception();
        outcome.refusedToken = refusal.status() == unauthorized;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->superseded(serial))
        co_return outcome;
    console(QStringLiteral("❌ reloadData : ") + exceptionDetail(failure));
    outcome.failure = describeException(failure);
    co_return outcome;
}

void WeekReloader::reloadReservations()
{
    QPointer<WeekReloader> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (self)
            co_await self->fetchBookings();
    });
}

QCoro::Task<> WeekReloader::fetchBookings()
{
    QPointer<WeekReloader> self(this);
    m_bookingsRefused = false;
    if (!m_state.carEnable()) {
        m_operations.client().setReservations({});
        co_return;
    }
    const quint64 renewals = m_renewals;
    try {
        co_await m_operations.fetchWeekReservations(m_state.weekDate());
    } catch (const HttpStatusError &refusal) {
        if (!self || refusal.status() != unauthorized)
            co_return;
        // Read again once Quorvel has logged in again; at once when it
        // already has.
        if (m_renewals != renewals)
            reloadReservations();
        else
            m_bookingsRefused = true;
        co_return;
    } catch (...) {
        co_return;
    }
    // Switched off while the bookings were on their way.
    if (self && !m_state.carEnable())
        m_operations.client().setReservations({});
}
