#include "platform/KeyValueStore.h"

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/JsonScanner.h"
#include "platform/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The file as this store writes it, read in one pass over its bytes: names
// and base64 texts without escapes, each name once. Nothing when the file is
// anything else, or anything this pass is not sure of: the full reader below
// decides then. The full reader's way costs megabytes of copies for a list of
// megabytes (a document, then each text in UTF-16, then in Latin-1), which
// held the start for half a second with a pseudo of 10 MB.
std::optional<QHash<QString, QByteArray>> scanFile(const QByteArray &bytes)
{
    JsonScanner in(bytes);
    QHash<QString, QByteArray> values;
    const bool read = in.readObject([&](QByteArrayView name) {
        JsonScanner::RawText text;
        if (!in.readRawText(&text) || text.escaped)
            return false;
        const QString key = QString::fromUtf8(name);
        if (values.contains(key))
            return false;
        // Decoded from the file's bytes where they are, without a copy.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.raw.data(), text.raw.size()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        values.insert(key, *decoded);
        return true;
    });
    if (!read || !in.atEnd())
        return std::nullopt;
    return values;
}

// The file's own form: one JSON object whose members are base64 texts. Anything
// else is not a file this store wrote, and is read as nothing at all.
std::optional<QHash<QString, QByteArray>> decodeFile(const QByteArray &bytes)
{
    if (std::optional<QHash<QString, QByteArray>> values = scanFile(bytes))
        return values;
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

struct KeyValueStore::Value::Maker {
    QMutex mutex;
    std::function<QByteArray()> make; // dropped once made, with what it holds
    QByteArray bytes;
};

KeyValueStore::Value::Value(const QByteArray &bytes)
    : m_bytes(bytes)
{
}

KeyValueStore::Value::Value(std::function<QByteArray()> make)
    : m_maker(std::make_shared<Maker>())
{
    m_maker->make = std::move(make);
}

QByteArray KeyValueStore::Value::bytes() const
{
    if (!m_maker)
        return m_bytes;
    const QMutexLocker lock(&m_maker->mutex);
    if (m_maker->make)
        m_maker->bytes = std::exchange(m_maker->make, nullptr)();
    return m_maker->bytes;
}

namespace {

// A member's name as Qt's JSON writer writes it, quotes and escapes included:
// the names are few and short, and made by that writer they are byte for byte
// what it wrote when it wrote the whole file.
QByteArray jsonName(const QString &name)
{
    const QByteArray array = QJsonDocument(QJsonArray{QJsonValue(name)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // the text within [ ]
}

// Base64 (the standard alphabet, with its padding) of `in`, into `out`, which
// has room for (in.size() + 2) / 3 * 4 bytes; the number written.
qsizetype base64Into(QByteArrayView in, char *out)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto *bytes = reinterpret_cast<const uchar *>(in.data());
    char *const start = out;
    qsizetype i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const uint v = uint(bytes[i]) << 16 | uint(bytes[i + 1]) << 8 | uint(bytes[i + 2]);
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[v >> 12 & 63];
        *out++ = alphabet[v >> 6 & 63];
        *out++ = alphabet[v & 63];
    }
    if (i < in.size()) {
        const bool two = i + 1 < in.size();
        const uint v = uint(bytes[i]) << 16 | (two ? uint(bytes[i + 1]) << 8 : 0);
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[v >> 12 & 63];
        *out++ = two ? alphabet[v >> 6 & 63] : '=';
        *out++ = '=';
    }
    return out - start;
}

// Writes `values` in the file's form, replacing the file at `path` at once,
// readable by its owner only. Runs on a worker thread: it touches nothing but
// its own copies of the path and the values (a value still to be made is made
// under its own lock).
//
// The file is what QJsonDocument made of one object of base64 texts (names in
// its order, compact), written piece by piece: the whole file built in memory
// first (each text in base64, then in UTF-16, then in the object, then the
// document's text) took six to seven times its size in buffers, and the
// write's time went to converting, copying and filling fresh pages for them:
// three writes of 16 MB took 9 to 10 s on a loaded machine, where these take
// under one. A base64 text needs no escape, and base64 in pieces of a multiple
// of 3 bytes is the whole's base64 cut there. Every piece is encoded into the
// same buffer: a buffer per piece (QByteArray::toBase64) is reused by glibc's
// allocator, but one that holds freed memory back for a while (the
// sanitizers') held more than the file's size in them.
template<typename Values>
bool encodeAndWrite(const QString &path, const Values &values)
{
    QStringList names = values.keys();
    std::sort(names.begin(), names.end()); // the order of QJsonObject's members

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto put = [&file](QByteArrayView bytes) { return file.write(bytes.data(), bytes.size()) == bytes.size(); };
    // 48 KB of bytes a piece, 64 KB of text.
    constexpr qsizetype piece = 3 * 16 * 1024;
    QByteArray text(piece / 3 * 4, Qt::Uninitialized);
    if (!put("{"))
        return false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!put((i ? QByteArrayLiteral(",") : QByteArray()) + jsonName(names.at(i)) + QByteArrayLiteral(":\"")))
            return false;
        const QByteArray bytes = values.value(names.at(i)).bytes();
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            const QByteArrayView in(bytes.constData() + at, std::min(piece, bytes.size() - at));
            if (!put(QByteArrayView(text.constData(), base64Into(in, text.data()))))
                return false;
        }
        if (!put("\""))
            return false;
    }
    // The last bytes are still in the file's buffer: commit() writes them as
    // it closes the file, but puts the file in place even when they fail (the
    // file-size limit or a full disk reached there), a file cut short that the
    // next start would set aside. Written first, their failure is seen.
    return put("}") && file.flush() && file.commit();
}

