// The cache store's writes: gathered per turn of the event loop, made off the
// main thread, in order, in the file's own form, and told when they fail.
#include "FileReplacements.h"
#include "StoreFile.h"
#include "TimeRatio.h"

#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using Values = storefile::Values;

// A measure of resident memory against the file's size, for a failure's
// message and the test's log.
QString residentGrowthText(const QString &doing, qint64 fileSize, qint64 least, double bound, const QString &runs)
{
    return QStringLiteral("%1 a file of %2 MB took the resident memory %3 MB higher: %4 times the file, "
                          "against a bound of %5 times (least of %6)")
        .arg(doing)
        .arg(fileSize / 1e6, 0, 'f', 1)
        .arg(least / 1e6, 0, 'f', 1)
        .arg(double(least) / fileSize, 0, 'f', 2)
        .arg(bound)
        .arg(runs);
}

// What Qt's JSON reader makes of a file in the store's form (one JSON object
// of base64 texts), with nothing of the store's own in between; nothing when
// it is not that form.
std::optional<Values> jsonReaderValues(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    Values values;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it->isString())
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(it->toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        values.insert(it.key(), *decoded);
    }
    return values;
}

// The file as Qt's JSON writer writes `values`: what the store has always
// written, and what it must write byte for byte.
QByteArray jsonWriterForm(const Values &values)
{
    QJsonObject root;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        root.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// A figure of the process's memory in /proc/self/status ("VmRSS:", the
// resident memory, or "VmHWM:", its peak), in bytes; 0 when unknown.
qint64 statusBytes(QByteArrayView field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Starts the peak of the resident memory again from what is resident now.
bool resetPeakResident()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Where two byte arrays first differ, for a failure message.
QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && actual.at(i) == expected.at(i))
        ++i;
    return u"%1 bytes written, %2 expected; they differ from byte %3: written «%4», expected «%5»"_s.arg(actual.size())
        .arg(expected.size())
        .arg(i)
        .arg(QString::fromLatin1(actual.mid(i, 40)), QString::fromLatin1(expected.mid(i, 40)));
}

// "set KEY VALUE" or "remove KEY"; a value "<n MB>" is that many megabytes.
void apply(KeyValueStore &store, const QString &change)
{
    const QStringList words = change.split(u' ');
    if (words.value(0) == u"remove") {
        store.remove(words.value(1));
        return;
    }
    const QString value = words.mid(2).join(u' ');
    if (value.startsWith(u'<') && value.endsWith(u"MB>"))
        store.set(words.value(1), QByteArray(value.mid(1).section(u' ', 0, 0).toInt() << 20, 'x'));
    else
        store.set(words.value(1), value.toUtf8());
}

// Every byte value, a NUL among them, and no UTF-8.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Writes of tens of megabytes, on a busy machine or under the sanitizers.
constexpr int writeTimeoutMs = 120000;

// The values before and after the write cut short: the file before is a few
// hundred bytes, the file after about 1.8 MB, in many pieces over two values.
const Values &valuesBefore()
{
    static const Values values{{u"usersData"_s, everyByte()}, {u"projectsData"_s, "[2]"}};
    return values;
}

const Values &valuesAfter()
{
    static const Values values{{u"projectsData"_s, everyByte().repeated(1200)},
                               {u"usersData"_s, everyByte().repeated(4000).sliced(1)}};
    return values;
}

// This program, started with this first argument, the store's path and a
// number of bytes, writes valuesAfter() over the store's file under that limit
// of the process's file size instead of running the tests (see main), and
// prints what the store said: whether the file was as before once the turn's
// write had ended, then what synchronize() returned.
constexpr char writeUnderLimitArgument[] = "--write-under-file-size-limit";

