#include "platform/KeyValueStore.h"

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The file's own form: one JSON object whose members are base64 texts. Anything
// else is not a file this store wrote, and is read as nothing at all.
std::optional<QHash<QString, QByteArray>> decodeFile(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    QHash<QString, QByteArray> values;
    values.reserve(root.size());
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        values.insert(it.key(), *decoded);
    }
    return values;
}

} // namespace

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
    m_revisions.clear();
    m_baseRevision = ++m_lastRevision;
    m_dirty = false;
    m_fileProtected = false;
    load();
}

void KeyValueStore::load()
{
    const LocalFile::Contents file = LocalFile::read(m_path, maxFileBytes);
    switch (file.kind) {
    case LocalFile::Kind::missing:
        return; // no file yet: an empty store
    case LocalFile::Kind::unreadable:
        // There but not ours to read (permissions): never replace it blindly.
        console(QStringLiteral("❌ Cache illisible laissé en place, non réécrit : %1").arg(m_path));
        m_fileProtected = true;
        return;
    case LocalFile::Kind::regular:
        if (std::optional<QHash<QString, QByteArray>> values = decodeFile(file.bytes)) {
            m_values = std::move(*values);
            return;
        }
        break;
    case LocalFile::Kind::notRegular:
    case LocalFile::Kind::tooLarge:
        // Not a file this store wrote (a link to a device, a FIFO, a folder,
        // or more than it ever holds): never read it, never write through it.
        break;
    }
    m_fileProtected = !keepAside();
}

bool KeyValueStore::keepAside()
{
    const QString aside = LocalFile::moveAside(m_path, Clock::now());
    if (!aside.isEmpty()) {
        console(QStringLiteral("⚠️ Cache illisible mis de côté : %1 (le cache repart vide)").arg(aside));
        return true;
    }
    console(QStringLiteral("❌ Cache illisible laissé en place, non réécrit : %1").arg(m_path));
    return false;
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
    m_revisions.insert(key, ++m_lastRevision);
    m_dirty = true;
}

void KeyValueStore::remove(const QString &key)
{
    if (m_values.remove(key)) {
        m_revisions.insert(key, ++m_lastRevision);
        m_dirty = true;
    }
}

bool KeyValueStore::synchronize()
{
    if (!m_dirty)
        return true;
    if (m_fileProtected)
        return false;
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
