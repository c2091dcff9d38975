/*
 * Tests the label look-ups of QuorvelAPI, built by ServiceFixture over a fake service and a
 * key-value cache. linkLabel serves post-its, while proposalTitle, projectTitle and rateCardLabel
 * serve sprints. Each one answers at once from JSON stored under a CacheKeys entry. On a miss it
 * returns nothing and starts one fetch per identifier. When the answer arrives, it is written to
 * the cache and labelsChanged is emitted, so the next call answers. The file also pins the exact
 * query text of the fetch calls, their console echo and the escaping of identifiers. It checks
 * Client and Proposal equality and hashing, and confirms that failed fetches leave the cache alone
 * and are retried. Empty answers, by contrast, are not asked again while the same API object
 * lives. ConsoleCapture collects printed lines, and QTRY_* macros let the event loop run until
 * asynchronous work settles.
 */
#include "ConsoleCapture.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "service/Caches.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

QString lines(const QStringList &l)
{
    // Lets expected multi-line queries be written one line per string, exactly as sent.
    return l.join(QLatin1Char('\n'));
}

std::optional<QString> opt(const QVariant &v)
{
    // A null QVariant means absent. QVariant("") holds an empty but non-null string, so data rows
    // can tell "absent" from "empty".
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

Sprint item(const QVariant &proposal, const QVariant &project, const QVariant &rateCard = {})
{
    // Builds a one-day sprint for "ann" in which only the proposal, project and rate-card
    // identifiers vary.
    Sprint s;
    s.id = QStringLiteral("1");
    s.title = QStringLiteral("Atelier");
    s.start_date = s.end_date = QStringLiteral("2025-03-10");
    s.assigned_people = QStringLiteral("ann");
    s.proposal_id = opt(proposal);
    s.project_id = opt(project);
    s.project_rate_card_id = opt(rateCard);
    return s;
}

PostIt postit(const QString &type, const QVariant &idItem)
{
    // The type selects which label table linkLabel consults, and id_item is the identifier looked
    // up.
    PostIt p;
    p.id = QStringLiteral("40");
    p.type = type;
    p.id_item = opt(idItem);
    p.libelle = QStringLiteral("Relancer");
    p.date = QStringLiteral("2025-03-10");
    p.status = QStringLiteral("0");
    return p;
}

QJsonObject storedObject(const KeyValueStore &cache, const QString &key)
{
    // A missing key reads as empty bytes, which parse to an empty object, so "absent" compares
    // equal to QJsonObject().
    return QJsonDocument::fromJson(cache.data(key).value_or(QByteArray())).object();
}

// Two projects share id 12, and look-ups must take the first one, "Alpha".
const QByteArray projectsCache =
    R"([{"id":"12","title":"Alpha","is_rate_card_project":"1"},{"id":"12","title":"Second","is_rate_card_project":"0"}])";
// Maps a project id to its rate-card rows. Project 13 has no rows and project 14 is absent.
const QByteArray rateCardsCache =
    R"({"12":[{"id":"3","rate_card_row_label":"Senior","category":"c"}],"13":[]})";

// The client, proposal, project and rate card the label tests ask for.
void seedLabelRecords(PlanningService &service)
{
    service.setRecords(QStringLiteral("Clients"), QJsonArray{QJsonObject{{"id", "301"}, {"company", "ACME"}}});
    service.setRecords(QStringLiteral("Proposal"), QJsonArray{QJsonObject{{"id", "501"}, {"title", "Offre"}}});
    // Project 150 and rate-card row 3 under project 150 match the sprints used by
    // arrivingLabelIsAnnounced.
    service.setRecords(QStringLiteral("Project"),
                       QJsonArray{QJsonObject{{"id", "150"}, {"title", "Régie"}, {"is_rate_card_project", "1"}}});
    service.setRecords(QStringLiteral("ProjectRateCard"),
                       QJsonArray{QJsonObject{{"id", "3"}, {"rate_card_row_label", "Senior"}, {"category", "c"},
                                              {"project_id", "150"}}});
}

} // namespace

class TestPeopleLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fetchClient();
    void fetchProposal();
    void clientParametersArePrintedAsLiterals_data();
    void clientParametersArePrintedAsLiterals();
    void clientAndProposalEqualityAndHash_data();
    void clientAndProposalEqualityAndHash();
    void identifiersAreEscaped_data();
    void identifiersAreEscaped();

    void linkLabelHit_data();
    void linkLabelHit();
    void linkLabelMissFetchesAndStores_data();
    void linkLabelMissFetchesAndStores();
    void clientWithoutCompanyIsDroppedAndNotAskedAgain();

    void proposalTitle_data();
    void proposalTitle();
    void projectTitle_data();
    void projectTitle();
    void rateCardLabel_data();
    void rateCardLabel();
    void rateCardFetchThenHit();

    void oneFetchPerIdentifierUnderRepeatedLookUps();
    void unknownIdentifierIsNotAskedAgain();
    void failedFetchLeavesCacheAndIsRetried();
    void arrivingLabelIsAnnounced_data();
    void arrivingLabelIsAnnounced();
    void labelsFollowTheStore_data();
    void labelsFollowTheStore();
};

