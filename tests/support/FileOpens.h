// Counts the opens of one file, by whatever code of the process (or any other
// process) opens it, through Linux's inotify: how often the HTTP client reads
// its bundle of authorities, with nothing asked of libcurl.
#pragma once

#include "InotifyCounter.h"

#include <QFile>
#include <QString>

class FileOpens : public InotifyCounter
{
public:
    // The closes are watched too: the system folds an event into the one
    // before it while both are unread and alike, so opens alone could count
    // as one.
    explicit FileOpens(const QString &path)
        : InotifyCounter(QFile::encodeName(path), IN_OPEN | IN_CLOSE,
                         [](const inotify_event &event, QByteArrayView) { return (event.mask & IN_OPEN) != 0; })
    {
    }
};
