/*
 * Exercises the people side of the API object: the user list, the colour map keyed by pseudo, the
 * selected people kept in settings, and the start-up sequence that chains users, selection and
 * projects. Each case seeds the fixture's cache, settings or service, builds an API, runs a task
 * through awaitTask, then checks published state, cache entries, console lines and the requests
 * the service recorded. The number of cache writes is measured through the store's revision
 * counter. A restart is simulated by building a second API on the same cache and settings file.
 * The last cases revoke tokens or refuse log-ins, to check which refused reads are sent again once
 * a token check logs in and which are not.
 */
#include "ConsoleCapture.h"
#include "LoopbackPort.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "platform/Clock.h"
#include "platform/Settings.h"
#include "service/Caches.h"
#include "service/Colors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

// The exact User query text, with a limit of 30; requests are compared against it character for
// character.
const QString userQuery = QStringList{
    QStringLiteral("{"),
    QStringLiteral("    User("),
    QStringLiteral("        limit: 30"),
    QStringLiteral("    )"),
    QStringLiteral("    {"),
    QStringLiteral("        id"),
    QStringLiteral("        pseudo"),
    QStringLiteral("        entity"),
    QStringLiteral("    }"),
    QStringLiteral("}"),
}.join(QLatin1Char('\n'));

// Users are built from id, pseudo and entity. The pseudo is the key of the colour map.
const User ann{QStringLiteral("1"), QStringLiteral("ann"), QStringLiteral("tessaro")};
const User bob{QStringLiteral("2"), QStringLiteral("bob"), QStringLiteral("selvane")};
const User cyd{QStringLiteral("3"), QStringLiteral("cyd"), QStringLiteral("interne")};

QJsonArray usersJson(const QList<User> &users)
{
    QJsonArray a;
    for (const User &u : users)
        a.append(u.toJson());
    return a;
}

QByteArray bytes(const QJsonArray &a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// A missing entry and unparseable bytes both give an empty object, so key comparisons stay simple.
QJsonObject jsonObject(const std::optional<QByteArray> &data)
{
    return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
}

// Matches the uppercase #RRGGBB text in which colours are written to the store.
const QRegularExpression colourText(QStringLiteral("^#[0-9A-F]{6}$"));


} // namespace

class TestPeopleUsers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cachedUsersSendNoRequest();
    void missingOrCorruptCacheFetches_data();
    void missingOrCorruptCacheFetches();
    void failedFetchKeepsState_data();
    void failedFetchKeepsState();
    void emptyAnswerIsKeptAsACache();
    void newUsersGetAColourOnceAndKeepIt();
    void unreadableColoursAreReplaced_data();
    void unreadableColoursAreReplaced();
    void coloursAreWrittenOnce();
    void loadUsersColors();
    void storedUsersColorsLeavesPublishedMapAlone();
    void storedColoursAreWhatTheStoreHolds_data();
    void storedColoursAreWhatTheStoreHolds();
    void selectionSurvivesRestart();
    void unreadableSelectionIsReported_data();
    void unreadableSelectionIsReported();
    void firstAndSecondStart();
    void startUpWithServiceDownShowsCachedPeople();
    void startUpWithServiceDownAndNoCachesAsksOnce();
    void startUpReadsRefusedForTheTokenComeBackAfterTheLogIn_data();
    void startUpReadsRefusedForTheTokenComeBackAfterTheLogIn();
    void peopleRefusedForAReplacedTokenAreReadAgainAtOnce();
};

void TestPeopleUsers::cachedUsersSendNoRequest()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // The stored order, bob before ann, is published unchanged.
    fx.cache.set(CacheKeys::usersData, bytes(usersJson({bob, ann})));
    auto api = fx.makeApi();
    ConsoleCapture console;

    const auto outcome = awaitTask(api->loadUsers());
    QVERIFY(outcome.finished && !outcome.failed());
    QCOMPARE(api->users(), (QList<User>{bob, ann}));
    QVERIFY(fx.requestsTo(QStringLiteral("/user/")).isEmpty());
    // No colour is handed out when the list comes from the cache.
    QVERIFY(!fx.cache.data(CacheKeys::usersColorData));
    // A cache hit prints nothing.
    QVERIFY(console.lines().isEmpty());
}

