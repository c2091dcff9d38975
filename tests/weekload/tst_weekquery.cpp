// The week item query: the query sent, the order of the fetches, the item
// list it leaves behind, and what a failure or a late answer leaves alone.
#include "ConsoleCapture.h"
#include "HeldService.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "platform/Errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// Wednesday 5 March 2025, noon in Paris: the week runs Monday 3 to Saturday 8.
QDateTime shownWednesday()
{
    return QDateTime(QDate(2025, 3, 5), QTime(12, 0));
}

QJsonObject item(const QString &id, const QString &who, const QString &start, const QString &end)
{
    return QJsonObject{{"id", id},
                       {"title", QStringLiteral("Atelier %1").arg(id)},
                       {"project_id", "144"},
                       {"time", 0.5},
                       {"start_date", start},
                       {"start_hour", "09:00"},
                       {"end_date", end},
                       {"end_hour", "13:00"},
                       {"assigned_people", who},
                       {"last_update", "2025-02-20 10:00:00"}};
}

QJsonObject absence(const QString &id, const QString &who, const QString &start, const QString &end)
{
    return QJsonObject{{"id", id},         {"pseudo", who},   {"start_date", start}, {"end_date", end},
                       {"half_day", 0},    {"hr_detail", ""}, {"type", "rtt"},       {"status", "accepted"}};
}

QJsonObject postit(const QString &id, const QString &date, const QString &who)
{
    return QJsonObject{{"id", id},     {"type", "perso"}, {"libelle", "Note " + id},
                       {"date", date}, {"status", "0"},   {"assigned_to", who}};
}

QStringList ids(const QList<Sprint> &list)
{
    QStringList out;
    for (const auto &s : list)
        out.append(s.id.startsWith(QLatin1String("ABSENCE")) ? QStringLiteral("ABSENCE ") + s.start_date : s.id);
    return out;
}

QStringList ids(const QList<PostIt> &list)
{
    QStringList out;
    for (const auto &p : list)
        out.append(p.id);
    return out;
}

QStringList ids(const QList<Reservation> &list)
{
    QStringList out;
    for (const auto &r : list)
        out.append(r.id);
    return out;
}

QStringList paths(const QList<PlanningService::Request> &requests)
{
    QStringList out;
    for (const auto &r : requests)
        out.append(r.path.mid(PlanningService::apiPrefix().size()));
    return out;
}

void seedWeek(PlanningService &service)
{
    service.setRecords("Sprint", QJsonArray{item("11", "anna", "2025-03-04", "2025-03-04"),
                                            item("12", "bob", "2025-03-06", "2025-03-07"),
                                            // from the Friday before into the Monday: not asked for
                                            item("13", "anna", "2025-02-28", "2025-03-03"),
                                            item("14", "zoe", "2025-03-05", "2025-03-05")});
    service.setRecords("Absence", QJsonArray{absence("1", "bob", "2025-03-05", "2025-03-05")});
    service.setRecords("Postit", QJsonArray{postit("7", "2025-03-04", "anna")});
}

// Starts a task without waiting for it; `out` tells when it has ended.
QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<TaskOutcome<void>> out)
{
    try {
        co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
}

Sprint marker(const QString &id)
{
    Sprint s;
    s.id = id;
    s.title = QStringLiteral("semaine précédente");
    s.start_date = s.end_date = s.last_update = QStringLiteral("2025-02-25");
    s.assigned_people = QStringLiteral("anna");
    return s;
}

// The answer to a held request. Each week's answer names its own records:
// "3-…" for the week of 3 March, "10-…" for the next.
QByteArray heldAnswer(const HeldService::Held &r)
{
    const QString tag = r.query.contains(QLatin1String("2025-03-03")) ? QStringLiteral("3") : QStringLiteral("10");
    const QString day = tag == QLatin1String("3") ? QStringLiteral("2025-03-04") : QStringLiteral("2025-03-11");
    QJsonObject data;
    if (r.path.endsWith(QLatin1String("/sprint/")))
        data.insert("Sprint", QJsonArray{item(tag + "-item", "anna", day, day)});
    else if (r.path.endsWith(QLatin1String("/postit/")))
        data.insert("Postit", QJsonArray{postit(tag + "-note", day, "anna")});
    else if (r.path.endsWith(QLatin1String("/equipment-room-booking/")))
        data.insert("EquipmentRoomBooking",
                    QJsonArray{QJsonObject{{"id", tag + "-car"}, {"equipment_room_id", "3"}, {"title", "Trajet"},
                                           {"start_date", day + " 09:00:00"}, {"end_date", day + " 10:00:00"}}});
    else
        data.insert("Absence", QJsonArray{});
    return QJsonDocument(QJsonObject{{"data", data}, {"success", true}}).toJson(QJsonDocument::Compact);
}

// Position of the first held request whose path ends with `path`, or -1.
qsizetype heldAt(const HeldService &held, const QString &path)
{
    for (qsizetype i = 0; i < held.pending().size(); ++i) {
        if (held.pending().at(i).path.endsWith(path))
            return i;
    }
    return -1;
}

} // namespace

