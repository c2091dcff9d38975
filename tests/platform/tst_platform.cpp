#include "ConsoleCapture.h"
#include "EnvironmentOverride.h"
#include "HostileEntry.h"
#include "TestAwait.h"
#include "Watchdog.h"
#include "platform/Clock.h"
#include "platform/Config.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"
#include "platform/LocalFile.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/TextHash.h"
#include "service/QuorvelAPI.h"
#include "service/Sprint.h"

#include <QSignalSpy>
#include "platform/Task.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// What stands where LocalFile::read looks, besides the hostile kinds.
enum class Standing { nothing, linkToNothing, linkLoop, belowAFile, file, fileNobodyMayRead, hostile };
} // namespace

Q_DECLARE_METATYPE(Standing)
Q_DECLARE_METATYPE(LocalFile::Kind)

class TstPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strictDecoding_data();
    void strictDecoding();
    void wholeNumbers_data();
    void wholeNumbers();
    void percentEncoding_data();
    void percentEncoding();
    void localFileRead_data();
    void localFileRead();
    void keyValueStoreSurvivesReopenAndIsPrivate();
    void keyValueStoreKeepsOldFileOnEmptySync();
    void keyValueStoreKeepsUnreadableFileAside_data();
    void keyValueStoreKeepsUnreadableFileAside();
    void keyValueStoreNeverOverwritesFileItCannotMove();
    void keyValueStoreSetsAsideWhatIsNoStore_data();
    void keyValueStoreSetsAsideWhatIsNoStore();
    void keyValueStoreRevisions();
    void settingsDefaultsAndOverrides();
    void settingsFileIsTheOwnersAlone_data();
    void settingsFileIsTheOwnersAlone();
    void settingsSetAsideWhatIsNoSettingsFile_data();
    void settingsSetAsideWhatIsNoSettingsFile();
    void settingsFoundOpenAreClosedAtStart_data();
    void settingsFoundOpenAreClosedAtStart();
    void configEnvironmentWins();
    void configFileThatIsNoFileIsNotRead_data();
    void configFileThatIsNoFileIsNotRead();
    void serviceAddressRule_data();
    void serviceAddressRule();
    void memorySecretsWithoutKeyring();
    void startTaskRunsAfterCallerReturns();
    void startTaskReportsErrors();
    void textHashTellsEveryCharacter_data();
    void textHashTellsEveryCharacter();
    void textHashHasNoSeedFreeCollisions();
    void textHashKeyIsDrawnPerRun_data();
    void textHashKeyIsDrawnPerRun();
};

namespace {

// This program, started again with this variable set, plays a part for a test
// (see main) instead of running the tests.
constexpr char childRoleVariable[] = "TST_PLATFORM_CHILD";

// The lines the child playing the role prints, once it has ended well; the
// environment's other variables are the test's, with `extra` added.
QStringList childLines(const QByteArray &role, const QProcessEnvironment &extra = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    environment.insert(QString::fromLatin1(childRoleVariable), QString::fromLatin1(role));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList{});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        qWarning("the child playing %s failed: %s", role.constData(), child.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// One table for the decoding rules shared by every service record: a required
// member must be there with its exact type; an optional one may be missing or null.
void TstPlatform::strictDecoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("optional");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("value");

    QTest::newRow("required text") << QByteArray(R"({"m":"abc"})") << false << true << "abc";
    QTest::newRow("required missing") << QByteArray(R"({"other":"abc"})") << false << false << "";
    QTest::newRow("required null") << QByteArray(R"({"m":null})") << false << false << "";
    QTest::newRow("required number for text") << QByteArray(R"({"m":12})") << false << false << "";
    QTest::newRow("optional missing") << QByteArray(R"({"x":1})") << true << true << "<absent>";
    QTest::newRow("optional null") << QByteArray(R"({"m":null})") << true << true << "<absent>";
    QTest::newRow("optional bool for text") << QByteArray(R"({"m":true})") << true << false << "";
    QTest::newRow("unknown members ignored") << QByteArray(R"({"m":"v","zzz":[1,2]})") << false << true << "v";
}

void TstPlatform::strictDecoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, optional);
    QFETCH(bool, ok);
    QFETCH(QString, value);

    const QJsonObject o = Json::parseObject(json);
    try {
        QString got;
        if (optional)
            got = Json::optString(o, QStringLiteral("m")).value_or(QStringLiteral("<absent>"));
        else
            got = Json::reqString(o, QStringLiteral("m"));
        QVERIFY2(ok, "decoding should have failed");
        QCOMPARE(got, value);
    } catch (const DecodingError &e) {
        QVERIFY2(!ok, qPrintable(e.description()));
        QCOMPARE(e.member(), QStringLiteral("m"));
    }
}

