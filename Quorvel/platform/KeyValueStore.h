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

    std::optional<QByteArray> data(const QString &key) const;
    void set(const QString &key, const QByteArray &value);
    void remove(const QString &key);
    // Writes pending changes; returns false when the file could not be written.
    bool synchronize();

    QString path() const { return m_path; }
    // Reopens the store on another file (tests use a temporary folder).
    void reopen(const QString &path);

private:
    void load();

    QString m_path;
    QHash<QString, QByteArray> m_values;
    bool m_dirty = false;
};
