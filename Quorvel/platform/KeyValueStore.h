#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

template<typename T>
class QFutureWatcher;
class QThreadPool;

// The cache of service lists: bytes per key, kept in one JSON file under the
// XDG data folder. The file is replaced atomically and readable by its owner only.
//
// A change is written on its own, and never on the calling thread: the lists
// it holds make megabytes, and encoding and writing them all on the main
// thread held the window for seconds. Every change made within one turn of
// the event loop goes into one write, made from a copy of the values taken on
// that turn; writes run one at a time, in order, so a later copy is never
// replaced by an earlier one. A value can be given as what makes its bytes
// (the JSON of a list of megabytes): the write makes them on its worker. A
// store is used from one thread (the main one).
//
// Every write of a store runs on the same thread of its own, and hands the
// memory it used back to the system once done: the values it makes (the JSON
// of lists) take buffers of several times their size, and writes spread over
// the threads of a shared pool left them in each thread's allocator arena,
// hundreds of megabytes held after a few changes to a store of 10 MB. The file
// itself is written piece by piece, never built whole in memory.
class KeyValueStore
{
public:
    static KeyValueStore &shared();

    explicit KeyValueStore(const QString &path);
    // Waits for a write under way. Changes not yet handed to a write are not
    // written: whoever must find them on the disk calls synchronize() first.
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore &) = delete;
    KeyValueStore &operator=(const KeyValueStore &) = delete;

    // The largest file the store reads: the service lists it caches make a
    // few megabytes at most, so anything far beyond is not a store's file.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    std::optional<QByteArray> data(const QString &key) const;
    // The change is written after the current turn of the event loop.
    void set(const QString &key, const QByteArray &value);
    // The same with the bytes `make` returns, made once: by the write, on its
    // worker thread, or here by a read of the key that comes first. `make`
    // runs on another thread: it reads nothing but its own copies.
    void setMade(const QString &key, std::function<QByteArray()> make);
    void remove(const QString &key);
    // Writes the pending changes now and waits until the file holds them and
    // every earlier change, as before the program ends or starts a new copy of
    // itself; false when the file could not be written. It blocks for as long
    // as the write takes.
    bool synchronize();
    // True while a write waits for the event loop or is under way.
    bool writePending() const;

    // Every change (a set, a removal, a reopen) takes the next number of one
    // counter. A key's revision is the number of its latest change, so that a
    // reader keeping a decoded copy knows when to decode again.
    quint64 revision(const QString &key) const { return m_revisions.value(key, m_baseRevision); }
    quint64 lastRevision() const { return m_lastRevision; }

    QString path() const { return m_path; }
    // Reopens the store on another file (tests use a temporary folder). The
    // write under way ends first; changes not yet written are dropped.
    void reopen(const QString &path);

private:
    // Bytes, or what makes them, shared by the copies a write takes.
    class Value
    {
    public:
        Value() = default;
        explicit Value(const QByteArray &bytes);
        explicit Value(std::function<QByteArray()> make);
        // Made at the first call, by whichever thread calls first; the others wait.
        QByteArray bytes() const;

    private:
        struct Maker;
        QByteArray m_bytes;
        std::shared_ptr<Maker> m_maker;
    };
    using Values = QHash<QString, Value>;

    void load();
    void changed(const QString &key);
    // Moves an unreadable file out of the way, so that the next write cannot
    // destroy what it held; true when the file is out of the way.
    bool keepAside();

    void scheduleWrite();
    // Hands a copy of the values to a write, unless one is under way.
    void startWrite();
    // Takes the outcome of the write under way, once it has ended; with
    // `wait`, waits for it to end.
    void collectWrite(bool wait);
    void writeEnded();

    QString m_path;
    Values m_values;
    QHash<QString, quint64> m_revisions;
    quint64 m_baseRevision = 0;
    quint64 m_lastRevision = 0;
    // The file holds every change up to this revision.
    quint64 m_savedRevision = 0;
    // The latest revision handed to a write, whether it was written or not:
    // a write that failed is tried again with the next change, or by
    // synchronize(), never in a loop on its own.
    quint64 m_triedRevision = 0;
    // The revision of the write under way.
    quint64 m_writingRevision = 0;
    bool m_writing = false;
    bool m_writeScheduled = false;
    QFuture<bool> m_write;
    // The one thread the writes run on, kept for the store's life.
    std::unique_ptr<QThreadPool> m_writer;
    // Hears the end of a write, and receives the turn's scheduled write.
    std::unique_ptr<QFutureWatcher<bool>> m_watcher;
    // An unreadable file that could not be moved aside is never overwritten.
    bool m_fileProtected = false;
};