void TestPeopleUsers::missingOrCorruptCacheFetches_data()
{
    QTest::addColumn<QVariant>("stored"); // null: no entry

    QTest::newRow("missing") << QVariant();
    QTest::newRow("not JSON") << QVariant(QByteArray("[{\"id\":"));
    // Valid JSON of the wrong shape must also trigger a fetch.
    QTest::newRow("object instead of array") << QVariant(QByteArray("{\"User\":[]}"));
    QTest::newRow("user without entity") << QVariant(QByteArray(R"([{"id":"1","pseudo":"ann"}])"));
    // Ids must be JSON texts, so a numeric id makes the whole stored list unreadable.
    QTest::newRow("id as a number") << QVariant(QByteArray(R"([{"id":1,"pseudo":"ann","entity":"tessaro"}])"));
}

void TestPeopleUsers::missingOrCorruptCacheFetches()
{
    QFETCH(QVariant, stored);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("User"), usersJson({ann, bob, cyd}));
    if (!stored.isNull())
        fx.cache.set(CacheKeys::usersData, stored.toByteArray());
    auto api = fx.makeApi();
    ConsoleCapture console;

    const auto outcome = awaitTask(api->loadUsers());
    QVERIFY(outcome.finished && !outcome.failed());
    // Only the first line is pinned; later lines come from the fetch.
    QCOMPARE(console.lines().value(0), QStringLiteral("fail load usersData, try fetch users"));

    const auto requests = fx.requestsTo(QStringLiteral("/user/"), "GET");
    QCOMPARE(requests.size(), 1);
    // Pinning the length makes a whitespace change in the query fail here first.
    QCOMPARE(userQuery.size(), 90);
    QCOMPARE(requests.first().query, userQuery);

    QCOMPARE(api->users(), (QList<User>{ann, bob, cyd}));
    // The fetched list replaces the unusable stored one.
    QCOMPARE(Caches::users(fx.cache), std::optional<QList<User>>(QList<User>{ann, bob, cyd}));
    const QJsonObject colours = jsonObject(fx.cache.data(CacheKeys::usersColorData));
    // Each fetched pseudo gets a colour entry in the store; the keys come out sorted.
    QCOMPARE(colours.keys(), (QStringList{"ann", "bob", "cyd"}));
    for (const QString &pseudo : colours.keys())
        QVERIFY2(colourText.match(colours.value(pseudo).toString()).hasMatch(), qPrintable(colours.value(pseudo).toString()));
    // The published map follows only at the next colour load.
    QVERIFY(api->usersColors().isEmpty());
}

void TestPeopleUsers::failedFetchKeepsState_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");

    // Each row fails in a different way: by status, by the type of a member, or by a missing
    // success member.
    QTest::newRow("status 500") << 500 << QByteArray(R"({"success":false})");
    QTest::newRow("user id as a number") << 200
                                         << QByteArray(R"({"data":{"User":[{"id":1,"pseudo":"ann","entity":"tessaro"}]},"success":true})");
    QTest::newRow("no success member") << 200 << QByteArray(R"({"data":{"User":[]}})");
}

void TestPeopleUsers::failedFetchKeepsState()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // A colour for a pseudo that is not among the users; it must stay byte-for-byte.
    const QByteArray colours = R"({"zed":"#010203"})";
    fx.cache.set(CacheKeys::usersColorData, colours);
    auto api = fx.makeApi();
    // The published list must survive the failed fetch.
    api->setUsers({cyd});
    fx.service.failNext("GET", QStringLiteral("/user/"), status, answer);
    ConsoleCapture console;

    const auto outcome = awaitTask(api->loadUsers());
    // loadUsers itself still finishes without failing; the fetch error shows only as a second
    // console line, whose text is not pinned.
    QVERIFY(outcome.finished && !outcome.failed());
    QCOMPARE(console.lines().size(), 2);
    QCOMPARE(console.lines().at(0), QStringLiteral("fail load usersData, try fetch users"));
    QVERIFY(!console.lines().at(1).isEmpty());
    QCOMPARE(api->users(), QList<User>{cyd});
    // A failed fetch writes no user list, so the next start tries again.
    QVERIFY(!fx.cache.data(CacheKeys::usersData));
    QCOMPARE(fx.cache.data(CacheKeys::usersColorData), std::optional<QByteArray>(colours));
}