void TestPeopleLabels::fetchClient()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // The explicit null lastname must come back as an empty optional, not an empty string.
    fx.service.setRecords(QStringLiteral("Clients"),
                          QJsonArray{QJsonObject{{"id", "301"}, {"company", "ACME"}, {"lastname", QJsonValue::Null}},
                                     QJsonObject{{"id", "302"}, {"company", "Other"}}});
    auto api = fx.makeApi();
    ConsoleCapture console;

    // A successful task carries an optional, and has_value tells "found" from "not found" apart
    // from failure.
    const auto found = awaitTask(api->fetchClient(QStringLiteral("301")));
    QVERIFY2(!found.failed(), qPrintable(found.errorText()));
    QCOMPARE(found.value->value().company, std::optional<QString>(QStringLiteral("ACME")));
    QVERIFY(!found.value->value().lastname);

    // The exact text, indentation included, so any reformatting of the query breaks this
    // comparison.
    const QString query = lines({"{", "    Clients(", "        filter: {", "            id:{eq:\"301\"}", "        }",
                                 "    ) {", "        id", "        company_id", "        company", "        designation",
                                 "        lastname", "        firstname", "    }", "}"});
    QCOMPARE(fx.requestsTo(QStringLiteral("/crm/")).first().query, query);
    QString printed = query;
    // The echo shows the query as a literal, with quotes escaped and newlines written as
    // backslash-n.
    printed.replace(QLatin1String("\""), QLatin1String("\\\"")).replace(QLatin1String("\n"), QLatin1String("\\n"));
    // The echo has three lines: the call name, the escaped query and the number of records found.
    QCOMPARE(console.lines(), (QStringList{QStringLiteral("fetchClient"),
                                           QStringLiteral("fetchClient [\"query\": \"") + printed + QStringLiteral("\"]"),
                                           QStringLiteral("✅ CRM Client trouvé : 1")}));

    console.clear();
    // An unknown id is a success with no value, reported as a count of 0.
    const auto none = awaitTask(api->fetchClient(QStringLiteral("999")));
    QVERIFY(!none.failed());
    QVERIFY(!none.value->has_value());
    QCOMPARE(console.lines().last(), QStringLiteral("✅ CRM Client trouvé : 0"));
}

void TestPeopleLabels::fetchProposal()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Proposal"),
                          QJsonArray{QJsonObject{{"id", "501"}, {"client_id", "301"}, {"title", "Offre 2025"}}});
    auto api = fx.makeApi();
    ConsoleCapture console;

    const auto found = awaitTask(api->fetchProposal(QStringLiteral("501")));
    QVERIFY2(!found.failed(), qPrintable(found.errorText()));
    QCOMPARE(found.value->value().title, std::optional<QString>(QStringLiteral("Offre 2025")));
    // The proposal condition line has ten leading spaces and two trailing blanks, unlike the
    // client's twelve.
    QCOMPARE(fx.requestsTo(QStringLiteral("/proposal/")).first().query,
             lines({"{", "    Proposal(", "        filter: {", "          id:{eq:\"501\"}  ", "        }", "    ) {",
                    "        id", "        client_id", "        title", "    }", "}"}));
    // Unlike fetchClient, the proposal echo prints no query line.
    QCOMPARE(console.lines(), (QStringList{QStringLiteral("fetchProposal"), QStringLiteral("✅ Proposal trouvé : 1")}));

    // A proposal lacking its id fails the whole answer.
    fx.service.failNext("GET", QStringLiteral("/proposal/"), 200, R"({"data":{"Proposal":[{"title":"x"}]},"success":true})");
    // failNext answers with status 200 and a well-formed body, so the failure comes from reading
    // the record.
    QVERIFY(awaitTask(api->fetchProposal(QStringLiteral("501"))).failed());
}

void TestPeopleLabels::clientParametersArePrintedAsLiterals_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("printedCondition"); // line 4 of the query as the console shows it

    // Each row pins the echoed condition line for an identifier with characters the echo must
    // escape.
    QTest::newRow("plain") << "301" << R"(            id:{eq:\"301\"})";
    QTest::newRow("apostrophe") << "o'hara" << R"(            id:{eq:\"o\\\'hara\"})";
    QTest::newRow("double quote") << "a\"b" << R"(            id:{eq:\"a\\\"b\"})";
    QTest::newRow("tab") << "a\tb" << R"(            id:{eq:\"a\\tb\"})";
}

void TestPeopleLabels::clientParametersArePrintedAsLiterals()
{
    QFETCH(QString, id);
    QFETCH(QString, printedCondition);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // An empty Clients list keeps the fetch successful with no record.
    fx.service.failNext("GET", QStringLiteral("/crm/"), 200, R"({"data":{"Clients":[]},"success":true})");
    auto api = fx.makeApi();
    ConsoleCapture console;
    QVERIFY(!awaitTask(api->fetchClient(id)).failed());

    // Expects the call name, then the query, then the count.
    QCOMPARE(console.lines().size(), 3);
    const QString line = console.lines().at(1);
    const QString head = QStringLiteral("fetchClient [\"query\": \"");
    QVERIFY2(line.startsWith(head) && line.endsWith(QStringLiteral("\"]")), qPrintable(line));
    // Printed lines are joined by the two characters backslash and n.
    const QStringList printedLines = line.mid(head.size(), line.size() - head.size() - 2).split(QStringLiteral("\\n"));
    // Fourteen lines, as in the query in fetchClient, so a tab or quote in the id must not add or
    // merge lines.
    QCOMPARE(printedLines.size(), 14);
    QCOMPARE(printedLines.at(0), QStringLiteral("{"));
    QCOMPARE(printedLines.at(3), printedCondition);
    QCOMPARE(printedLines.at(13), QStringLiteral("}"));
}

