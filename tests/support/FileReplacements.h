// Counts the times a file is put in place in its folder, by whatever code of
// the process writes it, through Linux's inotify: a file replaced atomically
// (written aside, then renamed over the old one) is one replacement, however
// it was written. The folder must exist when the count starts.
#pragma once

#include "InotifyCounter.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

class FileReplacements : public InotifyCounter
{
public:
    // A rename over the file, or the file made under its own name.
    explicit FileReplacements(const QString &path)
        : InotifyCounter(QFile::encodeName(QFileInfo(path).absolutePath()), IN_MOVED_TO | IN_CREATE,
                         [name = QFile::encodeName(QFileInfo(path).fileName())](const inotify_event &,
                                                                                 QByteArrayView seen) {
                             return seen == name;
                         })
    {
    }
};
