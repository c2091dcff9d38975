/*
 * Exercises the project and rate-card calls of the API object against the fixture's in-process
 * service and key-value cache. Each case seeds service records and cache entries, builds an API
 * with makeApi, runs one asynchronous call through awaitTask, then checks the request query text,
 * the console lines, the published project list and the stored JSON. The helpers below build the
 * exact query text expected, stored-list bytes in cache form, and bare Project values. Failing
 * answers are checked to leave both the published list and the cache byte-for-byte as they were.
 * Data-driven cases cover malformed answers, unreadable cache contents, and the agreement of
 * Project equality with its hash.
 */
#include "ConsoleCapture.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "service/Caches.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Joins with single newlines and no trailing newline; query comparisons are exact string matches,
// so every indent and line break counts.
QString lines(const QStringList &l)
{
    return l.join(QLatin1Char('\n'));
}

// The condition lands at twelve spaces of indentation inside the filter block, and the selected
// fields keep this fixed order, because the request text must match character for character.
QString projectQuery(const QString &condition)
{
    return lines({"{", "    Project(", "        filter: {", "            " + condition, "        }", "    ) {",
                  "        title", "        id", "        type", "        company_name", "        legal_entity",
                  "        progress", "        actif", "        last_updated_at", "        is_internal",
                  "        is_rate_card_project", "    }", "}"});
}

// Same layout as the Project query, with a fixed limit of 250 placed before the filter block.
QString rateCardQuery(const QString &condition)
{
    return lines({"{", "    ProjectRateCard(", "        limit: 250", "        filter: {", "            " + condition,
                  "        }", "    ) {", "        id", "        rate_card_row_label", "        category", "    }", "}"});
}

// A record with every member present: progress is a JSON number, while the flags and actif are
// texts such as "1" or "0".
const QJsonObject full{{"id", "144"},           {"title", "Interne Tessaro"}, {"type", "forfait"},
                       {"company_name", "Tessaro"}, {"legal_entity", "tessaro"},   {"progress", 0.25},
                       {"actif", "1"},          {"last_updated_at", "2025-03-10 08:00:00"},
                       {"is_internal", "1"},    {"is_rate_card_project", "0"}};
// Carries only the members the cases show as required. Its stored form must come back with no
// extra null members. The inactive record, with actif "0", is the one the actif filter should
// leave out.
const QJsonObject minimal{{"id", "150"}, {"title", "Régie"}, {"actif", "1"}, {"is_rate_card_project", "1"}};
const QJsonObject inactive{{"id", "151"}, {"title", "Ancien"}, {"actif", "0"}, {"is_rate_card_project", "0"}};

// Sets id, title and is_rate_card_project. The cases treat these three as required: without a
// title a stored list is unreadable, and without the flag an answer is rejected.
Project project(const QString &id, const QString &title)
{
    Project p;
    p.id = id;
    p.title = title;
    p.is_rate_card_project = QStringLiteral("0");
    return p;
}

// Produces the compact JSON array the cache holds, so cases can compare raw cache bytes before and
// after a call.
QByteArray storedProjects(const QList<Project> &list)
{
    QJsonArray a;
    for (const Project &p : list)
        a.append(p.toJson());
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// A missing entry yields empty bytes, which parse to a null document whose array() or object() is
// empty.
QJsonDocument stored(const KeyValueStore &cache, const QString &key)
{
    return QJsonDocument::fromJson(cache.data(key).value_or(QByteArray()));
}

} // namespace

// QTest runs each slot in declaration order, and each *_data slot feeds rows to the slot of the
// same name. Every case builds its own fixture, so no state carries over between cases.
class TestPeopleProjects : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fetchAllProjects();
    void fetchAllProjectsEmpty();
    void badAnswerChangesNothing_data();
    void badAnswerChangesNothing();
    void fetchProjectUnknown();
    void fetchProjectAlreadyPublished();
    void fetchProjectAppends();
    void fetchProjectKeepsStoredList();
    void fetchProjectWithoutStoredList_data();
    void fetchProjectWithoutStoredList();
    void fetchRateCards();
    void fetchRateCardsReplacesUnreadableCache();
    void fetchRateCardsFailure();
    void loadProjects_data();
    void loadProjects();
    void projectEqualityAndHash_data();
    void projectEqualityAndHash();
};

