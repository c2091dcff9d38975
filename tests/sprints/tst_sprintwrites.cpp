// The single-copy writes on "/sprint/": their bodies byte for byte as the
// stand-in service receives them, what the service then stores, the title
// filter and the duration sent, the answers handed back, the console lines.
#include "ConsoleCapture.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "service/QuorvelAPI.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Drives the API's create, update and delete calls for one item against ServiceFixture and checks
// several things: the requests the fixture recorded for "/sprint/", the Sprint records the service
// then holds, the awaited outcomes, and the lines that ConsoleCapture collected. Each test builds
// its own fixture. Most seed one stored record with id "7", make the API, and wait on each call
// with awaitTask before inspecting anything. answerNext and failNext script the service's next
// reply for one method and path, which is how refusals and failures are produced without touching
// the stored records.
const QString absent = QStringLiteral("<absent>");

// The `absent` marker becomes std::nullopt; every other text, the empty one included, stays
// present.
std::optional<QString> opt(const QString &v)
{
    return v == absent ? std::nullopt : std::optional<QString>(v);
}

// Every member is set, so each body shows which members a write sends and which it drops. The
// title's ASCII punctuation is kept by the title filter. With 09:00 to 13:00, the num_days sent is
// 0.5.
Sprint item()
{
    Sprint s;
    s.id = QStringLiteral("7");
    s.title = QStringLiteral("Revue : lot - budget (2)");
    s.description = QStringLiteral("notes");
    s.project_id = QStringLiteral("45");
    s.time = 3.0f; // never sent: the duration comes from the hours
    s.start_date = QStringLiteral("2025-03-10");
    s.start_hour = QStringLiteral("09:00");
    s.end_date = QStringLiteral("2025-03-10");
    s.end_hour = QStringLiteral("13:00");
    s.assigned_people = QStringLiteral("ana");
    s.project_rate_card_id = QStringLiteral("3");
    s.last_update = QStringLiteral("2025-03-01 10:00:00");
    s.tags = QStringLiteral("tag");
    s.proposal_id = QStringLiteral("88");
    s.isAbsence = AbsenceStatus::waiting;
    s._users = QStringList{"ana", "bo"};
    s._isAllDay = false;
    s._columnIndex = 1;
    s._totalColumns = 2;
    return s;
}

// The stored copy has a different title and different hours, plus a tags value that no write
// sends, so an update shows what the service overwrote and what it kept.
QJsonArray seed()
{
    return QJsonArray{QJsonObject{{"id", "7"},
                                  {"title", "Ancien"},
                                  {"time", 1},
                                  {"start_date", "2025-03-03"},
                                  {"end_date", "2025-03-03"},
                                  {"start_hour", "08:00"},
                                  {"end_hour", "16:00"},
                                  {"assigned_people", "ana"},
                                  {"tags", "kept by the service"},
                                  {"last_update", "2025-03-01 10:00:00"}}};
}

QJsonObject dataOf(const PlanningService::Request &r)
{
    // Gives the body's "data" object, or an empty object if the body is not a JSON object or has
    // no data member.
    return QJsonDocument::fromJson(r.body).object().value(QLatin1String("data")).toObject();
}

} // namespace

class TestSprintWrites : public QObject
{
    Q_OBJECT
private slots:
    void createBody();
    void updateBody();
    void absentAndEmptyMembers();
    void deleteBody();
    void numDaysSent_data();
    void numDaysSent();
    void titleFilter_data();
    void titleFilter();
    void updateKeepsTheTitle();
    void refusalIsAnAnswer();
    void failuresThrow_data();
    void failuresThrow();
};

