// Absences of the week: the query sent, the per-day items made from the
// answer, the kind labels and the answers that give nothing or fail.
#include "ConsoleCapture.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "platform/Errors.h"
#include "service/Absence.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

namespace {

// Wednesday 5 March 2025, noon in Paris: the week runs Monday 3 to Saturday 8.
QDateTime shownWednesday()
{
    // A QDateTime built without a time zone is in local time, so "noon in Paris" and the UTC
    // bounds in queryText hold when the run's zone is Paris: 12:00 local becomes 11:00 UTC before
    // the spring change.
    return QDateTime(QDate(2025, 3, 5), QTime(12, 0));
}

// Builds one Absence record as the service's records hold it; hr_detail is always "détail <id>",
// which lets itemFields tell the records apart, and the defaults make a whole day of paid leave
// that was accepted.
QJsonObject absence(const QString &id, const QString &pseudo, const QString &start, const QString &end,
                    qint64 halfDay = 0, const QString &type = QStringLiteral("conges_payes"),
                    const QString &status = QStringLiteral("accepted"))
{
    return QJsonObject{
        {"id", id},          {"pseudo", pseudo}, {"start_date", start},
        {"end_date", end},   {"half_day", halfDay}, {"hr_detail", QStringLiteral("détail %1").arg(id)},
        {"type", type},      {"status", status},
    };
}

// Keeps each item's start_date in answer order, so a comparison checks both which days came back
// and their order.
QStringList daysOf(const QList<Sprint> &items)
{
    QStringList out;
    for (const Sprint &s : items)
        out.append(s.start_date);
    return out;
}

} // namespace

class TestAbsences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void queryText_data();
    void queryText();
    void dayItems_data();
    void dayItems();
    void itemFields();
    void idsChangeEachFetch();
    void kindLabels_data();
    void kindLabels();
    void answerWithoutBody();
    void failedReadFails_data();
    void failedReadFails();
    void badAnswerFails_data();
    void badAnswerFails();
};

// The QCOMPARE compares the system locale's first day, as a Qt::DayOfWeek number (Monday is 1),
// with the number in the environment variable, and does so only when that variable is set.
void TestAbsences::initTestCase()
{
    // The run that names a first day of the week checks that its language
    // really gives that day; otherwise it would prove nothing.
    const QByteArray firstDay = qgetenv("QUORVEL_TEST_FIRST_DAY");
    if (!firstDay.isEmpty())
        QCOMPARE(int(QLocale::system().firstDayOfWeek()), firstDay.toInt());
}

// Each row gives the people asked for, the shown moment and the text expected in the query: the
// pseudo list and the two bounds of the window, one month before and one month after the shown
// moment, written in UTC.
void TestAbsences::queryText_data()
{
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QDateTime>("shown");
    QTest::addColumn<QString>("pseudoList");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");

    // Noon in Paris is 11:00 UTC in winter and 10:00 UTC once summer time began.
    QTest::newRow("two people, window across the spring change")
        << QStringList{"anna", "bob"} << shownWednesday() << QStringLiteral("[\"anna\", \"bob\"]")
        << QStringLiteral("2025-02-05 11:00:00 +0000") << QStringLiteral("2025-04-05 10:00:00 +0000");
    // An empty list is still sent, as "in:[]", rather than skipping the request.
    QTest::newRow("nobody still asks")
        << QStringList{} << shownWednesday() << QStringLiteral("[]")
        << QStringLiteral("2025-02-05 11:00:00 +0000") << QStringLiteral("2025-04-05 10:00:00 +0000");
    // Each name is quoted, and quotes and backslashes inside it are escaped: a"b becomes "a\"b"
    // and c\d becomes "c\\d".
    QTest::newRow("quote and backslash escaped")
        << QStringList{"a\"b", "c\\d"} << shownWednesday() << QStringLiteral("[\"a\\\"b\", \"c\\\\d\"]")
        << QStringLiteral("2025-02-05 11:00:00 +0000") << QStringLiteral("2025-04-05 10:00:00 +0000");
    // Month arithmetic clamps to the shorter month's last day.
    QTest::newRow("month ends clamp")
        << QStringList{"anna"} << QDateTime(QDate(2025, 3, 31), QTime(8, 30))
        << QStringLiteral("[\"anna\"]") << QStringLiteral("2025-02-28 07:30:00 +0000")
        << QStringLiteral("2025-04-30 06:30:00 +0000");
}