void TestPeopleProjects::fetchAllProjects()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Project"), {full, inactive, minimal});
    auto api = fx.makeApi();
    ConsoleCapture console;

    const auto outcome = awaitTask(api->fetchAllProjects());
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    // Exactly one GET means the call neither retried nor split the request.
    const auto requests = fx.requestsTo(QStringLiteral("/project/"), "GET");
    QCOMPARE(requests.size(), 1);
    const QString expected = projectQuery(QStringLiteral("actif:{eq:\"1\"}"));
    // Pinning the length makes any whitespace drift in the query fail here with a clear size
    // mismatch, before the full text comparison.
    QCOMPARE(expected.size(), 269);
    QCOMPARE(requests.first().query, expected);
    // The count is 2 because the record with actif "0" is expected to be excluded from the three
    // the service holds.
    QCOMPARE(console.lines(), QStringList{QStringLiteral("✅ All Projets trouvés : 2")});

    // The service order is kept: full first, minimal second.
    QCOMPARE(api->projects().size(), 2);
    const Project &first = api->projects().at(0);
    QCOMPARE(first.id, QStringLiteral("144"));
    QCOMPARE(first.progress, std::optional<double>(0.25));
    QCOMPARE(first.legal_entity, std::optional<QString>(QStringLiteral("tessaro")));
    QCOMPARE(api->projects().at(1).id, QStringLiteral("150"));
    // The minimal record has no type member, so the optional must stay empty rather than holding
    // an empty text.
    QVERIFY(!api->projects().at(1).type);

    // Stored as the array of records, absent members left out rather than null.
    const QJsonArray cached = stored(fx.cache, CacheKeys::projectsData).array();
    QCOMPARE(cached, (QJsonArray{full, minimal}));
    // Reading the cache back must give a list equal to the published one, which proves the stored
    // form round-trips.
    QCOMPARE(Caches::projects(fx.cache), std::optional<QList<Project>>(api->projects()));
}

void TestPeopleProjects::fetchAllProjectsEmpty()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Project"), {inactive});
    auto api = fx.makeApi();
    // A list is published beforehand so the case can show the empty answer replaces it rather than
    // merging into it.
    api->setProjects({project("1", "Old")});
    ConsoleCapture console;
    QVERIFY(!awaitTask(api->fetchAllProjects()).failed());
    QCOMPARE(console.lines(), QStringList{QStringLiteral("✅ All Projets trouvés : 0")});
    QVERIFY(api->projects().isEmpty());
    // An empty answer is stored as "[]" instead of removing the entry; loadProjects treats that as
    // a usable cache and does not fetch.
    QCOMPARE(fx.cache.data(CacheKeys::projectsData), std::optional<QByteArray>("[]"));
}

void TestPeopleProjects::badAnswerChangesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");

    // The first record is valid and success is true, yet the second lacks the rate-card flag; the
    // whole answer must be rejected.
    const QByteArray noFlag = R"({"data":{"Project":[{"id":"1","title":"A","is_rate_card_project":"0"},{"id":"2","title":"B"}]},"success":true})";
    // progress arrives as a JSON text instead of a number, which counts as malformed.
    const QByteArray textProgress = R"({"data":{"Project":[{"id":"1","title":"A","progress":"0.5","is_rate_card_project":"0"}]}})";
    QTest::newRow("all: project without is_rate_card_project") << "all" << 200 << noFlag;
    QTest::newRow("all: progress as a text") << "all" << 200 << textProgress;
    QTest::newRow("all: status 500") << "all" << 500 << QByteArray("{}");
    QTest::newRow("one: project without is_rate_card_project") << "one" << 200 << noFlag;
    // A 200 status with an empty body must fail too, not be read as an empty list.
    QTest::newRow("one: empty body") << "one" << 200 << QByteArray();
}

