#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts a new copy of this program. The running instance first stops
// listening for later launches, so the new copy becomes the running instance
// itself instead of handing its arguments to the one that is about to quit.
// The program is started directly with an argument list: no shell reads it.
// Secrets that this copy was given in its environment reach the new one
// through a pipe of its own, never through its environment.
namespace Relaunch {

using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

// True when the new process was started.
bool relaunchSelf(const QStringList &arguments = {});

// Tests replace the process start; an empty function restores it.
void setLauncher(Launcher launcher);

} // namespace Relaunch