void TestAbsences::queryText()
{
    QFETCH(QStringList, users);
    QFETCH(QDateTime, shown);
    QFETCH(QString, pseudoList);
    QFETCH(QString, low);
    QFETCH(QString, high);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    auto api = fx.makeApi();
    const auto outcome = awaitTask(api->fetchWeekAbsences(users, shown));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    // Exactly one GET reached the absence path, so the read was not split into several requests or
    // retried.
    const auto sent = fx.requestsTo(QStringLiteral("/absence/"), "GET");
    QCOMPARE(sent.size(), 1);
    // The comparison is exact, spaces and line breaks included. %3, the high bound, caps
    // start_date and %2, the low bound, floors end_date, so an absence is asked for whenever it
    // overlaps the window, however long it is.
    const QString expected = QStringLiteral("{\n"
                                            "    Absence(\n"
                                            "        limit: 250\n"
                                            "        filter:{\n"
                                            "            pseudo:{in:%1}\n"
                                            "            start_date:{leq:\"%3\"}\n"
                                            "            end_date:{gte:\"%2\"}\n"
                                            "        }\n"
                                            "    )\n"
                                            "    {\n"
                                            "       id  \n"
                                            "       pseudo  \n"
                                            "       start_date  \n"
                                            "       end_date   \n"
                                            "       type  \n"
                                            "       status  \n"
                                            "       half_day  \n"
                                            "       hr_detail\n"
                                            "    }\n"
                                            "}")
                                 .arg(pseudoList, low, high);
    QCOMPARE(sent.first().query, expected);
}

// Each row gives one absence's first and last day, the shown moment and the days expected as
// items, one per day where the absence meets the shown week.
void TestAbsences::dayItems_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QDateTime>("shown");
    QTest::addColumn<QStringList>("days");

    const QDateTime wed = shownWednesday();
    QTest::newRow("wednesday to friday")
        << "2025-03-05" << "2025-03-07" << wed << QStringList{"2025-03-05", "2025-03-06", "2025-03-07"};
    QTest::newRow("single tuesday") << "2025-03-04" << "2025-03-04" << wed << QStringList{"2025-03-04"};
    // 2025-02-27 to 2025-03-11 is cut to the shown week, so it gives the six days from Monday 3 to
    // Saturday 8.
    QTest::newRow("past both ends of the week")
        << "2025-02-27" << "2025-03-11" << wed
        << QStringList{"2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06", "2025-03-07", "2025-03-08"};
    QTest::newRow("week before to wednesday")
        << "2025-02-24" << "2025-03-05" << wed << QStringList{"2025-03-03", "2025-03-04", "2025-03-05"};
    // The bounds are inclusive: an absence whose last day is the week's Monday still gives that
    // one day.
    QTest::newRow("ends on the monday") << "2025-02-20" << "2025-03-03" << wed << QStringList{"2025-03-03"};
    QTest::newRow("thursday into next week")
        << "2025-03-06" << "2025-03-12" << wed << QStringList{"2025-03-06", "2025-03-07"};
    QTest::newRow("starts on the saturday") << "2025-03-08" << "2025-03-10" << wed << QStringList{};
    QTest::newRow("wholly in the week before") << "2025-02-24" << "2025-02-28" << wed << QStringList{};
    // A last day before the first gives no items and no failure.
    QTest::newRow("end before start") << "2025-03-06" << "2025-03-04" << wed << QStringList{};
    // Began two months before the shown day and ends the month after: only a
    // query for overlapping absences brings it back.
    QTest::newRow("long leave")
        << "2025-01-02" << "2025-04-20" << wed
        << QStringList{"2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06", "2025-03-07", "2025-03-08"};
    // Late on Sunday is still the week that began on Monday 3 March.
    QTest::newRow("shown on the sunday")
        << "2025-03-05" << "2025-03-07" << QDateTime(QDate(2025, 3, 9), QTime(23, 30))
        << QStringList{"2025-03-05", "2025-03-06", "2025-03-07"};
    // Just after midnight in Paris, still Sunday in UTC: the local day counts.
    QTest::newRow("shown early on the monday")
        << "2025-03-03" << "2025-03-04" << QDateTime(QDate(2025, 3, 3), QTime(0, 10))
        << QStringList{"2025-03-03", "2025-03-04"};
}