int writeUnderLimit(const QString &path, qint64 limit)
{
    // Beyond the limit, write() fails with EFBIG, where the signal would end
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit fileSize{};
    if (limit <= 0 || getrlimit(RLIMIT_FSIZE, &fileSize) != 0
        || (fileSize.rlim_max != RLIM_INFINITY && fileSize.rlim_max < rlim_t(limit))) {
        std::fprintf(stderr, "no file-size limit of %lld bytes to be had\n", static_cast<long long>(limit));
        return 3;
    }
    fileSize.rlim_cur = rlim_t(limit);
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        std::perror("setrlimit");
        return 3;
    }
    const QByteArray before = fileBytes(path);
    KeyValueStore store(path);
    for (auto it = valuesAfter().cbegin(); it != valuesAfter().cend(); ++it)
        store.set(it.key(), it.value());
    QCoreApplication::processEvents(); // the turn is over: its write starts
    if (!QTest::qWaitFor([&] { return !store.writePending(); }, writeTimeoutMs)) {
        std::fprintf(stderr, "the turn's write did not end\n");
        return 4;
    }
    std::printf("turn %s\n", fileBytes(path) == before ? "kept" : "changed");
    std::printf("synchronize %s\n", store.synchronize() ? "true" : "false");
    return 0;
}

using Turns = QList<QStringList>;

} // namespace

class TstKeyValueStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesOfOneTurnMakeOneWrite_data();
    void changesOfOneTurnMakeOneWrite();
    void writtenInTheFileForm_data();
    void writtenInTheFileForm();
    void aChangeOfMegabytesCostsTheThreadLittle();
    void writtenWithoutTheWholeFileInMemory();
    void laterChangesNeverLandBeforeEarlierOnes_data();
    void laterChangesNeverLandBeforeEarlierOnes();
    void synchronizeWaitsForTheFile();
    void failedWriteIsTold_data();
    void failedWriteIsTold();
    void writeCutShortKeepsTheFileBefore_data();
    void writeCutShortKeepsTheFileBefore();
    void readsWhatTheJsonReaderReads_data();
    void readsWhatTheJsonReaderReads();
    void opensMegabytesInOnePass();
};

void TstKeyValueStore::changesOfOneTurnMakeOneWrite_data()
{
    QTest::addColumn<Values>("before");
    QTest::addColumn<Turns>("turns"); // the changes of each turn of the event loop
    QTest::addColumn<int>("writes");
    QTest::addColumn<Values>("after");

    QTest::newRow("one change") << Values{} << Turns{{u"set a 1"_s}} << 1 << Values{{u"a"_s, "1"}};
    QTest::newRow("the three lists of a start, one turn")
        << Values{{u"other"_s, "o"}}
        << Turns{{u"set usersData [1]"_s, u"set usersColorData {}"_s, u"set projectsData [2]"_s}} << 1
        << Values{{u"other"_s, "o"}, {u"usersData"_s, "[1]"}, {u"usersColorData"_s, "{}"}, {u"projectsData"_s, "[2]"}};
    QStringList hundred;
    for (int i = 0; i < 100; ++i)
        hundred.append(u"set a %1"_s.arg(i));
    QTest::newRow("a hundred changes of one key, one turn") << Values{} << Turns{hundred} << 1 << Values{{u"a"_s, "99"}};
    QTest::newRow("megabytes, then a small change, one turn")
        << Values{} << Turns{{u"set big <8 MB>"_s, u"set a 1"_s, u"remove big"_s}} << 1 << Values{{u"a"_s, "1"}};
    QTest::newRow("the removals of a reset, one turn")
        << Values{{u"usersData"_s, "[1]"}, {u"projectsData"_s, "[2]"}, {u"usersColorData"_s, "{}"}}
        << Turns{{u"remove usersData"_s, u"remove projectsData"_s, u"remove clientsData"_s}} << 1
        << Values{{u"usersColorData"_s, "{}"}};
    QTest::newRow("removing what is not there: no write")
        << Values{{u"a"_s, "1"}} << Turns{{u"remove b"_s}} << 0 << Values{{u"a"_s, "1"}};
    QTest::newRow("two turns, two writes")
        << Values{} << Turns{{u"set a 1"_s, u"set b 2"_s}, {u"set a 3"_s}} << 2
        << Values{{u"a"_s, "3"}, {u"b"_s, "2"}};
    // Two turns take microseconds, a write of 32 MB far longer: the changes of
    // both wait for it, and follow it in one write.
    QTest::newRow("two turns while megabytes are written: one write after it")
        << Values{} << Turns{{u"set big <32 MB>"_s}, {u"set a 1"_s}, {u"set b 2"_s, u"remove big"_s}} << 2
        << Values{{u"a"_s, "1"}, {u"b"_s, "2"}};
}