void TestSprintWrites::createBody()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    auto api = fx.makeApi();
    ConsoleCapture console;
    const auto outcome = awaitTask(api->createSprint(item()));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QVERIFY(outcome.value->success);
    // The first record created in an empty store gets id 1, and the create answer decodes it as a
    // number.
    QCOMPARE(outcome.value->id, std::optional<qint64>(1));
    QCOMPARE(console.lines(), QStringList{"✅ createSprint"});

    const auto posts = fx.requestsTo("/sprint/", "POST");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.at(0).headers.value("content-type"), QByteArray("application/json"));
    // Keys are in alphabetical order and the JSON is compact. The title goes as sprint_name, and
    // num_days is 4 hours / 8 = 0.5. There is no id, proposal_id, tags, last_update, isAbsence or
    // underscored member, and time is not sent.
    QCOMPARE(posts.at(0).body,
             QByteArray(R"j({"action":"create","data":{"assigned_people":"ana","description":"notes",)j"
                            R"j("end_date":"2025-03-10","end_hour":"13:00","num_days":0.5,"project_id":"45",)j"
                            R"j("project_rate_card_id":"3","sprint_name":"Revue : lot - budget (2)",)j"
                            R"j("start_date":"2025-03-10","start_hour":"09:00"}})j"));

    // The service stores sprint_name as title and num_days as time.
    const QJsonObject record = fx.service.records("Sprint").at(0).toObject();
    QCOMPARE(record.value("title").toString(), QStringLiteral("Revue : lot - budget (2)"));
    QCOMPARE(record.value("time").toDouble(), 0.5);
    QCOMPARE(record.value("assigned_people").toString(), QStringLiteral("ana"));
}

void TestSprintWrites::updateBody()
{
    ServiceFixture fx;
    fx.service.setRecords("Sprint", seed());
    auto api = fx.makeApi();
    ConsoleCapture console;
    Sprint s = item();
    s.end_hour = QStringLiteral("17:00");
    const auto outcome = awaitTask(api->updateSprint(s));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QVERIFY(outcome.value->success);
    QCOMPARE(console.lines(), QStringList{"✅ updateSprint"});

    const auto puts = fx.requestsTo("/sprint/", "PUT");
    QCOMPARE(puts.size(), 1);
    // With the end at 17:00 the span is 8 hours, and num_days is written as 1. Unlike create,
    // update sends id and proposal_id.
    QCOMPARE(puts.at(0).body,
             QByteArray(R"j({"action":"update","data":{"assigned_people":"ana","description":"notes",)j"
                            R"j("end_date":"2025-03-10","end_hour":"17:00","id":"7","num_days":1,"project_id":"45",)j"
                            R"j("project_rate_card_id":"3","proposal_id":"88","sprint_name":"Revue : lot - budget (2)",)j"
                            R"j("start_date":"2025-03-10","start_hour":"09:00"}})j"));

    const QJsonObject record = fx.service.records("Sprint").at(0).toObject();
    QCOMPARE(record.value("title").toString(), s.title);
    QCOMPARE(record.value("start_date").toString(), QStringLiteral("2025-03-10"));
    QCOMPARE(record.value("end_hour").toString(), QStringLiteral("17:00"));
    QCOMPARE(record.value("proposal_id").toString(), QStringLiteral("88"));
    // tags is not in the update body, so the value seeded earlier is still stored.
    QCOMPARE(record.value("tags").toString(), QStringLiteral("kept by the service"));
}

void TestSprintWrites::absentAndEmptyMembers()
{
    ServiceFixture fx;
    fx.service.setRecords("Sprint", seed());
    auto api = fx.makeApi();
    Sprint s = item();
    s.project_id.reset();
    s.start_hour.reset();
    s.end_hour.reset();
    s.description.reset();
    s.project_rate_card_id.reset();
    s.proposal_id.reset();
    QVERIFY(!awaitTask(api->updateSprint(s)).failed());
    QStringList keys = dataOf(fx.requestsTo("/sprint/", "PUT").at(0)).keys();
    // Each unset optional drops its key from the body. num_days is still sent because the duration
    // is always computed.
    QCOMPARE(keys, (QStringList{"assigned_people", "end_date", "id", "num_days", "sprint_name", "start_date"}));

    s = item();
    // An empty end hour is sent as "" rather than left out. proposal_id is set again here to show
    // that create still omits it, as it omits id.
    s.end_hour = QString();
    s.proposal_id = QStringLiteral("88");
    QVERIFY(!awaitTask(api->createSprint(s)).failed());
    const QJsonObject created = dataOf(fx.requestsTo("/sprint/", "POST").at(0));
    QCOMPARE(created.value("end_hour"), QJsonValue(QString()));
    QVERIFY(created.value("end_hour").isString());
    QVERIFY(!created.contains("proposal_id"));
    QVERIFY(!created.contains("id"));
}