// Every item is one day long and belongs to the single person asked for. The checks in the loop
// show what a whole-day absence gives: 09:00 to 18:30 and a time of 1.1875.
void TestAbsences::dayItems()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QDateTime, shown);
    QFETCH(QStringList, days);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    // Someone else's absence over the same days must not be asked for.
    fx.service.setRecords("Absence", QJsonArray{absence("1", "anna", start, end),
                                                absence("2", "zoe", "2025-03-03", "2025-03-08")});
    auto api = fx.makeApi();
    const auto outcome = awaitTask(api->fetchWeekAbsences({"anna"}, shown));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    // The value is read only after the outcome was checked not to have failed.
    const QList<Sprint> items = *outcome.value;
    QCOMPARE(daysOf(items), days);
    for (const Sprint &s : items) {
        QCOMPARE(s.assigned_people, QStringLiteral("anna"));
        QCOMPARE(s.end_date, s.start_date);
        QCOMPARE(s.last_update, s.start_date);
        QCOMPARE(s.start_hour, std::optional<QString>("09:00"));
        QCOMPARE(s.end_hour, std::optional<QString>("18:30"));
        QCOMPARE(s.time, 1.1875f);
    }
}

// Three records cover the three half_day values and three statuses. The expected table shows how
// they are read: 0 gives 09:00–18:30, 1 the morning, 09:00–12:30, and 2 the afternoon,
// 14:00–18:30. Each item's kind label goes into project_id and hr_detail into description.
void TestAbsences::itemFields()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords("Absence", QJsonArray{
                                         absence("10", "anna", "2025-03-05", "2025-03-05", 0, "rtt", "waiting"),
                                         absence("11", "bob", "2025-03-06", "2025-03-06", 1, "maladie", "accepted"),
                                         absence("12", "bob", "2025-03-07", "2025-03-07", 2, "ecole", "refused"),
                                     });
    auto api = fx.makeApi();
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchWeekAbsences({"anna", "bob"}, shownWednesday()));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    const QList<Sprint> items = *outcome.value;
    QCOMPARE(items.size(), 3);
    // The console line reports how many items were made, here 3.
    QVERIFY(console.contains(QStringLiteral("✅ Absences trouvées : 3")));

    struct Expected {
        const char *day, *startHour, *endHour;
        float time;
        const char *label, *detail, *who;
        AbsenceStatus status;
    };
    const Expected expected[] = {
        {"2025-03-05", "09:00", "18:30", 1.1875f, "RTT", "détail 10", "anna", AbsenceStatus::waiting},
        {"2025-03-06", "09:00", "12:30", 0.4375f, "Maladie", "détail 11", "bob", AbsenceStatus::accepted},
        {"2025-03-07", "14:00", "18:30", 0.5625f, "École", "détail 12", "bob", AbsenceStatus::refused},
    };
    // Each id is "ABSENCE" followed by an upper-case UUID in its 8-4-4-4-12 form; the expression
    // is static, so it is compiled only once.
    static const QRegularExpression idForm(
        QStringLiteral("^ABSENCE[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (int i = 0; i < 3; ++i) {
        const Sprint &s = items.at(i);
        const Expected &e = expected[i];
        QVERIFY2(idForm.match(s.id).hasMatch(), qPrintable(s.id));
        QCOMPARE(s.title, QStringLiteral("ABSENCE"));
        QCOMPARE(s.description, std::optional<QString>(QString::fromUtf8(e.detail)));
        QCOMPARE(s.project_id, std::optional<QString>(QString::fromUtf8(e.label)));
        QCOMPARE(s.time, e.time);
        QCOMPARE(s.start_date, QLatin1String(e.day));
        QCOMPARE(s.end_date, QLatin1String(e.day));
        QCOMPARE(s.last_update, QLatin1String(e.day));
        QCOMPARE(s.start_hour, std::optional<QString>(QLatin1String(e.startHour)));
        QCOMPARE(s.end_hour, std::optional<QString>(QLatin1String(e.endHour)));
        QCOMPARE(s.assigned_people, QLatin1String(e.who));
        QCOMPARE(s.isAbsence, std::optional<AbsenceStatus>(e.status));
        // Fields an absence has no use for stay unset, the ones with a leading underscore
        // included.
        QVERIFY(!s.project_rate_card_id && !s.tags && !s.proposal_id);
        QVERIFY(!s._users && !s._isAllDay && !s._columnIndex && !s._totalColumns);
    }
}