// Any number of changes within one turn of the event loop make one write of
// the file, once the turn is over; the file then holds every change. Counted
// from outside, as the file put in place in its folder.
void TstKeyValueStore::changesOfOneTurnMakeOneWrite()
{
    QFETCH(Values, before);
    QFETCH(Turns, turns);
    QFETCH(int, writes);
    QFETCH(Values, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    {
        KeyValueStore earlier(path);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            earlier.set(it.key(), it.value());
        QVERIFY(earlier.synchronize());
    }
    KeyValueStore store(path);
    FileReplacements replaced(path);
    QVERIFY(replaced.isWatching());
    for (const QStringList &turn : turns) {
        for (const QString &change : turn)
            apply(store, change);
        if (&turn == &turns.first())
            QCOMPARE(replaced.count(), 0); // nothing while the turn goes on
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!store.writePending(), writeTimeoutMs);
    QCOMPARE(replaced.count(), writes);
    QCOMPARE(storefile::values(path), std::optional<Values>(after));
    QVERIFY(store.synchronize()); // nothing left to write
    QCOMPARE(replaced.count(), writes);
}

void TstKeyValueStore::writtenInTheFileForm_data()
{
    QTest::addColumn<Values>("values");
    QTest::newRow("every byte, a NUL among them") << Values{{u"usersData"_s, everyByte()}};
    QTest::newRow("an empty value") << Values{{u"usersData"_s, QByteArray()}};
    QTest::newRow("a key out of ASCII, quotes and a backslash")
        << Values{{u"clé « \"x\\ »"_s, "[]"}, {u"projectsData"_s, "[{\"id\":\"1\"}]"}};
    // The JSON writer orders names by their UTF-16 code units: a letter past
    // the surrogates (U+FFFD) after one written with them (U+1F600), capitals
    // before small letters; control characters escaped, each its own way.
    QTest::newRow("names in the JSON writer's order and escapes")
        << Values{{u"b"_s, "1"}, {u"a"_s, "2"}, {u"B"_s, "3"}, {u"\uFFFD"_s, "4"}, {u"\U0001F600"_s, "5"},
                  {u"é"_s, "6"}, {u"tab\t new line\n bell\a delete\x7F"_s, "7"}, {u""_s, "8"}};
    // Lengths about the edges where a value may be cut in pieces to encode
    // (multiples of 3 bytes and of powers of two), each with its own padding.
    Values edges;
    for (const qsizetype size : {1, 2, 3, 4095, 4096, 49151, 49152, 49153, 65535, 65536, 65537, 196609, (1 << 20) + 2}) {
        QByteArray value = everyByte().repeated(size / 256 + 1).first(size);
        value[size / 2] = char(size); // every value its own
        edges.insert(u"%1 bytes"_s.arg(size, 8, 10, QChar(u'0')), value);
    }
    QTest::newRow("lengths about the edges of pieces") << edges;
    QTest::newRow("megabytes") << Values{{u"usersData"_s, everyByte().repeated(10000)}, {u"k"_s, "v"}};
}

// Written off the main thread, the file is what the store always wrote: the
// compact text Qt's JSON writer makes of one JSON object of base64 texts, byte
// for byte (the form the store's one-pass reading expects), readable by its
// owner only, read back whole by a store opened next.
void TstKeyValueStore::writtenInTheFileForm()
{
    QFETCH(Values, values);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sub/kvstore.json"_s);
    KeyValueStore store(path);
    store.set(u"gone"_s, "x");
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store.set(it.key(), it.value());
    store.remove(u"gone"_s);
    QVERIFY(!QFile::exists(path)); // not within the turn
    QTRY_VERIFY_WITH_TIMEOUT(!store.writePending() && QFile::exists(path), writeTimeoutMs);

    const QByteArray written = fileBytes(path);
    const QByteArray expected = jsonWriterForm(values);
    QVERIFY2(written == expected, qPrintable(firstDifference(written, expected)));
    QCOMPARE(storefile::values(path), std::optional<Values>(values));
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const KeyValueStore reread(path);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        QCOMPARE(reread.data(it.key()), std::optional<QByteArray>(it.value()));
    QVERIFY(!reread.data(u"gone"_s));
    // No file left beside it by the write.
    QCOMPARE(QDir(dir.filePath(u"sub"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"kvstore.json"_s});
}

// A change of megabytes and the turn that starts its write cost the main
// thread little (its processor time): the encoding and the writing run
// elsewhere, and the value is shared with the write, not copied. The reference,
// measured in turn with it, is one copy of the same 32 MB into a buffer made
// beforehand: a linear pass over the megabytes, slowed by memory-heavy work
// like any, without the fresh pages whose cost varies most from one machine
// to another. Copied on the thread, the change costs that pass and more;
// written there, encoded and written to the file, more still. The values are
// made beforehand and kept, so that the change frees nothing either: giving
// back the value it replaces costs the same whoever writes. The change: 0.01
// to 0.19 times the copy beside 16 memory-heavy loops (mostly under 0.05),
// 0.05 under the sanitizers. Copied on the thread: 37 to 58 times here, where
// fresh pages cost much, and at least about once on any machine (the
// reference's pass, into pages zeroed first when they are fresh). Written on
// the thread, piece by piece: 17 to 20 times (over 100 under the sanitizers);
// built whole in memory first, as it once was, over 700 times.
// The bound sits about the geometric middle of the change's worst and a
// copy's least.
void TstKeyValueStore::aChangeOfMegabytesCostsTheThreadLittle()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    KeyValueStore store(path);
    const QByteArray source(32 << 20, 'x');
    // Two values, set in turn: each change replaces the other, and the file
    // tells them apart by their first byte.
    QByteArray first = source;
    first[0] = 'a';
    QByteArray second = source;
    second[0] = 'b';
    // Four changes a run, and four copies: a moment of the machine's (a
    // millisecond or a few, seen now and then) weighs on the sum of four changes
    // of a tenth of a millisecond far less than on one.
    constexpr int changesPerRun = 4;
    int round = 0;
    const auto changes = [&]() -> qint64 {
        qint64 spent = 0;
        for (int i = 0; i < changesPerRun; ++i) {
            const QByteArray &value = round++ % 2 ? second : first;
            spent += timeratio::threadTimeOf([&] {
                store.set(u"usersData"_s, value);
                QCoreApplication::processEvents(); // the turn is over: the write starts
            });
            if (!QTest::qWaitFor([&] { return !store.writePending(); }, writeTimeoutMs))
                return 0;
            // This value landed whole: the file starts with its first bytes and
            // has its length.
            const QByteArray head = "{\"usersData\":\"" + value.first(48).toBase64();
            const qint64 size = 14 + (value.size() + 2) / 3 * 4 + 2;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() != size || file.read(head.size()) != head)
                return 0;
        }
        return spent;
    };
    QByteArray target(source.size(), '\0'); // its pages in place before any measure
    const auto copies = [&]() -> qint64 {
        qint64 spent = 0;
        for (int i = 0; i < changesPerRun; ++i) {
            target[0] = target[target.size() - 1] = '\0';
            spent += timeratio::threadTimeOf([&] { std::memcpy(target.data(), source.constData(), source.size()); });
            if (target.front() != source.front() || target.back() != source.back())
                return 0;
        }
        return spent;
    };
    const timeratio::Least least = timeratio::least(changes, copies, 0.45);
    qInfo("%s", qPrintable(least.text()));
    QVERIFY2(least.within(), qPrintable(least.text()));
}

