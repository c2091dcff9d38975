/*
 * Watches the client's selection and the window state. A real selection change is saved first,
 * then either toggles the state's reload flag or starts an asynchronous updateWeek to reassemble
 * the items already fetched. Every reload request, from the flag or from a week change, recomputes
 * whom that reload will fetch. fetchedPseudos uses that list until the week view reports.
 */
#include "kit/SelectionObserver.h"

#include "kit/SelectionRules.h"
#include "kit/WindowState.h"
#include "platform/Task.h"
#include "service/QuorvelAPI.h"

#include <QPointer>

SelectionObserver::SelectionObserver(QuorvelAPI &client, WindowState &state, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_state(state)
    , m_previous(client.selectPeople()) // the value already there is not a change
{
    connect(&m_client, &QuorvelAPI::selectPeopleChanged, this, &SelectionObserver::selectionChanged);
    connect(&m_state, &WindowState::reloadChanged, this, &SelectionObserver::reloadAsked);
    // A new week date refetches too, so the expected list is recomputed.
    connect(&m_state, &WindowState::weekDateChanged, this, &SelectionObserver::reloadAsked);
}

QSet<QString> SelectionObserver::fetchedPseudos() const
{
    // Once the week view has reported, its report wins over the expected list.
    const QStringList pseudos = m_state.hasLastFetchedPeople() ? m_state.lastFetchedPeople() : m_expectedFetch;
    return QSet<QString>(pseudos.cbegin(), pseudos.cend());
}

void SelectionObserver::selectionChanged()
{
    const UserSet after = m_client.selectPeople();
    // Equal selections are ignored, including the value taken in the constructor.
    if (after == m_previous)
        return;
    const UserSet before = m_previous;
    m_previous = after;

    // Saved first, whatever follows.
    m_client.setSelectPeopleData(SelectionRules::encodeSelection(after));

    if (SelectionRules::reactionTo(before, after, fetchedPseudos()) == SelectionRules::Reaction::reload) {
        // Toggling the flag fires reloadChanged, which reaches reloadAsked and refreshes
        // m_expectedFetch.
        m_state.toggleReload();
        return;
    }
    // The task can run after this returns; the guard skips the update if the client is gone by
    // then.
    QPointer<QuorvelAPI> client(&m_client);
    startTask([client]() -> QCoro::Task<> {
        if (client)
            co_await client->updateWeek();
    });
}

void SelectionObserver::reloadAsked()
{
    // In vehicle mode a reload fetches bookings only: no items are known then.
    if (m_state.carEnable())
        m_expectedFetch.clear();
    else
        m_expectedFetch = SelectionRules::weekReloadPeople(m_client.selectPeople(), m_client.users(), userEntity());
}
