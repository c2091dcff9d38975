// The stand-in planning service over HTTP: log-in and tokens, routing and
// refusals, each read in the client's own query forms, failure injection and
// the request log.
#include "ServiceFixture.h"
#include "ServiceQuery.h"

using namespace servicetest;

// Each test function, and each of its data rows, gets a fresh service from init and loses it in
// cleanup. Tokens, injected failures and changed records therefore never carry over between rows.
// m_service, m_http, m_token, snapshot and the query helpers come from ServiceTestBase.
class TestPlanningService : public ServiceTestBase
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void login_data();
    void login();
    void loginRefusesOtherForms_data();
    void loginRefusesOtherForms();
    void tokenAndHeaders_data();
    void tokenAndHeaders();
    void routing_data();
    void routing();

    void reads_data();
    void reads();
    void readAnswersOnlySelectedFields();

    void failNext();
    void answerNext();
    void requestLog();
    void loadSeedRefuses_data();
    void loadSeedRefuses();
};

void TestPlanningService::init()
{
    // Runs before each row, so every row starts from the same records and a fresh token.
    startService();
}

void TestPlanningService::cleanup()
{
    // Runs after each row, even when the row failed.
    stopService();
}

void TestPlanningService::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("accepted");

    // The password holds a space and double quotes, so the log-in body must escape them. Each
    // refused row differs from the accepted one in a single point: a shorter password, an
    // unaccented or capitalised user, or the refusal switch.
    QTest::newRow("right account") << "léa" << "s3cret \"x\"" << false << true;
    QTest::newRow("wrong password") << "léa" << "s3cret" << false << false;
    QTest::newRow("wrong user") << "lea" << "s3cret \"x\"" << false << false;
    QTest::newRow("user case differs") << "Léa" << "s3cret \"x\"" << false << false;
    QTest::newRow("refusing every log-in") << "léa" << "s3cret \"x\"" << true << false;
}

void TestPlanningService::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, refuse);
    QFETCH(bool, accepted);

    // Set in every row because the service is fresh each time.
    m_service->setAccount(QStringLiteral("léa"), QStringLiteral("s3cret \"x\""));
    // The 120 seconds must come back as the number in expires_in.
    m_service->setTokenLifetime(120);
    // With the switch on, even the right account is refused.
    m_service->setRefuseLogin(refuse);

    const HttpAnswer answer = m_http->login(user, password);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value("success"), QJsonValue(accepted));
    // A refused log-in is still HTTP 200, with success false, a message string and no token.
    if (!accepted) {
        QVERIFY(json.value("message").isString());
        QVERIFY(!json.contains("token"));
        return;
    }
    QVERIFY(json.value("token").isString());
    QCOMPARE(json.value("expires_in"), QJsonValue(120));
    const QString token = json.value("token").toString();
    // The new token works at once.
    QCOMPARE(m_http->read("/user/", userQuery(), token).status, 200);

    // Every log-in brings its own token, and the earlier one stays valid.
    const QString second = m_http->login(user, password).json().value("token").toString();
    QVERIFY(!second.isEmpty());
    QVERIFY(second != token);
    QCOMPARE(m_http->read("/user/", userQuery(), token).status, 200);
}

