#include "platform/Relaunch.h"

#include "platform/Config.h"
#include "platform/SecretHandOver.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

Relaunch::Launcher &installedLauncher()
{
    static Relaunch::Launcher launcher;
    return launcher;
}

} // namespace

bool Relaunch::relaunchSelf(const QStringList &arguments)
{
    if (SingleInstance *instance = SingleInstance::current())
        instance->release();
    // The executable itself (from /proc/self/exe), never argv[0]: a relative
    // argv[0] names whatever sits at that name in the working folder or on
    // the PATH.
    const QString program = QCoreApplication::applicationFilePath();
    if (const Launcher &launcher = installedLauncher())
        return launcher(program, arguments);

    // The new copy reads the configuration file as this one did. The secrets
    // this one was given in its environment are no longer there (no other
    // program it starts may inherit them): they reach the copy through a
    // pipe of its own.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const SecretHandOver::Offer secrets(Config::takeEnvironmentSecrets());
    if (secrets.descriptor() >= 0)
        environment.insert(QString::fromLatin1(SecretHandOver::variable), QString::number(secrets.descriptor()));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

void Relaunch::setLauncher(Launcher launcher)
{
    installedLauncher() = std::move(launcher);
}
