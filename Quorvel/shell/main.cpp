/*
 * Starts the program as a single instance. It names the application, turns the launch arguments
 * into URLs, and lets the first launch own the window. A later launch forwards its URLs to that
 * first one and exits with 0. If listening fails, the failure is logged and this launch goes on
 * alone. The primary instance loads the config, shows the window and opens its own URLs, then
 * raises the window and opens each forwarded list.
 */
#include "shell/MyApp.h"
#include "platform/Config.h"
#include "platform/Console.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvel6"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));

    // Files and addresses the program was opened with (Qt's own options are gone).
    const QList<QUrl> urls = SingleInstance::urlsFromArguments(app.arguments().mid(1), QDir::currentPath());

    SingleInstance instance;
    switch (instance.start(urls)) {
    case SingleInstance::Role::forwarded:
        return 0;
    case SingleInstance::Role::failed:
        console(QStringLiteral("❌ cannot listen for later launches: %1").arg(instance.problem()));
        break;
    case SingleInstance::Role::primary:
        break;
    }

    const Config config = Config::load();
    MyApp myApp(config);
    // Connected before the event loop starts, so that forwarded launches are handled from the
    // loop's first turn.
    QObject::connect(&instance, &SingleInstance::urlsReceived, &myApp, [&myApp](const QList<QUrl> &received) {
        myApp.raiseWindow();
        myApp.openUrls(received);
    });
    myApp.showWindow();
    myApp.openUrls(urls);
    return app.exec();
}