void TestPeopleUsers::emptyAnswerIsKeptAsACache()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // The service holds no users at all.
    fx.service.setRecords(QStringLiteral("User"), {});
    {
        auto api = fx.makeApi();
        api->setUsers({ann});
        QVERIFY(awaitTask(api->loadUsers()).finished);
        QVERIFY(api->users().isEmpty());
        // The empty answer empties the published list and is stored as "[]".
        QCOMPARE(fx.cache.data(CacheKeys::usersData), std::optional<QByteArray>("[]"));
    }
    // Clearing the recorded requests lets the next check count only what the later API sends.
    fx.service.clearRequests();
    auto later = fx.makeApi();
    QVERIFY(awaitTask(later->loadUsers()).finished);
    QVERIFY(later->users().isEmpty());
    // The stored "[]" counts as a valid cache, so nothing is fetched.
    QVERIFY(fx.requestsTo(QStringLiteral("/user/")).isEmpty());
}

void TestPeopleUsers::newUsersGetAColourOnceAndKeepIt()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // "old" has left the service but keeps the colour; "ann" keeps hers.
    fx.cache.set(CacheKeys::usersColorData, R"({"ann":"#112233","old":"#445566"})");
    auto api = fx.makeApi();
    // Same pseudo as bob with another id; since colours are keyed by pseudo, he adds no entry.
    const User bobAgain{QStringLiteral("9"), QStringLiteral("bob"), QStringLiteral("tessaro")};

    // storeUsers publishes the list, writes it to the cache, and gives a colour to each pseudo
    // that has none.
    api->storeUsers(UserResult{{ann, bob, bobAgain, cyd}, true});
    const QJsonObject first = jsonObject(fx.cache.data(CacheKeys::usersColorData));
    // ann and old keep their entries, bob and cyd are added, and the duplicate pseudo adds
    // nothing.
    QCOMPARE(first.keys(), (QStringList{"ann", "bob", "cyd", "old"}));
    QCOMPARE(first.value(QStringLiteral("ann")).toString(), QStringLiteral("#112233"));
    QCOMPARE(first.value(QStringLiteral("old")).toString(), QStringLiteral("#445566"));
    QVERIFY(colourText.match(first.value(QStringLiteral("bob")).toString()).hasMatch());
    QVERIFY(colourText.match(first.value(QStringLiteral("cyd")).toString()).hasMatch());

    // A later fetch of the same people changes no colour.
    api->storeUsers(UserResult{{cyd, bob, ann}, true});
    QCOMPARE(jsonObject(fx.cache.data(CacheKeys::usersColorData)), first);
    // The published list follows the order of the latest stored result.
    QCOMPARE(api->users(), (QList<User>{cyd, bob, ann}));
}

void TestPeopleUsers::unreadableColoursAreReplaced_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("kept"); // members that keep their stored text

    // ann's entry is a number and is replaced. old and cyd keep their text, even though cyd is not
    // in the stored users.
    QTest::newRow("one entry not a text") << QByteArray(R"({"ann":7,"old":"#445566","cyd":"#ABCDEF"})")
                                          << QStringList{"old", "cyd"};
    // Null and object entries are dropped; ann and bob get new colours because they are among the
    // users.
    QTest::newRow("null and object entries")
        << QByteArray(R"({"ann":null,"bob":{"r":1},"old":"#445566"})") << QStringList{"old"};
    // When the whole value is unreadable, only the new people's colours remain.
    QTest::newRow("not an object") << QByteArray(R"(["#445566"])") << QStringList{};
    QTest::newRow("not JSON") << QByteArray("{oops") << QStringList{};
}

// One bad entry costs that entry only: the colours chosen for everyone else
// stay when a new person gets one.
void TestPeopleUsers::unreadableColoursAreReplaced()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, kept);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.cache.set(CacheKeys::usersColorData, stored);
    const QJsonObject before = jsonObject(stored);
    auto api = fx.makeApi();
    api->storeUsers(UserResult{{ann, bob}, true});
    const QJsonObject colours = jsonObject(fx.cache.data(CacheKeys::usersColorData));
    // Sorting matches QJsonObject key order, and duplicates are removed in case a kept pseudo is
    // also a stored user.
    QStringList expectedKeys = kept + QStringList{"ann", "bob"};
    expectedKeys.sort();
    expectedKeys.removeDuplicates();
    QCOMPARE(colours.keys(), expectedKeys);
    for (const QString &pseudo : kept)
        QCOMPARE(colours.value(pseudo), before.value(pseudo));
    QVERIFY(colourText.match(colours.value(QStringLiteral("ann")).toString()).hasMatch());
    QVERIFY(colourText.match(colours.value(QStringLiteral("bob")).toString()).hasMatch());

    // The published colours read the good entries too.
    fx.cache.set(CacheKeys::usersColorData, stored);
    QVERIFY(awaitTask(api->loadUsersColors()).finished);
    // Only the readable entries are published, so the map has as many entries as the kept list.
    QCOMPARE(api->usersColors().size(), kept.size());
}