// A write holds little of the file in memory at once, however large the
// file: it is written as it is encoded. Built whole in memory first (each
// text in base64, then in UTF-16, then in the JSON object, then the
// document's text), it held several times the file, and the write's time went
// to those buffers and their fresh pages. Counted as the peak of the process's
// resident memory while synchronize() writes a store of 16 MB, against the
// file's size: 0.00 to 0.01 times, idle, beside 16 memory-heavy loops or under
// the sanitizers; built whole, 6 to 7 times (7.4 under the sanitizers). The
// bound sits far from both.
void TstKeyValueStore::writtenWithoutTheWholeFileInMemory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    KeyValueStore store(path);
    QByteArray value(16 << 20, 'x');
    // Again while over the bound, up to three times: another thread's memory
    // (the test's own, Qt's) may have grown meanwhile.
    constexpr double bound = 0.25;
    const qint64 fileSize = 14 + (value.size() + 2) / 3 * 4 + 2; // {"usersData":"…"}
    qint64 least = std::numeric_limits<qint64>::max();
    int writes = 0;
    while (writes < 3 && least > bound * fileSize) {
        value[0] = char('a' + writes); // a value of its own each time, made before the measure
        store.set(u"usersData"_s, value);
#if defined(__GLIBC__)
        // What earlier writes freed and the allocator kept, given back: the
        // peak counts this write's own buffers.
        malloc_trim(0);
#endif
        QVERIFY(resetPeakResident());
        const qint64 before = statusBytes("VmRSS:");
        QVERIFY(store.synchronize());
        const qint64 peak = statusBytes("VmHWM:");
        QVERIFY(before > 0 && peak > 0);
        QCOMPARE(QFileInfo(path).size(), fileSize);
        least = std::min(least, peak - before);
        ++writes;
    }
    QCOMPARE(storefile::values(path), std::optional<Values>(Values{{u"usersData"_s, value}}));
    const QString figures = residentGrowthText(u"writing"_s, fileSize, least, bound, u"%1 writes"_s.arg(writes));
    qInfo("%s", qPrintable(figures));
    QVERIFY2(least <= bound * fileSize, qPrintable(figures));
}

