#pragma once

#include "platform/Config.h"

#include <QList>
#include <QObject>
#include <QUrl>

class ContentView;
class QuorvelAPI;
class Updater;

// The application: loads Qt's French texts, sets up the updater and the
// Google sign-in before any window exists, then builds the one main window
// with its menu, and hands every URL opened with the program to the sign-in
// and to the window.
class MyApp : public QObject
{
    Q_OBJECT

public:
    // `client`: the planning service client the window works with; nullptr for
    // the program's own, created only once the sign-in is configured.
    explicit MyApp(const Config &config, QuorvelAPI *client = nullptr, QObject *parent = nullptr);
    ~MyApp() override;

    ContentView &window() const;
    Updater &updater() const { return *m_updater; }

    void showWindow();
    // Each URL goes to the sign-in handler and to the window's calendar import.
    void openUrls(const QList<QUrl> &urls);
    // Brings the window to the front (a later launch handed its files over).
    void raiseWindow();

    // Installs the Google client identifier, announcing it on the console.
    static void configureSignIn(const Config &config);
    static void handleSignInURL(const QUrl &url);

private:
    void buildMenu();

    Updater *m_updater;
    ContentView *m_window;
};
