#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// The cache of service lists: bytes per key, kept in one JSON file under the
// XDG data folder. The file is replaced atomically and readable by its owner only.
class KeyValueStore
{
public:
    static KeyValueStore &shared();

    explicit KeyValueStore(const QString &path);

    // The largest file the store reads: the service lists it caches make a
    // few megabytes at most, so anything far beyond is not a store's file.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    std::optional<QByteArray> data(const QString &key) const;
    void set(const QString &key, const QByteArray &value);
    void remove(const QString &key);
    // Writes pending changes; returns false when the file could not be written.
    bool synchronize();

    // Every change (a set, a removal, a reopen) takes the next number of one
    // counter. A key's revision is the number of its latest change, so that a
    // reader keeping a decoded copy knows when to decode again.
    quint64 revision(const QString &key) const { return m_revisions.value(key, m_baseRevision); }
    quint64 lastRevision() const { return m_lastRevision; }

    QString path() const { return m_path; }
    // Reopens the store on another file (tests use a temporary folder).
    void reopen(const QString &path);

private:
    void load();
    // Moves an unreadable file out of the way, so that the next write cannot
    // destroy what it held; true when the file is out of the way.
    bool keepAside();

    QString m_path;
    QHash<QString, QByteArray> m_values;
    QHash<QString, quint64> m_revisions;
    quint64 m_baseRevision = 0;
    quint64 m_lastRevision = 0;
    bool m_dirty = false;
    // An unreadable file that could not be moved aside is never overwritten.
    bool m_fileProtected = false;
};