void TstPlatform::wholeNumbers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");

    QTest::newRow("integer") << QByteArray(R"({"n":3600})") << true << qint64(3600);
    QTest::newRow("negative") << QByteArray(R"({"n":-5})") << true << qint64(-5);
    QTest::newRow("fraction") << QByteArray(R"({"n":3600.5})") << false << qint64(0);
    QTest::newRow("text") << QByteArray(R"({"n":"3600"})") << false << qint64(0);
    QTest::newRow("too large") << QByteArray(R"({"n":1e30})") << false << qint64(0);
}

void TstPlatform::wholeNumbers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    try {
        const qint64 got = Json::reqInt(Json::parseObject(json), QStringLiteral("n"));
        QVERIFY(ok);
        QCOMPARE(got, value);
    } catch (const DecodingError &) {
        QVERIFY(!ok);
    }
}

void TstPlatform::percentEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("kept") << "aZ09-._~/?" << QByteArray("aZ09-._~/?");
    QTest::newRow("query start") << "{\n    User(" << QByteArray("%7B%0A%20%20%20%20User%28");
    QTest::newRow("reserved") << "\":,[]{}()=&+#" << QByteArray("%22%3A%2C%5B%5D%7B%7D%28%29%3D%26%2B%23");
    QTest::newRow("utf8") << QString::fromUtf8("é") << QByteArray("%C3%A9");
}

void TstPlatform::percentEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(HttpClient::percentEncode(text), encoded);
    // The URL must keep the encoding byte for byte on its way to the wire.
    const QUrl url = HttpClient::withQueryParameter(QStringLiteral("http://127.0.0.1:1/api/v2/user/"),
                                                    QStringLiteral("query"), text);
    QCOMPARE(url.toEncoded(), QByteArray("http://127.0.0.1:1/api/v2/user/?query=") + encoded);
}

void TstPlatform::keyValueStoreSurvivesReopenAndIsPrivate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/kv.json"));
    // Bytes, not text: a NUL and a byte that is no UTF-8 survive the round trip.
    static constexpr char raw[] = "[{\"id\":\"1\"}]\x00\xff";
    const QByteArray bytes(raw, sizeof raw - 1);
    {
        KeyValueStore store(path);
        QVERIFY(!store.data(QStringLiteral("usersData")));
        store.set(QStringLiteral("usersData"), bytes);
        store.set(QStringLiteral("gone"), "x");
        store.remove(QStringLiteral("gone"));
        QVERIFY(store.synchronize());
    }
    KeyValueStore again(path);
    QCOMPARE(again.data(QStringLiteral("usersData")).value(), bytes);
    QVERIFY(!again.data(QStringLiteral("gone")));
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                         | QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

void TstPlatform::keyValueStoreKeepsOldFileOnEmptySync()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kv.json"));
    KeyValueStore store(path);
    store.set(QStringLiteral("k"), "v");
    QVERIFY(store.synchronize());
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // Nothing changed: the file is not rewritten, and a reader still sees the value.
    QVERIFY(store.synchronize());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(KeyValueStore(path).data(QStringLiteral("k")).value(), QByteArray("v"));
}

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

void TstPlatform::localFileRead_data()
{
    QTest::addColumn<Standing>("standing");
    QTest::addColumn<HostileKind>("hostile"); // what stands there, with Standing::hostile
    QTest::addColumn<QByteArray>("contents"); // the file's, or the hostile file's head
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<LocalFile::Kind>("kind");
    QTest::addColumn<int>("error");

    using Kind = LocalFile::Kind;
    const QByteArray calendar = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    const qint64 size = calendar.size();
    const qint64 large = KeyValueStore::maxFileBytes;
    const HostileKind none{};
    QTest::newRow("nothing there") << Standing::nothing << none << QByteArray() << large << Kind::missing << ENOENT;
    QTest::newRow("link to nothing") << Standing::linkToNothing << none << QByteArray() << large << Kind::missing
                                     << ENOENT;
    QTest::newRow("below a regular file") << Standing::belowAFile << none << calendar << large << Kind::missing
                                          << ENOTDIR;
    QTest::newRow("links to each other") << Standing::linkLoop << none << QByteArray() << large << Kind::unreadable
                                         << ELOOP;
    QTest::newRow("file nobody may read") << Standing::fileNobodyMayRead << none << calendar << large
                                          << Kind::unreadable << EACCES;
    QTest::newRow("empty file") << Standing::file << none << QByteArray() << large << Kind::regular << 0;
    QTest::newRow("file at the limit") << Standing::file << none << calendar << size << Kind::regular << 0;
    QTest::newRow("file a byte past the limit") << Standing::file << none << calendar << size - 1 << Kind::tooLarge
                                                << 0;
    QTest::newRow("sparse file past a large limit") << Standing::hostile << HostileKind::sparseAboveLimit << calendar
                                                    << large << Kind::tooLarge << 0;
    QTest::newRow("FIFO") << Standing::hostile << HostileKind::fifo << QByteArray() << large << Kind::notRegular << 0;
    QTest::newRow("link to a FIFO") << Standing::hostile << HostileKind::linkToFifo << QByteArray() << large
                                    << Kind::notRegular << 0;
    QTest::newRow("link to /dev/zero") << Standing::hostile << HostileKind::linkToDevZero << QByteArray() << large
                                       << Kind::notRegular << 0;
    QTest::newRow("folder") << Standing::hostile << HostileKind::folder << QByteArray() << large << Kind::notRegular
                            << 0;
}

