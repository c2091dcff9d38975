/*
 * Builds the main toolbar and wires it to WindowState. It holds the sidebar toggle, the people
 * chips, a stretching spacer that pushes the commands to the right, then ten fixed-size command
 * buttons whose default actions carry the names, icons and shortcuts. The commands must be added
 * in enum order, because button(command) indexes m_buttons by the enum value. Actions only ask the
 * state to change. syncToggles then rewrites the checked look and the ".fill" icons of the toggles
 * from the state, both right after a click and whenever the state reports a change. The post-its
 * button records the modifiers of its press so that pressPostits can choose between toggling
 * post-its and opening the service's post-it page.
 */
#include "shell/MainToolbar.h"

#include "kit/ButtonAccessibility.h"
#include "shell/DatePopover.h"
#include "shell/PeopleChips.h"
#include "kit/WindowRules.h"
#include "kit/WindowState.h"
#include "platform/Browser.h"
#include "platform/Console.h"
#include "platform/Icons.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

void ModifierButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Recorded before the base class handles the release, because the release is what clicks and
    // triggers the action that reads them.
    m_modifiers = event->modifiers();
    QToolButton::mouseReleaseEvent(event);
}

void ModifierButton::keyPressEvent(QKeyEvent *event)
{
    // For the keyboard, the modifiers are taken at the key press, ahead of the release that
    // clicks.
    m_modifiers = event->modifiers();
    QToolButton::keyPressEvent(event);
}

namespace {

constexpr QSize buttonSize(30, 30);

} // namespace

MainToolbar::MainToolbar(QuorvelAPI &client, WindowState &state, const QString &serviceSite, QWidget *parent)
    : QToolBar(parent)
    , m_client(client)
    , m_state(state)
    , m_serviceSite(serviceSite)
{
    ButtonAccessibility::install();
    setObjectName(QStringLiteral("mainToolbar"));
    setWindowTitle(QStringLiteral("Barre d'outils"));
    setAccessibleName(windowTitle());
    // The toolbar is fixed in place, and with no context menu it cannot be hidden from the toolbar
    // itself.
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setContextMenuPolicy(Qt::PreventContextMenu);

    m_sidebar = addAction(Icons::symbol(QStringLiteral("sidebar.left")), QStringLiteral("Barre latérale"));
    m_sidebar->setCheckable(true);
    m_sidebar->setToolTip(m_sidebar->text());
    // Triggering has already flipped the check mark, so it is reset from the state after the
    // toggle to show what the state really holds.
    connect(m_sidebar, &QAction::triggered, &m_state, [this] {
        m_state.toggleSidebar();
        m_sidebar->setChecked(m_state.sidebarVisible());
    });
    // Keeps the check mark right when the sidebar is shown or hidden some other way.
    connect(&m_state, &WindowState::sidebarVisibleChanged, this,
            [this] { m_sidebar->setChecked(m_state.sidebarVisible()); });

    m_chips = new PeopleChips(m_client, this);
    addWidget(m_chips);

    auto *spacer = new QWidget(this);
    // The expanding blank widget pushes every command after it to the trailing end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    // The order of these calls must follow the Command enum; addCommand asserts it.
    addCommand(previousWeek, QStringLiteral("chevron.left"), QStringLiteral("Semaine précédente"));
    addCommand(today, QStringLiteral("square"), QStringLiteral("Aujourd'hui"));
    addCommand(pickDate, QStringLiteral("calendar"), QStringLiteral("Choisir une date"));
    addCommand(nextWeek, QStringLiteral("chevron.right"), QStringLiteral("Semaine suivante"));
    addCommand(reload, QStringLiteral("arrow.counterclockwise"), QStringLiteral("Recharger"));
    addCommand(postits, QStringLiteral("book.pages"), QStringLiteral("Post-it"));
    addCommand(vehicle, QStringLiteral("car.side"), QStringLiteral("Véhicule"));
    addCommand(check, QStringLiteral("checkmark.rectangle.stack"), QStringLiteral("Vérification"));
    addCommand(visios, QStringLiteral("video"), QStringLiteral("Visios"));
    addCommand(preferences, QStringLiteral("line.3.horizontal"), QStringLiteral("Préférences"));

    // Window-wide shortcuts; inside a text field Ctrl+Left and Ctrl+Right keep
    // moving by words, as everywhere on the desktop.
    action(previousWeek)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    action(nextWeek)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right));
    action(today)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    action(reload)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));

    // These actions are never added to a widget here, so they get no button. They only carry
    // shortcuts once the window adds them.
    m_hiddenToday = new QAction(QStringLiteral("today"), this);
    m_hiddenToday->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(m_hiddenToday, &QAction::triggered, &m_state, &WindowState::goToToday);
    m_hiddenReload = new QAction(QStringLiteral("reload"), this);
    m_hiddenReload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_hiddenReload, &QAction::triggered, &m_state, &WindowState::toggleReload);

    // A negative shift goes back one week; a positive one goes forward.
    connect(action(previousWeek), &QAction::triggered, &m_state, [this] { m_state.shiftWeek(-1); });
    connect(action(today), &QAction::triggered, &m_state, &WindowState::goToToday);
    connect(action(pickDate), &QAction::triggered, &m_state, &WindowState::toggleNewDate);
    connect(action(nextWeek), &QAction::triggered, &m_state, [this] { m_state.shiftWeek(1); });
    connect(action(reload), &QAction::triggered, &m_state, &WindowState::toggleReload);
    connect(action(postits), &QAction::triggered, this, &MainToolbar::pressPostits);
    connect(action(vehicle), &QAction::triggered, &m_state, &WindowState::toggleVehicle);
    connect(action(check), &QAction::triggered, &m_state, &WindowState::toggleCheck);
    connect(action(visios), &QAction::triggered, &m_state, &WindowState::toggleVisios);
    connect(action(preferences), &QAction::triggered, &m_state, &WindowState::toggleDetail);

    // Only these five commands are checkable. Their check marks reflect state flags rather than
    // the click.
    for (Command toggle : {postits, vehicle, check, visios, preferences}) {
        action(toggle)->setCheckable(true);
        // A click flips the checked look by itself; the state decides.
        connect(action(toggle), &QAction::triggered, this, &MainToolbar::syncToggles);
    }
    // The initializer list deduces one element type, so all five signals must share the same
    // signature for this loop to compile.
    for (auto changed : {&WindowState::postitEnableChanged, &WindowState::carEnableChanged,
                         &WindowState::checkEnableChanged, &WindowState::isVisiosChanged,
                         &WindowState::showingDetailChanged})
        connect(&m_state, changed, this, &MainToolbar::syncToggles);
    // Gives the toggles their initial look before any signal arrives.
    syncToggles();

    // Qt's own "»" that shows the commands a narrow window has no room for.
    if (auto *more = findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("Autres commandes"));

    m_popover = new DatePopover(m_state, this);
    // The popover is shown and hidden only from showNewDate, never directly by the pickDate
    // action.
    connect(&m_state, &WindowState::showNewDateChanged, this, &MainToolbar::syncPopover);
}

