#pragma once

#include "service/User.h"

#include <QObject>
#include <QSet>
#include <QStringList>

class QuorvelAPI;
class WindowState;

// Follows every change of the client's people selection, whoever makes it
// (the sidebar, the toolbar's chips, the start-up restoring the saved
// selection): saves it, then asks for a week reload or only a reassembly of
// the items already fetched. It lives with the window, not with the sidebar,
// so it keeps working while the sidebar is hidden.
class SelectionObserver : public QObject
{
    Q_OBJECT

public:
    SelectionObserver(QuorvelAPI &client, WindowState &state, QObject *parent = nullptr);

    // Whose items the shown week holds: what the week view reported after its
    // last reload or, until it reports, whom the reloads asked here fetch.
    QSet<QString> fetchedPseudos() const;

private:
    void selectionChanged();
    void reloadAsked();

    QuorvelAPI &m_client;
    WindowState &m_state;
    // The selection as last seen: the change handler compares against it.
    UserSet m_previous;
    QStringList m_expectedFetch;
};