// Whatever stands at the path is judged without blocking, and only a regular
// file within the limit is read, whole.
void TstPlatform::localFileRead()
{
    QFETCH(Standing, standing);
    QFETCH(HostileKind, hostile);
    QFETCH(QByteArray, contents);
    QFETCH(qint64, limit);
    QFETCH(LocalFile::Kind, kind);
    QFETCH(int, error);

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("kvstore.json"));
    QString fifo;
    switch (standing) {
    case Standing::nothing:
        break;
    case Standing::linkToNothing:
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.json")), path));
        break;
    case Standing::linkLoop:
        QVERIFY(QFile::link(path + QStringLiteral(".other"), path));
        QVERIFY(QFile::link(path, path + QStringLiteral(".other")));
        break;
    case Standing::belowAFile:
        writeFile(path, contents);
        path += QStringLiteral("/kvstore.json");
        break;
    case Standing::file:
        writeFile(path, contents);
        break;
    case Standing::fileNobodyMayRead:
        if (::geteuid() == 0)
            QSKIP("permissions do not hold for root");
        writeFile(path, contents);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        break;
    case Standing::hostile: {
        const HostileEntry made = makeHostileEntry(hostile, path, limit, contents);
        QVERIFY(made.type != 0);
        fifo = made.fifo;
        break;
    }
    }

    LocalFile::Contents read;
    {
        Watchdog watchdog("reading the file", 3000, fifo);
        read = LocalFile::read(path, limit);
    }
    QCOMPARE(read.kind, kind);
    QCOMPARE(read.error, error);
    QCOMPARE(read.bytes, kind == LocalFile::Kind::regular ? contents : QByteArray());
    QCOMPARE(LocalFile::inspect(path, limit), kind);
}

void TstPlatform::keyValueStoreKeepsUnreadableFileAside_data()
{
    QTest::addColumn<QByteArray>("contents");

    QTest::newRow("not JSON") << QByteArray(R"({"usersData":"W10=")");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("array at the top") << QByteArray(R"(["W10="])");
    QTest::newRow("member that is no text") << QByteArray(R"({"usersData":"W10=","usersColorData":5})");
    QTest::newRow("member that is no base64") << QByteArray(R"({"usersData":"W10=","projectsData":"%%%"})");
}

// A file the store cannot read is moved beside itself, named with the time,
// and the store starts empty: the next write must not destroy what it held.
void TstPlatform::keyValueStoreKeepsUnreadableFileAside()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kvstore.json"));
    writeFile(path, contents);
    Clock::setSource([] { return QDateTime(QDate(2025, 3, 10), QTime(8, 30, 5), Qt::UTC); });
    const QString aside = path + QStringLiteral(".unreadable-20250310T083005Z");

    ConsoleCapture console;
    {
        KeyValueStore store(path);
        QVERIFY(!store.data(QStringLiteral("usersData")));
        QCOMPARE(console.lines().size(), 1);
        QVERIFY2(console.lines().first().contains(aside), qPrintable(console.lines().first()));
        QCOMPARE(fileBytes(aside), contents);
        QVERIFY(!QFile::exists(path));

        store.set(QStringLiteral("usersData"), "[]");
        QVERIFY(store.synchronize());
    }
    QCOMPARE(fileBytes(aside), contents);
    QCOMPARE(KeyValueStore(path).data(QStringLiteral("usersData")), std::optional<QByteArray>("[]"));
    QCOMPARE(console.lines().size(), 1); // the rewritten file reads again

    // A second unreadable file in the same second does not replace the first one kept.
    writeFile(path, "garbage");
    KeyValueStore again(path);
    QCOMPARE(fileBytes(aside), contents);
    QCOMPARE(fileBytes(aside + QStringLiteral("-2")), QByteArray("garbage"));
    QCOMPARE(console.lines().size(), 2);
    Clock::setSource({});
}

