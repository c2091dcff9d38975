// The stand-in planning service's writes over HTTP, with the client's own
// bodies: what each stores and answers, and every body it refuses.
#include "ServiceFixture.h"

using namespace servicetest;

// Each slot writes through m_http with the client's JSON bodies and then checks both the answer
// and the records kept by m_service; init and cleanup bracket every test run so each starts from
// the same stored records and id counter.
class TestServiceWrites : public ServiceTestBase
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sprintCreate();
    void sprintUpdate_data();
    void sprintUpdate();
    void sprintDelete_data();
    void sprintDelete();
    void bookingCreateAndDelete();
    void postitUpdate_data();
    void postitUpdate();
    void writeRefusals_data();
    void writeRefusals();
};

void TestServiceWrites::init()
{
    // A fresh service per run keeps the ids and records expected below (such as the next id 16)
    // from depending on earlier writes.
    startService();
}

void TestServiceWrites::cleanup()
{
    stopService();
}

void TestServiceWrites::sprintCreate()
{
    // The first fragment uses the x delimiter because its text contains (v2)", whose )" would end
    // a plain raw string.
    const QByteArray body = R"x({"action":"create","data":{"sprint_name":"Atelier: cadrage (v2)","project_id":"144",)x"
                            R"("start_date":"2025-03-11","end_date":"2025-03-11","num_days":0.5,)"
                            R"("assigned_people":"bérénice","start_hour":"09:00","end_hour":"13:00"}})";
    // A create is a POST with action "create"; the answer is 200 with success true and the new id.
    const HttpAnswer answer = m_http->write("POST", "/sprint/", body, m_token);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value("success"), QJsonValue(true));
    // The id is answered as a JSON number but stored as text, so it is turned into its decimal
    // text before being compared with stored records.
    QVERIFY(json.value("id").isDouble()); // a number, unlike the records' texts
    const QString id = QString::number(json.value("id").toInteger());
    QCOMPARE(id, QStringLiteral("16")); // after the highest stored id
    // requests() keeps the received body byte for byte, so the body itself is checked as well as
    // its effect.
    QCOMPARE(m_service->requests().constLast().body, body);

    // A new record is appended after the stored ones.
    const QJsonObject stored = m_service->records("Sprint").last().toObject();
    QCOMPARE(stored.value("id"), QJsonValue(id));
    // The client's names are stored under the service's names: sprint_name becomes title and
    // num_days becomes time, and the original names are not kept.
    QCOMPARE(stored.value("title"), QJsonValue("Atelier: cadrage (v2)"));
    QCOMPARE(stored.value("time"), QJsonValue(0.5));
    QVERIFY(stored.value("last_update").isString());
    QVERIFY(!stored.contains("sprint_name"));
    QVERIFY(!stored.contains("num_days"));
    // A member absent from the body stays absent, except proposal_id, which defaults to "0", and
    // last_update, which is set as text.
    QVERIFY(!stored.contains("description"));
    QCOMPARE(stored.value("proposal_id"), QJsonValue("0")); // no proposal, as the service writes it
    // The remaining members are compared with the body parsed again, so their JSON types must be
    // kept unchanged.
    for (const char *same : {"project_id", "start_date", "end_date", "assigned_people", "start_hour", "end_hour"})
        QCOMPARE(stored.value(same), QJsonDocument::fromJson(body).object().value("data").toObject().value(same));

    // The next week read finds it, with the client's field set.
    const QJsonArray week = m_http->read("/sprint/", sprintQuery({"bérénice"}, "2025-03-10", "2025-03-15"), m_token)
                                .json().value("data").toObject().value("Sprint").toArray();
    // Item 11 is already stored within that week for the same person, and the new item follows it
    // in stored order.
    QCOMPARE(idsOf(week), (QStringList{"11", id}));

    // An identical create is not merged with the first one; it gets the next id, 17.
    const QJsonObject second = m_http->write("POST", "/sprint/", body, m_token).json();
    QCOMPARE(second.value("id").toInteger(), json.value("id").toInteger() + 1);
}

void TestServiceWrites::sprintUpdate_data()
{
    // Update bodies carry the id as text, unlike delete bodies.
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("known");

    QTest::newRow("stored item") << "10" << true;
    QTest::newRow("unknown item") << "999" << false;
}

