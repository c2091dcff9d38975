// Vehicle bookings and post-its of the week: the queries sent, the published
// lists, the write bodies, and the record helpers the grid relies on.
#include "ConsoleCapture.h"
#include "Ids.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "platform/Errors.h"
#include "platform/Json.h"
#include "service/PostIt.h"
#include "service/Reservation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Noon on Wednesday 2025-03-05: every week query below expects this to map to Monday 2025-03-03 as
// the first day and Saturday 2025-03-08 as the last, so the Sunday and the following Monday fall
// outside it.
QDateTime shownWednesday()
{
    return QDateTime(QDate(2025, 3, 5), QTime(12, 0));
}

// Builds a booking record as the service would return it, with every id and the assignee as
// strings; badBookingKeepsList shows that numeric room or assignee ids make the whole fetch fail.
QJsonObject booking(const QString &id, const QString &start, const QString &end)
{
    return QJsonObject{{"id", id},
                       {"equipment_room_id", "3"},
                       {"title", QStringLiteral("Trajet %1").arg(id)},
                       {"start_date", start},
                       {"end_date", end},
                       {"assign_to", "12"}};
}

// Builds a post-it record with string ids and status "0"; callers override single keys to make
// unassigned, unlinked or malformed variants.
QJsonObject postit(const QString &id, const QString &date, const QString &who)
{
    return QJsonObject{{"id", id},          {"type", "projet"}, {"id_item", "144"}, {"libelle", "Relancer " + id},
                       {"date", date},      {"status", "0"},    {"assigned_to", who}};
}

// Parses the request body so tests compare objects rather than bytes, which makes key order and
// spacing irrelevant; a body that is not a JSON object yields an empty object and so fails the
// comparison.
QJsonObject bodyOf(const PlanningService::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

// Each slot creates its own ServiceFixture and API, so no records, lists or queued answers carry
// over between slots or data rows.
class TestBookingsPostits : public QObject
{
    Q_OBJECT

private slots:
    void bookingsOfTheWeek();
    void badBookingKeepsList_data();
    void badBookingKeepsList();
    void createBody_data();
    void createBody();
    void deleteBody();
    void durationMinutes_data();
    void durationMinutes();

    void postitsOfTheWeek_data();
    void postitsOfTheWeek();
    void badPostitKeepsList_data();
    void badPostitKeepsList();
    void updatePostitBody();
    void weekday_data();
    void weekday();

};

void TestBookingsPostits::bookingsOfTheWeek()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    // Has no assign_to and a null sprint_id; the test expects it to decode with both optionals
    // empty instead of failing.
    QJsonObject unassigned = booking("4", "2025-03-06 14:00:00", "2025-03-06 16:00:00");
    unassigned.remove("assign_to");
    unassigned.insert("sprint_id", QJsonValue::Null);
    // Only bookings 1 and 4 lie in the shown week; 2 is the Friday before and 5 the Monday after,
    // and neither may reach the list.
    fx.service.setRecords("EquipmentRoomBooking",
                          QJsonArray{booking("1", "2025-03-03 09:00:00", "2025-03-03 11:30:00"),
                                     booking("2", "2025-02-28 09:00:00", "2025-02-28 10:00:00"), // week before
                                     unassigned,
                                     booking("5", "2025-03-10 09:00:00", "2025-03-10 10:00:00")}); // week after
    auto api = fx.makeApi();
    // Created before the fetch so that the single reservationsChanged emission it makes is
    // counted.
    QSignalSpy changed(api.get(), &QuorvelAPI::reservationsChanged);
    // Captures console output from here on, so the fetch's success line can be checked.
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchWeekReservations(shownWednesday()));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    const auto sent = fx.requestsTo(QStringLiteral("/equipment-room-booking/"), "GET");
    QCOMPARE(sent.size(), 1);
    // The query is compared character by character, including the uneven trailing spaces after
    // some field names, so any whitespace change in the query text breaks this test; the date
    // filter uses the Monday and Saturday derived from the shown Wednesday.
    QCOMPARE(sent.first().query, QStringLiteral("{\n"
                                                "    EquipmentRoomBooking(\n"
                                                "        limit: 250\n"
                                                "        filter:{\n"
                                                "            start_date:{gte:\"2025-03-03\"}\n"
                                                "            end_date:{leq:\"2025-03-08\"}\n"
                                                "        }\n"
                                                "    )\n"
                                                "    {\n"
                                                "       id  \n"
                                                "       equipment_room_id  \n"
                                                "       sprint_id  \n"
                                                "       title    \n"
                                                "       start_date   \n"
                                                "       end_date\n"
                                                "       assign_to\n"
                                                "    }\n"
                                                "}"));
    QCOMPARE(ids(api->reservations()), (QStringList{"1", "4"}));
    // Exactly one change signal per successful fetch.
    QCOMPARE(changed.size(), 1);
    const Reservation &first = api->reservations().first();
    QCOMPARE(first.equipment_room_id, QStringLiteral("3"));
    QCOMPARE(first.title, QStringLiteral("Trajet 1"));
    QCOMPARE(first.start_date, QStringLiteral("2025-03-03 09:00:00"));
    QCOMPARE(first.assign_to, std::optional<QString>("12"));
    // A null sprint_id reads as an empty optional, the same as a key that is absent.
    QVERIFY(!first.sprint_id);
    QVERIFY(!api->reservations().at(1).assign_to);
    QVERIFY(console.contains(QStringLiteral("✅ Week Reservations trouvés : 2")));

    // A second fetch of the same week replaces the list wholesale.
    const auto again = awaitTask(api->fetchWeekReservations(shownWednesday()));
    // Two fetches of the same week must leave the same two ids, not four: the new result replaces
    // the old list.
    QVERIFY(!again.failed());
    QCOMPARE(ids(api->reservations()), (QStringList{"1", "4"}));
}