void TestSprintWrites::deleteBody()
{
    ServiceFixture fx;
    fx.service.setRecords("Sprint", seed());
    auto api = fx.makeApi();
    ConsoleCapture console;
    const auto outcome = awaitTask(api->deleteSprint(7));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QVERIFY(outcome.value->success);
    QCOMPARE(outcome.value->id.value(0).value(QStringLiteral("7")), 1);
    QCOMPARE(console.lines(), QStringList{"✅ deleteSprint"});

    const auto deletes = fx.requestsTo("/sprint/", "DELETE");
    QCOMPARE(deletes.size(), 1);
    // The id argument goes out as a JSON number, although the stored record's id is text.
    QCOMPARE(deletes.at(0).body, QByteArray(R"({"action":"delete","data":{"id":7}})"));
    QVERIFY(fx.service.records("Sprint").isEmpty());
}

void TestSprintWrites::numDaysSent_data()
{
    QTest::addColumn<QString>("startDay");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("endDay");
    QTest::addColumn<QString>("to");
    QTest::addColumn<float>("time");
    QTest::addColumn<double>("sent");

    // num_days is the span in hours divided by 8, whatever time holds: 4 hours gives 0.5, and
    // 22:00 to 02:00 the next day is also 4 hours.
    QTest::newRow("09:00-13:00") << "2025-03-10" << "09:00" << "2025-03-10" << "13:00" << 3.0f << 0.5;
    QTest::newRow("09:00-17:00") << "2025-03-10" << "09:00" << "2025-03-10" << "17:00" << 3.0f << 1.0;
    QTest::newRow("09:00-18:30") << "2025-03-10" << "09:00" << "2025-03-10" << "18:30" << 3.0f << 1.1875;
    QTest::newRow("over the night") << "2025-03-10" << "22:00" << "2025-03-11" << "02:00" << 3.0f << 0.5;
    // Without hours, a one-day item measures nothing: its own length goes.
    QTest::newRow("no hours") << "2025-03-10" << absent << "2025-03-10" << absent << 1.0f << 1.0;
    // The empty end hour makes this an all-day item, and time 0.5 is sent instead of the -1.125
    // that durationMinutes would give.
    QTest::newRow("start hour, empty end") << "2025-03-10" << "09:00" << "2025-03-10" << "" << 0.5f << 0.5;
    // Here the measured span is used instead of time: 10 to 12 March is 2880 minutes, and 2880 /
    // 480 gives 6.0.
    QTest::newRow("no hours, several days") << "2025-03-10" << absent << "2025-03-12" << "" << 2.0f << 6.0;
    // A timed item never sends a negative count of days.
    QTest::newRow("end before start") << "2025-03-10" << "10:00" << "2025-03-10" << "09:00" << 1.0f << 0.0;
    // An all-day item whose time is negative also sends 0.
    QTest::newRow("all-day, negative time") << "2025-03-10" << absent << "2025-03-10" << "" << -1.0f << 0.0;
}