void TestServiceWrites::sprintUpdate()
{
    QFETCH(QString, id);
    QFETCH(bool, known);

    // The stored item has hours and a project; the update sends neither
    // start_hour nor project_id, an empty end_hour, and a proposal.
    const QByteArray body = R"({"action":"update","data":{"id":")" + id.toLatin1()
                            + R"(","sprint_name":"Revu","start_date":"2025-03-12","end_date":"2025-03-13",)"
                              R"("num_days":2,"assigned_people":"anna","end_hour":"","proposal_id":"501",)"
                              R"("description":""}})";
    // The snapshot lets the unknown-id row prove that a failed update stores nothing.
    const auto before = snapshot();
    const HttpAnswer answer = m_http->write("PUT", "/sprint/", body, m_token);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    // An unknown id still answers 200, but with success false and a message object whose values
    // are all texts.
    QCOMPARE(json.value("success"), QJsonValue(known));
    if (!known) {
        QVERIFY(json.value("message").isObject());
        for (const QJsonValue &v : json.value("message").toObject())
            QVERIFY(v.isString());
        QCOMPARE(snapshot(), before);
        return;
    }
    const QJsonArray sprints = m_service->records("Sprint");
    // An update replaces an item in place: the count stays the same and item 10, the first stored
    // sprint, keeps its position.
    QCOMPARE(sprints.size(), before.value("Sprint").size());
    const QJsonObject stored = sprints.at(0).toObject();
    QCOMPARE(stored.value("id"), QJsonValue("10"));
    QCOMPARE(stored.value("title"), QJsonValue("Revu"));
    // The names are mapped as on create, so num_days 2 is stored as time 2, and empty texts are
    // stored as empty texts.
    QCOMPARE(stored.value("time"), QJsonValue(2));
    QCOMPARE(stored.value("start_date"), QJsonValue("2025-03-12"));
    QCOMPARE(stored.value("end_date"), QJsonValue("2025-03-13"));
    QCOMPARE(stored.value("end_hour"), QJsonValue(""));
    QCOMPARE(stored.value("description"), QJsonValue(""));
    QCOMPARE(stored.value("proposal_id"), QJsonValue("501"));
    // Members the update does not send are removed rather than kept from the stored item, so the
    // item loses its start hour and project.
    QVERIFY(!stored.contains("start_hour"));
    QVERIFY(!stored.contains("project_id"));
    // Other items are untouched.
    for (qsizetype i = 1; i < sprints.size(); ++i)
        QCOMPARE(sprints.at(i), before.value("Sprint").at(i));
}

void TestServiceWrites::sprintDelete_data()
{
    // Delete bodies send the id as a JSON number, hence qint64 here.
    QTest::addColumn<qint64>("id");
    QTest::addColumn<bool>("known");

    QTest::newRow("stored item") << qint64(13) << true;
    QTest::newRow("unknown item") << qint64(999) << false;
}

void TestServiceWrites::sprintDelete()
{
    QFETCH(qint64, id);
    QFETCH(bool, known);

    const auto before = snapshot();
    // For the stored row this builds {"action":"delete","data":{"id":13}}.
    const QByteArray body = R"({"action":"delete","data":{"id":)" + QByteArray::number(id) + "}}";
    const HttpAnswer answer = m_http->write("DELETE", "/sprint/", body, m_token);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value("success"), QJsonValue(known));
    // The answer's id is an array in both cases, and it is empty when nothing was deleted.
    QVERIFY(json.value("id").isArray()); // required by the client even on failure
    if (!known) {
        QVERIFY(json.value("id").toArray().isEmpty());
        QVERIFY(json.value("message").isObject());
        QCOMPARE(snapshot(), before);
        return;
    }
    // A successful delete answers one object keyed by the id's text with the value 1: for id 13,
    // [{"13":1}].
    QCOMPARE(json.value("id").toArray(), (QJsonArray{QJsonObject{{QString::number(id), 1}}}));
    // Removing that one id from the earlier list gives the expected remaining ids, in the same
    // order.
    QStringList remaining = idsOf(before.value("Sprint"));
    remaining.removeOne(QString::number(id));
    QCOMPARE(idsOf(m_service->records("Sprint")), remaining);
    QCOMPARE(m_service->requests().constLast().body, body);
}

