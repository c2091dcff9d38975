// What may stand where the program expects a file of its own or one the user
// opens, made at a path for a test to point the program at.
//
//   const HostileEntry entry = makeHostileEntry(HostileKind::linkToFifo, path, limit);
//   QVERIFY(entry.type != 0);
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QString>

#include <sys/stat.h>

enum class HostileKind {
    fifo,             // opening it to read waits for a writer
    linkToFifo,       // a link to a FIFO made beside it
    linkToDevZero,    // a link to a device that reads without end
    folder,
    sparseAboveLimit, // `head`, then holes up to one byte past the limit: nothing more is written
    filledAboveLimit, // `head`, 'A's, `tail`, written out and past the limit (so it can be well-formed)
};
Q_DECLARE_METATYPE(HostileKind)

struct HostileEntry
{
    mode_t type = 0; // the file type lstat sees at the path; 0 when it could not be made
    QString fifo;    // the FIFO a reader could wait on, for the kinds that have one
};

inline HostileEntry makeHostileEntry(HostileKind kind, const QString &path, qint64 limit,
                                     const QByteArray &head = {}, const QByteArray &tail = {})
{
    const auto made = [](bool ok, mode_t type, const QString &fifo = {}) {
        return ok ? HostileEntry{type, fifo} : HostileEntry{};
    };
    switch (kind) {
    case HostileKind::fifo:
        return made(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0, S_IFIFO, path);
    case HostileKind::linkToFifo: {
        const QString fifo = path + QStringLiteral(".fifo");
        return made(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 && QFile::link(fifo, path), S_IFLNK,
                    fifo);
    }
    case HostileKind::linkToDevZero:
        return made(QFile::link(QStringLiteral("/dev/zero"), path), S_IFLNK);
    case HostileKind::folder:
        return made(QDir().mkpath(path), S_IFDIR);
    case HostileKind::sparseAboveLimit: {
        QFile file(path);
        return made(file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.resize(limit + 1),
                    S_IFREG);
    }
    case HostileKind::filledAboveLimit: {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
            return {};
        // In whole groups of four, past the limit: 'A's read as base64 too.
        const qint64 body = ((limit - head.size() - tail.size()) / 4 + 1) * 4;
        const QByteArray block(1 << 20, 'A');
        for (qint64 left = body; left > 0; left -= block.size()) {
            const qint64 part = qMin<qint64>(left, block.size());
            if (file.write(block.constData(), part) != part)
                return {};
        }
        return made(file.write(tail) == tail.size() && file.size() > limit, S_IFREG);
    }
    }
    return {};
}
