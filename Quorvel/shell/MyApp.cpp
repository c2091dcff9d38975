#include "shell/MyApp.h"

#include "kit/CheckForUpdates.h"
#include "shell/ContentView.h"
#include "shell/QtTranslations.h"
#include "platform/Alerts.h"
#include "platform/Console.h"
#include "platform/GoogleSignIn.h"
#include "platform/KeyValueStore.h"
#include "platform/Task.h"
#include "platform/Updater.h"
#include "service/QuorvelAPI.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QVersionNumber>

MyApp::MyApp(const Config &config, QuorvelAPI *client, QObject *parent)
    : QObject(parent)
{
    // Before any window: Qt's dialogs and error texts speak French too.
    installQtTranslations();

    // The updater lives as long as the program; checks start only when asked.
    m_updater = new Updater(config.updateFeed, QVersionNumber::fromString(QCoreApplication::applicationVersion()),
                            QCoreApplication::instance());
    m_updater->start();
    setUpdaterController(m_updater);

    configureSignIn(config);

    // The window is the first reader of the client, which starts it.
    m_window = new ContentView(client ? *client : QuorvelAPI::shared());
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    Alerts::setParentWindow(m_window);
    buildMenu();
}

MyApp::~MyApp()
{
    if (Alerts::parentWindow() == m_window)
        Alerts::setParentWindow(nullptr);
    KeyValueStore &store = m_window->client().defaults();
    delete m_window;
    // The program ends with this object, once the event loop is over (main
    // returns, whether the window was closed, "Quitter" chosen, or a relaunch
    // ended this copy): the cache store writes after a turn that will not
    // come. synchronize() waits for the write under way, then writes the
    // changes still waiting and waits for that write.
    store.synchronize();
}

ContentView &MyApp::window() const
{
    return *m_window;
}

void MyApp::configureSignIn(const Config &config)
{
    console(QStringLiteral("🔹 Checking the Google client ID"));
    // An identifier absent from the configuration leaves the sign-in
    // unconfigured; an empty one is installed as it is.
    if (config.googleClientId.isNull())
        return;
    GoogleSignIn::shared().configure(config.googleClientId, config.googleClientSecret);
    console(QStringLiteral("✅ Google client ID: ") + config.googleClientId);
}

void MyApp::handleSignInURL(const QUrl &url)
{
    GoogleSignIn::shared().handle(url); // whether it was the sign-in's own does not matter here
}

void MyApp::buildMenu()
{
    QMenu *menu = m_window->menuBar()->addMenu(QStringLiteral("&Quorvel"));
    QAction *about = menu->addAction(QStringLiteral("À propos de Quorvel"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [] {
        startTask([]() -> QCoro::Task<> {
            const QStringList ok{QStringLiteral("OK")};
            co_await Alerts::ask(QStringLiteral("Quorvel6"),
                                 QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()), ok);
        });
    });
    // Directly after the About item.
    if (Updater *updater = updaterController())
        menu->addAction(makeCheckForUpdatesAction(*updater, menu));
    menu->addSeparator();
    QAction *quit = menu->addAction(QStringLiteral("Quitter"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit);
}

void MyApp::showWindow()
{
    m_window->resize(1280, 800);
    m_window->show();
}

void MyApp::openUrls(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        handleSignInURL(url);
        m_window->openICSFile(url);
    }
}

void MyApp::raiseWindow()
{
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
