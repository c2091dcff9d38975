// The demo data (its records must decode in the client and be placed in the
// asked week) and the quorvel-planning-service executable.
#include "PlanningService.h"
#include "ServiceHttp.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How the client decodes each member: S text, N number, I whole number;
// a trailing '?' marks a member that may be missing or null.
using Schema = QMap<QString, QString>;

// Builds the table once, as a function-local static, on first call. recordsDecode makes one data
// row per key, so an entity added here is tested at once. typeProblem treats any member not listed
// for an entity as an error.
const QMap<QString, Schema> &schemas()
{
    // Each value is one kind letter followed by an optional '?'. typeProblem reads only the first
    // character and the trailing '?', so "N?" is a number that may be absent or null.
    static const QMap<QString, Schema> s{
        {"User", {{"id", "S"}, {"pseudo", "S"}, {"entity", "S"}}},
        {"Sprint",
         {{"id", "S"}, {"title", "S"}, {"description", "S?"}, {"project_id", "S?"}, {"time", "N"},
          {"start_date", "S"}, {"start_hour", "S?"}, {"end_date", "S"}, {"end_hour", "S?"},
          {"assigned_people", "S"}, {"project_rate_card_id", "S?"}, {"last_update", "S"}, {"tags", "S?"},
          {"proposal_id", "S?"}}},
        {"Absence",
         {{"id", "S"}, {"pseudo", "S"}, {"start_date", "S"}, {"end_date", "S"}, {"half_day", "I"},
          {"hr_detail", "S"}, {"type", "S"}, {"status", "S"}}},
        {"EquipmentRoomBooking",
         {{"id", "S"}, {"equipment_room_id", "S"}, {"title", "S"}, {"start_date", "S"}, {"end_date", "S"},
          {"assign_to", "S?"}, {"sprint_id", "S?"}}},
        {"Postit",
         {{"id", "S"}, {"type", "S"}, {"id_item", "S?"}, {"invoice_system_id", "S?"}, {"opportunity_id", "S?"},
          {"libelle", "S"}, {"date", "S"}, {"status", "S"}, {"assigned_to", "S?"}}},
        {"Clients",
         {{"id", "S"}, {"company_id", "S?"}, {"company", "S?"}, {"designation", "S?"}, {"lastname", "S?"},
          {"firstname", "S?"}}},
        {"Proposal", {{"id", "S"}, {"client_id", "S?"}, {"title", "S?"}}},
        {"Project",
         {{"id", "S"}, {"title", "S"}, {"type", "S?"}, {"company_name", "S?"}, {"legal_entity", "S?"},
          {"progress", "N?"}, {"actif", "S?"}, {"last_updated_at", "S?"}, {"is_internal", "S?"},
          {"is_rate_card_project", "S"}}},
        {"ProjectRateCard", {{"id", "S"}, {"rate_card_row_label", "S"}, {"category", "S"}, {"project_id", "S"}}},
    };
    return s;
}

// Returns an empty string when the record fits the schema, else a text naming the first problem.
// Unknown members are checked before required ones, so a record with both faults reports the
// unknown member.
QString typeProblem(const QJsonObject &record, const Schema &schema)
{
    // QJsonObject keys come back sorted, so among several unknown members the alphabetically first
    // is named.
    for (const QString &key : record.keys()) {
        if (!schema.contains(key))
            return "unknown member " + key;
    }
    // QMap iterates in key order, so when several members are missing or mistyped, the
    // alphabetically first is reported.
    for (auto it = schema.cbegin(); it != schema.cend(); ++it) {
        const QJsonValue v = record.value(it.key());
        const bool optional = it.value().endsWith(u'?');
        // value() gives undefined for an absent key. Absent and explicit null are treated alike
        // and are accepted only for members marked '?'.
        if (v.isUndefined() || v.isNull()) {
            if (!optional)
                return "missing " + it.key();
            continue;
        }
        // The second character, if any, is only the '?' marker and plays no part in the type
        // check.
        const QChar kind = it.value().at(0);
        // Any kind other than S or N falls to the whole-number branch: 2 and 2.0 pass, while 1.5
        // fails because its integer conversion differs from it.
        const bool ok = kind == u'S' ? v.isString()
                        : kind == u'N' ? v.isDouble()
                                       : v.isDouble() && v.toDouble() == double(v.toInteger());
        if (!ok)
            return "wrong type for " + it.key();
    }
    return {};
}

QDate date(const QJsonValue &v)
{
    // Keeps the first ten characters, so "2025-03-10" and a value with a time after the day both
    // give 10 March. A non-string or malformed value gives an invalid QDate.
    return QDate::fromString(v.toString().left(10), u"yyyy-MM-dd");
}