void TstKeyValueStore::laterChangesNeverLandBeforeEarlierOnes_data()
{
    QTest::addColumn<bool>("synchronized"); // the later change written by synchronize()
    QTest::newRow("the later change written after its turn") << false;
    QTest::newRow("the later change written by synchronize()") << true;
}

// A change made while an earlier one is being written follows it: the file
// ends with the later values, never with an earlier copy written last. The
// earlier write is of megabytes, the later one of a few bytes, so that a later
// write running beside the earlier one would end first and be overwritten.
void TstKeyValueStore::laterChangesNeverLandBeforeEarlierOnes()
{
    QFETCH(bool, synchronized);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    KeyValueStore store(path);
    for (int round = 0; round < 3; ++round) {
        FileReplacements replaced(path);
        store.set(u"big"_s, QByteArray(8 << 20, char('a' + round)));
        store.set(u"k"_s, "early");
        QCoreApplication::processEvents(); // the write of megabytes starts
        QVERIFY(store.writePending());
        store.remove(u"big"_s);
        store.set(u"k"_s, QByteArray::number(round));
        if (synchronized) {
            QVERIFY(store.synchronize());
            QVERIFY(!store.writePending());
        } else {
            QCoreApplication::processEvents();
        }
        // Both writes landed, whatever the store says of them.
        QTRY_VERIFY_WITH_TIMEOUT(replaced.count() == 2 && !store.writePending(), writeTimeoutMs);
        QCOMPARE(storefile::values(path), std::optional<Values>(Values{{u"k"_s, QByteArray::number(round)}}));
    }
}

