#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

KeyValueStore &KeyValueStore::shared()
{
    static KeyValueStore store(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                               + QStringLiteral("/kvstore.json"));
    return store;
}

KeyValueStore::KeyValueStore(const QString &path)
    : m_path(path)
{
    load();
}

void KeyValueStore::reopen(const QString &path)
{
    m_path = path;
    m_values.clear();
    m_dirty = false;
    load();
}

void KeyValueStore::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.value().isString())
            m_values.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
    }
}

std::optional<QByteArray> KeyValueStore::data(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void KeyValueStore::set(const QString &key, const QByteArray &value)
{
    m_values.insert(key, value);
    m_dirty = true;
}

void KeyValueStore::remove(const QString &key)
{
    if (m_values.remove(key))
        m_dirty = true;
}

bool KeyValueStore::synchronize()
{
    if (!m_dirty)
        return true;
    QJsonObject root;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        root.insert(it.key(), QString::fromLatin1(it.value().toBase64()));

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return false;
    m_dirty = false;
    return true;
}