void TestPeopleLabels::clientAndProposalEqualityAndHash_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<bool>("equal");

    // Key order and an explicit null do not matter, because null reads the same as absent.
    QTest::newRow("client: same") << "client" << QByteArray(R"({"id":"1","company":"ACME","lastname":null})")
                                  << QByteArray(R"({"company":"ACME","id":"1"})") << true;
    // An empty string is a value, distinct from an absent field.
    QTest::newRow("client: absent and empty") << "client" << QByteArray(R"({"id":"1"})")
                                              << QByteArray(R"({"id":"1","firstname":""})") << false;
    // The same text under different fields must differ, so equality and hashing depend on which
    // field holds it.
    QTest::newRow("client: same text, other field") << "client" << QByteArray(R"({"id":"1","lastname":"x"})")
                                                    << QByteArray(R"({"id":"1","firstname":"x"})") << false;
    QTest::newRow("proposal: same") << "proposal" << QByteArray(R"({"id":"5","title":"Offre"})")
                                    << QByteArray(R"({"title":"Offre","id":"5","client_id":null})") << true;
    QTest::newRow("proposal: title differs") << "proposal" << QByteArray(R"({"id":"5","title":"Offre"})")
                                             << QByteArray(R"({"id":"5","title":"Autre"})") << false;
    QTest::newRow("proposal: same text, other field") << "proposal" << QByteArray(R"({"id":"5","title":"x"})")
                                                      << QByteArray(R"({"id":"5","client_id":"x"})") << false;
}

void TestPeopleLabels::clientAndProposalEqualityAndHash()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(bool, equal);
    const QJsonObject l = QJsonDocument::fromJson(left).object();
    const QJsonObject r = QJsonDocument::fromJson(right).object();
    if (kind == u"client") {
        const Client a = Client::fromJson(l);
        const Client b = Client::fromJson(r);
        QCOMPARE(a == b, equal);
        QCOMPARE(qHash(a) == qHash(b), equal);
        // The set size shows that qHash agrees with == as QSet requires.
        QCOMPARE((QSet<Client>{a, b}.size()), equal ? 1 : 2);
    } else {
        const Proposal a = Proposal::fromJson(l);
        const Proposal b = Proposal::fromJson(r);
        QCOMPARE(a == b, equal);
        QCOMPARE(qHash(a) == qHash(b), equal);
        QCOMPARE((QSet<Proposal>{a, b}.size()), equal ? 1 : 2);
    }
}

void TestPeopleLabels::identifiersAreEscaped_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("condition");

    // Each form is the exact condition line, and %1 receives the identifier quoted and escaped.
    // The proposal line keeps its own indentation and trailing blanks.
    const QList<QPair<QString, QString>> ops{{"client", "            id:{eq:%1}"},
                                             {"proposal", "          id:{eq:%1}  "},
                                             {"project", "            id:{eq:%1}"},
                                             {"rateCards", "            project_id:{eq:%1}"}};
    for (const auto &[op, form] : ops) {
        QTest::addRow("%s: plain", qPrintable(op)) << op << "144" << form.arg(QStringLiteral("\"144\""));
        // This id tries to close the string and the filter and add a title condition. It must stay
        // one quoted literal with its quotes escaped.
        QTest::addRow("%s: quote and brace", qPrintable(op)) << op << "7\"} title:{eq:\"x" << form.arg(QStringLiteral("\"7\\\"} title:{eq:\\\"x\""));
        // A backslash in the id is doubled inside the literal.
        QTest::addRow("%s: backslash", qPrintable(op)) << op << "a\\b" << form.arg(QStringLiteral("\"a\\\\b\""));
        // A raw line feed becomes the two-character escape, so the query gains no line.
        QTest::addRow("%s: line feed", qPrintable(op)) << op << "1\n}" << form.arg(QStringLiteral("\"1\\n}\""));
    }
}