void TestPlanningService::loginRefusesOtherForms_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<HeaderList>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const HeaderList json{{"Content-Type", "application/json"}};
    // The only accepted form; every other row changes one thing from it.
    const QByteArray good = R"({"action":"auth","data":{"username":"demo","password":"demo"}})";
    // A wrong method gives 405; every other fault gives 400.
    QTest::newRow("GET") << QByteArray("GET") << QByteArray("/api/v2/auth/") << json << QByteArray() << 405;
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("/api/v2/auth/") << json << good << 405;
    QTest::newRow("no content type") << QByteArray("POST") << QByteArray("/api/v2/auth/") << HeaderList{} << good << 400;
    // Even an empty token header makes the log-in request refused.
    QTest::newRow("with a token header") << QByteArray("POST") << QByteArray("/api/v2/auth/")
                                         << HeaderList{{"Content-Type", "application/json"}, {"Q-Auth-Token", ""}}
                                         << good << 400;
    QTest::newRow("with a URL parameter") << QByteArray("POST") << QByteArray("/api/v2/auth/?x=1") << json << good << 400;
    QTest::newRow("no body") << QByteArray("POST") << QByteArray("/api/v2/auth/") << json << QByteArray() << 400;
    QTest::newRow("not JSON") << QByteArray("POST") << QByteArray("/api/v2/auth/") << json << QByteArray("action=auth")
                              << 400;
    QTest::newRow("other action") << QByteArray("POST") << QByteArray("/api/v2/auth/") << json
                                  << QByteArray(R"({"action":"login","data":{"username":"demo","password":"demo"}})")
                                  << 400;
    QTest::newRow("password missing") << QByteArray("POST") << QByteArray("/api/v2/auth/") << json
                                      << QByteArray(R"({"action":"auth","data":{"username":"demo"}})") << 400;
    // Members are strictly typed: a numeric password is refused.
    QTest::newRow("password a number") << QByteArray("POST") << QByteArray("/api/v2/auth/") << json
                                       << QByteArray(R"({"action":"auth","data":{"username":"demo","password":1}})")
                                       << 400;
    // Unknown members are refused both inside data and at the top level.
    QTest::newRow("extra data member")
        << QByteArray("POST") << QByteArray("/api/v2/auth/") << json
        << QByteArray(R"({"action":"auth","data":{"username":"demo","password":"demo","remember":true}})") << 400;
    QTest::newRow("extra body member")
        << QByteArray("POST") << QByteArray("/api/v2/auth/") << json
        << QByteArray(R"({"action":"auth","data":{"username":"demo","password":"demo"},"v":2})") << 400;
    QTest::newRow("the accepted form, for contrast") << QByteArray("POST") << QByteArray("/api/v2/auth/") << json
                                                     << good << 200;
}

void TestPlanningService::loginRefusesOtherForms()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(HeaderList, headers);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    const HttpAnswer answer = m_http->send(method, target, headers, body);
    QCOMPARE(answer.status, status);
    const QJsonObject json = answer.json();
    // A missing success reads as false, so each refused answer must either omit it or set it
    // false.
    QCOMPARE(json.value("success").toBool(), status == 200);
    // Every refused answer must carry a non-empty message.
    if (status != 200)
        QVERIFY(!json.value("message").toString().isEmpty());
}

void TestPlanningService::tokenAndHeaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");

    // The kinds name one change each from the fixture's valid token and JSON content type.
    QTest::newRow("issued token") << "valid" << 200;
    QTest::newRow("no token header") << "none" << 401;
    QTest::newRow("empty token") << "empty" << 401;
    QTest::newRow("made-up token") << "unknown" << 401;
    QTest::newRow("token past its lifetime") << "expired" << 401;
    QTest::newRow("revoked token") << "revoked" << 401;
    QTest::newRow("valid token, no content type") << "no content type" << 400;
    QTest::newRow("valid token, other content type") << "text content type" << 400;
    QTest::newRow("valid token, content type with charset") << "charset" << 200;
}

void TestPlanningService::tokenAndHeaders()
{
    QFETCH(QString, kind);
    QFETCH(int, status);

    // Starts from a working request; the branches below alter exactly one thing.
    QString token = m_token;
    QByteArray contentType = "application/json";
    if (kind == u"empty")
        token.clear();
    else if (kind == u"unknown")
        token = QStringLiteral("0123456789abcdef");
    else if (kind == u"expired") {
        // A zero lifetime makes the token minted by issueToken, without any HTTP log-in, unusable
        // at once.
        m_service->setTokenLifetime(0);
        token = m_service->issueToken();
    } else if (kind == u"revoked")
        m_service->revokeTokens();
    else if (kind == u"no content type")
        contentType.clear();
    else if (kind == u"text content type")
        contentType = "text/plain";
    else if (kind == u"charset")
        contentType = "application/json; charset=utf-8";

    HeaderList headers;
    // A cleared content type drops the header entirely.
    if (!contentType.isEmpty())
        headers.append({"Content-Type", contentType});
    // "none" leaves out the token header, while "empty" sends the header with no value.
    if (kind != u"none")
        headers.append({"Q-Auth-Token", token.toLatin1()});
    // Built by hand rather than with read(), so the test chooses the headers.
    const QByteArray target = "/api/v2/user/?query=" + ServiceHttp::encodeQuery(userQuery());
    const HttpAnswer answer = m_http->send("GET", target, headers);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        // The fixture's records hold three users.
        QCOMPARE(answer.json().value("data").toObject().value("User").toArray().size(), 3);
    } else {
        QCOMPARE(answer.json().value("success"), QJsonValue(false));
        QVERIFY(!answer.json().value("message").toString().isEmpty());
    }
}