void TestPeopleProjects::badAnswerChangesNothing()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // The cache and the published list hold different ids (7 and 8), so neither can pass the check
    // by having been rebuilt from the other.
    const QByteArray before = storedProjects({project("7", "Seven")});
    fx.cache.set(CacheKeys::projectsData, before);
    auto api = fx.makeApi();
    api->setProjects({project("8", "Eight")});
    // Only the next GET to /project/ answers with this status and body.
    fx.service.failNext("GET", QStringLiteral("/project/"), status, answer);
    ConsoleCapture console;

    bool failed = false;
    if (operation == u"all")
        failed = awaitTask(api->fetchAllProjects()).failed();
    else
        failed = awaitTask(api->fetchProject(QStringLiteral("2"))).failed();
    QVERIFY(failed);
    // The success lines are printed only after an accepted answer, so a failure leaves the console
    // silent.
    QVERIFY(console.lines().isEmpty());
    QCOMPARE(api->projects().size(), 1);
    QCOMPARE(api->projects().first().id, QStringLiteral("8"));
    QCOMPARE(fx.cache.data(CacheKeys::projectsData), std::optional<QByteArray>(before));
}

void TestPeopleProjects::fetchProjectUnknown()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Project"), {full});
    auto api = fx.makeApi();
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchProject(QStringLiteral("999")));
    QVERIFY(!outcome.failed());
    // The task succeeds and carries a value that is an empty optional: the call worked, no project
    // matched.
    QVERIFY(outcome.value && !outcome.value->has_value());
    QCOMPARE(console.lines(), QStringList{QStringLiteral("✅ Projet trouvé : 0")});
    // A single-project fetch filters by id instead of by actif.
    QCOMPARE(fx.requestsTo(QStringLiteral("/project/")).first().query, projectQuery(QStringLiteral("id:{eq:\"999\"}")));
    QVERIFY(api->projects().isEmpty());
    // An unknown id creates no cache entry at all.
    QVERIFY(!fx.cache.data(CacheKeys::projectsData));
}

void TestPeopleProjects::fetchProjectAlreadyPublished()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Project"), {full});
    const QByteArray before = storedProjects({project("144", "Published")});
    fx.cache.set(CacheKeys::projectsData, before);
    auto api = fx.makeApi();
    api->setProjects({project("144", "Published")});

    const auto outcome = awaitTask(api->fetchProject(QStringLiteral("144")));
    QVERIFY(!outcome.failed());
    // The returned value is the freshly fetched record with its service title.
    QCOMPARE(outcome.value->value().title, QStringLiteral("Interne Tessaro"));
    QCOMPARE(api->projects().size(), 1);
    // The published entry with the same id is kept, not replaced by the fresh record.
    QCOMPARE(api->projects().first().title, QStringLiteral("Published"));
    QCOMPARE(fx.cache.data(CacheKeys::projectsData), std::optional<QByteArray>(before));
}

void TestPeopleProjects::fetchProjectAppends()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Project"), {full, minimal});
    fx.cache.set(CacheKeys::projectsData, storedProjects({project("144", "Published")}));
    auto api = fx.makeApi();
    api->setProjects({project("144", "Published")});

    // Id 150 is not yet published, so it is appended at the end of the published list.
    QVERIFY(!awaitTask(api->fetchProject(QStringLiteral("150"))).failed());
    QCOMPARE(api->projects().size(), 2);
    QCOMPARE(api->projects().at(1).title, QStringLiteral("Régie"));
    const auto cached = Caches::projects(fx.cache);
    QVERIFY(cached);
    // The stored list equalled the published one before the call, so after the append they still
    // match.
    QCOMPARE(*cached, api->projects());
}