void TestPeopleUsers::coloursAreWrittenOnce()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.cache.set(CacheKeys::usersColorData, R"({"ann":"#112233"})");
    auto api = fx.makeApi();
    // lastRevision advances by one on each write to the store, so differences count writes.
    const quint64 before = fx.cache.lastRevision();
    api->storeUsers(UserResult{{ann, bob, cyd}, true});
    // The user list, then the colours of the two new people together.
    QCOMPARE(fx.cache.lastRevision(), before + 2);
    QCOMPARE(jsonObject(fx.cache.data(CacheKeys::usersColorData)).keys(), (QStringList{"ann", "bob", "cyd"}));

    // Nobody new: the colours are not written at all.
    const quint64 again = fx.cache.lastRevision();
    api->storeUsers(UserResult{{cyd, ann}, true});
    // Only the user list is written, one revision.
    QCOMPARE(fx.cache.lastRevision(), again + 1);
}

void TestPeopleUsers::loadUsersColors()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    auto api = fx.makeApi();
    // A map published beforehand shows whether a failed read clears it.
    const QHash<QString, QColor> before{{QStringLiteral("ann"), QColor(1, 2, 3)}};
    api->setUsersColors(before);
    ConsoleCapture console;

    // Missing, then unreadable: the published map stays, silently.
    QVERIFY(awaitTask(api->loadUsersColors()).finished);
    QCOMPARE(api->usersColors(), before);
    fx.cache.set(CacheKeys::usersColorData, R"(["#112233"])");
    QVERIFY(awaitTask(api->loadUsersColors()).finished);
    QCOMPARE(api->usersColors(), before);
    QVERIFY(console.lines().isEmpty());

    // Lowercase hex is accepted. The three-digit text still yields an entry, expected as
    // QColor(0,0,0).
    fx.cache.set(CacheKeys::usersColorData, R"({"bob":"#3fa2c7","cyd":"#FFF"})");
    QVERIFY(awaitTask(api->loadUsersColors()).finished);
    const QHash<QString, QColor> expected{{QStringLiteral("bob"), QColor(0x3f, 0xa2, 0xc7)},
                                          {QStringLiteral("cyd"), QColor(0, 0, 0)}};
    QCOMPARE(api->usersColors(), expected);
}

void TestPeopleUsers::storedUsersColorsLeavesPublishedMapAlone()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    auto api = fx.makeApi();
    // With no entry, the stored map is empty.
    QVERIFY(api->storedUsersColors().isEmpty());
    fx.cache.set(CacheKeys::usersColorData, "not json");
    // Unreadable bytes also read as an empty map.
    QVERIFY(api->storedUsersColors().isEmpty());

    const QHash<QString, QColor> picked{{QStringLiteral("ann"), QColor(0x3f, 0xa2, 0xc7)}};
    // The setter writes uppercase hex texts to the store.
    api->setStoredUsersColors(picked);
    QCOMPARE(jsonObject(fx.cache.data(CacheKeys::usersColorData)),
             QJsonObject({{QStringLiteral("ann"), QStringLiteral("#3FA2C7")}}));
    QCOMPARE(api->storedUsersColors(), picked);
    // Writing the stored colours leaves the published map untouched.
    QVERIFY(api->usersColors().isEmpty());

    // The setter replaces the whole entry.
    api->setStoredUsersColors({{QStringLiteral("bob"), QColor(0, 0, 0)}});
    QCOMPARE(api->storedUsersColors().keys(), QStringList{QStringLiteral("bob")});
}