class TestWeekQuery : public QObject
{
    Q_OBJECT

private slots:
    void queryText_data();
    void queryText();
    void itemsThenAbsences();
    void withoutPostits();
    void emptyAnswerKeepsAbsences();
    void failureLeavesListsAlone_data();
    void failureLeavesListsAlone();
    void olderWeekAnswerDoesNotWin_data();
    void olderWeekAnswerDoesNotWin();
    void olderWeekPostitsDoNotLand();
};

void TestWeekQuery::queryText_data()
{
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QDateTime>("shown");
    QTest::addColumn<QString>("peopleList");
    QTest::addColumn<QString>("monday");
    QTest::addColumn<QString>("saturday");

    QTest::newRow("p1 then p2") << QStringList{"p1", "p2"} << shownWednesday() << "[\"p1\", \"p2\"]"
                                << "2025-03-03" << "2025-03-08";
    QTest::newRow("p2 then p1, duplicate kept")
        << QStringList{"p2", "p1", "p2"} << shownWednesday() << "[\"p2\", \"p1\", \"p2\"]" << "2025-03-03"
        << "2025-03-08";
    QTest::newRow("nobody") << QStringList{} << shownWednesday() << "[]" << "2025-03-03" << "2025-03-08";
    QTest::newRow("week across the new year")
        << QStringList{"anna"} << QDateTime(QDate(2024, 12, 31), QTime(9, 0)) << "[\"anna\"]" << "2024-12-30"
        << "2025-01-04";
}

void TestWeekQuery::queryText()
{
    QFETCH(QStringList, users);
    QFETCH(QDateTime, shown);
    QFETCH(QString, peopleList);
    QFETCH(QString, monday);
    QFETCH(QString, saturday);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    auto api = fx.makeApi();
    const auto outcome = awaitTask(api->fetchSprints(users, shown, false));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    const auto sent = fx.requestsTo(QStringLiteral("/sprint/"), "GET");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().query, QStringLiteral("{\n"
                                                "    Sprint(\n"
                                                "        limit: 250\n"
                                                "        filter:{\n"
                                                "            assigned_people:{in:%1}\n"
                                                "            start_date:{gte:\"%2\"}\n"
                                                "            end_date:{leq:\"%3\"}\n"
                                                "        }\n"
                                                "    )\n"
                                                "    {\n"
                                                "        title\n"
                                                "        description\n"
                                                "        id\n"
                                                "        project_id\n"
                                                "        time\n"
                                                "        start_date\n"
                                                "        end_date\n"
                                                "        assigned_people\n"
                                                "        project_rate_card_id\n"
                                                "        start_hour\n"
                                                "        end_hour\n"
                                                "        last_update\n"
                                                "        tags\n"
                                                "        proposal_id\n"
                                                "    }\n"
                                                "}")
                                     .arg(peopleList, monday, saturday));
}

void TestWeekQuery::itemsThenAbsences()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    seedWeek(fx.service);
    auto api = fx.makeApi();
    api->setSelectPeople(UserSet{User{"1", "anna", "tessaro"}, User{"2", "bob", "tessaro"}});
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchSprints({"anna", "bob"}, shownWednesday(), true));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    QCOMPARE(paths(fx.service.requests()), (QStringList{"/sprint/", "/postit/", "/absence/"}));
    // The post-it and absence queries name the same people.
    for (const auto &r : fx.service.requests())
        QVERIFY2(r.query.contains(QLatin1String("{in:[\"anna\", \"bob\"]}")), qPrintable(r.query));
    QCOMPARE(ids(api->origSprints()), (QStringList{"11", "12", "ABSENCE 2025-03-05"}));
    QCOMPARE(ids(api->postits()), QStringList{"7"});
    QVERIFY(console.contains(QStringLiteral("✅ Week Sprints trouvés : 2")));
    // The week assembly ran on the new list.
    QCOMPARE(api->sprints().size(), 3);
}

