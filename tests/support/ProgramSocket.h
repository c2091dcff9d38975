#pragma once

#include "EnvironmentOverride.h"
#include "platform/SingleInstance.h"

#include <QProcessEnvironment>

// Where a program started with `environment` listens for later launches: the
// socket's name follows the settings folder, so it is worked out here under
// the same settings and runtime folders.
inline QString programSocket(const QProcessEnvironment &environment)
{
    const EnvironmentOverride config("XDG_CONFIG_HOME", environment.value(QStringLiteral("XDG_CONFIG_HOME")));
    const EnvironmentOverride runtime("XDG_RUNTIME_DIR", environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
    return SingleInstance::defaultSocketPath();
}