void TestSprintWrites::numDaysSent()
{
    QFETCH(QString, startDay);
    QFETCH(QString, from);
    QFETCH(QString, endDay);
    QFETCH(QString, to);
    QFETCH(float, time);
    QFETCH(double, sent);

    ServiceFixture fx;
    fx.service.setRecords("Sprint", seed());
    auto api = fx.makeApi();
    Sprint s = item();
    s.start_date = startDay;
    s.start_hour = opt(from);
    s.end_date = endDay;
    s.end_hour = opt(to);
    s.time = time;
    // The same item is created and then updated; both bodies must carry the same num_days.
    QVERIFY(!awaitTask(api->createSprint(s)).failed());
    QVERIFY(!awaitTask(api->updateSprint(s)).failed());
    QCOMPARE(dataOf(fx.requestsTo("/sprint/", "POST").at(0)).value("num_days").toDouble(), sent);
    QCOMPARE(dataOf(fx.requestsTo("/sprint/", "PUT").at(0)).value("num_days").toDouble(), sent);
}

void TestSprintWrites::titleFilter_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sent");

    // In these rows, non-ASCII punctuation is removed (…, ’, « », —, ¿). ASCII punctuation,
    // symbols such as € and №, emoji sequences with their joiners, letters in any script, other
    // number forms and whitespace stay.
    QTest::newRow("ascii punctuation") << "Client : revue - lot (2) / A&B 'x'" << "Client : revue - lot (2) / A&B 'x'";
    QTest::newRow("only punctuation") << "-:()/&'" << "-:()/&'";
    QTest::newRow("emoji") << "😀 Café" << "😀 Café";
    QTest::newRow("flag") << "🇫🇷 équipe" << "🇫🇷 équipe";
    QTest::newRow("family emoji") << "👨‍👩‍👧 fête" << "👨‍👩‍👧 fête";
    QTest::newRow("euro") << "Budget 20 €" << "Budget 20 €";
    QTest::newRow("numero sign") << "№ 5" << "№ 5";
    QTest::newRow("ellipsis") << "Attente…" << "Attente";
    QTest::newRow("typographic apostrophe") << "l’équipe" << "léquipe";
    QTest::newRow("guillemets") << "«Projet»" << "Projet";
    // Only the dash goes; the spaces around it stay, leaving two.
    QTest::newRow("em dash") << "A — B" << "A  B";
    QTest::newRow("inverted question") << "¿Qué?" << "Qué?";
    QTest::newRow("combining accent") << QString::fromUtf8("e\xcc\x81t\xc3\xa9") << QString::fromUtf8("e\xcc\x81t\xc3\xa9");
    // A combining accent placed on a removed dash goes with it, while one on a letter stays, as in
    // the row above.
    QTest::newRow("accent on a dash") << QString::fromUtf8("a\xe2\x80\x94\xcc\x81z") << "az";
    QTest::newRow("other numbers") << "①② ½" << "①② ½";
    QTest::newRow("cjk") << "日本語テスト" << "日本語テスト";
    QTest::newRow("no-break space") << QString::fromUtf8("a\xc2\xa0" "b") << QString::fromUtf8("a\xc2\xa0" "b");
    QTest::newRow("line break pair") << "a\r\nb" << "a\r\nb";
    QTest::newRow("empty") << "" << "";
}

void TestSprintWrites::titleFilter()
{
    QFETCH(QString, title);
    QFETCH(QString, sent);
    // sprintName is called directly; this test doesn't go through any write.
    QCOMPARE(sprintName(title), sent);
}