void TestPeopleLabels::identifiersAreEscaped()
{
    QFETCH(QString, operation);
    QFETCH(QString, id);
    QFETCH(QString, condition);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    auto api = fx.makeApi();
    ConsoleCapture console;

    QString path;
    if (operation == u"client") {
        path = QStringLiteral("/crm/");
        fx.service.failNext("GET", path, 200, R"({"data":{"Clients":[]},"success":true})");
        QVERIFY(!awaitTask(api->fetchClient(id)).failed());
    } else if (operation == u"proposal") {
        path = QStringLiteral("/proposal/");
        fx.service.failNext("GET", path, 200, R"({"data":{"Proposal":[]},"success":true})");
        QVERIFY(!awaitTask(api->fetchProposal(id)).failed());
    } else if (operation == u"project") {
        path = QStringLiteral("/project/");
        // Project and rate-card answers carry no success field and are still accepted.
        fx.service.failNext("GET", path, 200, R"({"data":{"Project":[]}})");
        QVERIFY(!awaitTask(api->fetchProject(id)).failed());
    } else {
        path = QStringLiteral("/project-rate-card/");
        fx.service.failNext("GET", path, 200, R"({"data":{"ProjectRateCard":[]}})");
        QVERIFY(!awaitTask(api->fetchRateCards(id)).failed());
    }
    const auto requests = fx.requestsTo(path);
    QCOMPARE(requests.size(), 1);
    const QStringList sent = requests.first().query.split(QLatin1Char('\n'));
    QVERIFY(sent.size() > 4);
    // In the rate-card query the condition sits one line lower, at index 4.
    const int line = operation == u"rateCards" ? 4 : 3;
    QCOMPARE(sent.at(line), condition);
    // The identifier cannot add lines or close the filter early.
    QCOMPARE(sent.at(line + 1), QStringLiteral("        }"));
}

void TestPeopleLabels::linkLabelHit_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("idItem");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("label");

    // The clients and proposals entries are objects from id to label. The projects entry is an
    // array of project records.
    QTest::newRow("crm") << "crm" << "301" << CacheKeys::clientsData << QByteArray(R"({"301":"ACME","302":"B"})") << "ACME";
    QTest::newRow("proposal") << "proposal" << "501" << CacheKeys::proposalsData << QByteArray(R"({"501":"Offre"})") << "Offre";
    QTest::newRow("projet, first of two matches") << "projet" << "12" << CacheKeys::projectsData << projectsCache << "Alpha";
}

void TestPeopleLabels::linkLabelHit()
{
    QFETCH(QString, type);
    QFETCH(QString, idItem);
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(QString, label);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.cache.set(key, stored);
    auto api = fx.makeApi();

    // A hit answers synchronously from the stored bytes.
    QCOMPARE(api->linkLabel(postit(type, idItem)), std::optional<QString>(label));
    // No fetch started: none can reach the service later.
    QCOMPARE(api->labelFetchesInFlight(), 0);
    QVERIFY(fx.service.requests().isEmpty());
}

void TestPeopleLabels::linkLabelMissFetchesAndStores_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("idItem");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("path"); // empty: no fetch
    QTest::addColumn<QString>("label");

    QTest::newRow("crm, no cache") << "crm" << QVariant("301") << CacheKeys::clientsData << QVariant() << "/crm/" << "ACME";
    // An entry for another id is still a miss for 301, and it must survive the write.
    QTest::newRow("crm, other member only") << "crm" << QVariant("301") << CacheKeys::clientsData
                                            << QVariant(QByteArray(R"({"302":"B"})")) << "/crm/" << "ACME";
    QTest::newRow("proposal, empty object") << "proposal" << QVariant("501") << CacheKeys::proposalsData
                                            << QVariant(QByteArray("{}")) << "/proposal/" << "Offre";
    // A stored array counts as a miss, and the write replaces it with an object holding only the
    // fetched label.
    QTest::newRow("proposal, array instead of object") << "proposal" << QVariant("501") << CacheKeys::proposalsData
                                                       << QVariant(QByteArray(R"(["501"])")) << "/proposal/" << "Offre";
    // projectsCache has no project 150, so the title is fetched.
    QTest::newRow("projet, not cached") << "projet" << QVariant("150") << CacheKeys::projectsData
                                        << QVariant(projectsCache) << "/project/" << "Régie";
    // "perso" has no label table: no fetch is made and the cache is untouched.
    QTest::newRow("perso") << "perso" << QVariant("301") << CacheKeys::clientsData << QVariant() << "" << "";
    // Type matching is case-sensitive, so "Projet" is not "projet".
    QTest::newRow("type in other letter case") << "Projet" << QVariant("150") << CacheKeys::projectsData << QVariant() << "" << "";
    // Without an id_item there is nothing to look up.
    QTest::newRow("no id_item") << "crm" << QVariant() << CacheKeys::clientsData << QVariant() << "" << "";
}

void TestPeopleLabels::linkLabelMissFetchesAndStores()
{
    QFETCH(QString, type);
    QFETCH(QVariant, idItem);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, path);
    QFETCH(QString, label);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    seedLabelRecords(fx.service);
    if (!stored.isNull())
        fx.cache.set(key, stored.toByteArray());
    auto api = fx.makeApi();
    const PostIt note = postit(type, idItem);

    // Every row misses on the first call.
    QCOMPARE(api->linkLabel(note), std::optional<QString>());
    if (path.isEmpty()) {
        QCOMPARE(api->labelFetchesInFlight(), 0);
        QVERIFY(fx.service.requests().isEmpty());
        // When nothing is looked up, the stored bytes stay exactly as seeded, absence included.
        QCOMPARE(fx.cache.data(key), stored.isNull() ? std::nullopt : std::optional<QByteArray>(stored.toByteArray()));
        return;
    }
    // The label shows from a later draw on, without a second request.
    QTRY_COMPARE(api->linkLabel(note), std::optional<QString>(label));
    QCOMPARE(fx.requestsTo(path).size(), 1);
    // The projects entry is an array, so this object comparison skips it.
    if (key != CacheKeys::projectsData) {
        // Expects the seeded object plus the label under the id. For example, {"302":"B"} becomes
        // {"302":"B","301":"ACME"}, and an array or absent entry starts from an empty object.
        QJsonObject expected = QJsonDocument::fromJson(stored.toByteArray()).object();
        expected.insert(idItem.toString(), label);
        QCOMPARE(storedObject(fx.cache, key), expected);
    }
}

