// The week item query: the query sent, the order of the fetches, the item
// list it leaves behind, and what a failure or a late answer leaves alone.
#include "ConsoleCapture.h"
#include "HeldService.h"
#include "Ids.h"
#include "RawHttpServer.h"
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
    // A Wednesday, so the Monday-to-Saturday week asked for runs from 2025-03-03 to 2025-03-08.
    // queryText expects exactly these bounds, and heldAnswer tells the two weeks apart by whether
    // a query names that Monday.
    return QDateTime(QDate(2025, 3, 5), QTime(12, 0));
}

// Builds one item record in the form the service returns it. Every item is on project "144", half
// a day long, from 09:00 to 13:00, with its id repeated in its title, so records differ only by
// id, person and dates.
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

// An absence record is keyed by the person's pseudo, not by an assigned list. After a load the
// tests find it in origSprints as an entry whose id starts with "ABSENCE".
QJsonObject absence(const QString &id, const QString &who, const QString &start, const QString &end)
{
    return QJsonObject{{"id", id},         {"pseudo", who},   {"start_date", start}, {"end_date", end},
                       {"half_day", 0},    {"hr_detail", ""}, {"type", "rtt"},       {"status", "accepted"}};
}

// A personal post-it for one person on one day, with status "0".
QJsonObject postit(const QString &id, const QString &date, const QString &who)
{
    return QJsonObject{{"id", id},     {"type", "perso"}, {"libelle", "Note " + id},
                       {"date", date}, {"status", "0"},   {"assigned_to", who}};
}

// Absence entries are shown as "ABSENCE " plus their start date in place of their id, so
// comparisons do not depend on how those ids are made. For example, absence "1" for bob on
// 2025-03-05 shows as "ABSENCE 2025-03-05", while items keep their own ids.
QStringList ids(const QList<Sprint> &list)
{
    QStringList out;
    for (const auto &s : list)
        out.append(s.id.startsWith(QLatin1String("ABSENCE")) ? QStringLiteral("ABSENCE ") + s.start_date : s.id);
    return out;
}

// Keeps the request order and cuts the API prefix off each path, leaving e.g. "/sprint/", so a
// test can compare the order of the fetches as a plain list.
QStringList paths(const QList<PlanningService::Request> &requests)
{
    QStringList out;
    for (const auto &r : requests)
        out.append(r.path.mid(PlanningService::apiPrefix().size()));
    return out;
}

// Item 13 starts on the Friday before the week, so a start date filter of "on or after Monday"
// leaves it out. Item 14 belongs to zoe, so it drops out when only anna and bob are asked for.
// With anna and bob, only items 11 and 12 are expected back.
void seedWeek(PlanningService &service)
{
    service.setRecords("Sprint", QJsonArray{item("11", "anna", "2025-03-04", "2025-03-04"),
                                            item("12", "bob", "2025-03-06", "2025-03-07"),
                                            // from the Friday before into the Monday: not asked for
                                            item("13", "anna", "2025-02-28", "2025-03-03"),
                                            item("14", "zoe", "2025-03-05", "2025-03-05")});
    // Bob's absence falls on the shown Wednesday, inside the week, so it is expected after the
    // items in origSprints.
    service.setRecords("Absence", QJsonArray{absence("1", "bob", "2025-03-05", "2025-03-05")});
    service.setRecords("Postit", QJsonArray{postit("7", "2025-03-04", "anna")});
}

// Starts a task without waiting for it; `out` tells when it has ended.
QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<TaskOutcome<void>> out)
{
    // Every exception is caught and stored, because nobody awaits this wrapper: without the catch,
    // a failure of `task` would never reach the test.
    try {
        co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set after `error`, so a waiter that sees `finished` can already read any error.
    out->finished = true;
}

// A placeholder item dated the week before. A test puts it in a list before a load, then checks
// whether the load replaced the list or left it alone.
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
    // Any query that does not name 2025-03-03 is taken as the following week, so only two weeks
    // can be told apart. Their records get the prefix "3-" or "10-".
    const QString tag = r.query.contains(QLatin1String("2025-03-03")) ? QStringLiteral("3") : QStringLiteral("10");
    // The Tuesday of each week, so every answered record falls inside the week it was asked for.
    const QString day = tag == QLatin1String("3") ? QStringLiteral("2025-03-04") : QStringLiteral("2025-03-11");
    QJsonObject data;
    // The path picks the member of "data". Any read not matched by the three suffixes, such as the
    // absences, gets an empty Absence list.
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
    // The same envelope for every read: {"data": …, "success": true}, in compact JSON.
    return QJsonDocument(QJsonObject{{"data", data}, {"success", true}}).toJson(QJsonDocument::Compact);
}

// Position of the first held request whose path ends with `path`, or -1.
qsizetype heldAt(const HeldService &held, const QString &path)
{
    // The pending list is read again on each step, and the first match wins. When a path is
    // pending twice, as for two weeks' post-its, the older request has the lower position.
    for (qsizetype i = 0; i < held.pending().size(); ++i) {
        if (held.pending().at(i).path.endsWith(path))
            return i;
    }
    // The callers wrap this in QTRY_VERIFY(... >= 0) to wait until such a request is pending.
    return -1;
}


