#include "platform/KeyValueStore.h"

#include "platform/Clock.h"
#include "platform/Console.h"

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
    QFile file(m_path);
    if (!file.exists())
        return; // no file yet: an empty store
    if (!file.open(QIODevice::ReadOnly)) {
        // There but not ours to read (permissions): never replace it blindly.
        console(QStringLiteral("❌ Cache illisible laissé en place, non réécrit : %1").arg(m_path));
        m_fileProtected = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (std::optional<QHash<QString, QByteArray>> values = decodeFile(bytes)) {
        m_values = std::move(*values);
        return;
    }
    m_fileProtected = !keepAside();
}

bool KeyValueStore::keepAside()
{
    const QString stamp = Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    if (QFile::rename(m_path, aside)) {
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