void TestServiceWrites::bookingCreateAndDelete()
{
    // A booking create sends the room and the person as numbers, with dates and hours as separate
    // members.
    const QByteArray create = R"({"action":"create","data":{"equipment_room_id":1,"title":"Visite",)"
                              R"("start_date":"2025-03-13","end_date":"2025-03-13","start_hour":"08:30",)"
                              R"("end_hour":"12:00","assign_to":2}})";
    const QJsonObject created = m_http->write("POST", "/equipment-room-booking/", create, m_token).json();
    QCOMPARE(created.value("success"), QJsonValue(true));
    QVERIFY(created.value("id").isDouble());
    const QString id = QString::number(created.value("id").toInteger());

    // Stored the way the service sends bookings: texts, with seconds.
    const QJsonObject stored = m_service->records("EquipmentRoomBooking").last().toObject();
    // The stored booking keeps only these six members: the numbers become texts, and each date is
    // joined to its hour with seconds added, so there are no separate hour members.
    QCOMPARE(stored, (QJsonObject{{"id", id},
                                  {"equipment_room_id", "1"},
                                  {"title", "Visite"},
                                  {"start_date", "2025-03-13 08:30:00"},
                                  {"end_date", "2025-03-13 12:00:00"},
                                  {"assign_to", "2"}}));

    // A booking with no hours and no person is still accepted.
    const QByteArray bare = R"({"action":"create","data":{"equipment_room_id":1,"title":"Sans heures",)"
                            R"("start_date":"2025-03-14","end_date":"2025-03-14"}})";
    QCOMPARE(m_http->write("POST", "/equipment-room-booking/", bare, m_token).json().value("success"), QJsonValue(true));
    const QJsonObject bareStored = m_service->records("EquipmentRoomBooking").last().toObject();
    QVERIFY(!bareStored.contains("assign_to"));
    // Without hours, the date still gets a time part after a blank; only the date part is checked.
    QVERIFY(bareStored.value("start_date").toString().startsWith("2025-03-14 "));

    const QJsonArray week = m_http->read("/equipment-room-booking/", bookingQuery("2025-03-10", "2025-03-15"), m_token)
                                .json().value("data").toObject().value("EquipmentRoomBooking").toArray();
    QVERIFY(idsOf(week).contains(id));

    // Bookings are deleted with POST, while sprint deletes use DELETE and are refused with POST.
    const QByteArray remove = R"({"action":"delete","data":{"id":)" + id.toLatin1() + "}}";
    const QJsonObject deleted = m_http->write("POST", "/equipment-room-booking/", remove, m_token).json();
    QCOMPARE(deleted.value("success"), QJsonValue(true));
    QCOMPARE(deleted.value("id").toArray(), (QJsonArray{QJsonObject{{id, 1}}}));
    QVERIFY(!idsOf(m_service->records("EquipmentRoomBooking")).contains(id));

    // Deleting the same booking again fails, but the answer still holds an id array.
    const QJsonObject again = m_http->write("POST", "/equipment-room-booking/", remove, m_token).json();
    QCOMPARE(again.value("success"), QJsonValue(false));
    QVERIFY(again.value("id").isArray());
}

void TestServiceWrites::postitUpdate_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("known");

    // Post-it ids are texts; 42 is stored and 49 is not.
    QTest::newRow("stored post-it") << "42" << true;
    QTest::newRow("unknown post-it") << "49" << false;
}

void TestServiceWrites::postitUpdate()
{
    QFETCH(QString, id);
    QFETCH(bool, known);

    const auto before = snapshot();
    // The client sends the post-it state as "etat".
    const QByteArray body = R"({"action":"update","data":{"id":")" + id.toLatin1() + R"(","etat":"0"}})";
    const HttpAnswer answer = m_http->write("PUT", "/postit/", body, m_token);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value("success"), QJsonValue(known));
    if (!known) {
        // A failed post-it update answers its message as one text, not as an object.
        QVERIFY(json.value("message").isString()); // a text here, unlike the item answers
        QCOMPARE(snapshot(), before);
        return;
    }
    // The answer's id is the number 42, although the body sent the text "42".
    QCOMPARE(json.value("id"), QJsonValue(42));
    // Post-it 42 is the third stored one; only its status changes, to the sent etat, and unlike a
    // sprint update every other member is kept.
    QJsonObject expected = before.value("Postit").at(2).toObject();
    expected.insert("status", "0");
    QCOMPARE(m_service->records("Postit").at(2).toObject(), expected);
}