// Two identical fetches give the same items except for their ids: all four ids differ, and once
// a's id is set to b's, the two items compare equal.
void TestAbsences::idsChangeEachFetch()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords("Absence", QJsonArray{absence("1", "anna", "2025-03-05", "2025-03-06")});
    auto api = fx.makeApi();
    const auto first = awaitTask(api->fetchWeekAbsences({"anna"}, shownWednesday()));
    const auto second = awaitTask(api->fetchWeekAbsences({"anna"}, shownWednesday()));
    QVERIFY(!first.failed() && !second.failed());
    QCOMPARE(first.value->size(), 2);
    QCOMPARE(second.value->size(), 2);
    QSet<QString> ids;
    for (qsizetype i = 0; i < 2; ++i) {
        Sprint a = first.value->at(i);
        Sprint b = second.value->at(i);
        ids << a.id << b.id;
        a.id = b.id;
        QCOMPARE(a, b);
    }
    QCOMPARE(ids.size(), 4);
}

// Raw kinds come bare, with a suffix after an underscore, or with their accented letters dropped
// ("cole_", "rcupration_"); each maps to the same label. home_office has no label of its own and
// keeps its raw text.
void TestAbsences::kindLabels_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("label");
    QTest::newRow("home_office") << "home_office" << "home_office";
    QTest::newRow("ecole") << "ecole" << "École";
    QTest::newRow("maladie") << "maladie" << "Maladie";
    QTest::newRow("recuperation") << "recuperation" << "Récupération";
    QTest::newRow("sans_solde") << "sans_solde" << "Sans solde";
    QTest::newRow("rtt") << "rtt" << "RTT";
    QTest::newRow("conges_payes") << "conges_payes" << "Congés payés";
    QTest::newRow("conges_speciaux") << "conges_speciaux_65cb4d794df34" << "Congés spéciaux";
    QTest::newRow("cole_") << "cole_675734c3b9aa4" << "École";
    QTest::newRow("maladie_") << "maladie_675734c3bbd6e" << "Maladie";
    QTest::newRow("rcupration_") << "rcupration_675734c3bfa19" << "Récupération";
    QTest::newRow("sans_solde_") << "sans_solde_675734c3c2783" << "Sans solde";
    QTest::newRow("rtt_") << "rtt_675734c3c4a76" << "RTT";
    QTest::newRow("congs_pays_") << "congs_pays_675734c3c6d77" << "Congés payés";
    QTest::newRow("congs_spciaux_") << "congs_spciaux_675734c3c95f2" << "Congés spéciaux";
}

void TestAbsences::kindLabels()
{
    QFETCH(QString, raw);
    QFETCH(QString, label);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords("Absence", QJsonArray{absence("1", "anna", "2025-03-04", "2025-03-04", 0, raw)});
    auto api = fx.makeApi();
    const auto outcome = awaitTask(api->fetchWeekAbsences({"anna"}, shownWednesday()));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->size(), 1);
    QCOMPARE(outcome.value->first().project_id, std::optional<QString>(label));
    // The raw text names the kind both ways.
    const auto kind = AbsenceTypes::fromRaw(raw);
    // The raw text must be known as a kind, and turning the kind back into text must give the raw
    // string unchanged, suffix included.
    QVERIFY(kind);
    QCOMPARE(AbsenceTypes::raw(*kind), raw);
}

// A 204 answer stands for no absences, even though the service holds a record: the outcome
// succeeds with an empty list, nothing is written to the console, not even a count, and no second
// request follows.
void TestAbsences::answerWithoutBody()
{
    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords("Absence", QJsonArray{absence("1", "anna", "2025-03-04", "2025-03-04")});
    fx.service.failNext("GET", "/absence/", 204);
    auto api = fx.makeApi();
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchWeekAbsences({"anna"}, shownWednesday()));
    QVERIFY2(outcome.finished && !outcome.failed(), qPrintable(outcome.errorText()));
    QVERIFY(outcome.value->isEmpty());
    QVERIFY(console.lines().isEmpty());
    QCOMPARE(fx.requestsTo(QStringLiteral("/absence/")).size(), 1);
}

// A status of 0 marks the row where nothing listens on the port. kind names the error expected: a
// status error, a decoding error or a transport error.
void TestAbsences::failedReadFails_data()
{
    QTest::addColumn<int>("status"); // 0: nothing listens
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("kind");

    QTest::newRow("refused without body") << 401 << QByteArray() << "status";
    QTest::newRow("refused with a message") << 500 << QByteArray(R"({"success":false,"message":"panne"})") << "status";
    QTest::newRow("unavailable, page in HTML") << 503 << QByteArray("<html>maintenance</html>") << "status";
    // The bytes 0xff and 0xfe are not valid UTF-8, so the answer fails to decode even though its
    // status is 200.
    QTest::newRow("body not UTF-8") << 200 << QByteArray("{\"data\":\xff\xfe}") << "decoding";
    QTest::newRow("body not JSON") << 200 << QByteArray("<html>") << "decoding";
    QTest::newRow("service unreachable") << 0 << QByteArray() << "transport";
}