// Collects the distinct string values of one member across records. Absent or non-string members
// are skipped, and duplicates collapse, so size() counts distinct values.
QSet<QString> valuesOf(const QJsonArray &records, const char *member)
{
    QSet<QString> out;
    for (const QJsonValue &v : records) {
        const QJsonValue m = v.toObject().value(QLatin1String(member));
        if (m.isString())
            out.insert(m.toString());
    }
    return out;
}

// An item has hours when start_hour is present and end_hour is not the empty string. An absent
// end_hour reads as undefined, which differs from "", so such an item still counts as timed.
bool timed(const QJsonObject &s)
{
    return s.contains("start_hour") && s.value("end_hour") != QJsonValue("");
}

QString serviceExecutable()
{
    // The path comes from a macro set at build time; without it this file does not compile.
    return QStringLiteral(QUORVEL_SERVICE_EXE);
}

} // namespace

// Pairs each X_data slot with X through QtTest's data-driven mechanism. The seed compared by most
// slots is built once per test object, for a fixed Wednesday.
class TestDemoSeed : public QObject
{
    Q_OBJECT
private slots:
    void recordsDecode_data();
    void recordsDecode();
    void placedInTheWeek_data();
    void placedInTheWeek();
    void coversTheDemoCases();
    void referencesHold();

    void executable_data();
    void executable();
    void executablePrintsDemoSeed();

private:
    // 2025-03-12 is a Wednesday, so this seed's week runs from Monday 10 to Saturday 15 March in
    // placedInTheWeek's terms.
    const QJsonObject m_seed = PlanningService::demoSeed(QDate(2025, 3, 12));
};

void TestDemoSeed::recordsDecode_data()
{
    QTest::addColumn<QString>("entity");
    // One row per schema entity, named after it.
    for (const QString &entity : schemas().keys())
        QTest::newRow(qPrintable(entity)) << entity;
}

void TestDemoSeed::recordsDecode()
{
    QFETCH(QString, entity);

    // An entity absent from the seed gives an empty array and fails the next check, so every
    // schema entity must have at least one record.
    const QJsonArray records = m_seed.value(entity).toArray();
    QVERIFY(!records.isEmpty());
    QSet<QString> ids;
    for (const QJsonValue &v : records) {
        QVERIFY(v.isObject());
        const QString problem = typeProblem(v.toObject(), schemas().value(entity));
        QVERIFY2(problem.isEmpty(), qPrintable(problem + " in " + v.toObject().value("id").toString()));
        // Records sharing an id collapse in the set, which makes the size comparison below fail.
        ids.insert(v.toObject().value("id").toString());
    }
    QCOMPARE(ids.size(), records.size());
}

void TestDemoSeed::placedInTheWeek_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QDate>("monday");

    // Each row pairs a day with the Monday of its ISO week. Sunday 16 March belongs to Monday 10
    // March. Wednesday 1 January 2025 maps back to 30 December 2024, and Tuesday 29 February 2028
    // maps to the 28th.
    QTest::newRow("Monday") << QDate(2025, 3, 10) << QDate(2025, 3, 10);
    QTest::newRow("Sunday") << QDate(2025, 3, 16) << QDate(2025, 3, 10);
    QTest::newRow("across the new year") << QDate(2025, 1, 1) << QDate(2024, 12, 30);
    QTest::newRow("leap day") << QDate(2028, 2, 29) << QDate(2028, 2, 28);
}

void TestDemoSeed::placedInTheWeek()
{
    QFETCH(QDate, day);
    QFETCH(QDate, monday);

    const QJsonObject seed = PlanningService::demoSeed(day);
    // Equality of the whole seed for the day and for its Monday shows demoSeed depends only on the
    // week, not on the weekday passed.
    QCOMPARE(seed, PlanningService::demoSeed(monday));
    // Item, post-it and booking days must fall from Monday to Saturday; with Monday 10 March, the
    // 15th is the last accepted day and Sunday the 16th fails.
    const QDate saturday = monday.addDays(5);
    auto inWeek = [&](const QJsonValue &v) { return date(v) >= monday && date(v) <= saturday; };

    for (const QJsonValue &v : seed.value("Sprint").toArray()) {
        QVERIFY(inWeek(v.toObject().value("start_date")));
        QVERIFY(inWeek(v.toObject().value("end_date")));
    }
    for (const QJsonValue &v : seed.value("Postit").toArray())
        QVERIFY(inWeek(v.toObject().value("date")));
    for (const QJsonValue &v : seed.value("EquipmentRoomBooking").toArray()) {
        QVERIFY(inWeek(v.toObject().value("start_date")));
        // date() would also accept a bare day, so bookings are parsed again to require both a time
        // and this exact format.
        QVERIFY(QDateTime::fromString(v.toObject().value("start_date").toString(), u"yyyy-MM-dd HH:mm:ss").isValid());
        QVERIFY(QDateTime::fromString(v.toObject().value("end_date").toString(), u"yyyy-MM-dd HH:mm:ss").isValid());
    }
    // Absences need only overlap the week, not lie inside it: one running from 1 to 10 March
    // counts because it ends on Monday.
    int touching = 0;
    for (const QJsonValue &v : seed.value("Absence").toArray()) {
        const QJsonObject a = v.toObject();
        // Every absence, inside the week or not, must end no earlier than it starts.
        QVERIFY(date(a.value("start_date")) <= date(a.value("end_date")));
        if (date(a.value("start_date")) <= saturday && date(a.value("end_date")) >= monday)
            ++touching;
    }
    QVERIFY(touching >= 5);
}