void TestPlanningService::routing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("complaint");

    // Both queries are encoded once, the way the client encodes them, and reused in the targets
    // below.
    const QByteArray users = "?query=" + ServiceHttp::encodeQuery(userQuery());
    const QByteArray sprintRead = "?query=" + ServiceHttp::encodeQuery("{ Sprint( ) { id } }");
    // complaint is a piece of text the refusal message must contain. A plural path, a missing API
    // prefix and a missing trailing slash all give 404.
    QTest::newRow("unknown path") << QByteArray("GET") << "/api/v2/users/" + users << QByteArray() << 404 << "path";
    QTest::newRow("path without the API prefix") << QByteArray("GET") << "/user/" + users << QByteArray() << 404
                                                 << "/api/v2";
    QTest::newRow("path without its last slash") << QByteArray("GET") << "/api/v2/user" + users << QByteArray() << 404
                                                 << "path";
    // Each path allows only some methods; a refused method gives 405 and is named in the message.
    QTest::newRow("POST on a read-only path") << QByteArray("POST") << QByteArray("/api/v2/user/")
                                              << QByteArray(R"({"action":"create","data":{}})") << 405 << "POST";
    QTest::newRow("PUT on the bookings") << QByteArray("PUT") << QByteArray("/api/v2/equipment-room-booking/")
                                         << QByteArray(R"({"action":"create","data":{}})") << 405 << "PUT";
    QTest::newRow("DELETE on the post-its") << QByteArray("DELETE") << QByteArray("/api/v2/postit/")
                                            << QByteArray(R"({"action":"delete","data":{"id":1}})") << 405 << "DELETE";
    QTest::newRow("PATCH on the items") << QByteArray("PATCH") << QByteArray("/api/v2/sprint/")
                                        << QByteArray(R"({"action":"update","data":{}})") << 405 << "PATCH";
    // A read needs exactly one parameter, named query, and no body.
    QTest::newRow("read without parameter") << QByteArray("GET") << QByteArray("/api/v2/user/") << QByteArray()
                                            << 400 << "\"query\"";
    QTest::newRow("read with another parameter") << QByteArray("GET") << QByteArray("/api/v2/user/?q=x")
                                                 << QByteArray() << 400 << "\"query\"";
    QTest::newRow("read with a second parameter") << QByteArray("GET") << "/api/v2/user/" + users + "&limit=3"
                                                  << QByteArray() << 400 << "exactly one";
    QTest::newRow("read with a body") << QByteArray("GET") << "/api/v2/user/" + users << QByteArray("{}") << 400
                                      << "no body";
    // The entity in the query must match the path; the message names the path that would serve it.
    QTest::newRow("entity of another path") << QByteArray("GET") << "/api/v2/user/" + sprintRead << QByteArray()
                                            << 400 << "/sprint/";
    QTest::newRow("unknown entity") << QByteArray("GET")
                                    << "/api/v2/user/?query=" + ServiceHttp::encodeQuery("{ Users( ) { id } }")
                                    << QByteArray() << 400 << "unknown entity \"Users\"";
    // Entity names are case-sensitive.
    QTest::newRow("entity name in other case") << QByteArray("GET")
                                               << "/api/v2/user/?query=" + ServiceHttp::encodeQuery("{ user( ) { id } }")
                                               << QByteArray() << 400 << "unknown entity";
    // Selected and filtered fields are checked against the service's records; a client-only field
    // or an unknown filter field is refused by name.
    QTest::newRow("selection of a client-only field")
        << QByteArray("GET") << "/api/v2/sprint/?query=" + ServiceHttp::encodeQuery("{ Sprint( ) { id isAbsence } }")
        << QByteArray() << 400 << "\"isAbsence\"";
    QTest::newRow("filter on an unknown field")
        << QByteArray("GET")
        << "/api/v2/postit/?query=" + ServiceHttp::encodeQuery("{ Postit( filter:{ owner:{eq:\"a\"} } ) { id } }")
        << QByteArray() << 400 << "\"owner\"";
    // The closing parenthesis is missing.
    QTest::newRow("malformed query") << QByteArray("GET")
                                     << "/api/v2/user/?query=" + ServiceHttp::encodeQuery("{ User( limit: 30 { id } }")
                                     << QByteArray() << 400 << "malformed query";
    // Writes take no URL parameters.
    QTest::newRow("write with a URL parameter") << QByteArray("PUT") << QByteArray("/api/v2/postit/?x=1")
                                                << QByteArray(R"({"action":"update","data":{"id":"40","etat":"1"}})")
                                                << 400 << "URL parameters";
}

