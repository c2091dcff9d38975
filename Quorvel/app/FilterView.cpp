/*
 * Sets up the people sidebar's object name, accessible name and least width, and keeps references
 * to the client and window state.
 */
#include "app/FilterView.h"

#include "app/WindowState.h"
#include "service/QuorvelAPI.h"

FilterView::FilterView(QuorvelAPI &client, WindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_client(client)
    , m_state(state)
{
    setObjectName(QStringLiteral("FilterView"));
    setAccessibleName(QStringLiteral("Filtres"));
    setMinimumWidth(170);
}