void TestDemoSeed::coversTheDemoCases()
{
    const QJsonArray users = m_seed.value("User").toArray();
    // Twelve users with twelve distinct pseudos means no two users share a pseudo.
    QCOMPARE(users.size(), 12);
    QCOMPARE(valuesOf(users, "entity"), (QSet<QString>{"interne", "tessaro", "selvane"}));
    QCOMPARE(valuesOf(users, "pseudo").size(), 12);

    // Shared items: one stored copy per person, same title, days and hours.
    QMap<QString, QSet<QString>> copies;
    bool overlap = false;
    bool allDay = false;
    bool multiDay = false;
    const QJsonArray sprints = m_seed.value("Sprint").toArray();
    for (const QJsonValue &v : sprints) {
        const QJsonObject s = v.toObject();
        // Copies of one shared item agree on title, days and hours, so they get the same
        // '|'-joined key. The set under each key gathers the people holding a copy.
        const QString key = QStringList{s.value("title").toString(), s.value("start_date").toString(),
                                        s.value("start_hour").toString(), s.value("end_date").toString(),
                                        s.value("end_hour").toString()}
                                .join(u'|');
        copies[key].insert(s.value("assigned_people").toString());
        // An item without hours makes the seed have an all-day case.
        allDay = allDay || !timed(s);
        // Compares the raw JSON values, so any difference between the start and end strings counts
        // as multi-day.
        multiDay = multiDay || s.value("start_date") != s.value("end_date");
        // Checks every ordered pair: timed items of the same person on the same start day, with
        // different ids.
        for (const QJsonValue &w : sprints) {
            const QJsonObject t = w.toObject();
            if (t.value("id") == s.value("id") || !timed(s) || !timed(t)
                || t.value("assigned_people") != s.value("assigned_people") || t.value("start_date") != s.value("start_date"))
                continue;
            // Strict comparisons mean items that only touch, one ending when the other starts, do
            // not count. Hours are compared as strings, which orders zero-padded times such as
            // "09:00" correctly.
            overlap = overlap || (t.value("start_hour").toString() < s.value("end_hour").toString()
                                  && s.value("start_hour").toString() < t.value("end_hour").toString());
        }
    }
    // Today's meetings sheet has a meeting to show whatever weekday the demo runs.
    QSet<int> meetingDays;
    for (const QJsonValue &v : sprints) {
        const QJsonObject s = v.toObject();
        // A meeting is a timed item whose description holds an https link. dayOfWeek gives 1 for
        // Monday to 5 for Friday, so every weekday needs one and none may fall on the weekend.
        if (timed(s) && s.value("description").toString().contains(u"https://"))
            meetingDays.insert(date(s.value("start_date")).dayOfWeek());
    }
    QCOMPARE(meetingDays, (QSet<int>{1, 2, 3, 4, 5}));

    int shared = 0;
    for (const auto &people : copies)
        shared += people.size() > 1;
    QVERIFY(shared >= 2);
    QVERIFY(overlap);
    QVERIFY(allDay);
    QVERIFY(multiDay);

    const QJsonArray absences = m_seed.value("Absence").toArray();
    // Absence statuses must be exactly these three, no more and no fewer.
    QCOMPARE(valuesOf(absences, "status"), (QSet<QString>{"waiting", "accepted", "refused"}));
    QVERIFY(valuesOf(absences, "type").size() >= 4);
    QSet<int> halves;
    for (const QJsonValue &v : absences)
        halves.insert(v.toObject().value("half_day").toInt());
    QCOMPARE(halves, (QSet<int>{0, 1, 2}));

    // Post-it statuses are the strings "0" and "1", not numbers.
    QCOMPARE(valuesOf(m_seed.value("Postit").toArray(), "status"), (QSet<QString>{"0", "1"}));
    QVERIFY(valuesOf(m_seed.value("Postit").toArray(), "type").contains("perso"));
    QVERIFY(valuesOf(m_seed.value("EquipmentRoomBooking").toArray(), "equipment_room_id").contains("1"));

    // The default projects must be among the active ones the client loads.
    QSet<QString> active;
    QSet<QString> rateCardProjects;
    for (const QJsonValue &v : m_seed.value("Project").toArray()) {
        // Compared with the string "1", so a numeric 1 would not count as active.
        if (v.toObject().value("actif") == QJsonValue("1"))
            active.insert(v.toObject().value("id").toString());
        if (v.toObject().value("is_rate_card_project") == QJsonValue("1"))
            rateCardProjects.insert(v.toObject().value("id").toString());
    }
    QVERIFY(active.contains("144"));
    QVERIFY(active.contains("147"));
    // Some projects, but not all, must be rate-card projects, and at least one rate-card row must
    // belong to one of them.
    QVERIFY(!rateCardProjects.isEmpty());
    QVERIFY(rateCardProjects != valuesOf(m_seed.value("Project").toArray(), "id"));
    QVERIFY(valuesOf(m_seed.value("ProjectRateCard").toArray(), "project_id").intersects(rateCardProjects));
}