void TestPeopleUsers::selectionSurvivesRestart()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // Differs from bob only by entity, so the case can tell which record was restored.
    const User bobBefore{bob.id, bob.pseudo, QStringLiteral("tessaro")};
    {
        auto api = fx.makeApi();
        // What the sidebar writes on a change of the selection; a duplicate collapses.
        api->setSelectPeopleData(bytes(usersJson({ann, bobBefore, ann})));
        // Flushes the settings to the file before the API goes away.
        Settings::instance().sync();
    }
    // A restart: the settings file is read again.
    Settings::instance().setFile(fx.dir.filePath(QStringLiteral("settings.ini")));
    auto api = fx.makeApi();
    ConsoleCapture console;
    QVERIFY(awaitTask(api->loadSelectedPeople()).finished);
    QVERIFY(console.lines().isEmpty());
    // UserSet keeps ann once, although she was written twice.
    QCOMPARE(api->selectPeople(), (UserSet{ann, bobBefore}));
    QCOMPARE(api->selectPeople().size(), 2);
    // The stored record of a person whose entity changed since is kept as stored.
    QVERIFY(!api->selectPeople().contains(bob));
}

void TestPeopleUsers::unreadableSelectionIsReported_data()
{
    QTest::addColumn<QByteArray>("stored");
    // Empty bytes, as on a first start, are reported the same way as bad data.
    QTest::newRow("empty (first start)") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("[{");
    // A single object instead of an array is rejected.
    QTest::newRow("object") << QByteArray(R"({"id":"1","pseudo":"ann","entity":"tessaro"})");
    QTest::newRow("id as a number") << QByteArray(R"([{"id":1,"pseudo":"ann","entity":"tessaro"}])");
}

void TestPeopleUsers::unreadableSelectionIsReported()
{
    QFETCH(QByteArray, stored);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    auto api = fx.makeApi();
    api->setSelectPeopleData(stored);
    api->setSelectPeople(UserSet{cyd});
    ConsoleCapture console;
    QVERIFY(awaitTask(api->loadSelectedPeople()).finished);
    // A single line reports the failure, and the prior selection stays published.
    QCOMPARE(console.lines(), QStringList{QStringLiteral("fail loadSelectedPeople")});
    QCOMPARE(api->selectPeople(), UserSet{cyd});
}

void TestPeopleUsers::firstAndSecondStart()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("User"), usersJson({ann, bob}));
    fx.service.setRecords(QStringLiteral("Project"),
                          QJsonArray{QJsonObject{{"id", "144"}, {"title", "Interne"}, {"actif", "1"},
                                                 {"is_rate_card_project", "0"}}});
    {
        // First start: nothing cached, so users and projects are fetched and the selection is
        // missing.
        auto api = fx.makeApi();
        ConsoleCapture console;
        QVERIFY(awaitTask(api->startUpSequence()).finished);
        // The line order shows the sequence: users, then selection, then projects.
        QCOMPARE(console.lines(), (QStringList{QStringLiteral("fail load usersData, try fetch users"),
                                               QStringLiteral("fail loadSelectedPeople"),
                                               QStringLiteral("fail load projects, try fetch AllProjects"),
                                               QStringLiteral("✅ All Projets trouvés : 1")}));
        QCOMPARE(api->users(), (QList<User>{ann, bob}));
        // After the start-up sequence the colours are published, whereas loadUsers alone leaves
        // the published map empty.
        QCOMPARE(api->usersColors().keys().size(), 2);
        QVERIFY(api->usersColors().contains(QStringLiteral("ann")) && api->usersColors().contains(QStringLiteral("bob")));
        QVERIFY(api->selectPeople().isEmpty());
        QCOMPARE(api->projects().size(), 1);
    }
    // Saved so the second start can be shown not to rewrite the colours.
    const std::optional<QByteArray> colours = fx.cache.data(CacheKeys::usersColorData);
    fx.service.clearRequests();

    auto api = fx.makeApi();
    ConsoleCapture console;
    QVERIFY(awaitTask(api->startUpSequence()).finished);
    // Second start: every cache is usable, so neither list is requested.
    QVERIFY(fx.requestsTo(QStringLiteral("/user/")).isEmpty());
    QVERIFY(fx.requestsTo(QStringLiteral("/project/")).isEmpty());
    QCOMPARE(fx.cache.data(CacheKeys::usersColorData), colours);
    QCOMPARE(api->users(), (QList<User>{ann, bob}));
    QCOMPARE(api->usersColors().size(), 2);
    QCOMPARE(api->projects().size(), 1);
}