template<typename Values>
bool writeFile(const QString &path, const Values &values)
{
    const bool written = encodeAndWrite(path, values);
    // The buffers of the values made here (the JSON of lists, several times
    // their size), freed by now, would stay in this thread's allocator arena,
    // resident until the next write reuses them: given back to the system at
    // once, the memory between writes is what the store holds.
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return written;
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
    , m_writer(std::make_unique<QThreadPool>())
    , m_watcher(std::make_unique<QFutureWatcher<bool>>())
{
    // One thread, never let go while the store lives: each write reuses the
    // memory of the one before, instead of a pool thread's arena of its own.
    m_writer->setMaxThreadCount(1);
    m_writer->setExpiryTimeout(-1);
    m_writer->setObjectName(QStringLiteral("KeyValueStore writer"));
    QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_watcher.get(), [this] { writeEnded(); });
    load();
}

KeyValueStore::~KeyValueStore()
{
    // A write begun ends before the store goes: a store opened next on the
    // same file reads what it wrote, and never sees it land after its own.
    collectWrite(true);
}

void KeyValueStore::reopen(const QString &path)
{
    collectWrite(true);
    m_path = path;
    m_values.clear();
    m_revisions.clear();
    m_baseRevision = ++m_lastRevision;
    m_savedRevision = m_triedRevision = m_lastRevision;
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
            m_values.reserve(values->size());
            for (auto it = values->cbegin(); it != values->cend(); ++it)
                m_values.insert(it.key(), Value(it.value()));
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
    return it->bytes();
}

void KeyValueStore::set(const QString &key, const QByteArray &value)
{
    m_values.insert(key, Value(value));
    changed(key);
}

void KeyValueStore::setMade(const QString &key, std::function<QByteArray()> make)
{
    m_values.insert(key, Value(std::move(make)));
    changed(key);
}

void KeyValueStore::remove(const QString &key)
{
    if (m_values.remove(key))
        changed(key);
}

void KeyValueStore::changed(const QString &key)
{
    m_revisions.insert(key, ++m_lastRevision);
    scheduleWrite();
}

bool KeyValueStore::writePending() const
{
    // A change not yet handed to a write has its turn's call waiting, or
    // follows the write under way.
    return m_writing || (!m_fileProtected && m_lastRevision > m_triedRevision);
}

void KeyValueStore::scheduleWrite()
{
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    // Posted, so that it runs once the current turn of the event loop is over:
    // the changes made by then (the people, their colours, the projects) are
    // written together. The watcher takes the call with it when the store goes.
    QMetaObject::invokeMethod(
        m_watcher.get(),
        [this] {
            m_writeScheduled = false;
            if (m_lastRevision > m_triedRevision)
                startWrite();
        },
        Qt::QueuedConnection);
}

void KeyValueStore::startWrite()
{
    // One write at a time: the changes made meanwhile follow it, together.
    if (m_writing || m_fileProtected || m_lastRevision <= m_savedRevision)
        return;
    m_writing = true;
    m_writingRevision = m_triedRevision = m_lastRevision;
    // The worker gets copies of the path and the values: the hash and its
    // byte arrays are shared, not copied, and whatever changes here from now
    // on detaches from them, so the worker reads a copy nobody changes.
    m_write = QtConcurrent::run(m_writer.get(), writeFile<Values>, m_path, m_values);
    m_watcher->setFuture(m_write);
}

void KeyValueStore::collectWrite(bool wait)
{
    if (!m_writing)
        return;
    if (wait)
        m_write.waitForFinished();
    else if (!m_write.isFinished())
        return;
    m_writing = false;
    if (m_write.result())
        m_savedRevision = std::max(m_savedRevision, m_writingRevision);
    m_write = QFuture<bool>();
}

void KeyValueStore::writeEnded()
{
    // synchronize() may have taken this write's outcome already.
    collectWrite(false);
    if (!m_writing && m_lastRevision > m_triedRevision)
        startWrite();
}

bool KeyValueStore::synchronize()
{
    // The write under way first: it holds an older copy, which must not land
    // after the one written here.
    collectWrite(true);
    if (m_lastRevision <= m_savedRevision)
        return true;
    if (m_fileProtected)
        return false;
    startWrite();
    collectWrite(true);
    return m_lastRevision <= m_savedRevision;
}