void TstPlatform::keyValueStoreNeverOverwritesFileItCannotMove()
{
    if (::geteuid() == 0)
        QSKIP("permissions do not hold for root");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/kvstore.json");
    writeFile(path, "{oops");
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ConsoleCapture console;
    KeyValueStore store(path);
    QCOMPARE(console.lines().size(), 1);
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    store.set(QStringLiteral("k"), "v");
    QVERIFY(!store.synchronize());
    QCOMPARE(fileBytes(path), QByteArray("{oops"));
}

namespace {

mode_t entryType(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

int modeBits(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A hostile entry where a file is expected, at a fixed time, and the name it
// is to be moved aside to.
struct PlantedEntry {
    PlantedEntry(const QString &fileName, HostileKind kind, qint64 limit, const QByteArray &head = {},
                 const QByteArray &tail = {})
        : path(dir.filePath(fileName))
        , aside(path + QStringLiteral(".unreadable-20250310T083005Z"))
        , made(makeHostileEntry(kind, path, limit, head, tail))
        , type(made.type)
    {
        Clock::setSource([] { return QDateTime(QDate(2025, 3, 10), QTime(8, 30, 5), Qt::UTC); });
    }
    ~PlantedEntry() { Clock::setSource({}); }

    QTemporaryDir dir;
    QString path;
    QString aside;
    HostileEntry made;
    mode_t type; // 0 when it could not be made
};

} // namespace

void TstPlatform::keyValueStoreSetsAsideWhatIsNoStore_data()
{
    QTest::addColumn<HostileKind>("kind");
    QTest::newRow("link to /dev/zero") << HostileKind::linkToDevZero;
    QTest::newRow("FIFO") << HostileKind::fifo;
    QTest::newRow("folder") << HostileKind::folder;
    // Written out and well-formed, so that only its size can be held against
    // it: a store that read it whole would take it.
    QTest::newRow("larger than a store can be") << HostileKind::filledAboveLimit;
}

// Whatever stands where the store is kept and is no store's file is never
// read (the start must not block or read without end) and never written
// through: it is moved aside like an unreadable store.
void TstPlatform::keyValueStoreSetsAsideWhatIsNoStore()
{
    QFETCH(HostileKind, kind);
    const PlantedEntry entry(QStringLiteral("kvstore.json"), kind, KeyValueStore::maxFileBytes,
                             "{\"usersData\":\"", "\"}");
    const QString &path = entry.path;
    const QString &aside = entry.aside;
    const mode_t type = entry.type;
    QVERIFY(type != 0);

    ConsoleCapture console;
    std::optional<KeyValueStore> store;
    {
        Watchdog watchdog("opening the store", 3000, entry.made.fifo);
        store.emplace(path);
    }
    QVERIFY(!store->data(QStringLiteral("usersData")));
    QCOMPARE(console.lines().size(), 1);
    QVERIFY2(console.lines().first().contains(aside), qPrintable(console.lines().first()));
    QCOMPARE(entryType(aside), type);
    QCOMPARE(entryType(path), mode_t(0));

    // The next write makes a store's own file again.
    store->set(QStringLiteral("usersData"), "[]");
    QVERIFY(store->synchronize());
    QCOMPARE(entryType(path), mode_t(S_IFREG));
    QCOMPARE(modeBits(path), 0600);
    QCOMPARE(KeyValueStore(path).data(QStringLiteral("usersData")), std::optional<QByteArray>("[]"));
    QCOMPARE(entryType(aside), type);
}

void TstPlatform::keyValueStoreRevisions()
{
    QTemporaryDir dir;
    KeyValueStore store(dir.filePath(QStringLiteral("kv.json")));
    const quint64 start = store.revision(QStringLiteral("a"));
    QCOMPARE(store.revision(QStringLiteral("b")), start);
    store.set(QStringLiteral("a"), "1");
    const quint64 afterSet = store.revision(QStringLiteral("a"));
    QVERIFY(afterSet != start);
    QCOMPARE(store.revision(QStringLiteral("b")), start); // other keys keep theirs
    store.remove(QStringLiteral("a"));
    QVERIFY(store.revision(QStringLiteral("a")) != afterSet);
    const quint64 beforeReopen = store.revision(QStringLiteral("b"));
    store.reopen(dir.filePath(QStringLiteral("other.json")));
    QVERIFY(store.revision(QStringLiteral("b")) != beforeReopen);
}

void TstPlatform::settingsDefaultsAndOverrides()
{
    QTemporaryDir dir;
    Settings &s = Settings::instance();
    s.setFile(dir.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(s.string(Keys::userEntity), QStringLiteral("tessaro"));
    QCOMPARE(s.string(Keys::calHours), QStringLiteral("16,38"));
    QCOMPARE(s.flag(Keys::isMultiUser), true);
    QCOMPARE(s.flag(Keys::isStripped), true);
    QCOMPARE(s.real(Keys::fontSize), 12.0);
    QCOMPARE(s.string(Keys::hoursOff).size(), 233);
    QVERIFY(s.bytes(Keys::selectPeople).isEmpty());

    QSignalSpy changes(&s, &Settings::changed);
    s.setValue(Keys::isMultiUser, false);
    s.setValue(Keys::selectPeople, QByteArray("[1]"));
    s.remove(Keys::fontSize);
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes.at(0).at(0).toString(), QStringLiteral("isMultiUser"));
    QCOMPARE(changes.at(1).at(0).toString(), QStringLiteral("selectPeople"));
    QCOMPARE(changes.at(2).at(0).toString(), QStringLiteral("fontSize"));
    s.sync();
    Settings::instance().setFile(dir.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(s.flag(Keys::isMultiUser), false);
    QCOMPARE(s.bytes(Keys::selectPeople), QByteArray("[1]"));
}

void TstPlatform::settingsFileIsTheOwnersAlone_data()
{
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::newRow("new file, new folder") << -1;
    QTest::newRow("file readable by all") << 0644;
    QTest::newRow("file others may change") << 0666;
    QTest::newRow("file of the group") << 0660;
    QTest::newRow("already private") << 0600;
}

// The settings name the user and their colleagues: the file is readable by
// its owner alone, whether the program makes it or finds it open to others.
void TstPlatform::settingsFileIsTheOwnersAlone()
{
    QFETCH(int, before);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvel/settings.ini"));
    if (before >= 0) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeFile(path, "[General]\nuserName=ana\n");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
    }
    Settings &s = Settings::instance();
    s.setFile(path);
    QCOMPARE(s.string(Keys::userName), before >= 0 ? QStringLiteral("ana") : QString());
    if (before < 0)
        QVERIFY(!QFileInfo::exists(path)); // reading makes nothing

    s.setValue(Keys::userId, QStringLiteral("42"));
    s.sync();
    QCOMPARE(modeBits(path), 0600);
    s.setValue(Keys::userName, QStringLiteral("bea"));
    s.remove(Keys::userId);
    s.sync();
    QCOMPARE(modeBits(path), 0600);
    s.setFile(path);
    QCOMPARE(s.string(Keys::userName), QStringLiteral("bea"));
}

void TstPlatform::settingsSetAsideWhatIsNoSettingsFile_data()
{
    QTest::addColumn<HostileKind>("kind");
    QTest::newRow("link to /dev/zero") << HostileKind::linkToDevZero;
    QTest::newRow("FIFO") << HostileKind::fifo;
    QTest::newRow("folder") << HostileKind::folder;
    QTest::newRow("larger than a settings file can be") << HostileKind::sparseAboveLimit;
}

void TstPlatform::settingsSetAsideWhatIsNoSettingsFile()
{
    QFETCH(HostileKind, kind);
    const PlantedEntry entry(QStringLiteral("settings.ini"), kind, Settings::maxFileBytes);
    const QString &path = entry.path;
    const QString &aside = entry.aside;
    const mode_t type = entry.type;
    QVERIFY(type != 0);

    const int mode = modeBits(path); // through a link: its target's

    ConsoleCapture console;
    Settings &s = Settings::instance();
    {
        Watchdog watchdog("reading the settings", 3000, entry.made.fifo);
        s.setFile(path);
        QCOMPARE(s.string(Keys::userEntity), QStringLiteral("tessaro"));
    }
    QCOMPARE(console.lines().size(), 1);
    QVERIFY2(console.lines().first().contains(aside), qPrintable(console.lines().first()));
    QCOMPARE(entryType(aside), type);
    // Moved, nothing else: no rights taken off it or through it.
    QCOMPARE(QString::number(modeBits(aside), 8), QString::number(mode, 8));

    s.setValue(Keys::userName, QStringLiteral("ana"));
    s.sync();
    QCOMPARE(entryType(path), mode_t(S_IFREG));
    QCOMPARE(modeBits(path), 0600);
    s.setFile(path);
    QCOMPARE(s.string(Keys::userName), QStringLiteral("ana"));
}

void TstPlatform::settingsFoundOpenAreClosedAtStart_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("throughLink"); // settings.ini is a link to the file
    QTest::addColumn<int>("after");

    QTest::newRow("readable by all") << 0644 << false << 0600;
    QTest::newRow("others may change it") << 0666 << false << 0600;
    QTest::newRow("readable by the group") << 0640 << false << 0600;
    QTest::newRow("already private") << 0600 << false << 0600;
    QTest::newRow("the owner may only read it") << 0400 << false << 0400;
    // A link's target may be any file of the user's, shared on purpose: it is
    // read through the link and left as it is.
    QTest::newRow("link to a file readable by all") << 0644 << true << 0644;
}

// A run that only reads its settings closes a file found open to others: a
// program started for a glance, or one that fails before its first write,
// must not leave who the user is and whom they work with readable by all.
// The child starts as the program does: the settings read from the XDG config
// folder at first use, one key read, nothing written.
void TstPlatform::settingsFoundOpenAreClosedAtStart()
{
    QFETCH(int, before);
    QFETCH(bool, throughLink);
    QFETCH(int, after);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = home.filePath(QStringLiteral("config/") + QCoreApplication::applicationName()
                                       + QStringLiteral("/settings.ini"));
    const QString file = throughLink ? home.filePath(QStringLiteral("shared/settings.ini")) : path;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    const QByteArray contents("[General]\nuserName=ana\nuserId=42\ncalHours=\"15,38\"\n");
    writeFile(file, contents);
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(before)), 0);
    if (throughLink)
        QVERIFY(QFile::link(file, path));

    QProcessEnvironment folders;
    folders.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    const QStringList lines = childLines("settings", folders);
    QCOMPARE(lines, (QStringList{path, QStringLiteral("ana")}));

    QCOMPARE(QString::number(modeBits(file), 8), QString::number(after, 8));
    QCOMPARE(fileBytes(file), contents);
    QCOMPARE(entryType(path), mode_t(throughLink ? S_IFLNK : S_IFREG));
}