void TestPeopleLabels::clientWithoutCompanyIsDroppedAndNotAskedAgain()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // A client whose company is null is found but yields no label.
    fx.service.setRecords(QStringLiteral("Clients"), QJsonArray{QJsonObject{{"id", "301"}, {"company", QJsonValue::Null}}});
    // An unreadable value for the identifier: a miss, replaced by the write.
    fx.cache.set(CacheKeys::clientsData, R"({"301":5,"302":"B"})");
    auto api = fx.makeApi();
    ConsoleCapture console;

    QVERIFY(!api->linkLabel(postit(QStringLiteral("crm"), QStringLiteral("301"))));
    QTRY_VERIFY(console.contains(QStringLiteral("✅ CRM Client trouvé : 1")));
    // The stored object ends empty: the unreadable 301 entry and the unrelated 302 entry are both
    // gone.
    QTRY_COMPARE(storedObject(fx.cache, CacheKeys::clientsData), QJsonObject());
    QTRY_COMPARE(api->labelFetchesInFlight(), 0);
    // The empty answer is remembered, so repeated look-ups start no fetch.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(!api->linkLabel(postit(QStringLiteral("crm"), QStringLiteral("301"))));
        QCOMPARE(api->labelFetchesInFlight(), 0);
    }
    QCOMPARE(fx.requestsTo(QStringLiteral("/crm/")).size(), 1);
}

void TestPeopleLabels::proposalTitle_data()
{
    QTest::addColumn<QVariant>("proposal");
    QTest::addColumn<QVariant>("title"); // null: none
    QTest::addColumn<bool>("fetches");

    QTest::newRow("cached") << QVariant("7") << QVariant("Offre") << false;
    // "0" means no proposal: it gives no title and makes no request.
    QTest::newRow("0 means none") << QVariant("0") << QVariant() << false;
    QTest::newRow("absent") << QVariant() << QVariant() << false;
    QTest::newRow("not cached") << QVariant("8") << QVariant() << true;
    // Empty text and "nil" are not treated as "none", so they are fetched.
    QTest::newRow("empty text is an identifier") << QVariant("") << QVariant() << true;
    QTest::newRow("nil is an identifier") << QVariant("nil") << QVariant() << true;
}

void TestPeopleLabels::proposalTitle()
{
    QFETCH(QVariant, proposal);
    QFETCH(QVariant, title);
    QFETCH(bool, fetches);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.cache.set(CacheKeys::proposalsData, R"({"7":"Offre"})");
    auto api = fx.makeApi();

    // Only the proposal matters here, so the project id is fixed at 12.
    QCOMPARE(api->proposalTitle(item(proposal, QStringLiteral("12"))), opt(title));
    if (fetches) {
        QTRY_COMPARE(fx.requestsTo(QStringLiteral("/proposal/")).size(), 1);
    } else {
        QCOMPARE(api->labelFetchesInFlight(), 0);
        QVERIFY(fx.service.requests().isEmpty());
    }
}

void TestPeopleLabels::projectTitle_data()
{
    QTest::addColumn<QVariant>("proposal");
    QTest::addColumn<QVariant>("project");
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<bool>("fetches");

    // projectTitle answers only when the proposal is "0" or "nil". Unlike proposalTitle, "nil"
    // counts as "none" here.
    QTest::newRow("proposal 0, first match") << QVariant("0") << QVariant("12") << QVariant("Alpha") << false;
    QTest::newRow("proposal nil") << QVariant("nil") << QVariant("12") << QVariant("Alpha") << false;
    QTest::newRow("proposal absent") << QVariant() << QVariant("12") << QVariant() << false;
    // A real, empty or absent proposal gives no project title and makes no request.
    QTest::newRow("proposal linked") << QVariant("55") << QVariant("12") << QVariant() << false;
    QTest::newRow("proposal empty text") << QVariant("") << QVariant("12") << QVariant() << false;
    // A project of "0", empty or absent gives nothing. Only an uncached real id is fetched.
    QTest::newRow("project 0") << QVariant("0") << QVariant("0") << QVariant() << false;
    QTest::newRow("project empty") << QVariant("0") << QVariant("") << QVariant() << false;
    QTest::newRow("project absent") << QVariant("0") << QVariant() << QVariant() << false;
    QTest::newRow("project not cached") << QVariant("0") << QVariant("99") << QVariant() << true;
}

