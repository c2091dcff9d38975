#include "platform/Relaunch.h"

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
    const QString program = QCoreApplication::applicationFilePath();
    if (const Launcher &launcher = installedLauncher())
        return launcher(program, arguments);
    return QProcess::startDetached(program, arguments);
}

void Relaunch::setLauncher(Launcher launcher)
{
    installedLauncher() = std::move(launcher);
}