void TestServiceWrites::writeRefusals_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("complaint");

    // createData is a valid set of create members without the braces; create() appends extra,
    // which starts with its own comma, so create("") is a complete valid create.
    const QByteArray createData = R"("sprint_name":"A","start_date":"2025-03-11","end_date":"2025-03-11",)"
                                  R"("num_days":1,"assigned_people":"anna")";
    auto create = [&](const QByteArray &extra) {
        return R"({"action":"create","data":{)" + createData + extra + "}}";
    };
    // The first rows refuse the body's shape, the next ones a wrong pairing of action and method,
    // and the rest one member at a time; each complaint names that member.
    QTest::newRow("no body") << QByteArray("POST") << "/sprint/" << QByteArray() << "no body";
    QTest::newRow("not JSON") << QByteArray("POST") << "/sprint/" << QByteArray("{action:create}") << "not JSON";
    QTest::newRow("array") << QByteArray("POST") << "/sprint/" << QByteArray("[]") << "JSON object";
    QTest::newRow("no action") << QByteArray("POST") << "/sprint/" << QByteArray(R"({"data":{}})") << "\"action\"";
    QTest::newRow("action a number") << QByteArray("POST") << "/sprint/" << QByteArray(R"({"action":1,"data":{}})")
                                     << "\"action\"";
    QTest::newRow("data an array") << QByteArray("POST") << "/sprint/" << QByteArray(R"({"action":"create","data":[]})")
                                   << "\"data\"";
    // Only "action" and "data" are allowed at the top level.
    QTest::newRow("member beside action and data")
        << QByteArray("POST") << "/sprint/" << QByteArray(R"({"action":"create","data":{},"id":1})") << "\"id\"";
    QTest::newRow("unknown action") << QByteArray("POST") << "/sprint/"
                                    << QByteArray(R"({"action":"copy","data":{}})") << "unknown action";
    // Each action needs its own method: update needs PUT, a sprint delete is refused with POST,
    // and a create is refused with PUT.
    QTest::newRow("update sent with POST") << QByteArray("POST") << "/sprint/"
                                           << QByteArray(R"({"action":"update","data":{}})") << "PUT";
    QTest::newRow("delete sent with POST") << QByteArray("POST") << "/sprint/"
                                           << QByteArray(R"({"action":"delete","data":{"id":10}})") << "POST";
    QTest::newRow("create sent with PUT") << QByteArray("PUT") << "/sprint/" << create("") << "PUT";
    // On create, members the service sets itself are refused: id, proposal_id, and the stored
    // names time and title instead of num_days and sprint_name.
    QTest::newRow("create with an id") << QByteArray("POST") << "/sprint/" << create(R"(,"id":"10")") << "\"id\"";
    QTest::newRow("create with a proposal") << QByteArray("POST") << "/sprint/" << create(R"(,"proposal_id":"501")")
                                            << "\"proposal_id\"";
    QTest::newRow("create with time") << QByteArray("POST") << "/sprint/" << create(R"(,"time":1)") << "\"time\"";
    QTest::newRow("create with title") << QByteArray("POST") << "/sprint/" << create(R"(,"title":"A")") << "\"title\"";
    // A null member is refused, project_id must be text, and hours must be written like "09:00".
    QTest::newRow("create with a null member") << QByteArray("POST") << "/sprint/"
                                               << create(R"(,"description":null)") << "\"description\"";
    QTest::newRow("create with a numeric project") << QByteArray("POST") << "/sprint/" << create(R"(,"project_id":144)")
                                                   << "\"project_id\"";
    QTest::newRow("create with an odd hour") << QByteArray("POST") << "/sprint/" << create(R"(,"start_hour":"9h00")")
                                             << "\"start_hour\"";
    // assigned_people is required, num_days must be a number, and a date with a time part is
    // refused.
    QTest::newRow("create without people")
        << QByteArray("POST") << "/sprint/"
        << QByteArray(R"({"action":"create","data":{"sprint_name":"A","start_date":"2025-03-11",)"
                      R"("end_date":"2025-03-11","num_days":1}})")
        << "\"assigned_people\"";
    QTest::newRow("create with days as text")
        << QByteArray("POST") << "/sprint/"
        << QByteArray(R"({"action":"create","data":{"sprint_name":"A","start_date":"2025-03-11",)"
                      R"("end_date":"2025-03-11","num_days":"1","assigned_people":"anna"}})")
        << "\"num_days\"";
    QTest::newRow("create with a timestamp as date")
        << QByteArray("POST") << "/sprint/"
        << QByteArray(R"({"action":"create","data":{"sprint_name":"A","start_date":"2025-03-11T09:00:00Z",)"
                      R"("end_date":"2025-03-11","num_days":1,"assigned_people":"anna"}})")
        << "\"start_date\"";
    // An update needs its id as text, while a delete needs a whole number and nothing else in
    // data.
    QTest::newRow("update without id") << QByteArray("PUT") << "/sprint/"
                                       << QByteArray(R"({"action":"update","data":{)" + createData + "}}") << "\"id\"";
    QTest::newRow("update with a numeric id")
        << QByteArray("PUT") << "/sprint/" << QByteArray(R"({"action":"update","data":{"id":10,)" + createData + "}}")
        << "\"id\"";
    QTest::newRow("delete with a text id") << QByteArray("DELETE") << "/sprint/"
                                           << QByteArray(R"({"action":"delete","data":{"id":"10"}})") << "\"id\"";
    QTest::newRow("delete with a fraction") << QByteArray("DELETE") << "/sprint/"
                                            << QByteArray(R"({"action":"delete","data":{"id":10.5}})") << "\"id\"";
    QTest::newRow("delete with more than the id") << QByteArray("DELETE") << "/sprint/"
                                                  << QByteArray(R"({"action":"delete","data":{"id":10,"all":true}})")
                                                  << "\"all\"";
    // Bookings need the room and the person as numbers, and a booking delete needs a numeric id.
    QTest::newRow("booking with a text room")
        << QByteArray("POST") << "/equipment-room-booking/"
        << QByteArray(R"({"action":"create","data":{"equipment_room_id":"1","title":"t",)"
                      R"("start_date":"2025-03-11","end_date":"2025-03-11"}})")
        << "\"equipment_room_id\"";
    QTest::newRow("booking for a text person")
        << QByteArray("POST") << "/equipment-room-booking/"
        << QByteArray(R"({"action":"create","data":{"equipment_room_id":1,"title":"t",)"
                      R"("start_date":"2025-03-11","end_date":"2025-03-11","assign_to":"2"}})")
        << "\"assign_to\"";
    QTest::newRow("booking delete with a text id")
        << QByteArray("POST") << "/equipment-room-booking/"
        << QByteArray(R"({"action":"delete","data":{"id":"70"}})") << "\"id\"";
    // etat must be text, and the stored name status is not accepted from the client.
    QTest::newRow("post-it with a numeric state") << QByteArray("PUT") << "/postit/"
                                                  << QByteArray(R"({"action":"update","data":{"id":"40","etat":1}})")
                                                  << "\"etat\"";
    QTest::newRow("post-it with status instead of etat")
        << QByteArray("PUT") << "/postit/" << QByteArray(R"({"action":"update","data":{"id":"40","status":"1"}})")
        << "\"status\"";
}

void TestServiceWrites::writeRefusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, complaint);

    // Every refusal answers 400 with success false and a message naming the complaint, and the
    // snapshot shows nothing stored has changed.
    const auto before = snapshot();
    const HttpAnswer answer = m_http->write(method, path, body, m_token);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json().value("success"), QJsonValue(false));
    const QString message = answer.json().value("message").toString();
    QVERIFY2(message.contains(complaint), qPrintable(message));
    QCOMPARE(snapshot(), before);
}

// The test runs without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServiceWrites)
#include "tst_servicewrites.moc"