// A week of items kept by the test and served through a HeldService: reads
// answer what the items are when they are answered, writes change them. A test
// holds the requests it wants to answer late and serves the others.
class ItemWorld
{
public:
    // The items begin as given. Creates append to them and updates change them, so every later
    // read reflects all the writes answered so far.
    explicit ItemWorld(const QList<QJsonObject> &items) : m_items(items) {}

    QByteArray answer(const HeldService::Held &r)
    {
        // Reads ignore the query's filters. An item read returns every stored item, a post-it read
        // an empty list, and any other read an empty absence list.
        if (r.method == "GET") {
            QJsonObject data;
            if (r.path.endsWith(QLatin1String("/sprint/"))) {
                QJsonArray items;
                for (const QJsonObject &o : m_items)
                    items.append(o);
                data.insert("Sprint", items);
            } else if (r.path.endsWith(QLatin1String("/postit/"))) {
                data.insert("Postit", QJsonArray{});
            } else {
                data.insert("Absence", QJsonArray{});
            }
            return json(QJsonObject{{"data", data}, {"success", true}});
        }
        // A write carries its fields under "data" in the request body. POST is a create, and any
        // other method is handled as an update.
        const QJsonObject sent = QJsonDocument::fromJson(r.body).object().value("data").toObject();
        if (r.method == "POST") {
            // Ids start at 100 and go up by one per create, so a two-person create yields "100"
            // and "101", as the create tests expect.
            const QString id = QString::number(m_nextId++);
            // The create's member names are mapped onto the record's: sprint_name becomes title,
            // and num_days becomes time.
            m_items.append(QJsonObject{{"id", id},
                                       {"title", sent.value("sprint_name")},
                                       {"project_id", sent.value("project_id")},
                                       {"time", sent.value("num_days")},
                                       {"start_date", sent.value("start_date")},
                                       {"start_hour", sent.value("start_hour")},
                                       {"end_date", sent.value("end_date")},
                                       {"end_hour", sent.value("end_hour")},
                                       {"assigned_people", sent.value("assigned_people")},
                                       {"last_update", "2025-03-05 10:00:00"}});
            // The new id goes back as a number, although it is stored in the item as a string.
            return json(QJsonObject{{"success", true}, {"id", id.toLongLong()}});
        }
        // An update: the members sent replace the item's.
        for (QJsonObject &o : m_items) {
            if (o.value("id") == sent.value("id")) {
                for (const char *member : {"start_date", "start_hour", "end_date", "end_hour"})
                    o.insert(QLatin1String(member), sent.value(QLatin1String(member)));
            }
        }
        return json(QJsonObject{{"success", true}, {"id", sent.value("id").toString().toLongLong()}});
    }

    // The reads' answer as it stands now, to be sent later.
    QByteArray snapshot() { return answer(HeldService::Held{{}, "GET", QStringLiteral("/sprint/"), {}, {}}); }

private:
    // Compact JSON, matching the form heldAnswer sends.
    static QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

    // Kept in creation order. Tests that need a fixed order sort the ids afterwards with itemIds.
    QList<QJsonObject> m_items;
    // The id the next create will get.
    int m_nextId = 100;
};

// A client that speaks to a HeldService, with its settings, cache and secrets.
struct HeldClient {
    // Supplies the settings, cache and secrets, while every answer comes from `held`.
    ServiceFixture fx;
    HeldService held;
    std::unique_ptr<QuorvelAPI> api;
    // Counts the item reads that serveUntil answers. The tests reset it or preset it before the
    // part of a run they want to count.
    int itemReads = 0;

    HeldClient()
        : api(heldClient(fx, held))
    {
        // anna and bob are the selected people, so the client knows both pseudos, including for a
        // two-person create.
        api->setSelectPeople(UserSet{User{"1", "anna", "tessaro"}, User{"2", "bob", "tessaro"}});
    }

    // Answers every waiting request but the one at `keep` (a position in the
    // pending list, -1 for none) from the world, until `done`.
    bool serveUntil(ItemWorld &world, const std::function<bool()> &done, const QByteArray &keepMethod = {},
                    const QString &keepPath = {})
    {
        // qWaitFor runs the lambda again, with events processed in between, until it returns true
        // or 10000 ms pass. It returns false on timeout, which the callers hand to QVERIFY.
        return QTest::qWaitFor([&] {
            // A pending request is held back only when keepMethod is not empty and both its method
            // and its path suffix match. The index moves on only past such a request, so the loop
            // relies on each answered request leaving the pending list.
            for (qsizetype i = 0; i < held.pending().size();) {
                const HeldService::Held &r = held.pending().at(i);
                if (!keepMethod.isEmpty() && r.method == keepMethod && r.path.endsWith(keepPath)) {
                    ++i;
                    continue;
                }
                // Counted before the answer, so a read that finishes the wait is already included
                // when done() is checked.
                if (r.method == "GET" && r.path.endsWith(QLatin1String("/sprint/")))
                    ++itemReads;
                // The answer is built at the moment of answering, so a read sees every write the
                // world took before it.
                held.answer(i, world.answer(r));
            }
            // Checked after each full pass, so every request that can be answered has been
            // answered first.
            return done();
        }, 10000);
    }
};