void TestPeopleUsers::startUpWithServiceDownShowsCachedPeople()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.cache.set(CacheKeys::usersData, bytes(usersJson({ann, bob})));
    fx.cache.set(CacheKeys::usersColorData, R"({"ann":"#3FA2C7","bob":"#010203"})");
    fx.cache.set(CacheKeys::projectsData, R"([{"id":"144","title":"Interne","is_rate_card_project":"0"}])");
    // The selection is stored in settings as a JSON array of users.
    Settings::instance().setValue(Keys::selectPeople, bytes(usersJson({bob})));

    Config config = fx.config();
    // The service URL is replaced by a local address on another port, so the fixture's service is
    // not reached.
    config.serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(portBelowTheSystemsRange());
    QuorvelAPI::Options options;
    // The token timer is off, and the API shares the fixture's cache.
    options.tokenTimer = false;
    options.cache = &fx.cache;
    ConsoleCapture console;
    QuorvelAPI api(config, options); // with its own start-up task, no token stored

    // QTRY waits until the start-up task publishes projects from the cache; users, colours and
    // selection are then already in place from their stores.
    QTRY_COMPARE(api.projects().size(), 1);
    QCOMPARE(api.users(), (QList<User>{ann, bob}));
    QCOMPARE(api.usersColors().value(QStringLiteral("ann")), QColor(0x3f, 0xa2, 0xc7));
    QCOMPARE(api.selectPeople(), UserSet{bob});
    QVERIFY(!api.isAuthenticated());
}

void TestPeopleUsers::startUpWithServiceDownAndNoCachesAsksOnce()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("User"), usersJson({ann}));
    // The next log-in POST fails with 503.
    fx.service.failNext("POST", QStringLiteral("/auth/"), 503, R"({"success":false})");
    auto api = fx.makeApi(false);
    ConsoleCapture console;

    const auto outcome = awaitTask(api->startUpSequence());
    QVERIFY(outcome.finished);
    QVERIFY(!api->isAuthenticated());
    // Each missing cache costs one fetch, which fails without a token.
    QCOMPARE(fx.requestsTo(QStringLiteral("/user/")).size(), 1);
    QCOMPARE(fx.requestsTo(QStringLiteral("/project/")).size(), 1);
    QVERIFY(api->users().isEmpty());
    QVERIFY(!fx.cache.data(CacheKeys::usersData));
    // With no successful fetch, neither the user list nor any colour is stored.
    QVERIFY(!fx.cache.data(CacheKeys::usersColorData));
    const qsizetype at = console.lines().indexOf(QStringLiteral("fail load usersData, try fetch users"));
    QVERIFY(at >= 0);
    // The fallback notice is followed by a nonempty error line from the failed fetch.
    QVERIFY(!console.lines().value(at + 1).isEmpty());
    QVERIFY(console.contains(QStringLiteral("fail load projects, try fetch AllProjects")));
}

void TestPeopleUsers::startUpReadsRefusedForTheTokenComeBackAfterTheLogIn_data()
{
    QTest::addColumn<bool>("peopleCached");
    QTest::addColumn<bool>("projectsCached");
    QTest::addColumn<int>("peopleStatus"); // the people's read fails with it; 401: the refused token
    QTest::addColumn<int>("peopleReads");  // /user/ reads in the end
    QTest::addColumn<int>("projectReads"); // /project/ reads in the end

    // Two reads means the refused one plus one repeat after the log-in. A cached list is never
    // read, so its count is 0.
    QTest::newRow("people and projects refused") << false << false << 401 << 2 << 2;
    QTest::newRow("people refused, projects cached") << false << true << 401 << 2 << 0;
    QTest::newRow("projects refused, people cached") << true << false << 401 << 0 << 2;
    // Only what the token cost goes again; the people failed for another reason.
    QTest::newRow("people failing on their own, projects refused") << false << false << 500 << 1 << 2;
}