void TestPeopleProjects::fetchProjectKeepsStoredList()
{
    // The published list is still empty (a launch without the service): the
    // stored list of all projects must not shrink to what is published.
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Project"), {full, minimal});
    const QList<Project> all{project("1", "A"), project("2", "B"), project("144", "Stored")};
    fx.cache.set(CacheKeys::projectsData, storedProjects(all));
    auto api = fx.makeApi();

    // The published list was empty, so it now holds only project 150, while the stored list is
    // extended rather than replaced.
    QVERIFY(!awaitTask(api->fetchProject(QStringLiteral("150"))).failed());
    QCOMPARE(api->projects().size(), 1);
    const auto cached = Caches::projects(fx.cache);
    QVERIFY(cached);
    QCOMPARE(cached->size(), 4);
    // The three stored entries keep their order, and the new project is appended after them.
    QCOMPARE(cached->mid(0, 3), all);
    QCOMPARE(cached->at(3).id, QStringLiteral("150"));

    // A project the stored list already holds is not written twice.
    const std::optional<QByteArray> before = fx.cache.data(CacheKeys::projectsData);
    QVERIFY(!awaitTask(api->fetchProject(QStringLiteral("144"))).failed());
    // Project 144 is published, so the published list grows to 2, but the cache bytes stay
    // unchanged.
    QCOMPARE(api->projects().size(), 2);
    QCOMPARE(fx.cache.data(CacheKeys::projectsData), before);
}

void TestPeopleProjects::fetchProjectWithoutStoredList_data()
{
    QTest::addColumn<QVariant>("stored"); // null: no entry

    QTest::newRow("no stored list") << QVariant();
    // A numeric id makes the stored list unreadable as a whole.
    QTest::newRow("stored list unreadable") << QVariant(QByteArray(R"([{"id":1,"title":"A"}])"));
    QTest::newRow("stored value not a list") << QVariant(QByteArray(R"({"Project":[]})"));
}

// A stored list of the one project fetched for a label would pass for the full
// list at every later launch, which would then never fetch the projects again:
// the project is published for this run only, and the store stays as it was.
void TestPeopleProjects::fetchProjectWithoutStoredList()
{
    QFETCH(QVariant, stored);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Project"), {full, minimal});
    if (!stored.isNull())
        fx.cache.set(CacheKeys::projectsData, stored.toByteArray());
    // This may be an empty optional when no entry was seeded; the comparison then checks that none
    // was created.
    const std::optional<QByteArray> before = fx.cache.data(CacheKeys::projectsData);
    auto api = fx.makeApi();
    // Records labelsChanged so the case can check that publishing the project notifies label
    // users.
    QSignalSpy labels(api.get(), &QuorvelAPI::labelsChanged);

    QVERIFY(!awaitTask(api->fetchProject(QStringLiteral("150"))).failed());
    QCOMPARE(api->projects().size(), 1);
    QCOMPARE(api->projects().first().id, QStringLiteral("150"));
    QCOMPARE(fx.cache.data(CacheKeys::projectsData), before);
    QVERIFY(labels.count() >= 1);
    // The label answers from the published project, without another fetch.
    Sprint s;
    s.proposal_id = QStringLiteral("0");
    s.project_id = QStringLiteral("150");
    QCOMPARE(api->projectTitle(s), std::optional<QString>(QStringLiteral("Régie")));
    // Zero fetches in flight shows the label came from the published project.
    QCOMPARE(api->labelFetchesInFlight(), 0);

    // The next launch still fetches the whole list.
    auto next = fx.makeApi();
    QVERIFY(!awaitTask(next->loadProjects()).failed());
    // The last /project/ request carries the actif filter, which shows the full list was fetched
    // because the store held none.
    QCOMPARE(fx.requestsTo(QStringLiteral("/project/")).last().query, projectQuery(QStringLiteral("actif:{eq:\"1\"}")));
    QCOMPARE(next->projects().size(), 2);
}