void TestWeekQuery::withoutPostits()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    seedWeek(fx.service);
    auto api = fx.makeApi();
    const QList<PostIt> earlier{PostIt{"1", "perso", {}, {}, {}, "ancien", "2025-02-25", "0", {}}};
    api->setPostits(earlier);
    const auto outcome = awaitTask(api->fetchSprints({"anna", "bob"}, shownWednesday(), false));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(paths(fx.service.requests()), (QStringList{"/sprint/", "/absence/"}));
    QCOMPARE(api->postits(), earlier);
    QCOMPARE(ids(api->origSprints()), (QStringList{"11", "12", "ABSENCE 2025-03-05"}));
}

void TestWeekQuery::emptyAnswerKeepsAbsences()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    seedWeek(fx.service);
    auto api = fx.makeApi();
    api->setOrigSprints({marker("99")});
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchSprints({"bob"}, shownWednesday().addDays(-2), false));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    fx.service.setRecords("Sprint", {});
    const auto again = awaitTask(api->fetchSprints({"bob"}, shownWednesday(), false));
    QVERIFY2(!again.failed(), qPrintable(again.errorText()));
    QVERIFY(console.contains(QStringLiteral("✅ Week Sprints trouvés : 0")));
    QCOMPARE(ids(api->origSprints()), QStringList{"ABSENCE 2025-03-05"});
}

void TestWeekQuery::failureLeavesListsAlone_data()
{
    QTest::addColumn<QString>("failingPath");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("badItem");
    QTest::addColumn<bool>("postitsChange");

    const QByteArray refusal = R"({"success":false,"message":"panne"})";
    QTest::newRow("items refused") << "/sprint/" << 500 << refusal << false << false;
    QTest::newRow("items without body") << "/sprint/" << 204 << QByteArray() << false << false;
    QTest::newRow("one malformed item") << "" << 0 << QByteArray() << true << false;
    QTest::newRow("post-its refused") << "/postit/" << 503 << refusal << false << false;
    QTest::newRow("absences refused with a message") << "/absence/" << 500 << refusal << false << true;
    // The week must not show as if nobody were absent.
    QTest::newRow("absences refused without a body") << "/absence/" << 401 << QByteArray() << false << true;
    QTest::newRow("absences unavailable") << "/absence/" << 503 << QByteArray("<html>") << false << true;
    QTest::newRow("absences answer not UTF-8") << "/absence/" << 200 << QByteArray("{\"data\":\xff}") << false << true;
}

void TestWeekQuery::failureLeavesListsAlone()
{
    QFETCH(QString, failingPath);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, badItem);
    QFETCH(bool, postitsChange);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    seedWeek(fx.service);
    if (badItem) {
        QJsonObject numericProject = item("15", "anna", "2025-03-05", "2025-03-05");
        numericProject.insert("project_id", 144);
        QJsonArray items = fx.service.records("Sprint");
        items.append(numericProject);
        fx.service.setRecords("Sprint", items);
    }
    if (!failingPath.isEmpty())
        fx.service.failNext("GET", failingPath, status, body);

    auto api = fx.makeApi();
    api->setSelectPeople(UserSet{User{"1", "anna", "tessaro"}});
    const QList<Sprint> before{marker("98"), marker("99")};
    const QList<PostIt> earlier{PostIt{"1", "perso", {}, {}, {}, "ancien", "2025-02-25", "0", {}}};
    api->setOrigSprints(before);
    api->setSprints(before);
    api->setPostits(earlier);

    const auto outcome = awaitTask(api->fetchSprints({"anna", "bob"}, shownWednesday(), true));
    QVERIFY(outcome.finished);
    QVERIFY(outcome.failed());
    QCOMPARE(api->origSprints(), before);
    QCOMPARE(api->sprints(), before);
    if (postitsChange)
        QCOMPARE(ids(api->postits()), QStringList{"7"});
    else
        QCOMPARE(api->postits(), earlier);
}

void TestWeekQuery::olderWeekAnswerDoesNotWin_data()
{
    using Start = std::function<QCoro::Task<>(QuorvelAPI &, const QDateTime &)>;
    using Shown = std::function<QStringList(const QuorvelAPI &)>;
    QTest::addColumn<Start>("start");
    QTest::addColumn<Shown>("shown");

    QTest::newRow("items") << Start([](QuorvelAPI &api, const QDateTime &week) {
        return api.fetchSprints({"anna"}, week, true);
    }) << Shown([](const QuorvelAPI &api) { return ids(api.origSprints()) + ids(api.postits()); });
    QTest::newRow("bookings") << Start([](QuorvelAPI &api, const QDateTime &week) {
        return api.fetchWeekReservations(week);
    }) << Shown([](const QuorvelAPI &api) { return ids(api.reservations()); });
    QTest::newRow("post-its") << Start([](QuorvelAPI &api, const QDateTime &week) {
        return api.fetchWeekPostit({"anna"}, week);
    }) << Shown([](const QuorvelAPI &api) { return ids(api.postits()); });
}