void TstPlatform::configEnvironmentWins()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvel.conf"));
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(QStringLiteral("service/url"), QStringLiteral("https://plan.example.test"));
        file.setValue(QStringLiteral("service/user"), QStringLiteral("from-file"));
        file.setValue(QStringLiteral("service/password"), QStringLiteral("pw-file"));
    }
    const Config c = [&] {
        const EnvironmentOverride user("QUORVEL_SERVICE_USER", QStringLiteral("from-env"));
        return Config::loadFrom(path);
    }();
    QCOMPARE(c.serviceUser, QStringLiteral("from-env"));
    QCOMPARE(c.servicePassword, QStringLiteral("pw-file"));
    QCOMPARE(c.apiBase(), QStringLiteral("https://plan.example.test/api/v2"));
}

void TstPlatform::configFileThatIsNoFileIsNotRead_data()
{
    QTest::addColumn<HostileKind>("kind");
    QTest::newRow("link to /dev/zero") << HostileKind::linkToDevZero;
    QTest::newRow("FIFO") << HostileKind::fifo;
    QTest::newRow("larger than a configuration can be") << HostileKind::sparseAboveLimit;
}

// The configuration file is read at every start: what stands there and is no
// configuration's file must neither block the start nor be read without end.
// It is the user's own, so it stays where it is; the environment still counts.
void TstPlatform::configFileThatIsNoFileIsNotRead()
{
    QFETCH(HostileKind, kind);
    const PlantedEntry entry(QStringLiteral("quorvel.conf"), kind, Config::maxFileBytes);
    QVERIFY(entry.type != 0);
    const EnvironmentOverride url("QUORVEL_SERVICE_URL", QStringLiteral("https://plan.example.test"));
    ConsoleCapture console;
    std::optional<Config> c;
    {
        Watchdog watchdog("reading the configuration", 3000, entry.made.fifo);
        c = Config::loadFrom(entry.path);
    }
    QCOMPARE(c->apiBase(), QStringLiteral("https://plan.example.test/api/v2"));
    QVERIFY(c->serviceUser.isEmpty());
    QCOMPARE(entryType(entry.path), entry.type);
}