// synchronize() returns once the file holds every change, with no turn of
// the event loop: what the program calls before it ends or starts a new copy
// of itself. A write already under way ends first, and nothing is written
// twice. A store that goes while it writes waits for its write, so that the
// store opened next on the file reads it.
void TstKeyValueStore::synchronizeWaitsForTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    const QByteArray big(8 << 20, 'a');
    {
        KeyValueStore store(path);
        FileReplacements replaced(path);
        store.set(u"a"_s, big);
        QCoreApplication::processEvents(); // a write under way
        QVERIFY(store.writePending());
        store.set(u"b"_s, "2");
        QVERIFY(store.synchronize());
        QVERIFY(!store.writePending());
        QCOMPARE(storefile::values(path), std::optional<Values>(Values{{u"a"_s, big}, {u"b"_s, "2"}}));
        QCOMPARE(replaced.count(), 2);
        QCoreApplication::processEvents(); // the turn's own write finds nothing left
        QVERIFY(!store.writePending());
        QCOMPARE(replaced.count(), 2);

        store.remove(u"b"_s);
        QCoreApplication::processEvents(); // a write under way as the store goes
        QVERIFY(store.writePending());
    }
    QCOMPARE(storefile::values(path), std::optional<Values>(Values{{u"a"_s, big}}));
}

void TstKeyValueStore::failedWriteIsTold_data()
{
    QTest::addColumn<bool>("bySynchronize"); // the write after the repair
    QTest::newRow("the next change writes them all") << false;
    QTest::newRow("synchronize() writes them all") << true;
}

// A folder that cannot hold the file (a file stands in its place): the write
// after the turn fails, and is not tried again in a loop; synchronize() says
// false, as it did when every write was its own. The changes are kept: once
// the folder can be made, the next write holds them all.
void TstKeyValueStore::failedWriteIsTold()
{
    QFETCH(bool, bySynchronize);
    QTemporaryDir dir;
    const QString blocker = dir.filePath(u"blocked"_s);
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = blocker + u"/kvstore.json"_s;
    KeyValueStore store(path);
    store.set(u"a"_s, "1");
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(!store.writePending(), writeTimeoutMs);
    QVERIFY(!store.synchronize());
    QVERIFY(!store.writePending()); // no write of its own after a failure
    QVERIFY(!QFile::exists(path));

    QVERIFY(QFile::remove(blocker));
    if (bySynchronize) {
        QVERIFY(store.synchronize());
    } else {
        store.set(u"b"_s, "2");
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!store.writePending(), writeTimeoutMs);
    }
    const Values expected = bySynchronize ? Values{{u"a"_s, "1"}} : Values{{u"a"_s, "1"}, {u"b"_s, "2"}};
    QCOMPARE(storefile::values(path), std::optional<Values>(expected));
    QVERIFY(store.synchronize());
}

void TstKeyValueStore::writeCutShortKeepsTheFileBefore_data()
{
    // The most the writing process may make of a file: a number of bytes, or
    // less than 0 for that many fewer than the file after would take.
    QTest::addColumn<qint64>("limit");
    QTest::newRow("cut in the first piece of the first value") << qint64(2000);
    QTest::newRow("cut in a later piece of a later value") << qint64(1000000);
    // The last bytes wait in the file's buffer until the file is put in place.
    QTest::newRow("cut at the closing brace") << qint64(-1);
}

