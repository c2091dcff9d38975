// Takes the program's place in the demo script's test. Like the program it
// keeps one running copy per settings folder, to which a later launch hands its
// files; its flags make it end at once (its window closed) or relaunch itself
// the way the preferences' data reset does, or open an address in the browser
// through the desktop, as its buttons do. Every line it prints names its
// process. It reaches for the session bus as the program does (its keyring, its
// accessibility), and says what it found there.
#include "kit/DataReset.h"
#include "platform/Browser.h"
#include "platform/SingleInstance.h"

#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::printf("stand-in %lld %s\n", QCoreApplication::applicationPid(), qPrintable(line));
    std::fflush(stdout);
}

QString listed(const QList<QUrl> &urls)
{
    QStringList texts;
    for (const QUrl &url : urls)
        texts.append(url.toString());
    return texts.join(u' ');
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool relaunch = arguments.removeAll(u"--relaunch"_s) > 0;
    const bool quit = arguments.removeAll(u"--quit"_s) > 0;
    QUrl address;
    if (const qsizetype at = arguments.indexOf(u"--open"_s); at >= 0 && at + 1 < arguments.size()) {
        address = QUrl(arguments.at(at + 1));
        arguments.remove(at, 2);
    }
    const QList<QUrl> urls = SingleInstance::urlsFromArguments(arguments, QDir::currentPath());

    SingleInstance instance;
    switch (instance.start(urls)) {
    case SingleInstance::Role::forwarded:
        say(u"handed over: "_s + listed(urls));
        return 0;
    case SingleInstance::Role::failed:
        say(u"cannot listen"_s);
        return 1;
    case SingleInstance::Role::primary:
        break;
    }
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    say(u"session bus: %1, %2"_s.arg(bus.isEmpty() ? u"none"_s : bus,
                                     QDBusConnection::sessionBus().isConnected() ? u"connected"_s
                                                                                 : u"not connected"_s));
    say(u"running with: "_s + listed(urls));
    QObject::connect(&instance, &SingleInstance::urlsReceived, &app,
                     [](const QList<QUrl> &received) { say(u"received: "_s + listed(received)); });
    if (!address.isEmpty())
        say(Browser::open(address) ? u"opened: "_s + address.toString() : u"could not open "_s + address.toString());
    if (quit)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    if (relaunch) {
        QTimer::singleShot(0, &app, [] {
            if (!DataReset::relaunchApplication())
                say(u"relaunch failed"_s);
        });
    }
    return app.exec();
}
