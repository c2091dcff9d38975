/*
 * Holds the program's updater in a process-wide guarded pointer and builds the two "check for
 * updates" commands, a push button and a menu action. Each command owns its own view model, which
 * follows Updater::canCheckForUpdatesChanged, and enables or disables the command from it.
 * Triggering either command calls Updater::checkForUpdates.
 */
#include "kit/CheckForUpdates.h"

#include "platform/Updater.h"

namespace {

QPointer<Updater> &slot()
{
    // QPointer turns null when the updater is destroyed, so updaterController() then returns
    // nullptr rather than a dangling pointer.
    static QPointer<Updater> updater;
    return updater;
}

} // namespace

Updater *updaterController()
{
    return slot();
}

void setUpdaterController(Updater *updater)
{
    slot() = updater;
}

CheckForUpdatesViewModel::CheckForUpdatesViewModel(Updater &updater, QObject *parent)
    : QObject(parent)
{
    connect(&updater, &Updater::canCheckForUpdatesChanged, this, &CheckForUpdatesViewModel::setCanCheck);
    // m_canCheck starts false, so an updater that already allows a check makes this emit a change
    // once.
    setCanCheck(updater.canCheckForUpdates());
}

void CheckForUpdatesViewModel::setCanCheck(bool canCheck)
{
    // Repeated values are dropped, so listeners hear only real changes.
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged();
}

const QString CheckForUpdatesView::title = QStringLiteral("Vérifier les mises à jour…");

CheckForUpdatesView::CheckForUpdatesView(Updater &updater, QWidget *parent)
    : QPushButton(title, parent)
    , m_model(new CheckForUpdatesViewModel(updater, this))
{
    setAccessibleName(title);
    // Read here because the model's first change was emitted before this connection existed.
    setEnabled(m_model->canCheckForUpdates());
    connect(m_model, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this,
            [this] { setEnabled(m_model->canCheckForUpdates()); });
    connect(this, &QPushButton::clicked, &updater, &Updater::checkForUpdates);
}

QAction *makeCheckForUpdatesAction(Updater &updater, QObject *parent)
{
    auto *action = new QAction(CheckForUpdatesView::title, parent);
    // NoRole keeps Qt's default text-heuristic role from moving the item elsewhere in the menu bar
    // on some platforms.
    action->setMenuRole(QAction::NoRole);
    // The model is parented to the action, so both go away together and the lambda's captures stay
    // valid.
    auto *model = new CheckForUpdatesViewModel(updater, action);
    action->setEnabled(model->canCheckForUpdates());
    QObject::connect(model, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, action,
                     [action, model] { action->setEnabled(model->canCheckForUpdates()); });
    QObject::connect(action, &QAction::triggered, &updater, &Updater::checkForUpdates);
    return action;
}