void TestBookingsPostits::badBookingKeepsList_data()
{
    // Each row gives one extra record and the HTTP status for the second fetch; the status-200
    // rows fail only through the malformed record.
    QTest::addColumn<QJsonObject>("bad");
    QTest::addColumn<int>("status");
    QJsonObject roomNumber = booking("9", "2025-03-04 09:00:00", "2025-03-04 10:00:00");
    roomNumber.insert("equipment_room_id", 3);
    QJsonObject assignNumber = booking("9", "2025-03-04 09:00:00", "2025-03-04 10:00:00");
    assignNumber.insert("assign_to", 12);
    QJsonObject noTitle = booking("9", "2025-03-04 09:00:00", "2025-03-04 10:00:00");
    noTitle.remove("title");
    QTest::newRow("room id as number") << roomNumber << 200;
    QTest::newRow("assign_to as number") << assignNumber << 200;
    QTest::newRow("title missing") << noTitle << 200;
    // A well-formed record, but the service answers 500, so this row fails at transport level
    // rather than while decoding.
    QTest::newRow("refused") << booking("9", "2025-03-04 09:00:00", "2025-03-04 10:00:00") << 500;
}

void TestBookingsPostits::badBookingKeepsList()
{
    QFETCH(QJsonObject, bad);
    QFETCH(int, status);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords("EquipmentRoomBooking",
                          QJsonArray{booking("1", "2025-03-03 09:00:00", "2025-03-03 11:30:00")});
    auto api = fx.makeApi();
    // Seeds the list with booking 1 so that its survival after the failing fetch can be shown.
    QVERIFY(!awaitTask(api->fetchWeekReservations(shownWednesday())).failed());
    QCOMPARE(ids(api->reservations()), QStringList{"1"});

    fx.service.setRecords("EquipmentRoomBooking",
                          QJsonArray{booking("2", "2025-03-04 09:00:00", "2025-03-04 11:30:00"), bad});
    // The fixture is told to fail only when the row's status is not 200; for the other rows the
    // request succeeds and the bad record alone must sink the fetch.
    if (status != 200)
        fx.service.failNext("GET", "/equipment-room-booking/", status, R"({"success":false})");
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchWeekReservations(shownWednesday()));
    // The task must both finish and report failure, so a fetch that stalls does not pass.
    QVERIFY(outcome.finished && outcome.failed());
    // A fetch that fails leaves the earlier list untouched, even though booking 2 in the same
    // answer was valid.
    QCOMPARE(ids(api->reservations()), QStringList{"1"});
    // Nothing is logged on failure, not even the success line with its count.
    QVERIFY(console.lines().isEmpty());
}

