#pragma once

#include "platform/SingleInstance.h"

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>

// Where a program started with `environment` listens for later launches: the
// socket's name follows the settings folder, so it is worked out here under
// the same settings and runtime folders.
inline QString programSocket(const QProcessEnvironment &environment)
{
    const char *names[] = {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
    QByteArray saved[2];
    bool had[2];
    for (int i = 0; i < 2; ++i) {
        had[i] = qEnvironmentVariableIsSet(names[i]);
        saved[i] = qgetenv(names[i]);
        qputenv(names[i], QFile::encodeName(environment.value(QString::fromLatin1(names[i]))));
    }
    const QString path = SingleInstance::defaultSocketPath();
    for (int i = 0; i < 2; ++i) {
        if (had[i])
            qputenv(names[i], saved[i]);
        else
            qunsetenv(names[i]);
    }
    return path;
}