void TestPeopleProjects::fetchRateCards()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // Two rows belong to project 150 and one to project 160, so the project_id filter should
    // return two.
    fx.service.setRecords(QStringLiteral("ProjectRateCard"),
                          QJsonArray{QJsonObject{{"id", "3"}, {"rate_card_row_label", "Senior"}, {"category", "conseil"}, {"project_id", "150"}},
                                     QJsonObject{{"id", "4"}, {"rate_card_row_label", "Junior"}, {"category", "conseil"}, {"project_id", "150"}},
                                     QJsonObject{{"id", "5"}, {"rate_card_row_label", "Autre"}, {"category", "x"}, {"project_id", "160"}}});
    // The stored rate cards are a JSON object keyed by project id; the entry for 170 must survive
    // a fetch for another project.
    fx.cache.set(CacheKeys::ratecardsData, R"({"170":[{"id":"9","rate_card_row_label":"Kept","category":"c"}]})");
    auto api = fx.makeApi();
    ConsoleCapture console;

    const auto outcome = awaitTask(api->fetchRateCards(QStringLiteral("150")));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(fx.requestsTo(QStringLiteral("/project-rate-card/")).first().query,
             rateCardQuery(QStringLiteral("project_id:{eq:\"150\"}")));
    QCOMPARE(console.lines(), QStringList{QStringLiteral("✅ Projets rate cards trouvées : 2")});
    // Rows are compared by id, label and category only; the project_id from the answer is not part
    // of the value.
    const QList<ProjectRateCard> rows{{"3", "Senior", "conseil"}, {"4", "Junior", "conseil"}};
    QCOMPARE(*outcome.value, rows);
    auto cards = Caches::rateCards(fx.cache);
    QVERIFY(cards);
    QCOMPARE(cards->value(QStringLiteral("150")), rows);
    QCOMPARE(cards->value(QStringLiteral("170")), (QList<ProjectRateCard>{{"9", "Kept", "c"}}));

    // A project without rows gets an empty entry; a new fetch replaces the entry.
    QVERIFY(!awaitTask(api->fetchRateCards(QStringLiteral("180"))).failed());
    // With the service emptied, fetching 150 again replaces its two rows with an empty array
    // instead of keeping them.
    fx.service.setRecords(QStringLiteral("ProjectRateCard"), {});
    QVERIFY(!awaitTask(api->fetchRateCards(QStringLiteral("150"))).failed());
    const QJsonObject object = stored(fx.cache, CacheKeys::ratecardsData).object();
    QCOMPARE(object.value(QStringLiteral("180")), QJsonValue(QJsonArray()));
    QCOMPARE(object.value(QStringLiteral("150")), QJsonValue(QJsonArray()));
    // QJsonObject keys come out sorted, and all three projects are present.
    QCOMPARE(object.keys(), (QStringList{"150", "170", "180"}));
}

void TestPeopleProjects::fetchRateCardsReplacesUnreadableCache()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // The row under 170 lacks label and category, so the stored object is unreadable. It is
    // replaced outright, and the 170 entry is not carried over.
    fx.cache.set(CacheKeys::ratecardsData, R"({"170":[{"id":"9"}]})");
    auto api = fx.makeApi();
    QVERIFY(!awaitTask(api->fetchRateCards(QStringLiteral("150"))).failed());
    QCOMPARE(stored(fx.cache, CacheKeys::ratecardsData).object(), QJsonObject({{"150", QJsonArray()}}));
}

void TestPeopleProjects::fetchRateCardsFailure()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    const QByteArray before = R"({"170":[]})";
    fx.cache.set(CacheKeys::ratecardsData, before);
    // The row lacks category, so this 200 answer must be rejected.
    fx.service.failNext("GET", QStringLiteral("/project-rate-card/"), 200,
                        R"({"data":{"ProjectRateCard":[{"id":"3","rate_card_row_label":"Senior"}]}})");
    auto api = fx.makeApi();
    ConsoleCapture console;
    QVERIFY(awaitTask(api->fetchRateCards(QStringLiteral("150"))).failed());
    QVERIFY(console.lines().isEmpty());
    // The stored object stays byte-identical after the failed fetch.
    QCOMPARE(fx.cache.data(CacheKeys::ratecardsData), std::optional<QByteArray>(before));
}