void TstPlatform::serviceAddressRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("apiBase");
    QTest::addColumn<Config::ServiceAddress>("state");
    using A = Config::ServiceAddress;

    QTest::newRow("https") << "https://plan.example.test/" << "https://plan.example.test/api/v2" << A::usable;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8642" << "http://127.0.0.1:8642/api/v2" << A::usable;
    QTest::newRow("http localhost") << "http://localhost:8642" << "http://localhost:8642/api/v2" << A::usable;
    QTest::newRow("http loopback v6") << "http://[::1]:8642" << "http://[::1]:8642/api/v2" << A::usable;
    QTest::newRow("http remote") << "http://plan.example.test" << "" << A::notHttps;
    QTest::newRow("http private") << "http://192.168.1.10" << "" << A::notHttps;
    QTest::newRow("other scheme") << "ftp://plan.example.test" << "" << A::notHttps;
    QTest::newRow("no host") << "plan.example.test" << "" << A::invalid;
    QTest::newRow("empty") << "" << "" << A::missing;
}

void TstPlatform::serviceAddressRule()
{
    QFETCH(QString, url);
    QFETCH(QString, apiBase);
    QFETCH(Config::ServiceAddress, state);
    Config c;
    c.serviceUrl = url;
    QCOMPARE(c.apiBase(), apiBase);
    QCOMPARE(c.serviceUrlProblem().isEmpty(), !apiBase.isEmpty());
    QCOMPARE(c.serviceAddress(), state);
}