void TestDemoSeed::referencesHold()
{
    const QSet<QString> pseudos = valuesOf(m_seed.value("User").toArray(), "pseudo");
    const QSet<QString> userIds = valuesOf(m_seed.value("User").toArray(), "id");
    const QSet<QString> projects = valuesOf(m_seed.value("Project").toArray(), "id");
    const QSet<QString> proposals = valuesOf(m_seed.value("Proposal").toArray(), "id");
    const QSet<QString> clients = valuesOf(m_seed.value("Clients").toArray(), "id");
    // Maps each rate-card row id to its project id; a repeated row id keeps the last project.
    QMap<QString, QString> rateCardProject;
    for (const QJsonValue &v : m_seed.value("ProjectRateCard").toArray())
        rateCardProject.insert(v.toObject().value("id").toString(), v.toObject().value("project_id").toString());

    for (const QJsonValue &v : m_seed.value("Sprint").toArray()) {
        const QJsonObject s = v.toObject();
        QVERIFY(pseudos.contains(s.value("assigned_people").toString()));
        // project_id is optional in the schema, but every item must name a project that exists.
        QVERIFY(projects.contains(s.value("project_id").toString()));
        // When an item names a rate-card row, that row must belong to the item's own project.
        if (s.contains("project_rate_card_id"))
            QCOMPARE(rateCardProject.value(s.value("project_rate_card_id").toString()), s.value("project_id").toString());
        // Every item names its proposal, "0" for none, so that its project's title shows.
        const QString proposal = s.value("proposal_id").toString();
        QVERIFY2(proposal == u"0" || proposals.contains(proposal), qPrintable(proposal));
    }
    for (const QJsonValue &v : m_seed.value("Absence").toArray())
        QVERIFY(pseudos.contains(v.toObject().value("pseudo").toString()));
    // id_item is checked only for the types projet, proposal and crm; other types such as perso
    // are not checked.
    for (const QJsonValue &v : m_seed.value("Postit").toArray()) {
        const QJsonObject p = v.toObject();
        QVERIFY(pseudos.contains(p.value("assigned_to").toString()));
        const QString item = p.value("id_item").toString();
        if (p.value("type") == QJsonValue("projet"))
            QVERIFY(projects.contains(item));
        else if (p.value("type") == QJsonValue("proposal"))
            QVERIFY(proposals.contains(item));
        else if (p.value("type") == QJsonValue("crm"))
            QVERIFY(clients.contains(item));
    }
    // assign_to is optional and refers to user ids, unlike items and absences, which refer to
    // pseudos.
    for (const QJsonValue &v : m_seed.value("EquipmentRoomBooking").toArray()) {
        if (v.toObject().contains("assign_to"))
            QVERIFY(userIds.contains(v.toObject().value("assign_to").toString()));
    }
}