// The service restarted and no longer takes the stored token: the start-up's
// reads are refused, and so is a write made meanwhile. Once a token check has
// logged in again, what was refused for the token is read again without any
// action of the user; the write is not sent again.
void TestPeopleUsers::startUpReadsRefusedForTheTokenComeBackAfterTheLogIn()
{
    QFETCH(bool, peopleCached);
    QFETCH(bool, projectsCached);
    QFETCH(int, peopleStatus);
    QFETCH(int, peopleReads);
    QFETCH(int, projectReads);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("User"), usersJson({ann, bob}));
    fx.service.setRecords(QStringLiteral("Project"),
                          QJsonArray{QJsonObject{{"id", "144"}, {"title", "Interne"}, {"actif", "1"},
                                                 {"is_rate_card_project", "0"}}});
    // Which lists are cached decides which reads the start-up sends at all.
    if (peopleCached)
        fx.cache.set(CacheKeys::usersData, bytes(usersJson({ann, bob})));
    if (projectsCached)
        fx.cache.set(CacheKeys::projectsData, R"([{"id":"144","title":"Interne","is_rate_card_project":"0"}])");
    auto api = fx.makeApi(true, std::chrono::milliseconds(50)); // a token stored from the last run
    // After this the stored token is refused with 401.
    fx.service.revokeTokens();
    fx.service.setRefuseLogin(true); // until the test lets the token checks log in
    // For non-401 rows the people read fails with that status instead, so it must not be repeated
    // after the log-in.
    if (peopleStatus != 401)
        fx.service.failNext("GET", QStringLiteral("/user/"), peopleStatus, R"({"success":false})");

    QVERIFY(awaitTask(api->startUpSequence()).finished);
    // Lists without a cache stay empty, and peopleFailure records the failed people read.
    QCOMPARE(api->users().isEmpty(), !peopleCached);
    QCOMPARE(api->peopleFailure().has_value(), !peopleCached);
    QCOMPARE(api->projects().isEmpty(), !projectsCached);
    // A write during the refusal must come back with 401.
    const auto write = awaitTask(
        api->write("PUT", QStringLiteral("/postit/"), QStringLiteral("update"), QJsonObject{{"id", "7"}, {"etat", "1"}}));
    // holder keeps the exception alive for as long as the pointer that errorAs returns is used.
    std::exception_ptr holder;
    const HttpStatusError *refused = errorAs<HttpStatusError>(write, holder);
    QVERIFY(refused);
    QCOMPARE(refused->status(), 401);

    fx.service.setRefuseLogin(false);
    // Once log-ins are allowed, a token check logs in; up to ten seconds are allowed.
    QVERIFY(QTest::qWaitFor([&] { return api->isAuthenticated(); }, 10000));
    if (projectReads > 0)
        QTRY_COMPARE(api->projects().size(), 1);
    // People are read again only in the rows where their read was refused for the token.
    if (peopleReads > 1) {
        QTRY_COMPARE(api->users(), (QList<User>{ann, bob}));
        QTRY_VERIFY(!api->peopleFailure());
        // With their colours, as the start-up gives them.
        QCOMPARE(api->usersColors().size(), 2);
        QVERIFY(api->usersColors().contains(QStringLiteral("ann")) && api->usersColors().contains(QStringLiteral("bob")));
    }
    // QTRY waits, since the repeated reads arrive asynchronously after the log-in.
    QTRY_COMPARE(fx.requestsTo(QStringLiteral("/user/"), "GET").size(), peopleReads);
    QCOMPARE(fx.requestsTo(QStringLiteral("/project/"), "GET").size(), projectReads);
    // Nothing more goes: no second copy of a read, no write again.
    QVERIFY(!QTest::qWaitFor([&] {
        return fx.requestsTo(QStringLiteral("/user/"), "GET").size() > peopleReads
            || fx.requestsTo(QStringLiteral("/project/"), "GET").size() > projectReads
            || fx.requestsTo(QStringLiteral("/postit/"), "PUT").size() > 1;
    }, 300));
    QCOMPARE(fx.requestsTo(QStringLiteral("/postit/"), "PUT").size(), 1);
    // peopleFailure remains only when the people read failed for a reason other than the token.
    QCOMPARE(api->peopleFailure().has_value(), peopleStatus != 401);
}

// The people's read went out with a token that a log-in replaced before the
// refusal came back: it goes again at once, with the new token.
void TestPeopleUsers::peopleRefusedForAReplacedTokenAreReadAgainAtOnce()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("User"), usersJson({ann, bob}));
    auto api = fx.makeApi(true);
    // The token the API holds is refused from now on.
    fx.service.revokeTokens();
    bool replaced = false;
    QObject context;
    // On the first 401 for /user/, a fresh token with a validity one hour ahead is handed to the
    // API. Later 401s and other paths are ignored.
    QObject::connect(&fx.service, &PlanningService::requestHandled, &context,
                     [&](const PlanningService::Request &request, int status) {
                         if (replaced || status != 401 || !request.path.endsWith(QStringLiteral("/user/")))
                             return;
                         replaced = true;
                         api->setQuorvelTokenValidUntil(QuorvelAPI::iso8601UTCStyle(Clock::now().addSecs(3600)));
                         api->setQuorvelToken(fx.service.issueToken());
                     });

    QVERIFY(awaitTask(api->fetchUsers()).finished);
    QVERIFY(replaced);
    QTRY_COMPARE(api->users(), (QList<User>{ann, bob}));
    QVERIFY(!api->peopleFailure());
    // Two reads: the refused one and its repeat with the new token.
    QCOMPARE(fx.requestsTo(QStringLiteral("/user/"), "GET").size(), 2);
    // The repeat used the replacement token, so no log-in was sent.
    QVERIFY(fx.requestsTo(QStringLiteral("/auth/")).isEmpty());
}