void TestPeopleLabels::projectTitle()
{
    QFETCH(QVariant, proposal);
    QFETCH(QVariant, project);
    QFETCH(QVariant, title);
    QFETCH(bool, fetches);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.cache.set(CacheKeys::projectsData, projectsCache);
    auto api = fx.makeApi();

    QCOMPARE(api->projectTitle(item(proposal, project)), opt(title));
    if (fetches) {
        QTRY_COMPARE(fx.requestsTo(QStringLiteral("/project/")).size(), 1);
    } else {
        QCOMPARE(api->labelFetchesInFlight(), 0);
        QVERIFY(fx.service.requests().isEmpty());
    }
}

void TestPeopleLabels::rateCardLabel_data()
{
    QTest::addColumn<QVariant>("project");
    QTest::addColumn<QVariant>("rateCard");
    QTest::addColumn<QVariant>("label");
    QTest::addColumn<QString>("printed"); // empty: nothing
    QTest::addColumn<bool>("fetches");

    // One of these two lines is printed on each look-up that reaches the rate-card table.
    const QString founded = QStringLiteral("rateCards founded");
    const QString searching = QStringLiteral("rateCards not founded, searching");
    // Project 12 is cached, so a missing row or an empty row list answers nothing without a fetch.
    QTest::newRow("row found") << QVariant("12") << QVariant("3") << QVariant("Senior") << founded << false;
    QTest::newRow("row missing") << QVariant("12") << QVariant("4") << QVariant() << founded << false;
    QTest::newRow("empty rows") << QVariant("13") << QVariant("1") << QVariant() << founded << false;
    // Project 14 is absent from the stored object, so its rows are fetched.
    QTest::newRow("project not cached") << QVariant("14") << QVariant("1") << QVariant() << searching << true;
    // Unlike the rate card, a project of "0" is still looked up.
    QTest::newRow("project 0 still looked up") << QVariant("0") << QVariant("1") << QVariant() << searching << true;
    // An absent project or an absent, empty or "0" rate card prints nothing and asks nothing.
    QTest::newRow("project absent") << QVariant() << QVariant("3") << QVariant() << QString() << false;
    QTest::newRow("rate card absent") << QVariant("12") << QVariant() << QVariant() << QString() << false;
    QTest::newRow("rate card empty") << QVariant("12") << QVariant("") << QVariant() << QString() << false;
    QTest::newRow("rate card 0") << QVariant("12") << QVariant("0") << QVariant() << QString() << false;
}

void TestPeopleLabels::rateCardLabel()
{
    QFETCH(QVariant, project);
    QFETCH(QVariant, rateCard);
    QFETCH(QVariant, label);
    QFETCH(QString, printed);
    QFETCH(bool, fetches);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.cache.set(CacheKeys::ratecardsData, rateCardsCache);
    auto api = fx.makeApi();
    ConsoleCapture console;

    QCOMPARE(api->rateCardLabel(item(QStringLiteral("0"), project, rateCard)), opt(label));
    QCOMPARE(console.lines(), printed.isEmpty() ? QStringList() : QStringList{printed});
    if (fetches) {
        QTRY_COMPARE(fx.requestsTo(QStringLiteral("/project-rate-card/")).size(), 1);
    } else {
        QCOMPARE(api->labelFetchesInFlight(), 0);
        QVERIFY(fx.service.requests().isEmpty());
    }
}

void TestPeopleLabels::rateCardFetchThenHit()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("ProjectRateCard"),
                          QJsonArray{QJsonObject{{"id", "3"}, {"rate_card_row_label", "Senior"}, {"category", "c"}, {"project_id", "150"}}});
    auto api = fx.makeApi();
    ConsoleCapture console;
    const Sprint s = item(QStringLiteral("0"), QStringLiteral("150"), QStringLiteral("3"));

    // The first call misses and fetches the rows for project 150. Once they are stored, the next
    // call prints "founded".
    QVERIFY(!api->rateCardLabel(s));
    QTRY_COMPARE(api->rateCardLabel(s), std::optional<QString>(QStringLiteral("Senior")));
    QCOMPARE(console.lines().last(), QStringLiteral("rateCards founded"));
    QCOMPARE(fx.requestsTo(QStringLiteral("/project-rate-card/")).size(), 1);
}