QToolButton *MainToolbar::addCommand(Command command, const QString &symbol, const QString &name)
{
    // The action's object name holds its current symbol, which syncToggles compares against before
    // swapping icons.
    auto *a = new QAction(Icons::symbol(symbol), name, this);
    a->setObjectName(symbol);
    a->setToolTip(name);
    // Only the post-its command gets a ModifierButton; pressPostits relies on this for its cast.
    auto *b = command == postits ? new ModifierButton(this) : new QToolButton(this);
    b->setDefaultAction(a);
    b->setAccessibleName(name);
    b->setAutoRaise(true);
    b->setFixedSize(buttonSize);
    b->setIconSize(QSize(18, 18));
    addWidget(b);
    m_buttons.append(b);
    Q_ASSERT(m_buttons.size() == command + 1);
    return b;
}

QList<QAction *> MainToolbar::shortcutActions() const
{
    QList<QAction *> actions = hiddenActions();
    for (Command command : {previousWeek, today, nextWeek, reload})
        actions.append(action(command));
    return actions;
}

QToolButton *MainToolbar::button(Command command) const
{
    // QList::value returns nullptr for an index past the end, so a command not yet added yields no
    // button.
    return m_buttons.value(command);
}

QAction *MainToolbar::action(Command command) const
{
    QToolButton *b = button(command);
    return b ? b->defaultAction() : nullptr;
}

void MainToolbar::pressPostits()
{
    // This cast is valid because addCommand creates a ModifierButton for postits.
    auto *b = static_cast<ModifierButton *>(button(postits));
    // Taking the modifiers clears them, so a later press that carries none does not reuse stale
    // ones.
    if (WindowRules::postItPress(b->takePressModifiers()) == WindowRules::PostItPress::togglePostits) {
        m_state.togglePostit();
        return;
    }
    console(QStringLiteral("⌥ Option + Click"));
    // Nothing opens when no service page can be built from the site, path and user name.
    if (const auto page = WindowRules::servicePage(m_serviceSite, QString::fromUtf16(WindowRules::postitPath),
                                                   Settings::instance().string(Keys::userName)))
        Browser::open(*page);
}

void MainToolbar::syncToggles()
{
    // A null symbol means the command only follows the state through its check mark and keeps its
    // icon.
    const struct {
        Command command;
        bool on;
        const char *symbol;
    } toggles[] = {
        {postits, m_state.postitEnable(), "book.pages"},
        {vehicle, m_state.carEnable(), "car.side"},
        {check, m_state.checkEnable(), "checkmark.rectangle.stack"},
        {visios, m_state.isVisios(), nullptr},
        {preferences, m_state.showingDetail(), nullptr},
    };
    for (const auto &t : toggles) {
        QAction *a = action(t.command);
        a->setChecked(t.on);
        if (t.symbol) {
            // For example, post-its turned on gives "book.pages.fill", and turned off gives
            // "book.pages".
            const QString symbol = QString::fromLatin1(t.symbol) + (t.on ? QStringLiteral(".fill") : QString());
            // Skips rebuilding the icon when the symbol is unchanged, since this runs on every
            // state signal.
            if (a->objectName() != symbol) {
                a->setObjectName(symbol);
                a->setIcon(Icons::symbol(symbol));
            }
        }
    }
}

void MainToolbar::syncPopover()
{
    // Acts only when the state and the popover's visibility disagree, so repeated signals neither
    // pop it up again nor hide it twice.
    if (m_state.showNewDate() && !m_popover->isVisible())
        m_popover->popUp(button(pickDate));
    else if (!m_state.showNewDate() && m_popover->isVisible())
        m_popover->hide();
}