void TestPeopleProjects::loadProjects_data()
{
    QTest::addColumn<QVariant>("stored"); // null: no entry
    QTest::addColumn<bool>("fetches");

    // A readable stored list is published as it stands, with no request.
    QTest::newRow("cached") << QVariant(storedProjects({project("7", "Seven")})) << false;
    // An empty list still counts as cached.
    QTest::newRow("cached empty list") << QVariant(QByteArray("[]")) << false;
    QTest::newRow("missing") << QVariant() << true;
    QTest::newRow("not an array") << QVariant(QByteArray(R"({"Project":[]})")) << true;
    // A stored project without a title makes the list unreadable and triggers a fetch.
    QTest::newRow("project without title") << QVariant(QByteArray(R"([{"id":"7","is_rate_card_project":"0"}])")) << true;
}

void TestPeopleProjects::loadProjects()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, fetches);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Project"), {full});
    if (!stored.isNull())
        fx.cache.set(CacheKeys::projectsData, stored.toByteArray());
    auto api = fx.makeApi();
    ConsoleCapture console;

    QVERIFY(!awaitTask(api->loadProjects()).failed());
    // The request count is 1 or 0, depending on whether the cache was usable.
    QCOMPARE(fx.requestsTo(QStringLiteral("/project/")).size(), fetches ? 1 : 0);
    if (fetches) {
        // The fallback notice comes first, then the count line of the fetch it started.
        QCOMPARE(console.lines(), (QStringList{QStringLiteral("fail load projects, try fetch AllProjects"),
                                               QStringLiteral("✅ All Projets trouvés : 1")}));
        QCOMPARE(api->projects().size(), 1);
        QCOMPARE(api->projects().first().id, QStringLiteral("144"));
    } else {
        QVERIFY(console.lines().isEmpty());
        // On a cache hit, the published list is exactly what the cache decodes to.
        QCOMPARE(api->projects(), Caches::projects(fx.cache).value());
    }
}

void TestPeopleProjects::projectEqualityAndHash_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<bool>("equal");

    const QByteArray base = R"({"id":"7","title":"A","is_rate_card_project":"0")";
    // Member order in the JSON has no effect on the decoded value.
    QTest::newRow("same record") << base + R"(,"type":"t","progress":0.5})" << base + R"(,"progress":0.5,"type":"t"})" << true;
    // Null and missing both decode to an empty optional.
    QTest::newRow("null and missing optional") << base + R"(,"actif":null})" << base + "}" << true;
    // 0 and -0.0 compare equal as doubles, so their hashes must also agree even though their bit
    // patterns differ.
    QTest::newRow("progress 0 and -0") << base + R"(,"progress":0})" << base + R"(,"progress":-0.0})" << true;
    // An absent member and an empty text are distinct values.
    QTest::newRow("absent and empty text") << base + "}" << base + R"(,"type":""})" << false;
    // The same text in a different member must not collide.
    QTest::newRow("text in another field") << base + R"(,"type":"x"})" << base + R"(,"company_name":"x"})" << false;
    QTest::newRow("progress differs") << base + R"(,"progress":0.5})" << base + R"(,"progress":0.25})" << false;
    QTest::newRow("rate-card flag differs") << base + "}"
                                            << QByteArray(R"({"id":"7","title":"A","is_rate_card_project":"1"})") << false;
}

void TestPeopleProjects::projectEqualityAndHash()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(bool, equal);
    const Project a = Project::fromJson(QJsonDocument::fromJson(left).object());
    const Project b = Project::fromJson(QJsonDocument::fromJson(right).object());
    QCOMPARE(a == b, equal);
    // Hash equality is expected to follow equality for every row here, with the default seed and
    // again with seed 17.
    QCOMPARE(qHash(a) == qHash(b), equal);
    QCOMPARE(qHash(a, 17) == qHash(b, 17), equal);
    // A QSet keeps one element when the two values are equal and two otherwise, which exercises
    // hash and equality together.
    const QSet<Project> set{a, b};
    QCOMPARE(set.size(), equal ? 1 : 2);
}

// Runs the cases under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPeopleProjects)
#include "tst_people_projects.moc"