void TestPeopleLabels::oneFetchPerIdentifierUnderRepeatedLookUps()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Proposal"), QJsonArray{QJsonObject{{"id", "501"}, {"title", "Offre"}},
                                                                 QJsonObject{{"id", "502"}, {"title", "Autre"}}});
    fx.service.setRecords(QStringLiteral("Project"),
                          QJsonArray{QJsonObject{{"id", "150"}, {"title", "Régie"}, {"is_rate_card_project", "1"}}});
    auto api = fx.makeApi();
    const Sprint first = item(QStringLiteral("501"), QStringLiteral("150"));
    const Sprint second = item(QStringLiteral("502"), QStringLiteral("150"));
    const Sprint byProject = item(QStringLiteral("0"), QStringLiteral("150"));
    const PostIt note = postit(QStringLiteral("projet"), QStringLiteral("150"));

    // Redraws before the first answer, and while it is on its way.
    for (int i = 0; i < 10; ++i) {
        api->proposalTitle(first);
        api->proposalTitle(second);
        api->projectTitle(byProject);
        api->linkLabel(note);
    }
    // The comma expression calls every look-up on each retry, but only the last three results
    // decide.
    QTRY_VERIFY((api->proposalTitle(first), api->proposalTitle(second), api->projectTitle(byProject),
                 api->linkLabel(note), api->proposalTitle(first) && api->proposalTitle(second)
                                           && api->projectTitle(byProject)));
    // Two proposals mean two requests. Project 150, shared by projectTitle and the "projet"
    // post-it, is fetched once.
    QCOMPARE(fx.requestsTo(QStringLiteral("/proposal/")).size(), 2);
    QCOMPARE(fx.requestsTo(QStringLiteral("/project/")).size(), 1);
    QCOMPARE(api->linkLabel(note), std::optional<QString>(QStringLiteral("Régie")));
    // The project is published once; without a stored list, none is made.
    QCOMPARE(api->projects().size(), 1);
    QVERIFY(!fx.cache.data(CacheKeys::projectsData));
}

void TestPeopleLabels::unknownIdentifierIsNotAskedAgain()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // Proposal 502 exists without a title: it is found with a count of 1 but gives no label.
    fx.service.setRecords(QStringLiteral("Proposal"), QJsonArray{QJsonObject{{"id", "502"}}});
    const QByteArray projects = R"([{"id":"12","title":"Alpha","is_rate_card_project":"1"}])";
    fx.cache.set(CacheKeys::projectsData, projects);
    auto api = fx.makeApi();
    ConsoleCapture console;
    const Sprint unknownProposal = item(QStringLiteral("501"), QStringLiteral("12"));
    const Sprint untitledProposal = item(QStringLiteral("502"), QStringLiteral("12"));
    const Sprint unknownProject = item(QStringLiteral("0"), QStringLiteral("99"));

    QVERIFY(!api->proposalTitle(unknownProposal));
    QVERIFY(!api->proposalTitle(untitledProposal));
    QVERIFY(!api->projectTitle(unknownProject));
    // Each count is printed once, which shows a single fetch per identifier.
    QTRY_COMPARE(console.count(QStringLiteral("✅ Proposal trouvé : 0")), 1);
    QTRY_COMPARE(console.count(QStringLiteral("✅ Proposal trouvé : 1")), 1);
    QTRY_COMPARE(console.count(QStringLiteral("✅ Projet trouvé : 0")), 1);
    QTRY_COMPARE(api->labelFetchesInFlight(), 0);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(!api->proposalTitle(unknownProposal));
        QVERIFY(!api->proposalTitle(untitledProposal));
        QVERIFY(!api->projectTitle(unknownProject));
        QCOMPARE(api->labelFetchesInFlight(), 0);
    }
    QCOMPARE(fx.requestsTo(QStringLiteral("/proposal/")).size(), 2);
    QCOMPARE(fx.requestsTo(QStringLiteral("/project/")).size(), 1);
    // An unknown project leaves the stored list byte for byte as it was.
    QCOMPARE(fx.cache.data(CacheKeys::projectsData), std::optional<QByteArray>(projects));
    // No proposal label is stored; storedObject gives an empty object whether the key is absent or
    // holds {}.
    QCOMPARE(storedObject(fx.cache, CacheKeys::proposalsData), QJsonObject());

    // Another client instance (a new run) asks again.
    auto next = fx.makeApi();
    // The remembered misses belong to the API object, so a new one fetches 501 again.
    QVERIFY(!next->proposalTitle(unknownProposal));
    QTRY_COMPARE(fx.requestsTo(QStringLiteral("/proposal/")).size(), 3);
}

void TestPeopleLabels::failedFetchLeavesCacheAndIsRetried()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords(QStringLiteral("Clients"), QJsonArray{QJsonObject{{"id", "301"}, {"company", "ACME"}}});
    const QByteArray before = R"({"302":"B"})";
    fx.cache.set(CacheKeys::clientsData, before);
    // Only the first request to /crm/ fails, with status 503.
    fx.service.failNext("GET", QStringLiteral("/crm/"), 503, R"({"success":false})");
    auto api = fx.makeApi();
    const PostIt note = postit(QStringLiteral("crm"), QStringLiteral("301"));

    QVERIFY(!api->linkLabel(note));
    QTRY_COMPARE(fx.requestsTo(QStringLiteral("/crm/")).size(), 1);
    QTRY_COMPARE(api->labelFetchesInFlight(), 0); // the failed fetch has ended
    // A failed fetch leaves the stored bytes exactly as they were.
    QCOMPARE(fx.cache.data(CacheKeys::clientsData), std::optional<QByteArray>(before));

    // A later draw asks again, and this time the label arrives.
    QVERIFY(!api->linkLabel(note));
    // The failure was not remembered: the second call started a new fetch, which succeeds.
    QTRY_COMPARE(api->linkLabel(note), std::optional<QString>(QStringLiteral("ACME")));
    QCOMPARE(fx.requestsTo(QStringLiteral("/crm/")).size(), 2);
}