// The user moves on to the next week before the first week's answer is back,
// and that answer arrives last: the lists must show the week asked for last.
void TestWeekQuery::olderWeekAnswerDoesNotWin()
{
    using Start = std::function<QCoro::Task<>(QuorvelAPI &, const QDateTime &)>;
    using Shown = std::function<QStringList(const QuorvelAPI &)>;
    QFETCH(Start, start);
    QFETCH(Shown, shown);

    ServiceFixture fx; // settings, cache and secrets; the answers come from `held`
    HeldService held;
    QVERIFY(held.ok());
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &fx.cache;
    Config config = fx.config();
    config.serviceUrl = held.url();
    QuorvelAPI api(config, options);

    const auto answerFor = heldAnswer;
    // Answers every waiting request except the ones `hold` keeps, until `done`.
    auto serveUntil = [&](const std::function<bool(const HeldService::Held &)> &hold, const std::function<bool()> &done) {
        return QTest::qWaitFor([&] {
            for (qsizetype i = 0; i < held.pending().size();) {
                if (hold(held.pending().at(i))) {
                    ++i;
                    continue;
                }
                held.answer(i, answerFor(held.pending().at(i)));
            }
            return done();
        }, 10000);
    };

    auto first = std::make_shared<TaskOutcome<void>>();
    auto second = std::make_shared<TaskOutcome<void>>();
    runInto(start(api, shownWednesday()), first);
    QTRY_COMPARE(held.pending().size(), 1);
    const QString openingPath = held.pending().first().path;
    auto isFirstWeeksOpening = [&openingPath](const HeldService::Held &r) {
        return r.path == openingPath && r.query.contains(QLatin1String("2025-03-03"));
    };
    runInto(start(api, shownWednesday().addDays(7)), second);

    QVERIFY(serveUntil(isFirstWeeksOpening, [&] { return second->finished; }));
    QVERIFY2(!second->failed(), qPrintable(second->errorText()));
    const QStringList nextWeek = shown(api);
    QVERIFY(!nextWeek.isEmpty());
    QVERIFY2(nextWeek.first().startsWith(QLatin1String("10-")), qPrintable(nextWeek.join(' ')));

    QVERIFY(serveUntil([](const HeldService::Held &) { return false; }, [&] { return first->finished; }));
    QVERIFY2(!first->failed(), qPrintable(first->errorText()));
    QCOMPARE(shown(api), nextWeek);
}

// The first week's post-its come back after the user has already asked for
// the next week: they must not show, even before the next week's arrive.
void TestWeekQuery::olderWeekPostitsDoNotLand()
{
    ServiceFixture fx;
    HeldService held;
    QVERIFY(held.ok());
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &fx.cache;
    Config config = fx.config();
    config.serviceUrl = held.url();
    QuorvelAPI api(config, options);

    auto first = std::make_shared<TaskOutcome<void>>();
    auto second = std::make_shared<TaskOutcome<void>>();
    runInto(api.fetchSprints({"anna"}, shownWednesday(), true), first);
    QTRY_COMPARE(held.pending().size(), 1);
    held.answer(0, heldAnswer(held.pending().at(0)));
    QTRY_VERIFY(heldAt(held, QStringLiteral("/postit/")) >= 0); // the first week's post-its are on their way

    runInto(api.fetchSprints({"anna"}, shownWednesday().addDays(7), true), second);
    QTRY_VERIFY(heldAt(held, QStringLiteral("/sprint/")) >= 0);
    const qsizetype olderNotes = heldAt(held, QStringLiteral("/postit/"));
    QVERIFY(held.pending().at(olderNotes).query.contains(QLatin1String("2025-03-03")));
    held.answer(olderNotes, heldAnswer(held.pending().at(olderNotes)));
    QTRY_VERIFY(first->finished);
    QVERIFY2(!first->failed(), qPrintable(first->errorText()));
    QVERIFY2(api.postits().isEmpty(), qPrintable(ids(api.postits()).join(' ')));
    QVERIFY(api.origSprints().isEmpty());

    QVERIFY(QTest::qWaitFor([&] {
        while (!held.pending().isEmpty())
            held.answer(0, heldAnswer(held.pending().at(0)));
        return second->finished;
    }, 10000));
    QVERIFY2(!second->failed(), qPrintable(second->errorText()));
    QCOMPARE(ids(api.postits()), QStringList{"10-note"});
    QCOMPARE(ids(api.origSprints()), QStringList{"10-item"});
}

QTEST_GUILESS_MAIN(TestWeekQuery)
#include "tst_weekquery.moc"