void TestBookingsPostits::createBody_data()
{
    // Hours and assignee are optional; each row pairs them with the exact data object the create
    // request must carry.
    QTest::addColumn<std::optional<QString>>("startHour");
    QTest::addColumn<std::optional<QString>>("endHour");
    QTest::addColumn<std::optional<qint64>>("assignTo");
    QTest::addColumn<QJsonObject>("data");

    // Room id and assignee go out as numbers, though the service returns them as strings when
    // reading.
    const QJsonObject base{{"equipment_room_id", 3}, {"title", "Client Lyon"},
                           {"start_date", "2025-03-04"}, {"end_date", "2025-03-04"}};
    QJsonObject full = base;
    full.insert("start_hour", "08:30");
    full.insert("end_hour", "17:00");
    full.insert("assign_to", 12);
    QJsonObject onlyUser = base;
    onlyUser.insert("assign_to", 12);

    QTest::newRow("everything") << std::optional<QString>("08:30") << std::optional<QString>("17:00")
                                << std::optional<qint64>(12) << full;
    // Absent hours and assignee are left out of the body entirely, not sent as null.
    QTest::newRow("no hours, no person") << std::optional<QString>() << std::optional<QString>()
                                         << std::optional<qint64>() << base;
    QTest::newRow("person only") << std::optional<QString>() << std::optional<QString>()
                                 << std::optional<qint64>(12) << onlyUser;
}

void TestBookingsPostits::createBody()
{
    QFETCH(std::optional<QString>, startHour);
    QFETCH(std::optional<QString>, endHour);
    QFETCH(std::optional<qint64>, assignTo);
    QFETCH(QJsonObject, data);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    // The test expects the created booking back with id 42, one past this seeded record's 41.
    fx.service.setRecords("EquipmentRoomBooking",
                          QJsonArray{booking("41", "2025-03-03 09:00:00", "2025-03-03 11:30:00")});
    auto api = fx.makeApi();
    ConsoleCapture console;
    const auto outcome = awaitTask(
        api->createReservation(3, "Client Lyon", "2025-03-04", "2025-03-04", startHour, endHour, assignTo));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    const auto sent = fx.requestsTo(QStringLiteral("/equipment-room-booking/"), "POST");
    QCOMPARE(sent.size(), 1);
    // The POST body wraps the fields as {"action":"create","data":...}.
    QCOMPARE(bodyOf(sent.first()), (QJsonObject{{"action", "create"}, {"data", data}}));
    QVERIFY(outcome.value->success);
    QCOMPARE(outcome.value->id, std::optional<qint64>(42));
    QVERIFY(console.contains(QStringLiteral("✅ createReservation")));
    // The list is the caller's to change.
    QVERIFY(api->reservations().isEmpty());
}

void TestBookingsPostits::deleteBody()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords("EquipmentRoomBooking",
                          QJsonArray{booking("42", "2025-03-03 09:00:00", "2025-03-03 11:30:00")});
    auto api = fx.makeApi();
    ConsoleCapture console;
    const auto outcome = awaitTask(api->deleteReservation(42));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    const auto sent = fx.requestsTo(QStringLiteral("/equipment-room-booking/"), "POST");
    QCOMPARE(sent.size(), 1);
    // Compared as raw bytes: compact JSON, action before data, and the id as a number.
    QCOMPARE(sent.first().body, QByteArray(R"({"action":"delete","data":{"id":42}})"));
    QVERIFY(outcome.value->success);
    // The fixture's store is empty afterwards, so the delete reached the stored record.
    QVERIFY(fx.service.records("EquipmentRoomBooking").isEmpty());
    QVERIFY(console.contains(QStringLiteral("✅ deleteReservation")));

    // An answer without its "id" report is no confirmed delete.
    fx.service.answerNext("POST", "/equipment-room-booking/", R"({"success":true})");
    const auto unconfirmed = awaitTask(api->deleteReservation(42));
    std::exception_ptr holder;
    // errorAs fills the holder with the thrown exception and succeeds only when it is a
    // DecodingError.
    QVERIFY(errorAs<DecodingError>(unconfirmed, holder));
}

void TestBookingsPostits::durationMinutes_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<qint64>("minutes");
    // 09:00 to 11:30 is 2.5 hours, 150 minutes.
    QTest::newRow("morning") << "2025-03-04 09:00:00" << "2025-03-04 11:30:00" << qint64(150);
    // 17:00 to 09:00 the next day is 16 hours, 960 minutes.
    QTest::newRow("over two days") << "2025-03-04 17:00:00" << "2025-03-05 09:00:00" << qint64(960);
    // An end before the start gives a negative result; it is not clamped to zero.
    QTest::newRow("end before start") << "2025-03-04 11:30:00" << "2025-03-04 09:00:00" << qint64(-150);
    // 119 seconds truncates to 1 minute rather than rounding to 2.
    QTest::newRow("partial minute cut") << "2025-03-04 09:00:00" << "2025-03-04 09:01:59" << qint64(1);
    // Three wall-clock hours but 120 minutes, because one hour is skipped that night in the zone
    // the test runs under; the result follows local time with its clock changes.
    QTest::newRow("across the spring change") << "2025-03-30 01:00:00" << "2025-03-30 04:00:00" << qint64(120);
    // The repeated hour reads as its first occurrence (summer time).
    QTest::newRow("across the autumn change") << "2025-10-26 02:30:00" << "2025-10-26 03:30:00" << qint64(120);
    // A date without seconds or a word that is no date gives 0 instead of an error.
    QTest::newRow("unreadable dates") << "2025-03-04 09:00" << "demain" << qint64(0);
    // Only the "yyyy-MM-dd HH:mm:ss" form is read: a 'T' separator or second 60 also gives 0.
    QTest::newRow("ISO form and second 60") << "2025-03-04T09:00:00" << "2025-03-04 09:00:60" << qint64(0);
}

