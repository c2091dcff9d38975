#pragma once

#include <QAction>
#include <QToolBar>
#include <QToolButton>

class DatePopover;
class PeopleChips;
class QuorvelAPI;
class WindowState;

// A toolbar button that remembers the modifier keys of the click that
// pressed it (a mouse click carries its own; the keyboard uses the current ones).
class ModifierButton : public QToolButton
{
    Q_OBJECT

public:
    using QToolButton::QToolButton;
    // The modifiers of the last click or key press, forgotten once read (a
    // press through the accessibility bus carries none).
    Qt::KeyboardModifiers takePressModifiers()
    {
        const Qt::KeyboardModifiers modifiers = m_modifiers;
        m_modifiers = {};
        return modifiers;
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Qt::KeyboardModifiers m_modifiers;
};

// The main window's toolbar: the sidebar toggle, the people chips of the
// user's firm, and the window's commands in this order: previous week, today,
// date popover, next week, reload, post-its, vehicle, check, meetings,
// preferences. Ctrl+Left / Ctrl+Right move by a week, Ctrl+Up and Ctrl+T go
// to today, Ctrl+Down and Ctrl+R reload.
class MainToolbar : public QToolBar
{
    Q_OBJECT

public:
    // `serviceSite`: the planning service's web address, for the post-it page.
    MainToolbar(QuorvelAPI &client, WindowState &state, const QString &serviceSite, QWidget *parent = nullptr);

    // The ten commands, in toolbar order.
    enum Command { previousWeek, today, pickDate, nextWeek, reload, postits, vehicle, check, visios, preferences };
    QToolButton *button(Command command) const;
    QAction *action(Command command) const;
    QAction *sidebarToggle() const { return m_sidebar; }
    // The hidden "today" and "reload" commands that carry Ctrl+T and Ctrl+R;
    // the window adds them so their shortcuts work anywhere in it.
    QList<QAction *> hiddenActions() const { return {m_hiddenToday, m_hiddenReload}; }
    // Every command with a shortcut, the hidden ones included. The window adds
    // them too: a button folded away behind the toolbar's "»" is hidden, and a
    // hidden button's shortcut would no longer fire.
    QList<QAction *> shortcutActions() const;
    PeopleChips *chips() const { return m_chips; }
    DatePopover *datePopover() const { return m_popover; }

private:
    QToolButton *addCommand(Command command, const QString &symbol, const QString &name);
    void pressPostits();
    void syncToggles();
    void syncPopover();

    QuorvelAPI &m_client;
    WindowState &m_state;
    QString m_serviceSite;
    QAction *m_sidebar;
    PeopleChips *m_chips;
    QList<QToolButton *> m_buttons;
    QAction *m_hiddenToday;
    QAction *m_hiddenReload;
    DatePopover *m_popover;
};