void TestPeopleLabels::arrivingLabelIsAnnounced_data()
{
    using LookUp = std::function<std::optional<QString>(QuorvelAPI &)>;
    QTest::addColumn<LookUp>("lookUp");
    QTest::addColumn<QString>("label");

    // The identifiers match seedLabelRecords, so each look-up finds its record once fetched.
    QTest::newRow("client") << LookUp([](QuorvelAPI &api) { return api.linkLabel(postit("crm", "301")); }) << "ACME";
    QTest::newRow("proposal") << LookUp([](QuorvelAPI &api) { return api.proposalTitle(item("501", "12")); })
                              << "Offre";
    QTest::newRow("project") << LookUp([](QuorvelAPI &api) { return api.projectTitle(item("0", "150")); })
                             << "Régie";
    QTest::newRow("rate card")
        << LookUp([](QuorvelAPI &api) { return api.rateCardLabel(item("0", "150", "3")); }) << "Senior";
}

// The grid paints what the look-ups answer; it learns of a label that has
// arrived by a signal, and the next look-up answers it.
void TestPeopleLabels::arrivingLabelIsAnnounced()
{
    using LookUp = std::function<std::optional<QString>(QuorvelAPI &)>;
    QFETCH(LookUp, lookUp);
    QFETCH(QString, label);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    seedLabelRecords(fx.service);
    auto api = fx.makeApi();
    // Counts labelsChanged emissions from this API object.
    QSignalSpy announced(api.get(), &QuorvelAPI::labelsChanged);

    QCOMPARE(lookUp(*api), std::optional<QString>());
    // wait returns true once labelsChanged is emitted within its default timeout.
    QVERIFY(announced.wait());
    QCOMPARE(lookUp(*api), std::optional<QString>(label));
    // By the time the signal is handled, the fetch is no longer counted as in flight.
    QCOMPARE(api->labelFetchesInFlight(), 0);
}

void TestPeopleLabels::labelsFollowTheStore_data()
{
    using LookUp = std::function<std::optional<QString>(QuorvelAPI &)>;
    QTest::addColumn<LookUp>("lookUp");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");

    QTest::newRow("clients") << LookUp([](QuorvelAPI &api) { return api.linkLabel(postit("crm", "301")); })
                             << CacheKeys::clientsData << QByteArray(R"({"301":"ACME"})")
                             << QByteArray(R"({"301":"ACME Europe"})");
    QTest::newRow("proposals") << LookUp([](QuorvelAPI &api) { return api.proposalTitle(item("501", "12")); })
                               << CacheKeys::proposalsData << QByteArray(R"({"501":"Offre"})")
                               << QByteArray(R"({"501":"Offre révisée"})");
    QTest::newRow("projects") << LookUp([](QuorvelAPI &api) { return api.projectTitle(item("0", "12")); })
                              << CacheKeys::projectsData << projectsCache
                              << QByteArray(R"([{"id":"12","title":"Alpha 2","is_rate_card_project":"1"}])");
    QTest::newRow("rate cards") << LookUp([](QuorvelAPI &api) { return api.rateCardLabel(item("0", "12", "3")); })
                                << CacheKeys::ratecardsData << rateCardsCache
                                << QByteArray(R"({"12":[{"id":"3","rate_card_row_label":"Expert","category":"c"}]})");
}

// Labels are kept decoded between look-ups, and follow every change of the
// store, whoever made it (the preferences' data reset removes the keys).
void TestPeopleLabels::labelsFollowTheStore()
{
    using LookUp = std::function<std::optional<QString>(QuorvelAPI &)>;
    QFETCH(LookUp, lookUp);
    QFETCH(QString, key);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    ServiceFixture fx;
    QVERIFY(fx.ok());
    auto api = fx.makeApi();
    // Derives the expected label from the stored bytes. For an array it is the first project's
    // title. For an object it is the first member by sorted key, either its text or its first
    // row's rate_card_row_label.
    const auto labelIn = [](const QByteArray &stored) {
        const QJsonDocument doc = QJsonDocument::fromJson(stored);
        if (doc.isArray())
            return doc.array().first().toObject().value("title").toString();
        const QJsonValue v = doc.object().begin().value();
        return v.isArray() ? v.toArray().first().toObject().value("rate_card_row_label").toString() : v.toString();
    };
    ConsoleCapture console; // the rate-card look-up prints

    fx.cache.set(key, first);
    // Looks up twice with the same bytes stored, and the answer must not change.
    QCOMPARE(lookUp(*api), std::optional<QString>(labelIn(first)));
    QCOMPARE(lookUp(*api), std::optional<QString>(labelIn(first)));
    // Overwriting the key is reflected on the next look-up without any call to the API.
    fx.cache.set(key, second);
    QCOMPARE(lookUp(*api), std::optional<QString>(labelIn(second)));
    // Removing the key makes the next look-up a miss, which starts one fetch.
    fx.cache.remove(key);
    QCOMPARE(lookUp(*api), std::optional<QString>());
    QCOMPARE(api->labelFetchesInFlight(), 1); // a miss again
}

QTEST_GUILESS_MAIN(TestPeopleLabels)
#include "tst_people_labels.moc"