void TestPlanningService::routing()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, complaint);

    // Equal snapshots before and after show a refused request changes nothing stored.
    const auto before = snapshot();
    const HttpAnswer answer = m_http->send(method, target, ServiceHttp::withToken(m_token), body);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json().value("success"), QJsonValue(false));
    const QString message = answer.json().value("message").toString();
    QVERIFY2(message.contains(complaint), qPrintable(message));
    QCOMPARE(snapshot(), before);
}

void TestPlanningService::reads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QStringList>("ids");

    // The ids are compared as a list, so their order matters as well as their set.
    QTest::newRow("users") << "/user/" << userQuery() << "User" << QStringList{"1", "2", "3"};
    // Two people in the week from Monday 10 to Saturday 15 March.
    QTest::newRow("week items of two people")
        << "/sprint/" << sprintQuery({"anna", "bérénice"}, "2025-03-10", "2025-03-15") << "Sprint"
        << QStringList{"10", "11"};
    // A pseudo holding a double quote must be escaped in the query and still match.
    QTest::newRow("week items, escaped pseudo")
        << "/sprint/" << sprintQuery({"o\"hara"}, "2025-03-10", "2025-03-15") << "Sprint" << QStringList{"14"};
    // An empty list of people gives no items, not all of them.
    QTest::newRow("week items of nobody") << "/sprint/" << sprintQuery({}, "2025-03-10", "2025-03-15") << "Sprint"
                                          << QStringList{};
    // The absence range is given as date, time and offset.
    QTest::newRow("absences") << "/absence/"
                              << absenceQuery({"anna"}, "2025-02-12 08:30:00 +0000", "2025-04-12 08:30:00 +0000")
                              << "Absence" << QStringList{"90"};
    // A post-it on the last day of the range, Saturday, is returned; one on the Sunday after is
    // not.
    QTest::newRow("post-its, Saturday in, Sunday out")
        << "/postit/" << postitQuery({"anna", "bérénice"}, "2025-03-10", "2025-03-15") << "Postit"
        << QStringList{"40", "42"};
    QTest::newRow("bookings") << "/equipment-room-booking/" << bookingQuery("2025-03-10", "2025-03-15")
                              << "EquipmentRoomBooking" << QStringList{"70"};
    QTest::newRow("client by id") << "/crm/" << clientQuery("302") << "Clients" << QStringList{"302"};
    // An unknown id still succeeds, with an empty array.
    QTest::newRow("unknown client") << "/crm/" << clientQuery("999") << "Clients" << QStringList{};
    QTest::newRow("proposal by id") << "/proposal/" << proposalQuery("502") << "Proposal" << QStringList{"502"};
    QTest::newRow("active projects") << "/project/" << projectQuery("actif:{eq:\"1\"}") << "Project"
                                     << QStringList{"144", "147"};
    QTest::newRow("project by id") << "/project/" << projectQuery("id:{eq:\"171\"}") << "Project"
                                   << QStringList{"171"};
    QTest::newRow("rate cards of a project") << "/project-rate-card/" << rateCardQuery("171") << "ProjectRateCard"
                                             << QStringList{"801", "803"};
}