void TstPlatform::memorySecretsWithoutKeyring()
{
    MemorySecretStore store;
    QVERIFY(awaitTask(store.write(QStringLiteral("k"), QStringLiteral("v"))).value.value());
    QCOMPARE(awaitTask(store.read(QStringLiteral("k"))).value.value(), std::optional<QString>(QStringLiteral("v")));
    store.setAvailable(false);
    QCOMPARE(awaitTask(store.write(QStringLiteral("k"), QStringLiteral("w"))).value.value(), false);
    QVERIFY(!awaitTask(store.read(QStringLiteral("k"))).value.value());
}

void TstPlatform::startTaskRunsAfterCallerReturns()
{
    QStringList order;
    startTask([&order]() -> QCoro::Task<> {
        order.append(QStringLiteral("task"));
        co_return;
    });
    order.append(QStringLiteral("caller"));
    QTRY_COMPARE(order, (QStringList{QStringLiteral("caller"), QStringLiteral("task")}));
}

void TstPlatform::startTaskReportsErrors()
{
    QString seen;
    startTask([]() -> QCoro::Task<> {
        throw TransportError(QStringLiteral("offline"));
        co_return;
    }, [&seen](std::exception_ptr e) { seen = describeException(e); });
    QTRY_COMPARE(seen, QStringLiteral("offline"));
}

void TstPlatform::textHashTellsEveryCharacter_data()
{
    QTest::addColumn<int>("length");
    for (const int length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 15, 16, 17, 23, 40})
        QTest::addRow("%d characters", length) << length;
}

void TstPlatform::textHashTellsEveryCharacter()
{
    // Equal texts hash alike wherever they are stored; a text differing in
    // one character anywhere, or by its length alone, hashes apart.
    QFETCH(int, length);
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    const QString elsewhere = QString(text.constData(), text.size()); // another copy of the same text
    QVERIFY(elsewhere.constData() != text.constData() || length == 0);
    const size_t seed = 0x5eed;
    QCOMPARE(TextHash::of(elsewhere, seed), TextHash::of(text, seed));
    QCOMPARE(qHash(TextKey{elsewhere}, seed), qHash(TextKey{text}, seed));
    QCOMPARE(TextHash::of(QByteArrayView(text.toUtf8()), seed), TextHash::of(QByteArrayView(elsewhere.toUtf8()), seed));
    for (int i = 0; i < length; ++i) {
        QString changed = text;
        changed[i] = QChar(u'A');
        QVERIFY2(TextHash::of(changed, seed) != TextHash::of(text, seed), qPrintable(changed));
        const QByteArray bytes = text.toUtf8();
        QByteArray changedBytes = bytes;
        changedBytes[i] = 'A';
        QVERIFY(TextHash::of(QByteArrayView(changedBytes), seed) != TextHash::of(QByteArrayView(bytes), seed));
    }
    QVERIFY(TextHash::of(text + QChar(u'\0'), seed) != TextHash::of(text, seed));
    QVERIFY(TextHash::of(text, seed + 1) != TextHash::of(text, seed));
}