// A write that cannot be finished (the disk full, the file-size limit reached)
// leaves the file before it in place, byte for byte, and is told: the store
// opened at the next start finds the values before, where a file cut short
// would be set aside and the cache start empty. Played by a child process with
// a file-size limit between the two files' sizes, so that the write fails in
// the middle of the file after, after pieces of it were written.
void TstKeyValueStore::writeCutShortKeepsTheFileBefore()
{
    QFETCH(qint64, limit);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    {
        KeyValueStore earlier(path);
        for (auto it = valuesBefore().cbegin(); it != valuesBefore().cend(); ++it)
            earlier.set(it.key(), it.value());
        QVERIFY(earlier.synchronize());
    }
    const QByteArray before = fileBytes(path);
    const qint64 sizeAfter = jsonWriterForm(valuesAfter()).size();
    if (limit < 0)
        limit += sizeAfter;
    QVERIFY2(before.size() < limit && limit < sizeAfter,
             qPrintable(u"the limit, %1 bytes, lies outside the two files' sizes (%2 and %3 bytes)"_s.arg(limit)
                            .arg(before.size())
                            .arg(sizeAfter)));

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(writeUnderLimitArgument), path, QString::number(limit)});
    QVERIFY2(child.waitForFinished(writeTimeoutMs), "the writing child did not end");
    const QByteArray errors = child.readAllStandardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(u"the writing child failed (exit code %1): %2"_s.arg(child.exitCode())
                            .arg(QString::fromLocal8Bit(errors))));

    const QByteArray after = fileBytes(path);
    QVERIFY2(after == before, qPrintable(u"the file before was not kept: "_s + firstDifference(after, before)));
    // Nothing of the write left beside it either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"kvstore.json"_s});
    const QStringList told = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(told, (QStringList{u"turn kept"_s, u"synchronize false"_s}));

    const KeyValueStore next(path);
    for (auto it = valuesBefore().cbegin(); it != valuesBefore().cend(); ++it)
        QCOMPARE(next.data(it.key()), std::optional<QByteArray>(it.value()));
    QCOMPARE(fileBytes(path), before); // read, not set aside
}

void TstKeyValueStore::readsWhatTheJsonReaderReads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("as the store writes it") << QByteArray(R"({"a":"MQ==","b":"","c":"/w=="})");
    QTest::newRow("blanks everywhere") << QByteArray(" {\n \"a\" : \"MQ==\" ,\t\"b\":\"\" }\r\n");
    QTest::newRow("a name out of ASCII") << QByteArray(R"({"clé « x »":"MQ=="})");
    QTest::newRow("an escaped name") << QByteArray(R"({"cl\u00e9":"MQ==","a\"b":"Mg=="})");
    QTest::newRow("an escaped value") << QByteArray(R"({"a":"\/w==","b":"\u004dQ=="})");
    QTest::newRow("a name twice") << QByteArray(R"({"a":"MQ==","a":"Mg=="})");
    QTest::newRow("an empty object") << QByteArray("{}");
    QTest::newRow("base64 without its padding") << QByteArray(R"({"a":"MQ"})");
    QTest::newRow("not base64") << QByteArray(R"({"a":"M*=="})");
    QTest::newRow("a letter out of ASCII in a value") << QByteArray(R"({"a":"MQ==é"})");
    QTest::newRow("a value that is no text") << QByteArray(R"({"a":1})");
    QTest::newRow("a value that is an object") << QByteArray(R"({"a":{"b":"MQ=="}})");
    QTest::newRow("something after the object") << QByteArray(R"({"a":"MQ=="} x)");
    QTest::newRow("two objects") << QByteArray(R"({"a":"MQ=="}{})");
    QTest::newRow("an array") << QByteArray(R"(["MQ=="])");
    QTest::newRow("cut short") << QByteArray(R"({"a":"MQ==")");
    QTest::newRow("a control character in a value") << QByteArray("{\"a\":\"M\tQ==\"}");
    QTest::newRow("invalid UTF-8 in a name") << QByteArray("{\"\xc3\x28\":\"MQ==\"}");
    QTest::newRow("a byte-order mark first") << QByteArray("\xef\xbb\xbf{\"a\":\"MQ==\"}");
}