void TestPlanningService::reads()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, entity);
    QFETCH(QStringList, ids);

    const HttpAnswer answer = m_http->read(path, query, m_token);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value("success"), QJsonValue(true));
    const QJsonObject data = json.value("data").toObject();
    // data holds exactly one member, the asked entity.
    QCOMPARE(data.keys(), QStringList{entity});
    const QJsonArray found = data.value(entity).toArray();
    QCOMPARE(idsOf(found), ids);

    // What comes back is the stored record cut down to the selection.
    const auto parsed = ServiceQuery::parse(query);
    QVERIFY(parsed);
    const QJsonArray stored = m_service->records(entity);
    for (const QJsonValue &v : found) {
        const QJsonObject record = v.toObject();
        // Every returned member must be a selected field.
        for (const QString &key : record.keys())
            QVERIFY2(parsed->fields.contains(key), qPrintable(key));
        for (const QJsonValue &s : stored) {
            if (s.toObject().value("id") != record.value("id"))
                continue;
            // Each selected field must equal the stored value; a field missing from the stored
            // record compares as undefined, so it must be missing in the answer too.
            for (const QString &field : parsed->fields)
                QCOMPARE(record.value(field), s.toObject().value(field));
        }
    }
}

void TestPlanningService::readAnswersOnlySelectedFields()
{
    // The whole answer is compared: only the selected fields, with their stored types kept, such
    // as the number 0.5. QJsonObject equality ignores member order.
    const HttpAnswer answer = m_http->read("/project/", projectQuery("id:{eq:\"144\"}"), m_token);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json(), parse(R"({"data":{"Project":[{"id":"144","title":"T","actif":"1",
        "is_rate_card_project":"0","progress":0.5,"legal_entity":"tessaro"}]},"success":true})"));

    // limit: 1 returns only the first user, cut down to pseudo.
    const HttpAnswer users = m_http->read("/user/", "{ User( limit: 1 ) { pseudo } }", m_token);
    QCOMPARE(users.json(), parse(R"({"data":{"User":[{"pseudo":"anna"}]},"success":true})"));
}

void TestPlanningService::failNext()
{
    const QByteArray deleteBody = R"({"action":"delete","data":{"id":10}})";
    // Arguments: method, path, status, body and the number of calls to fail. The path matches with
    // or without the /api/v2 prefix, as the calls below show. The second injection gives no body
    // and fails a single call.
    m_service->failNext("DELETE", "/sprint/", 503, R"({"message":"busy"})", 2);
    m_service->failNext("GET", "/api/v2/user/", 204);

    // Injected failures come before any check, a missing token included.
    HttpAnswer answer = m_http->send("DELETE", "/api/v2/sprint/", {}, deleteBody);
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.body, QByteArray(R"({"message":"busy"})"));
    // Another method or path is not affected.
    QCOMPARE(m_http->write("POST", "/equipment-room-booking/", R"({"action":"delete","data":{"id":71}})", m_token).status,
             200);
    answer = m_http->write("DELETE", "/sprint/", deleteBody, m_token);
    QCOMPARE(answer.status, 503);
    // The failed delete left item 10 stored.
    QVERIFY(idsOf(m_service->records("Sprint")).contains("10"));
    // The count is used up: the third call goes through.
    answer = m_http->write("DELETE", "/sprint/", deleteBody, m_token);
    // The two injected failures are used up, so the third delete goes through.
    QCOMPARE(answer.status, 200);
    QVERIFY(!idsOf(m_service->records("Sprint")).contains("10"));

    answer = m_http->read("/user/", userQuery(), m_token);
    // 204 with an empty body, then the next read is back to 200.
    QCOMPARE(answer.status, 204);
    QVERIFY(answer.body.isEmpty());
    QCOMPARE(m_http->read("/user/", userQuery(), m_token).status, 200);
}