// Sorted as strings, so order does not matter to the comparison, and "11" sorts after "101":
// {"100", "101", "102", "11"}.
QStringList itemIds(const QList<Sprint> &list)
{
    QStringList out;
    for (const Sprint &s : list)
        out.append(s.id);
    out.sort();
    return out;
}

Sprint newMeeting()
{
    Sprint s;
    // Marked as not yet saved, so the create path has to post it.
    s.id = Sprint::unsavedId;
    s.title = QStringLiteral("Réunion");
    s.project_id = QStringLiteral("144");
    // The meeting is on the shown Wednesday from 10:00 to 11:00, on project 144.
    s.time = 0.125f;
    s.start_date = s.end_date = QStringLiteral("2025-03-05");
    s.start_hour = QStringLiteral("10:00");
    s.end_hour = QStringLiteral("11:00");
    s.last_update = QStringLiteral("2025-03-05 10:00:00");
    return s;
}

// A client whose reads all go to one local server, which gives each the same
// answer and keeps each request line.
struct AnsweredClient {
    // The cache can take its file path from `dir` because `dir` is declared first and so is built
    // first.
    explicit AnsweredClient(const QByteArray &answer)
        : cache(dir.filePath(QStringLiteral("kv.json")))
    {
        // Stored, not asserted, so that each test can check `listening` with QVERIFY before it
        // goes on.
        listening = server.listen();
        // Every request gets status 200 and this same body, whatever its path, so one body has to
        // serve all the reads that a test makes.
        server.setReply(200, answer);
        Config config;
        config.serviceUrl = server.baseUrl().toString();
        // The service URL is the local server's, so all of this client's requests land there and
        // are captured.
        api = std::make_unique<QuorvelAPI>(config, QuorvelAPI::Options{false, false, &cache});
    }

