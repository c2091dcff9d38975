#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QPushButton>

class Updater;

// The program's one updater, set once at start and kept for the program's
// life; nullptr before that.
Updater *updaterController();
void setUpdaterController(Updater *updater);

// Mirrors the updater's "a check may start now" flag: false at creation, then
// the updater's current value at once and every later one.
class CheckForUpdatesViewModel : public QObject
{
    Q_OBJECT

public:
    explicit CheckForUpdatesViewModel(Updater &updater, QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheck; }

Q_SIGNALS:
    void canCheckForUpdatesChanged();

private:
    void setCanCheck(bool canCheck);
    bool m_canCheck = false;
};

// "Vérifier les mises à jour…": starts the updater's check; disabled while the
// updater says no check may start.
class CheckForUpdatesView : public QPushButton
{
    Q_OBJECT

public:
    static const QString title;

    explicit CheckForUpdatesView(Updater &updater, QWidget *parent = nullptr);

    CheckForUpdatesViewModel &viewModel() { return *m_model; }

private:
    CheckForUpdatesViewModel *m_model;
};

// The same command as a menu item, with its own view model.
QAction *makeCheckForUpdatesAction(Updater &updater, QObject *parent);