// The store reads its file in one pass when it has the store's own form, and
// otherwise leaves it to the full JSON reader: either way, what it reads is
// what that reader makes of the file, and a file that reader refuses is set
// aside, the store starting empty.
void TstKeyValueStore::readsWhatTheJsonReaderReads()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    const std::optional<Values> expected = jsonReaderValues(file);
    const KeyValueStore store(path);
    if (!expected) {
        QVERIFY(!QFile::exists(path)); // set aside
        QVERIFY(!store.data(u"a"_s));
        return;
    }
    QCOMPARE(fileBytes(path), file); // left as it was
    for (auto it = expected->cbegin(); it != expected->cend(); ++it)
        QCOMPARE(store.data(it.key()), std::optional<QByteArray>(it.value()));
    for (const QString &absent : {u"a"_s, u"b"_s, u"c"_s, u"clé « x »"_s, u"clé"_s, u"a\"b"_s}) {
        if (!expected->contains(absent))
            QVERIFY2(!store.data(absent), qPrintable(absent));
    }
}

// A store whose file holds lists of megabytes (20 MB, 28 MB of file) opens
// in one pass: it holds the file's bytes and the values decoded from them,
// nothing more. The full JSON reader's document and copies of each text (in
// UTF-16, then in Latin-1) held several times the file at once, and the time
// went to those copies and their fresh pages: 340 to 450 ms on an idle
// machine, where the one pass took 43 to 90 ms on a loaded one. The copies are
// counted here instead of timed, as the peak of the resident memory while the
// store opens, against the file's size: the time of fresh pages varies from one
// machine to another and with what the allocator kept from earlier runs, so
// much that the opening's time against the file's reading, in turn with it,
// told the two ways apart only now and then. The one pass: 1.74 to 1.75 times
// the file, idle or beside 16 memory-heavy loops; the full reader: 4.6 times.
// The bound sits about their geometric middle.
void TstKeyValueStore::opensMegabytesInOnePass()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    const QByteArray users = QByteArray("[{\"id\":\"1\",\"pseudo\":\"") + QByteArray(10 << 20, 'r') + "\"}]";
    const QByteArray colours = QByteArray("{\"") + QByteArray(10 << 20, 'r') + "\":\"#112233\"}";
    {
        KeyValueStore earlier(path);
        earlier.set(u"usersData"_s, users);
        earlier.set(u"usersColorData"_s, colours);
        earlier.set(u"projectsData"_s, "[]");
        QVERIFY(earlier.synchronize());
    }
    const qint64 fileSize = QFileInfo(path).size();
    const auto peakGrowth = [&]() -> qint64 {
#if defined(__GLIBC__)
        // What earlier runs freed and the allocator kept, given back: the peak
        // counts this opening's own buffers.
        malloc_trim(0);
#endif
        if (!resetPeakResident())
            return -1;
        const qint64 before = statusBytes("VmRSS:");
        const KeyValueStore store(path);
        const qint64 peak = statusBytes("VmHWM:");
        const bool whole = store.data(u"usersData"_s) == users && store.data(u"usersColorData"_s) == colours;
        return whole && before > 0 && peak > 0 ? peak - before : -1;
    };
    // Again while over the bound, up to three times: another thread's memory
    // (the test's own, Qt's) may have grown meanwhile.
    constexpr double bound = 2.8;
    qint64 least = std::numeric_limits<qint64>::max();
    int openings = 0;
    while (openings < 3 && least > bound * fileSize) {
        const qint64 growth = peakGrowth();
        QVERIFY2(growth >= 0, "the store did not open whole, or the resident memory is not known");
        least = std::min(least, growth);
        ++openings;
    }
    const QString figures = residentGrowthText(u"opening"_s, fileSize, least, bound, u"%1 openings"_s.arg(openings));
    qInfo("%s", qPrintable(figures));
    QVERIFY2(least <= bound * fileSize, qPrintable(figures));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String(writeUnderLimitArgument))
        return writeUnderLimit(arguments.value(2), arguments.value(3).toLongLong());
    TstKeyValueStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keyvaluestore.moc"