namespace {

// Texts anyone may write into the planning (titles) that a hash built of
// xor, multiplication by a fixed odd constant and right shifts sends to one
// value whatever its seed: the top bit of a word passes such steps to known
// bits, which the next word cancels. Ten such choices give 1,024 texts.
QStringList seedFreeCollisionCandidates()
{
    constexpr quint64 k = 0x9e3779b97f4a7c15ULL;
    quint64 inverse = k; // k's inverse modulo 2^64, by Newton's steps
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - k * inverse;
    const quint64 top = quint64(1) << 63;
    const quint64 carried = top ^ (top >> 29);
    const auto chars = [](quint64 word) {
        QString out;
        for (int i = 0; i < 4; ++i)
            out.append(QChar(char16_t(word >> (16 * i))));
        return out;
    };
    QStringList texts{QString()};
    for (int unit = 0; unit < 10; ++unit) {
        const quint64 a = 0x0041004200430044ULL + quint64(unit);
        const quint64 b = 0x0065006600670068ULL + quint64(unit);
        const quint64 bOther = ((b * k) ^ carried) * inverse;
        QStringList grown;
        for (const QString &t : std::as_const(texts)) {
            grown.append(t + chars(a) + chars(b));
            grown.append(t + chars(a ^ top) + chars(bOther));
        }
        texts = grown;
    }
    return texts;
}

} // namespace

void TstPlatform::textHashHasNoSeedFreeCollisions()
{
    const QStringList texts = seedFreeCollisionCandidates();
    QCOMPARE(texts.size(), 1024);
    QCOMPARE(QSet<QString>(texts.begin(), texts.end()).size(), 1024);
    for (const size_t seed : {size_t(0), size_t(0x5eed), size_t(0xdeadbeefcafeULL)}) {
        QSet<size_t> hashes;
        for (const QString &t : texts)
            hashes.insert(TextHash::of(t, seed));
        QCOMPARE(hashes.size(), texts.size());
    }
}

namespace {

// An item's copy as two people's weeks both hold it.
Sprint mergedCopy()
{
    Sprint copy;
    copy.id = QStringLiteral("1");
    copy.title = QStringLiteral("Revue de sprint");
    copy.start_date = QStringLiteral("2025-03-10");
    copy.end_date = QStringLiteral("2025-03-10");
    copy.start_hour = QStringLiteral("09:00");
    copy.end_hour = QStringLiteral("10:00");
    return copy;
}

// The child's part for textHashKeyIsDrawnPerRun: the hashes of fixed texts,
// "<name> <hash>" a line. The tables' own seed is fixed: QHash draws one per
// run too, and must not be what sets two runs apart here.
int printHashes()
{
    const Sprint copy = mergedCopy();
    QTextStream out(stdout);
    out << "text key " << qHash(TextKey{copy.title}, 0) << '\n';
    out << "merge key " << QuorvelAPI::mergeKeyHash(copy) << '\n';
    return 0;
}

// The child's part for settingsFoundOpenAreClosedAtStart: the settings file
// the program reads at start, and the user's name read from it.
int printSettings()
{
    QTextStream out(stdout);
    out << Settings::instance().fileName() << '\n' << Settings::instance().string(Keys::userName) << '\n';
    return 0;
}

} // namespace

void TstPlatform::textHashKeyIsDrawnPerRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("texts in a table (TextKey)") << QStringLiteral("text key");
    QTest::newRow("copies merged in the week") << QStringLiteral("merge key");
}

// Texts that collide under a key built into the program could be written once
// for every user. Two runs of a program hash the same text under two keys
// drawn apart: equal 64-bit hashes would be a chance of one in 2^64.
void TstPlatform::textHashKeyIsDrawnPerRun()
{
    QFETCH(QString, name);
    const auto hashOf = [&name](const QStringList &lines) {
        for (const QString &line : lines) {
            if (line.startsWith(name + u' '))
                return line.mid(name.size() + 1);
        }
        return QString();
    };
    const QString first = hashOf(childLines("hashes"));
    const QString second = hashOf(childLines("hashes"));
    QVERIFY(!first.isEmpty());
    QVERIFY(!second.isEmpty());
    QVERIFY2(first != second, qPrintable(QStringLiteral("both runs hash to %1").arg(first)));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray role = qgetenv(childRoleVariable);
    if (role == "hashes")
        return printHashes();
    if (role == "settings")
        return printSettings();
    if (!role.isEmpty())
        return 2;
    TstPlatform test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform.moc"
