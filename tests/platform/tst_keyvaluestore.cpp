// The cache store's writes: gathered per turn of the event loop, made off the
// main thread, in order, in the file's own form, and told when they fail.
#include "FileReplacements.h"
#include "HugeText.h"
#include "ThreadClock.h"

#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The values the file holds, read the way the store reads it, with nothing of
// the store's own in between: one JSON object of base64 texts.
std::optional<QHash<QString, QByteArray>> valuesInFile(const QString &path)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(fileBytes(path), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QHash<QString, QByteArray> values;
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

using Turns = QList<QStringList>;
using Values = QHash<QString, QByteArray>;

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
    void laterChangesNeverLandBeforeEarlierOnes_data();
    void laterChangesNeverLandBeforeEarlierOnes();
    void synchronizeWaitsForTheFile();
    void failedWriteIsTold_data();
    void failedWriteIsTold();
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
    QCOMPARE(valuesInFile(path), std::optional<Values>(after));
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
    QTest::newRow("megabytes") << Values{{u"usersData"_s, everyByte().repeated(40000)}, {u"k"_s, "v"}};
}

// Written off the main thread, the file is what the store always wrote: one
// JSON object of base64 texts, readable by its owner only, read back whole by
// a store opened next.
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

    QCOMPARE(valuesInFile(path), std::optional<Values>(values));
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
// elsewhere. What is left is the change itself, with the value it replaces
// given back to the system: 0.1 to 9 ms for 32 MB, the most on a machine
// loaded with memory-heavy work. Written on the thread, 32 MB took it 3.6 to
// 4.8 s on a loaded machine, 1.7 to 2.1 s on an idle one. The bound sits far
// from both, about their geometric middle; the change of a few kilobytes is
// reported beside it.
void TstKeyValueStore::aChangeOfMegabytesCostsTheThreadLittle()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kvstore.json"_s);
    KeyValueStore store(path);
    int round = 0;
    const auto run = [&](bool large) -> qint64 {
        // A value of its own each time, made before the measure.
        QByteArray value(large ? 32 << 20 : 4000, 'x');
        value[0] = char('a' + round++ % 26);
        const qint64 start = threadCpuNanoseconds();
        store.set(u"usersData"_s, value);
        QCoreApplication::processEvents(); // the turn is over: the write starts
        const qint64 spent = threadCpuNanoseconds() - start;
        if (!QTest::qWaitFor([&] { return !store.writePending(); }, writeTimeoutMs))
            return 0;
        return valuesInFile(path).value_or(Values{}).value(u"usersData"_s) == value ? std::max<qint64>(spent, 1) : 0;
    };
    constexpr qint64 boundNs = qint64(100) * 1'000'000 * (addressSanitizer ? 4 : 1);
    const auto [smallNs, largeNs] = hugetext::leastTimes(run, [](qint64) { return boundNs; });
    const QString times = hugetext::timesText(smallNs, largeNs) + u", against a bound of %1 ms"_s.arg(boundNs / 1e6);
    qInfo("%s", qPrintable(times));
    QVERIFY2(smallNs > 0 && largeNs > 0, "a value was not written");
    QVERIFY2(largeNs <= boundNs, qPrintable(times));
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
        store.set(u"big"_s, QByteArray(16 << 20, char('a' + round)));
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
        QCOMPARE(valuesInFile(path), std::optional<Values>(Values{{u"k"_s, QByteArray::number(round)}}));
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
    const QByteArray big(16 << 20, 'a');
    {
        KeyValueStore store(path);
        FileReplacements replaced(path);
        store.set(u"a"_s, big);
        QCoreApplication::processEvents(); // a write under way
        QVERIFY(store.writePending());
        store.set(u"b"_s, "2");
        QVERIFY(store.synchronize());
        QVERIFY(!store.writePending());
        QCOMPARE(valuesInFile(path), std::optional<Values>(Values{{u"a"_s, big}, {u"b"_s, "2"}}));
        QCOMPARE(replaced.count(), 2);
        QCoreApplication::processEvents(); // the turn's own write finds nothing left
        QVERIFY(!store.writePending());
        QCOMPARE(replaced.count(), 2);

        store.remove(u"b"_s);
        QCoreApplication::processEvents(); // a write under way as the store goes
        QVERIFY(store.writePending());
    }
    QCOMPARE(valuesInFile(path), std::optional<Values>(Values{{u"a"_s, big}}));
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
    QCOMPARE(valuesInFile(path), std::optional<Values>(expected));
    QVERIFY(store.synchronize());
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
    const std::optional<Values> expected = valuesInFile(path);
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
// in the time it takes to read the file and decode its base64 texts (the
// least any reading does, reported beside it), far from what the full JSON
// reader's document and copies of each text (in UTF-16, then in Latin-1)
// took: on the thread's processor time, 43 to 70 ms now on an idle machine and
// 43 to 90 ms on one loaded with memory-heavy work, 340 to 450 ms for the old
// way on an idle one. The bound sits about the geometric middle. Compared with
// the reading instead, the bound was too near: the old way's megabytes, once
// freed, slowed the readings measured after them too.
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
    const QByteArray usersText = users.toBase64();
    const QByteArray coloursText = colours.toBase64();
    constexpr qint64 boundNs = qint64(175) * 1'000'000 * (addressSanitizer ? 4 : 1);
    const auto open = [&]() -> qint64 {
        const qint64 start = threadCpuNanoseconds();
        const KeyValueStore store(path);
        const qint64 spent = threadCpuNanoseconds() - start;
        return store.data(u"usersData"_s).value_or(QByteArray()).size() == users.size() ? spent : -1;
    };
    const auto read = [&]() -> qint64 {
        const qint64 start = threadCpuNanoseconds();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray bytes = f.readAll();
        const QByteArray decodedUsers = QByteArray::fromBase64(usersText);
        const QByteArray decodedColours = QByteArray::fromBase64(coloursText);
        const qint64 spent = threadCpuNanoseconds() - start;
        const bool whole = bytes.size() > usersText.size() + coloursText.size()
            && decodedUsers.size() + decodedColours.size() == users.size() + colours.size();
        return whole ? spent : -1;
    };
    // One of each first, to warm up; then in turn, again while over the
    // bound, up to five times: a busy moment stretches a run or two, not five.
    QVERIFY(open() >= 0 && read() >= 0);
    qint64 least = std::numeric_limits<qint64>::max();
    qint64 leastReference = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5 && least > boundNs; ++i) {
        const qint64 reference = read();
        const qint64 opening = open();
        QVERIFY(reference >= 0 && opening >= 0);
        leastReference = std::min(leastReference, reference);
        least = std::min(least, opening);
    }
    const QString times = u"opened in %1 ms, read and decoded in %2 ms, against a bound of %3 ms"_s.arg(least / 1e6)
                              .arg(leastReference / 1e6)
                              .arg(boundNs / 1e6);
    qInfo("%s", qPrintable(times));
    QVERIFY2(least <= boundNs, qPrintable(times));
}

QTEST_MAIN(TstKeyValueStore)
#include "tst_keyvaluestore.moc"