void TestBookingsPostits::durationMinutes()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(qint64, minutes);
    // A default Reservation with only the two dates set, so durationMinutes depends on nothing
    // else.
    Reservation r;
    r.start_date = start;
    r.end_date = end;
    QCOMPARE(r.durationMinutes(), minutes);
}

void TestBookingsPostits::postitsOfTheWeek_data()
{
    // users is the list passed to the fetch, peopleList its expected text in the query, and
    // expected the ids that must remain.
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QString>("peopleList");
    QTest::addColumn<QStringList>("expected");
    // With bob and anna the ids come back as 1, 3, 4 in the store's order rather than grouped by
    // person; 2 is the Sunday and 5 belongs to zoe.
    QTest::newRow("two people in order") << QStringList{"bob", "anna"} << "[\"bob\", \"anna\"]"
                                         << QStringList{"1", "3", "4"};
    QTest::newRow("one person") << QStringList{"anna"} << "[\"anna\"]" << QStringList{"1", "4"};
    // An empty user list still sends a query, with "[]" as the filter, and yields an empty list.
    QTest::newRow("nobody") << QStringList{} << "[]" << QStringList{};
}

void TestBookingsPostits::postitsOfTheWeek()
{
    QFETCH(QStringList, users);
    QFETCH(QString, peopleList);
    QFETCH(QStringList, expected);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    QJsonObject noLink = postit("4", "2025-03-08", "anna");
    // Null id_item; it must decode as an empty optional.
    noLink.insert("id_item", QJsonValue::Null);
    fx.service.setRecords("Postit", QJsonArray{postit("1", "2025-03-03", "anna"),
                                               postit("2", "2025-03-09", "anna"), // the Sunday after
                                               postit("3", "2025-03-05", "bob"), noLink,
                                               postit("5", "2025-03-04", "zoe")});
    auto api = fx.makeApi();
    // Pre-fills a stale entry from an earlier week; after the fetch it must be gone, so the result
    // replaces the list rather than being merged into it.
    api->setPostits({PostIt{"old", "perso", {}, {}, {}, "ancien", "2025-02-25", "0", {}}});
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchWeekPostit(users, shownWednesday()));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    const auto sent = fx.requestsTo(QStringLiteral("/postit/"), "GET");
    QCOMPARE(sent.size(), 1);
    // Assignees are sent in the order given, quoted and separated by ", "; the date filter puts
    // both bounds on one key, Monday through Saturday.
    QCOMPARE(sent.first().query, QStringLiteral("{\n"
                                                "    Postit(\n"
                                                "        limit: 250\n"
                                                "        filter:{\n"
                                                "            assigned_to:{in:%1}\n"
                                                "            date:{gte:\"2025-03-03\",leq:\"2025-03-08\"}\n"
                                                "        }\n"
                                                "    )\n"
                                                "    {\n"
                                                "        id\n"
                                                "        type\n"
                                                "        id_item\n"
                                                "        libelle\n"
                                                "        date\n"
                                                "        status\n"
                                                "        assigned_to\n"
                                                "    }\n"
                                                "}")
                                     .arg(peopleList));
    QCOMPARE(ids(api->postits()), expected);
    // Exactly two lines: the method name when it starts and the count when it succeeds.
    QCOMPARE(console.lines(), (QStringList{QStringLiteral("fetchWeekPostit"),
                                           QStringLiteral("✅ PostIt trouvés : %1").arg(expected.size())}));
    for (const PostIt &p : api->postits()) {
        // Only post-it 4 lacks id_item; all others keep theirs.
        QCOMPARE(p.id_item.has_value(), p.id != QLatin1String("4"));
        // The query never requests these two fields, so they stay empty on every decoded post-it.
        QVERIFY(!p.invoice_system_id && !p.opportunity_id);
    }
}

