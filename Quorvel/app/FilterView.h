#pragma once

#include <QWidget>

class QuorvelAPI;
class WindowState;

// The people sidebar: the date picker, the people to show, the service links.
class FilterView : public QWidget
{
    Q_OBJECT

public:
    FilterView(QuorvelAPI &client, WindowState &state, QWidget *parent = nullptr);

private:
    [[maybe_unused]] QuorvelAPI &m_client;
    [[maybe_unused]] WindowState &m_state;
};