void TestPlanningService::answerNext()
{
    const QByteArray update = R"({"action":"update","data":{"id":"40","etat":"1"}})";
    // The next call that passes every check gets these bytes as its body instead of being carried
    // out.
    m_service->answerNext("PUT", "/postit/", R"({"success":false})");
    const auto before = snapshot();

    // A call that fails the checks is refused as usual and does not use up
    // the replacement.
    QCOMPARE(m_http->write("PUT", "/postit/", update, QString()).status, 401);
    QCOMPARE(m_http->write("PUT", "/postit/", R"({"action":"update","data":{"id":"40"}})", m_token).status, 400);

    HttpAnswer answer = m_http->write("PUT", "/postit/", update, m_token);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray(R"({"success":false})"));
    // Equal snapshots show the replaced call was not carried out.
    QCOMPARE(snapshot(), before); // replaced, not carried out

    answer = m_http->write("PUT", "/postit/", update, m_token);
    QCOMPARE(answer.json().value("success"), QJsonValue(true));
    // The real update took effect: etat "1" shows as status "1" on the first post-it.
    QCOMPARE(m_service->records("Postit").at(0).toObject().value("status"), QJsonValue("1"));

    // Reads and the log-in can be replaced too.
    m_service->answerNext("GET", "/sprint/", R"({"data":{"Sprint":[{"id":1}]},"success":true})");
    answer = m_http->read("/sprint/", sprintQuery({"anna"}, "2025-03-10", "2025-03-15"), m_token);
    QCOMPARE(answer.body, QByteArray(R"({"data":{"Sprint":[{"id":1}]},"success":true})"));
    m_service->answerNext("POST", "/auth/", R"({"success":true,"token":"t","expires_in":"3600"})");
    // The replaced log-in echoes the string "3600"; the next, real one gives the number 3600 under
    // the fixture's lifetime.
    QCOMPARE(m_http->login("demo", "demo").json().value("expires_in"), QJsonValue("3600"));
    QCOMPARE(m_http->login("demo", "demo").json().value("expires_in"), QJsonValue(3600));
}

void TestPlanningService::requestLog()
{
    // Clears the log so only the three calls below are counted.
    m_service->clearRequests();
    const QString query = sprintQuery({"bérénice", "o\"hara"}, "2025-03-10", "2025-03-15");
    m_http->read("/sprint/", query, m_token);
    const QByteArray body = R"({"action":"update","data":{"id":"40","etat":"1"}})";
    // A made-up token makes the PUT refused, but it is still logged.
    m_http->send("PUT", "/api/v2/postit/", {{"Content-Type", "application/json"}, {"Q-Auth-Token", "nope"}}, body);
    // A path outside the API is logged too.
    m_http->send("GET", "/elsewhere", {});

    const QList<PlanningService::Request> requests = m_service->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).path, QStringLiteral("/api/v2/sprint/"));
    QCOMPARE(requests.at(0).query, query);
    // Logged header names are looked up in lower case.
    QCOMPARE(requests.at(0).headers.value("q-auth-token"), m_token.toLatin1());
    QCOMPARE(requests.at(0).headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(requests.at(0).body.isEmpty());
    // rawUrl keeps the percent-encoding as sent, while query holds the decoded text, equal to what
    // was passed in.
    QVERIFY(requests.at(0).rawUrl.contains("query=%7B%0A%20%20%20%20Sprint%28"));
    QCOMPARE(requests.at(1).method, QByteArray("PUT"));
    QCOMPARE(requests.at(1).body, body); // refused calls are logged too
    // A write has no URL query, so its logged query is empty.
    QVERIFY(requests.at(1).query.isEmpty());
    QCOMPARE(requests.at(2).path, QStringLiteral("/elsewhere"));

    m_service->clearRequests();
    // After clearRequests the log is empty.
    QVERIFY(m_service->requests().isEmpty());
}

void TestPlanningService::loadSeedRefuses_data()
{
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<QString>("complaint");

    // The unknown entity is named in quotes, a non-array entity is refused, and a bad record is
    // named by its zero-based index: "2" is record 1.
    QTest::newRow("unknown entity") << QByteArray(R"({"User":[],"Sprints":[]})") << "\"Sprints\"";
    QTest::newRow("entity not an array") << QByteArray(R"({"User":{"id":"1"}})") << "array";
    QTest::newRow("record not an object") << QByteArray(R"({"Postit":[{"id":"1"},"2"]})") << "record 1";
}

void TestPlanningService::loadSeedRefuses()
{
    QFETCH(QByteArray, seed);
    QFETCH(QString, complaint);

    // Equal snapshots show a refused seed leaves the stored records untouched.
    const auto before = snapshot();
    QString error;
    QVERIFY(!m_service->loadSeed(QJsonDocument::fromJson(seed).object(), &error));
    QVERIFY2(error.contains(complaint), qPrintable(error));
    QCOMPARE(snapshot(), before);
}

QTEST_GUILESS_MAIN(TestPlanningService)
#include "tst_planningservice.moc"