void TestBookingsPostits::badPostitKeepsList_data()
{
    QTest::addColumn<QJsonObject>("bad");
    // Each row corrupts one field: a required libelle removed, or an id given as a number where a
    // string is required.
    QJsonObject noLibelle = postit("9", "2025-03-04", "anna");
    noLibelle.remove("libelle");
    QJsonObject numericId = postit("9", "2025-03-04", "anna");
    numericId.insert("id", 12);
    QJsonObject numericItem = postit("9", "2025-03-04", "anna");
    numericItem.insert("id_item", 144);
    QTest::newRow("libelle missing") << noLibelle;
    QTest::newRow("id as number") << numericId;
    QTest::newRow("id_item as number") << numericItem;
}

void TestBookingsPostits::badPostitKeepsList()
{
    QFETCH(QJsonObject, bad);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords("Postit", QJsonArray{postit("1", "2025-03-03", "anna")});
    auto api = fx.makeApi();
    QVERIFY(!awaitTask(api->fetchWeekPostit({"anna"}, shownWednesday())).failed());
    QCOMPARE(ids(api->postits()), QStringList{"1"});

    fx.service.setRecords("Postit", QJsonArray{postit("2", "2025-03-04", "anna"), bad});
    const auto outcome = awaitTask(api->fetchWeekPostit({"anna"}, shownWednesday()));
    std::exception_ptr holder;
    // A malformed record surfaces as a DecodingError from the task, and the list from the first
    // fetch is kept.
    QVERIFY2(errorAs<DecodingError>(outcome, holder), qPrintable(outcome.errorText()));
    QCOMPARE(ids(api->postits()), QStringList{"1"});
}

void TestBookingsPostits::updatePostitBody()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    QJsonObject done = postit("7", "2025-03-04", "anna");
    // Stored as done ("1"), so sending "0" is a real change the fixture's store can show.
    done.insert("status", "1");
    fx.service.setRecords("Postit", QJsonArray{done});
    auto api = fx.makeApi();
    QVERIFY(!awaitTask(api->fetchWeekPostit({"anna"}, shownWednesday())).failed());
    const QList<PostIt> before = api->postits();
    QCOMPARE(before.size(), 1);

    PostIt toggled = before.first();
    toggled.status = QStringLiteral("0");
    ConsoleCapture console;
    const auto outcome = awaitTask(api->updatePostit(toggled));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    const auto sent = fx.requestsTo(QStringLiteral("/postit/"), "PUT");
    QCOMPARE(sent.size(), 1);
    // The PUT carries only the id and the new state under the key "etat", not "status" and not the
    // rest of the post-it.
    QCOMPARE(bodyOf(sent.first()), (QJsonObject{{"action", "update"}, {"data", QJsonObject{{"id", "7"}, {"etat", "0"}}}}));
    QVERIFY(outcome.value->success);
    // The fixture's store shows the change under "status", the name used when reading.
    QCOMPARE(fx.service.records("Postit").first().toObject().value("status").toString(), QStringLiteral("0"));
    QVERIFY(console.contains(QStringLiteral("✅ updatePostit")));
    // The list is the grid's to patch.
    QCOMPARE(api->postits(), before);

    // A refusal by the service is returned, not thrown.
    fx.service.answerNext("PUT", "/postit/", R"({"success":false,"message":"verrouillé"})");
    const auto refused = awaitTask(api->updatePostit(toggled));
    // A success:false answer still completes the task; the caller reads success and message from
    // the value.
    QVERIFY(!refused.failed());
    QVERIFY(!refused.value->success);
    QCOMPARE(refused.value->message, std::optional<QString>("verrouillé"));
}

void TestBookingsPostits::weekday_data()
{
    // weekday numbers run from Sunday as 1 to Saturday as 7, not from Monday as 1.
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("weekday");
    // Monday 2025-03-03 is 2; Wednesday is 4 and Saturday 7.
    QTest::newRow("monday") << "2025-03-03" << 2;
    QTest::newRow("wednesday") << "2025-03-05" << 4;
    QTest::newRow("saturday") << "2025-03-08" << 7;
    // Sunday 2025-03-09, the day after the shown week, is 1.
    QTest::newRow("sunday") << "2025-03-09" << 1;
}

void TestBookingsPostits::weekday()
{
    QFETCH(QString, date);
    QFETCH(int, weekday);
    PostIt p;
    p.date = date;
    QCOMPARE(p.weekday(), weekday);
}

// Runs every private slot under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBookingsPostits)
#include "tst_bookings_postits.moc"