// A week in which nobody seems absent because the read failed would be a
// failure shown as success: each of these fails the operation.
void TestAbsences::failedReadFails()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, kind);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    fx.service.setRecords("Absence", QJsonArray{absence("1", "anna", "2025-03-04", "2025-03-04")});
    std::unique_ptr<QuorvelAPI> api;
    // Listening on port 0 gets a free port; closing it again leaves a URL whose connection is
    // refused, which must come back as a TransportError.
    if (status == 0) {
        QTcpServer closed; // a port that was free a moment ago, and is closed again
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        Config config = fx.config();
        config.serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        api = std::make_unique<QuorvelAPI>(config, QuorvelAPI::Options{false, false, &fx.cache});
    } else {
        fx.service.failNext("GET", "/absence/", status, body);
        api = fx.makeApi();
    }
    ConsoleCapture console;
    const auto outcome = awaitTask(api->fetchWeekAbsences({"anna"}, shownWednesday()));
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.value);
    std::exception_ptr holder;
    // For a status error, the status the error carries must be the one the service answered with.
    if (kind == QLatin1String("status")) {
        const HttpStatusError *error = errorAs<HttpStatusError>(outcome, holder);
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(error->status(), status);
    } else if (kind == QLatin1String("decoding")) {
        QVERIFY2(errorAs<DecodingError>(outcome, holder), qPrintable(outcome.errorText()));
    } else {
        QVERIFY2(errorAs<TransportError>(outcome, holder), qPrintable(outcome.errorText()));
    }
    // No failure may print the line that reports the absences found.
    QVERIFY(!console.lines().join(u'\n').contains(QStringLiteral("Absences trouvées")));
}

// Each row breaks one member of a second record: a number sent as text, an id sent as a number,
// hr_detail missing or null, an unknown kind ("conges" alone) or an unknown status ("pending").
// member is the name the DecodingError must report.
void TestAbsences::badAnswerFails_data()
{
    QTest::addColumn<QJsonObject>("bad");
    QTest::addColumn<QString>("member");

    QJsonObject halfDayText = absence("2", "anna", "2025-03-04", "2025-03-04");
    halfDayText.insert("half_day", "0");
    QJsonObject numericId = absence("2", "anna", "2025-03-04", "2025-03-04");
    numericId.insert("id", 2);
    QJsonObject noDetail = absence("2", "anna", "2025-03-04", "2025-03-04");
    noDetail.remove("hr_detail");
    QJsonObject nullDetail = absence("2", "anna", "2025-03-04", "2025-03-04");
    nullDetail.insert("hr_detail", QJsonValue::Null);

    QTest::newRow("half_day as text") << halfDayText << "half_day";
    QTest::newRow("id as number") << numericId << "id";
    QTest::newRow("hr_detail missing") << noDetail << "hr_detail";
    QTest::newRow("hr_detail null") << nullDetail << "hr_detail";
    QTest::newRow("unknown kind") << absence("2", "anna", "2025-03-04", "2025-03-04", 0, "conges") << "type";
    QTest::newRow("unknown status")
        << absence("2", "anna", "2025-03-04", "2025-03-04", 0, "rtt", "pending") << "status";
}

// The whole answer is rejected: the error names the member at fault and no value is given, not
// even the good record's items.
void TestAbsences::badAnswerFails()
{
    QFETCH(QJsonObject, bad);
    QFETCH(QString, member);

    ServiceFixture fx;
    QVERIFY(fx.ok());
    // One bad absence rejects the good one beside it too.
    fx.service.setRecords("Absence", QJsonArray{absence("1", "anna", "2025-03-05", "2025-03-05"), bad});
    auto api = fx.makeApi();
    const auto outcome = awaitTask(api->fetchWeekAbsences({"anna"}, shownWednesday()));
    QVERIFY(outcome.finished);
    std::exception_ptr holder;
    const DecodingError *error = errorAs<DecodingError>(outcome, holder);
    QVERIFY2(error, qPrintable(outcome.errorText()));
    QCOMPARE(error->member(), member);
    QVERIFY(!outcome.value);
}

// The absence tests build no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestAbsences)
#include "tst_absences.moc"