// The kinds of change after which the decoded stored colours must match what the store holds.
enum class ColourChange { keptHere, writtenByAnother, storeReopened, readAtStart };
Q_DECLARE_METATYPE(ColourChange)

void TestPeopleUsers::storedColoursAreWhatTheStoreHolds_data()
{
    // Needs the metatype declaration above to be used as a QTest column.
    QTest::addColumn<ColourChange>("change");
    QTest::newRow("a colour of fractions kept here") << ColourChange::keptHere;
    QTest::newRow("the key written by another") << ColourChange::writtenByAnother;
    QTest::newRow("the store reopened on another file") << ColourChange::storeReopened;
    QTest::newRow("the stored lists read at a start") << ColourChange::readAtStart;
}

// The stored colours the client keeps decoded (the chips ask for them at
// every paint) are, after each kind of change, what a store opened afresh on
// the same file reads: the hex texts, not the colours handed over.
void TestPeopleUsers::storedColoursAreWhatTheStoreHolds()
{
    QFETCH(ColourChange, change);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.cache.set(CacheKeys::usersColorData, R"({"ann":"#112233"})");
    auto api = fx.makeApi();
    // The first read decodes the hex texts of the store.
    QCOMPARE(api->storedUsersColors().value(QStringLiteral("ann")), QColor(0x11, 0x22, 0x33)); // decoded once

    switch (change) {
    case ColourChange::keptHere:
        // A colour with fractional channels is stored as hex, so the expected value is what that
        // hex decodes to, not the colour handed over.
        api->setStoredUsersColors({{QStringLiteral("ann"), QColor::fromRgbF(0.1234f, 0.5f, 0.9876f)},
                                   {QStringLiteral("bob"), QColor(1, 2, 3)}});
        break;
    case ColourChange::writtenByAnother:
        // Writes directly through Caches, bypassing the API, with mixed-case hex.
        Caches::storeTexts(fx.cache, CacheKeys::usersColorData, {{QStringLiteral("cyd"), QStringLiteral("#0a0B0c")}});
        break;
    case ColourChange::storeReopened: {
        const QString other = fx.dir.filePath(QStringLiteral("other.json"));
        {
            KeyValueStore store(other);
            store.set(CacheKeys::usersColorData, R"({"bob":"#445566"})");
            // Flushes the other file so the reopened store reads bob's entry.
            QVERIFY(store.synchronize());
        }
        fx.cache.reopen(other);
        break;
    }
    case ColourChange::readAtStart:
        fx.cache.set(CacheKeys::usersData, bytes(usersJson({ann, bob})));
        // bob's text is not a colour, and loadUsers runs the stored-lists path of a start.
        fx.cache.set(CacheKeys::usersColorData, R"({"ann":"#abcdef","bob":"not a colour"})");
        QVERIFY(awaitTask(api->loadUsers()).finished);
        QCOMPARE(api->users().size(), 2);
        break;
    }
    // Flushing, then opening a new store on the same path, gives the texts a fresh reader would
    // see.
    QVERIFY(fx.cache.synchronize());
    const KeyValueStore afresh(fx.cache.path());
    const QHash<QString, QColor> expected = colorsFromHex(Caches::colorTexts(afresh).value());
    QCOMPARE(api->storedUsersColors(), expected);
    // The published map must match the same decoded texts after a colour load.
    QVERIFY(awaitTask(api->loadUsersColors()).finished);
    QCOMPARE(api->usersColors(), expected);
}

// Runs the cases under a QCoreApplication; the moc include supports the Q_OBJECT class declared in
// this file.
QTEST_GUILESS_MAIN(TestPeopleUsers)
#include "tst_people_users.moc"