void TestDemoSeed::executable_data()
{
    QTest::addColumn<QStringList>("arguments");
    // For rows at -1 the program must stop by itself with exitCode and a message on standard
    // error.
    QTest::addColumn<int>("users");     // users served; -1: the program must exit instead
    QTest::addColumn<int>("exitCode");

    QTest::newRow("demo") << QStringList{"--demo"} << 12 << 0;
    // SEED, BAD and MISSING are placeholders replaced by paths in the temporary folder below. The
    // seed file holds one user.
    QTest::newRow("seed file") << QStringList{"--seed", "SEED"} << 1 << 0;
    QTest::newRow("no data") << QStringList{} << 0 << 0;
    // Exit code 2 goes with command-line faults (conflicting options, a port above 65535); 1 goes
    // with a seed that cannot be loaded.
    QTest::newRow("seed and demo together") << QStringList{"--demo", "--seed", "SEED"} << -1 << 2;
    QTest::newRow("unreadable seed") << QStringList{"--seed", "MISSING"} << -1 << 1;
    QTest::newRow("seed with an unknown entity") << QStringList{"--seed", "BAD"} << -1 << 1;
    QTest::newRow("port out of range") << QStringList{"--port", "70000"} << -1 << 2;
}

void TestDemoSeed::executable()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, users);
    QFETCH(int, exitCode);

    // The folder and the files in it are removed when dir goes out of scope at the end of each
    // row.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QVERIFY returns only from the lambda, so a failed open is recorded as a failure but the test
    // function carries on.
    auto writeFile = [&](const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    writeFile("seed.json", R"({"User":[{"id":"1","pseudo":"solo","entity":"interne"}]})");
    // The top-level key "Users" is not a known entity, so loading this file must fail.
    writeFile("bad.json", R"({"Users":[]})");
    // The anchors make only whole arguments match, so a path that merely contains SEED is left
    // alone.
    arguments.replaceInStrings(QRegularExpression("^SEED$"), dir.filePath("seed.json"));
    arguments.replaceInStrings(QRegularExpression("^BAD$"), dir.filePath("bad.json"));
    arguments.replaceInStrings(QRegularExpression("^MISSING$"), dir.filePath("none.json"));
    // Without an explicit port the service is asked for port 0; the real port is then read from
    // its first output line and must be above zero.
    if (!arguments.contains("--port"))
        arguments << "--port" << "0";

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The account comes from the environment, with a non-ASCII user and a password holding a
    // space. Below, demo/demo must be refused while these credentials are accepted.
    env.insert("QUORVEL_SERVICE_USER", "maïa");
    env.insert("QUORVEL_SERVICE_PASSWORD", "p w");
    process.setProcessEnvironment(env);
    process.start(serviceExecutable(), arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    if (users < 0) {
        // Exit cases must end within ten seconds, with the expected code and a non-empty message
        // on standard error.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), exitCode);
        QVERIFY(!process.readAllStandardError().trimmed().isEmpty());
        return;
    }

    // The wait also ends if the process stops; then the regex check fails and reports the line
    // read.
    QVERIFY(QTest::qWaitFor([&] { return process.canReadLine() || process.state() != QProcess::Running; }, 10000));
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    // The line must end with the URL: capture 1 is the base URL for ServiceHttp, capture 2 the
    // port.
    const QRegularExpressionMatch match =
        QRegularExpression("listening on (http://127\\.0\\.0\\.1:(\\d+))$").match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QVERIFY(match.captured(2).toInt() > 0);

    ServiceHttp http(QUrl(match.captured(1)));
    QCOMPARE(http.login("demo", "demo").json().value("success"), QJsonValue(false));
    const QJsonObject login = http.login("maïa", "p w").json();
    QCOMPARE(login.value("success"), QJsonValue(true));
    // Reads all users with an unfiltered query. The count must be 12 with the demo, 1 with the
    // seed file and 0 with no data.
    const HttpAnswer answer = http.read("/user/", "{ User( ) { id } }", login.value("token").toString());
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value("data").toObject().value("User").toArray().size(), users);

    // terminate() only asks the process to stop; the wait makes sure it is gone before the row
    // ends.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

void TestDemoSeed::executablePrintsDemoSeed()
{
    QProcess process;
    // The date is taken before the run. A run that crosses midnight from Sunday into Monday lands
    // in a new week, so a seed for either date is accepted.
    const QDate before = QDate::currentDate();
    process.start(serviceExecutable(), {"--print-demo"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QJsonObject printed = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QVERIFY(printed == PlanningService::demoSeed(before) || printed == PlanningService::demoSeed(QDate::currentDate()));

    // What it prints is a seed the service takes back.
    PlanningService service;
    QString error;
    // Round trip: the printed seed must load, and the stored items must equal the printed array.
    QVERIFY2(service.loadSeed(printed, &error), qPrintable(error));
    QCOMPARE(service.records("Sprint"), printed.value("Sprint").toArray());
}

QTEST_GUILESS_MAIN(TestDemoSeed)
#include "tst_demoseed.moc"