    // Holds the cache file, and is removed with the client.
    QTemporaryDir dir;
    KeyValueStore cache;
    RawHttpServer server;
    bool listening = false;
    std::unique_ptr<QuorvelAPI> api;
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name.
class TestWeekQuery : public QObject
{
    Q_OBJECT

private slots:
    void queryText_data();
    void queryText();
    void longPseudosLeftOut_data();
    void longPseudosLeftOut();
    void longPseudosLeftOutOfEachRead_data();
    void longPseudosLeftOutOfEachRead();
    void itemsThenAbsences();
    void withoutPostits();
    void emptyAnswerKeepsAbsences();
    void failureLeavesListsAlone_data();
    void failureLeavesListsAlone();
    void olderWeekAnswerDoesNotWin_data();
    void olderWeekAnswerDoesNotWin();
    void olderWeekPostitsDoNotLand();
    void createDuringLoadIsKept();
    void moveDuringLoadIsKept();
    void writesUnderWayGiveOneFreshLoad();
};

void TestWeekQuery::queryText_data()
{
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QDateTime>("shown");
    QTest::addColumn<QString>("peopleList");
    QTest::addColumn<QString>("monday");
    QTest::addColumn<QString>("saturday");

    // The people list is expected as given, in order, written with quotes and ", " between names.
    QTest::newRow("p1 then p2") << QStringList{"p1", "p2"} << shownWednesday() << "[\"p1\", \"p2\"]"
                                << "2025-03-03" << "2025-03-08";
    // Duplicates and order are kept, so the list is expected exactly as passed.
    QTest::newRow("p2 then p1, duplicate kept")
        << QStringList{"p2", "p1", "p2"} << shownWednesday() << "[\"p2\", \"p1\", \"p2\"]" << "2025-03-03"
        << "2025-03-08";
    // With nobody asked for, the query still goes out with an empty list.
    QTest::newRow("nobody") << QStringList{} << shownWednesday() << "[]" << "2025-03-03" << "2025-03-08";
    // Tuesday 31 December 2024 gives Monday 30 December 2024 and Saturday 4 January 2025, a week
    // that crosses the year.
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
    // The third argument is false, so no post-it read is asked for. Only the single item read is
    // examined here.
    const auto outcome = awaitTask(api->fetchSprints(users, shown, false));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    const auto sent = fx.requestsTo(QStringLiteral("/sprint/"), "GET");
    // Exactly one item read, whatever the list of people.
    QCOMPARE(sent.size(), 1);
    // Compared character for character, so the indentation, the line breaks, the limit of 250 and
    // the order of the fields all count.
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

void TestWeekQuery::longPseudosLeftOut_data()
{
    QTest::addColumn<QString>("pseudo");
    // The pseudo as the address carries it inside the "in" lists, quoted; empty
    // when the pseudo is left out.
    QTest::addColumn<QByteArray>("inAddress");

    // The second value is é's UTF-8 bytes in percent form, used to build the expected address.
    const QString e = QStringLiteral("é");
    const QByteArray eEncoded = "%C3%A9";
    QTest::newRow("a short name") << QStringLiteral("bob") << QByteArray("%22bob%22");
    QTest::newRow("accents, a hyphen and an apostrophe")
        << QStringLiteral("Zoë-Éléonore d'Aubigné")
        << QByteArray("%22Zo%C3%AB-%C3%89l%C3%A9onore%20d%5C%27Aubign%C3%A9%22");
    // 256 é are 256 UTF-16 code units, exactly at the limit, so the pseudo is still named.
    QTest::newRow("at the limit, accented") << e.repeated(256) << "%22" + eEncoded.repeated(256) + "%22";
    // 254 é plus one emoji, which is two UTF-16 code units, comes to 256, so this pseudo is still
    // at the limit.
    QTest::newRow("at the limit, ending outside the basic plane")
        << e.repeated(254) + QStringLiteral("😀") << "%22" + eEncoded.repeated(254) + "%F0%9F%98%80%22";
    // 257 code units, one past the limit, so the pseudo is left out and the expected address is
    // empty.
    QTest::newRow("one past the limit") << e.repeated(257) << QByteArray();
    // 255 é plus the emoji's two code units make 257, one past the limit.
    QTest::newRow("one past the limit by a character outside the basic plane")
        << e.repeated(255) + QStringLiteral("😀") << QByteArray();
    QTest::newRow("ten thousand characters") << QStringLiteral("x").repeated(10000) << QByteArray();
}

// A pseudo of up to 256 characters (UTF-16 code units) is named in the three
// reads of the week exactly as before; a longer one is left out of them, told
// once on the console by its first 40 characters, and the others' reads go.
void TestWeekQuery::longPseudosLeftOut()
{
    QFETCH(QString, pseudo);
    QFETCH(QByteArray, inAddress);

    // One body has lists for all three members, so it answers the item, post-it and absence reads
    // alike.
    AnsweredClient client(R"({"data":{"Sprint":[],"Postit":[],"Absence":[]},"success":true})");
    QVERIFY(client.listening);
    QuorvelAPI &api = *client.api;
    const RawHttpServer &server = client.server;

    // Captures the console lines, to count the warnings about pseudos that are left out.
    ConsoleCapture console;
    // Named twice: told once.
    const QStringList people{"anna", pseudo, pseudo};
    // Post-its are asked for, so three reads are expected.
    const auto outcome = awaitTask(api.fetchSprints(people, shownWednesday(), true));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    QStringList paths;
    // Each captured request line is checked on its own. Its path is kept up to the '?'.
    for (const RawHttpServer::Captured &c : server.captured()) {
        const QByteArray line = c.requestLine;
        paths.append(QString::fromLatin1(line.left(line.indexOf('?'))));
        // ["anna", pseudo, pseudo], or ["anna"] alone.
        const QByteArray list = inAddress.isEmpty() ? QByteArray("%5B%22anna%22%5D")
                                                    : "%5B%22anna%22%2C%20" + inAddress + "%2C%20" + inAddress + "%5D";
        // The list must appear after the encoded "in", exactly as built above.
        QVERIFY2(line.contains("%3A%7Bin%3A" + list + "%7D"), line.left(300).constData());
        // Seen twice when kept: the duplicate is sent, just as queryText shows.
        QVERIFY2(inAddress.isEmpty() || line.count(inAddress) == 2, line.left(300).constData());
        // When the pseudo is left out, the line must stay short. A pseudo of 10000 characters left
        // in would take it past 2000 bytes.
        QVERIFY2(!inAddress.isEmpty() || line.size() < 2000, line.left(300).constData());
    }
    // The same order as itemsThenAbsences: items, then post-its, then absences.
    QCOMPARE(paths, (QStringList{"GET /api/v2/sprint/", "GET /api/v2/postit/", "GET /api/v2/absence/"}));

    // Only the warning lines are kept, found by their fixed phrase.
    const QStringList told = console.lines().filter(QStringLiteral("Personne laissée"));
    if (inAddress.isEmpty()) {
        // One line only, though the pseudo is named twice. It gives the length in UTF-16 code
        // units and the first 40 of them, so an emoji that ends a pseudo counts as two.
        QCOMPARE(told,
                 QStringList{QStringLiteral("⚠️ Personne laissée hors de la lecture de la semaine, son pseudo a %1 "
                                            "caractères : %2…")
                                 .arg(pseudo.size())
                                 .arg(pseudo.left(40))});
    } else {
        QCOMPARE(told, QStringList());
    }
}

void TestWeekQuery::longPseudosLeftOutOfEachRead_data()
{
    // The post-it read and the absence read are tested one at a time, each called directly.
    QTest::addColumn<QString>("read"); // "/postit/" or "/absence/"
    QTest::addColumn<QString>("pseudo");

    const QString e = QStringLiteral("é");
    const QStringList reads{QStringLiteral("/postit/"), QStringLiteral("/absence/")};
    for (const QString &read : reads) {
        const QByteArray tag = read.toLatin1();
        // 257 é is one code unit past the limit.
        QTest::newRow((tag + " one past the limit").constData()) << read << e.repeated(257);
        // 10 << 20 is 10485760 characters, far too large for any request line.
        QTest::newRow((tag + " ten megabytes").constData()) << read << QStringLiteral("x").repeated(10 << 20);
    }
}

// The post-its' and the absences' reads are the client's own, called by the
// week load and open to any caller: each leaves out a pseudo past 256
// characters by itself, whoever filtered the people before, and reads the
// others' week.
void TestWeekQuery::longPseudosLeftOutOfEachRead()
{
    QFETCH(QString, read);
    QFETCH(QString, pseudo);

    // The server answers both reads with anna's and bob's records, so the result depends only on
    // what the client keeps.
    const QJsonObject data{
        {"Postit", QJsonArray{postit("7", "2025-03-04", "anna"), postit("8", "2025-03-06", "bob")}},
        {"Absence", QJsonArray{absence("1", "anna", "2025-03-04", "2025-03-04"),
                               absence("2", "bob", "2025-03-06", "2025-03-06")}}};
    AnsweredClient client(QJsonDocument(QJsonObject{{"data", data}, {"success", true}}).toJson(QJsonDocument::Compact));
    QVERIFY(client.listening);
    QuorvelAPI &api = *client.api;
    const RawHttpServer &server = client.server;

    // The long pseudo sits between the two short ones, so leaving it out must not drop bob.
    const QStringList people{"anna", pseudo, "bob"};
    QStringList got;
    // Each record is reduced to "person date", so both reads compare against the same expected
    // list.
    if (read == QLatin1String("/postit/")) {
        const auto outcome = awaitTask(api.fetchWeekPostit(people, shownWednesday()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
        for (const PostIt &p : api.postits())
            got.append(p.assigned_to.value_or(QString()) + u' ' + p.date);
    } else {
        const auto outcome = awaitTask(api.fetchWeekAbsences(people, shownWednesday()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
        for (const Sprint &s : *outcome.value)
            got.append(s.assigned_people + u' ' + s.start_date);
    }
    // Both records come back in the server's order. Nothing belongs to the long pseudo, since the
    // server answers only for anna and bob.
    QCOMPARE(got, (QStringList{"anna 2025-03-04", "bob 2025-03-06"}));

    // One request, naming ["anna", "bob"] and nothing of the long pseudo.
    QCOMPARE(server.captured().size(), 1);
    // A single request: the long pseudo does not split the read or add another one.
    const QByteArray line = server.captured().first().requestLine;
    QVERIFY2(line.startsWith("GET /api/v2" + read.toLatin1() + '?'), line.left(300).constData());
    QVERIFY2(line.contains("%3A%7Bin%3A%5B%22anna%22%2C%20%22bob%22%5D%7D"), line.left(300).constData());
    // The percent form of the pseudo's first 20 characters. It must not appear anywhere in the
    // line.
    const QByteArray start = QUrl::toPercentEncoding(pseudo.left(20));
    QVERIFY2(!line.contains(start), line.left(300).constData());
    // Under 2000 bytes, even for the ten-megabyte pseudo.
    QVERIFY2(line.size() < 2000, qPrintable(QStringLiteral("a request line of %1 bytes").arg(line.size())));
}

void TestWeekQuery::itemsThenAbsences()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    seedWeek(fx.service);
    auto api = fx.makeApi();
    // Both queried people are among the selected people.
    api->setSelectPeople(UserSet{User{"1", "anna", "tessaro"}, User{"2", "bob", "tessaro"}});
    ConsoleCapture console;
    // Post-its are asked for, so the order is expected to be the item read, then the post-it read,
    // then the absence read.
    const auto outcome = awaitTask(api->fetchSprints({"anna", "bob"}, shownWednesday(), true));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    QCOMPARE(paths(fx.service.requests()), (QStringList{"/sprint/", "/postit/", "/absence/"}));
    // The post-it and absence queries name the same people.
    for (const auto &r : fx.service.requests())
        QVERIFY2(r.query.contains(QLatin1String("{in:[\"anna\", \"bob\"]}")), qPrintable(r.query));
    // Item 13 is out by its start date and item 14 by its person. Bob's absence follows the items.
    QCOMPARE(ids(api->origSprints()), (QStringList{"11", "12", "ABSENCE 2025-03-05"}));
    QCOMPARE(ids(api->postits()), QStringList{"7"});
    // The count is 2: the console counts only the items read, not the absence added after them.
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
    // A post-it from the week before. The post-it list must keep it when no post-it read is made.
    const QList<PostIt> earlier{PostIt{"1", "perso", {}, {}, {}, "ancien", "2025-02-25", "0", {}}};
    api->setPostits(earlier);
    // With false, the post-it read is left out: only the item read and the absence read go out.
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
    // A marker that the first load must replace.
    api->setOrigSprints({marker("99")});
    ConsoleCapture console;
    // Two days before the Wednesday is Monday 3 March, so this load covers the same week.
    const auto outcome = awaitTask(api->fetchSprints({"bob"}, shownWednesday().addDays(-2), false));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    // All items are removed, so the second load's item read comes back empty.
    fx.service.setRecords("Sprint", {});
    const auto again = awaitTask(api->fetchSprints({"bob"}, shownWednesday(), false));
    QVERIFY2(!again.failed(), qPrintable(again.errorText()));
    // The console reports zero items.
    QVERIFY(console.contains(QStringLiteral("✅ Week Sprints trouvés : 0")));
    // The empty item answer still replaces the list, and bob's absence is still added. Neither the
    // marker nor item 12 from the first load remains.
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
    // No request fails here. Instead one item carries a project_id the client does not expect, and
    // that alone must fail the load.
    QTest::newRow("one malformed item") << "" << 0 << QByteArray() << true << false;
    QTest::newRow("post-its refused") << "/postit/" << 503 << refusal << false << false;
    // postitsChange is true only when the absences fail. By then the post-it read, which comes
    // before them, has already put post-it "7" in place.
    QTest::newRow("absences refused with a message") << "/absence/" << 500 << refusal << false << true;
    // The week must not show as if nobody were absent.
    QTest::newRow("absences refused without a body") << "/absence/" << 401 << QByteArray() << false << true;
    QTest::newRow("absences unavailable") << "/absence/" << 503 << QByteArray("<html>") << false << true;
    // A body that is not valid UTF-8 under status 200 must also count as a failure.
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
    // Item 15 is a valid item except that its project_id is a number, not a string.
    if (badItem) {
        QJsonObject numericProject = item("15", "anna", "2025-03-05", "2025-03-05");
        numericProject.insert("project_id", 144);
        QJsonArray items = fx.service.records("Sprint");
        items.append(numericProject);
        fx.service.setRecords("Sprint", items);
    }
    // Only the next GET to that path fails, with the row's status and body.
    if (!failingPath.isEmpty())
        fx.service.failNext("GET", failingPath, status, body);

    auto api = fx.makeApi();
    api->setSelectPeople(UserSet{User{"1", "anna", "tessaro"}});
    // The same two markers fill both lists, so any change to either one shows.
    const QList<Sprint> before{marker("98"), marker("99")};
    const QList<PostIt> earlier{PostIt{"1", "perso", {}, {}, {}, "ancien", "2025-02-25", "0", {}}};
    api->setOrigSprints(before);
    api->setSprints(before);
    api->setPostits(earlier);

    // Post-its are asked for, so all three reads can run before the row's failure.
    const auto outcome = awaitTask(api->fetchSprints({"anna", "bob"}, shownWednesday(), true));
    // The load must end and report the failure instead of hanging.
    QVERIFY(outcome.finished);
    QVERIFY(outcome.failed());
    // On any failure, both item lists keep their markers.
    QCOMPARE(api->origSprints(), before);
    QCOMPARE(api->sprints(), before);
    // When the items fail, or the post-its themselves, the earlier post-it stays in place.
    if (postitsChange)
        QCOMPARE(ids(api->postits()), QStringList{"7"});
    else
        QCOMPARE(api->postits(), earlier);
}

void TestWeekQuery::olderWeekAnswerDoesNotWin_data()
{
    using Start = std::function<QCoro::Task<>(QuorvelAPI &, const QDateTime &)>;
    using Shown = std::function<QStringList(const QuorvelAPI &)>;
    // Each row is a way to start a week's load (Start) and a way to read the list that load fills
    // (Shown).
    QTest::addColumn<Start>("start");
    QTest::addColumn<Shown>("shown");

    // For the items, the shown list is the items followed by the post-its, so a late answer to
    // either one would show.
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
    const auto client = heldClient(fx, held);
    QuorvelAPI &api = *client;

    // Every held request is answered with heldAnswer, whose records name their week.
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

    // Shared with the runInto wrappers, which go on running after each start call returns.
    auto first = std::make_shared<TaskOutcome<void>>();
    auto second = std::make_shared<TaskOutcome<void>>();
    runInto(start(api, shownWednesday()), first);
    // The first week's opening request is now pending, before the next week is asked for.
    QTRY_COMPARE(held.pending().size(), 1);
    // Whichever request the row's load opens with. Its path is used to hold back that one request
    // of the first week.
    const QString openingPath = held.pending().first().path;
    auto isFirstWeeksOpening = [&openingPath](const HeldService::Held &r) {
        return r.path == openingPath && r.query.contains(QLatin1String("2025-03-03"));
    };
    // Seven days later: a query naming 2025-03-10, which heldAnswer treats as the second week.
    runInto(start(api, shownWednesday().addDays(7)), second);

    // Everything but the first week's opening request is answered, until the second load has
    // ended.
    QVERIFY(serveUntil(isFirstWeeksOpening, [&] { return second->finished; }));
    QVERIFY2(!second->failed(), qPrintable(second->errorText()));
    const QStringList nextWeek = shown(api);
    QVERIFY(!nextWeek.isEmpty());
    // The second week's records are the ones shown.
    QVERIFY2(nextWeek.first().startsWith(QLatin1String("10-")), qPrintable(nextWeek.join(' ')));

    // Now everything is answered, including the held request, until the first load ends too.
    QVERIFY(serveUntil([](const HeldService::Held &) { return false; }, [&] { return first->finished; }));
    QVERIFY2(!first->failed(), qPrintable(first->errorText()));
    // The first load ends without error but changes nothing that is shown.
    QCOMPARE(shown(api), nextWeek);
}

// The first week's post-its come back after the user has already asked for
// the next week: they must not show, even before the next week's arrive.
void TestWeekQuery::olderWeekPostitsDoNotLand()
{
    ServiceFixture fx;
    HeldService held;
    QVERIFY(held.ok());
    const auto client = heldClient(fx, held);
    QuorvelAPI &api = *client;

    auto first = std::make_shared<TaskOutcome<void>>();
    auto second = std::make_shared<TaskOutcome<void>>();
    runInto(api.fetchSprints({"anna"}, shownWednesday(), true), first);
    // Only the item read of the first load is pending.
    QTRY_COMPARE(held.pending().size(), 1);
    // The first week's items are answered, so its post-it read goes out next.
    held.answer(0, heldAnswer(held.pending().at(0)));
    QTRY_VERIFY(heldAt(held, QStringLiteral("/postit/")) >= 0); // the first week's post-its are on their way

    // The second week's load starts while the first week's post-it read is still waiting.
    runInto(api.fetchSprints({"anna"}, shownWednesday().addDays(7), true), second);
    QTRY_VERIFY(heldAt(held, QStringLiteral("/sprint/")) >= 0);
    // The first post-it request in the pending list. The next line checks that it is the first
    // week's, by its Monday.
    const qsizetype olderNotes = heldAt(held, QStringLiteral("/postit/"));
    QVERIFY(held.pending().at(olderNotes).query.contains(QLatin1String("2025-03-03")));
    // Only the old post-its are answered, before anything of the second week has come back.
    held.answer(olderNotes, heldAnswer(held.pending().at(olderNotes)));
    QTRY_VERIFY(first->finished);
    QVERIFY2(!first->failed(), qPrintable(first->errorText()));
    // The first load ends but publishes neither its post-its nor its items, although its item read
    // was answered.
    QVERIFY2(api.postits().isEmpty(), qPrintable(ids(api.postits()).join(' ')));
    QVERIFY(api.origSprints().isEmpty());

    // Everything left is answered, oldest first, until the second load ends.
    QVERIFY(QTest::qWaitFor([&] {
        while (!held.pending().isEmpty())
            held.answer(0, heldAnswer(held.pending().at(0)));
        return second->finished;
    }, 10000));
    QVERIFY2(!second->failed(), qPrintable(second->errorText()));
    // Only the second week's records are left showing.
    QCOMPARE(ids(api.postits()), QStringList{"10-note"});
    QCOMPARE(ids(api.origSprints()), QStringList{"10-item"});
}


// The week's item read is on its way when a two-person create succeeds; the
// read then answers without the new copies. They must stay, and the week is
// read again.
void TestWeekQuery::createDuringLoadIsKept()
{
    HeldClient c;
    QVERIFY(c.held.ok());
    ItemWorld world({item("11", "anna", "2025-03-04", "2025-03-04")});

    auto load = std::make_shared<TaskOutcome<void>>();
    runInto(c.api->fetchSprints({"anna", "bob"}, shownWednesday(), false), load);
    // The week's item read is now held.
    QTRY_VERIFY(c.held.find("GET", QStringLiteral("/sprint/")) >= 0);
    // The answer as it stands before the create: only item 11. It is sent later as the late
    // answer.
    const QByteArray stale = world.snapshot();

    auto create = std::make_shared<TaskOutcome<void>>();
    // A create of one meeting for two people. The world answers each copy with the next id.
    runInto(c.api->createSprintForPeople(Sprint{}, newMeeting(), {}, {"anna", "bob"}), create);
    // Every request but the held item read is answered, until the create ends.
    QVERIFY(c.serveUntil(world, [&] { return create->finished; }, "GET", QStringLiteral("/sprint/")));
    QVERIFY2(!create->failed(), qPrintable(create->errorText()));
    // Both copies, "100" and "101", are in the list as soon as the create ends, before any read
    // has returned.
    QCOMPARE(itemIds(c.api->origSprints()), (QStringList{"100", "101"}));

    // The held read gets the stale answer, which does not name 100 or 101.
    c.held.answer(c.held.find("GET", QStringLiteral("/sprint/")), stale);
    // Counts the held read just answered, so the check further on also covers one fresh read.
    c.itemReads = 1;
    QVERIFY(c.serveUntil(world, [&] { return load->finished; }));
    QVERIFY2(!load->failed(), qPrintable(load->errorText()));
    // The new copies stay beside item 11, which the world still holds.
    QCOMPARE(itemIds(c.api->origSprints()), (QStringList{"100", "101", "11"}));
    QCOMPARE(c.itemReads, 2); // the set-aside read and one fresh read
    // Two entries are shown: item 11 and the meeting. The meeting's two copies show as one entry
    // with both people.
    QTRY_COMPARE(c.api->sprints().size(), 2);
    for (const Sprint &s : c.api->sprints()) {
        if (s.title != QLatin1String("Réunion"))
            continue;
        QStringList users = s._users.value_or(QStringList{});
        users.sort();
        QCOMPARE(users, (QStringList{"anna", "bob"}));
    }
}

// A moved item must not come back at its old place from a read that started
// before the move: the next edit would send the old hours back.
void TestWeekQuery::moveDuringLoadIsKept()
{
    HeldClient c;
    QVERIFY(c.held.ok());
    ItemWorld world({item("11", "anna", "2025-03-04", "2025-03-04")});
    auto first = std::make_shared<TaskOutcome<void>>();
    runInto(c.api->fetchSprints({"anna"}, shownWednesday(), false), first);
    // A first, complete load, so the week shows item 11 before the move.
    QVERIFY(c.serveUntil(world, [&] { return first->finished; }));
    QTRY_COMPARE(c.api->sprints().size(), 1);
    // The item as shown, which the move is made from.
    const Sprint shown = c.api->sprints().first();

    auto load = std::make_shared<TaskOutcome<void>>();
    runInto(c.api->fetchSprints({"anna"}, shownWednesday(), false), load);
    QTRY_VERIFY(c.held.find("GET", QStringLiteral("/sprint/")) >= 0);
    // Still holds the item at 09:00 to 13:00, as it was before the move.
    const QByteArray stale = world.snapshot();

    Sprint moved = shown;
    moved.start_hour = QStringLiteral("14:00");
    moved.end_hour = QStringLiteral("18:00");
    auto move = std::make_shared<TaskOutcome<void>>();
    // The move changes only the hours, to 14:00 to 18:00. The world copies these into item 11.
    runInto(c.api->updateSprintPeople(shown, moved, {}, {"anna"}, false), move);
    // The held item read is kept back, so the move ends while the stale read is still under way.
    QVERIFY(c.serveUntil(world, [&] { return move->finished; }, "GET", QStringLiteral("/sprint/")));
    QVERIFY2(!move->failed(), qPrintable(move->errorText()));

    // Only the reads from here on are counted.
    c.itemReads = 0;
    c.held.answer(c.held.find("GET", QStringLiteral("/sprint/")), stale);
    QVERIFY(c.serveUntil(world, [&] { return load->finished; }));
    QVERIFY2(!load->failed(), qPrintable(load->errorText()));
    QCOMPARE(c.api->origSprints().size(), 1);
    // The stale answer does not bring back 09:00: the list holds the moved hours, read afresh.
    QCOMPARE(c.api->origSprints().first().start_hour, std::optional<QString>(QStringLiteral("14:00")));
    QCOMPARE(c.itemReads, 1); // the fresh read
    QTRY_COMPARE(c.api->sprints().size(), 1);
    QCOMPARE(c.api->sprints().first().start_hour, std::optional<QString>(QStringLiteral("14:00")));
}

// The read answers while a three-person create is still under way: nothing is
// published over it, and once the create has ended the week is read once
// more, not once per copy.
void TestWeekQuery::writesUnderWayGiveOneFreshLoad()
{
    HeldClient c;
    QVERIFY(c.held.ok());
    ItemWorld world({item("11", "anna", "2025-03-04", "2025-03-04")});
    // zoe is selected as well, so the create can make a copy for each of the three people.
    c.api->setSelectPeople(UserSet{User{"1", "anna", "tessaro"}, User{"2", "bob", "tessaro"},
                                   User{"3", "zoe", "tessaro"}});

    auto load = std::make_shared<TaskOutcome<void>>();
    runInto(c.api->fetchSprints({"anna", "bob", "zoe"}, shownWednesday(), false), load);
    QTRY_VERIFY(c.held.find("GET", QStringLiteral("/sprint/")) >= 0);
    const QByteArray stale = world.snapshot();

    auto create = std::make_shared<TaskOutcome<void>>();
    runInto(c.api->createSprintForPeople(Sprint{}, newMeeting(), {}, {"anna", "bob", "zoe"}), create);
    // The first copy is made; the second waits.
    QTRY_VERIFY(c.held.find("POST", QStringLiteral("/sprint/")) >= 0);
    // The first copy's request. Answering it gives id "100".
    const qsizetype firstCopy = c.held.find("POST", QStringLiteral("/sprint/"));
    c.held.answer(firstCopy, world.answer(c.held.pending().at(firstCopy)));
    // The second copy's POST is now pending. The create is still under way.
    QTRY_VERIFY(c.held.find("POST", QStringLiteral("/sprint/")) >= 0);

    // The read answers now, and the load ends without publishing.
    c.held.answer(c.held.find("GET", QStringLiteral("/sprint/")), stale);
    // The creates are held while everything else is answered. The load has to end while the create
    // is still open.
    QVERIFY(c.serveUntil(world, [&] { return load->finished; }, "POST", QStringLiteral("/sprint/")));
    QVERIFY2(!load->failed(), qPrintable(load->errorText()));
    // Only the first copy shows. The stale answer, with item 11, is not published over the create
    // under way.
    QCOMPARE(itemIds(c.api->origSprints()), QStringList{"100"});

    c.itemReads = 0;
    // Everything is answered until the create has ended, one item read has been made, nothing is
    // pending, and all four items are in the list.
    QVERIFY(c.serveUntil(world, [&] {
        return create->finished && c.itemReads == 1 && c.held.pending().isEmpty()
            && c.api->origSprints().size() == 4;
    }));
    QVERIFY2(!create->failed(), qPrintable(create->errorText()));
    // All three copies and item 11 are in the list, sorted as strings.
    QCOMPARE(itemIds(c.api->origSprints()), (QStringList{"100", "101", "102", "11"}));
    // One fresh read in all, not one per copy.
    QCOMPARE(c.itemReads, 1);
    // Two entries are shown: item 11 and the meeting's three copies as one.
    QTRY_COMPARE(c.api->sprints().size(), 2);
}

// Runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestWeekQuery)
#include "tst_weekquery.moc"