void TestSprintWrites::updateKeepsTheTitle()
{
    // A move sends the item back through the update: the title must arrive
    // as the create sent it, or the copies stop matching each other. Neither
    // write filters it: the title is the item's (the filter applies where a
    // title is typed), direction controls and typographic punctuation included.
    ServiceFixture fx;
    auto api = fx.makeApi();
    Sprint s = item();
    const QString title = QStringLiteral("Comité : « budget » – T2 (révision) l’an… \u2067שלום\u2069");
    s.title = title;
    QVERIFY(!awaitTask(api->createSprint(s)).failed());
    // The create answer's id is a number, while Sprint::id is text, so the id is read back from
    // the stored record instead.
    s.id = fx.service.records("Sprint").at(0).toObject().value("id").toString();
    s.start_hour = QStringLiteral("10:00");
    s.end_hour = QStringLiteral("14:00");
    QVERIFY(!awaitTask(api->updateSprint(s)).failed());
    const QJsonObject record = fx.service.records("Sprint").at(0).toObject();
    QCOMPARE(record.value("title").toString(), title);
    QCOMPARE(dataOf(fx.requestsTo("/sprint/", "PUT").at(0)).value("sprint_name").toString(), title);
    QCOMPARE(dataOf(fx.requestsTo("/sprint/", "POST").at(0)).value("sprint_name"),
             dataOf(fx.requestsTo("/sprint/", "PUT").at(0)).value("sprint_name"));
}

void TestSprintWrites::refusalIsAnAnswer()
{
    ServiceFixture fx;
    auto api = fx.makeApi();
    ConsoleCapture console;
    // A success:false answer whose message is an object decodes normally. The task does not fail,
    // and the console line is still printed, so that line marks a decoded answer, not an accepted
    // write.
    fx.service.answerNext("POST", "/sprint/", R"({"success":false,"message":{"sprint":"refusé"}})");
    const auto created = awaitTask(api->createSprint(item()));
    QVERIFY(!created.failed());
    QVERIFY(!created.value->success);
    const QMap<QString, QString> message{{QStringLiteral("sprint"), QStringLiteral("refusé")}};
    QCOMPARE(created.value->message, std::optional(message));
    QCOMPARE(console.lines(), QStringList{"✅ createSprint"});

    // An unknown copy: the stand-in refuses the update with success false.
    const auto updated = awaitTask(api->updateSprint(item()));
    QVERIFY(!updated.failed());
    QVERIFY(!updated.value->success);

    // The delete refusal needs its empty id array, because an answer without one would fail to
    // decode.
    fx.service.answerNext("DELETE", "/sprint/", R"({"success":false,"id":[]})");
    const auto deleted = awaitTask(api->deleteSprint(7));
    QVERIFY(!deleted.failed());
    QVERIFY(!deleted.value->success);
}

void TestSprintWrites::failuresThrow_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // A status outside 2xx fails the call even when the body would decode as a success.
    QTest::newRow("delete 404") << QByteArray("DELETE") << 404 << QByteArray(R"({"success":true,"id":[{"7":1}]})");
    QTest::newRow("create 500") << QByteArray("POST") << 500 << QByteArray(R"({"success":true,"id":3})");
    QTest::newRow("update 401") << QByteArray("PUT") << 401 << QByteArray();
    // A 200 reply that doesn't decode as the expected answer fails too.
    QTest::newRow("delete without ids") << QByteArray("DELETE") << 200 << QByteArray(R"({"success":true})");
    QTest::newRow("create text id") << QByteArray("POST") << 200 << QByteArray(R"({"success":true,"id":"3"})");
    QTest::newRow("update not JSON") << QByteArray("PUT") << 200 << QByteArray("<html>");
}

void TestSprintWrites::failuresThrow()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ServiceFixture fx;
    fx.service.setRecords("Sprint", seed());
    auto api = fx.makeApi();
    fx.service.failNext(method, "/sprint/", status, body);
    ConsoleCapture console;
    bool threw = false;
    if (method == "DELETE")
        threw = awaitTask(api->deleteSprint(7)).failed();
    else if (method == "POST")
        threw = awaitTask(api->createSprint(item())).failed();
    else
        threw = awaitTask(api->updateSprint(item())).failed();
    QVERIFY(threw);
    // A failed call prints no console line.
    QVERIFY(console.lines().isEmpty());
    // The single seeded record is still there: the scripted failure neither adds the created copy
    // nor removes the deleted one.
    QCOMPARE(fx.service.records("Sprint").size(), 1);
}

QTEST_GUILESS_MAIN(TestSprintWrites)
#include "tst_sprintwrites.moc"
