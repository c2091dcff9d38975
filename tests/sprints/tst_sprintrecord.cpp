// The work-item record: strict decoding of the item and of the item path's
// answers, memberwise equality and hashing, and the date and duration helpers
// (run with TZ=Europe/Paris: daylight saving starts 2025-03-30, ends 2025-10-26).
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "service/Sprint.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

// Each `_data` slot below builds named rows and its partner slot fetches them with QFETCH and
// checks one behaviour of the Sprint record. The helpers in this namespace supply the fixtures:
// JSON text holding only the required members, a record with just its dates and hours set, and a
// fully populated record that serves as the equality baseline. The `absent` marker lets a row ask
// for an unset optional, which is distinct from an empty string. The clock and the default locale
// are process-wide, so the slots that change them depend on cleanup to put both back before the
// next test runs.
const QString absent = QStringLiteral("<absent>");

// Only the `absent` marker becomes std::nullopt. Every other text passes through as a present
// value, the empty string included, so a row can tell an unset hour from an empty one.
std::optional<QString> opt(const QString &v)
{
    return v == absent ? std::nullopt : std::optional<QString>(v);
}

// A fixture with a syntax error stops the whole run through qFatal instead of failing one row.
// Without this, a broken fixture could pass as the DecodingError that a failing row expects.
QJsonObject object(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture JSON: %s", json.constData());
    return doc.object();
}

// The seven required members; `extra` is spliced in before the closing brace.
QByteArray item(const QByteArray &extra = {}, const QByteArray &time = "0.5")
{
    // `time` is spliced in unquoted, so callers pass raw JSON tokens: "1" gives a number, "\"1\""
    // a string, "null" a null. `extra` follows last_update directly and must start with a comma;
    // item(R"(,"project_id":45)") ends with ...10:00:00","project_id":45}.
    return R"({"id":"12","title":"Revue","time":)" + time
        + R"(,"start_date":"2025-03-10","end_date":"2025-03-10","assigned_people":"ana","last_update":"2025-03-01 10:00:00")"
        + extra + "}";
}

// Sets only the id, both dates and both hours, each hour going through opt. Every other member
// keeps the value a default-constructed Sprint gives it.
Sprint timed(const QString &day, const QString &from, const QString &endDay, const QString &to)
{
    Sprint s;
    s.id = QStringLiteral("1");
    s.start_date = day;
    s.start_hour = opt(from);
    s.end_date = endDay;
    s.end_hour = opt(to);
    return s;
}

// The QDateTime carries no zone argument, so it is local time; under the Paris zone that is UTC+1
// in winter and UTC+2 in summer.
QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Every member is set, the underscored ones included, so the round trip covers them all and each
// equality row can change one member and see whether it counts.
Sprint full()
{
    Sprint s;
    s.id = QStringLiteral("12");
    s.title = QStringLiteral("Revue");
    s.description = QStringLiteral("notes");
    s.project_id = QStringLiteral("45");
    s.time = 0.5f;
    s.start_date = QStringLiteral("2025-03-10");
    s.start_hour = QStringLiteral("09:00");
    s.end_date = QStringLiteral("2025-03-10");
    s.end_hour = QStringLiteral("13:00");
    s.assigned_people = QStringLiteral("ana");
    s.project_rate_card_id = QStringLiteral("7");
    s.last_update = QStringLiteral("2025-03-01");
    s.tags = QStringLiteral("t");
    s.proposal_id = QStringLiteral("3");
    s.isAbsence = AbsenceStatus::refused;
    s._users = QStringList{QStringLiteral("ana"), QStringLiteral("bo")};
    s._isAllDay = false;
    s._columnIndex = 1;
    s._totalColumns = 2;
    return s;
}

} // namespace

class TestSprintRecord : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void decodesItem_data();
    void decodesItem();
    void decodedValues();
    void oneBadItemFailsTheAnswer();
    void answers_data();
    void answers();
    void encodesPresentFieldsOnly();

    void equality_data();
    void equality();

    void readsStartAndEnd_data();
    void readsStartAndEnd();
    void unreadableDatesReadAsNow_data();
    void unreadableDatesReadAsNow();
    void settersWriteFixedFormats();
    void isAllDay_data();
    void isAllDay();
    void setAllDay_data();
    void setAllDay();
    void allDayRoundTrip();
    void durations_data();
    void durations();
};

void TestSprintRecord::cleanup()
{
    // Undoes the pinned clock from unreadableDatesReadAsNow and the locales from
    // settersWriteFixedFormats so that no later test inherits them.
    Clock::setSource({});
    QLocale::setDefault(QLocale::c());
}

void TestSprintRecord::decodesItem_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");

    QTest::newRow("required only") << item() << true;
    // `time` must be a JSON number; an integer is accepted, but a quoted number or a null is
    // rejected.
    QTest::newRow("integer time") << item({}, "1") << true;
    QTest::newRow("quoted time") << item({}, "\"1\"") << false;
    QTest::newRow("null time") << item({}, "null") << false;
    // An optional member may be null, but one that is present must have the right type: a numeric
    // project_id fails.
    QTest::newRow("null project") << item(R"(,"project_id":null)") << true;
    QTest::newRow("numeric project") << item(R"(,"project_id":45)") << false;
    QTest::newRow("numeric id") << QByteArray(item()).replace(R"("id":"12")", R"("id":12)") << false;
    // last_update is one of the required members; removing it from the fixture makes decoding
    // fail.
    QTest::newRow("no last_update")
        << QByteArray(item()).replace(R"(,"last_update":"2025-03-01 10:00:00")", "") << false;
    QTest::newRow("null title") << QByteArray(item()).replace(R"("title":"Revue")", R"("title":null)") << false;
    QTest::newRow("numeric hour") << item(R"(,"start_hour":9)") << false;
    // Members the record doesn't know are skipped whatever their type, while the known ones below
    // are checked strictly.
    QTest::newRow("unknown member ignored") << item(R"(,"colour":[1,2])") << true;
    QTest::newRow("absence status") << item(R"(,"isAbsence":"accepted")") << true;
    // isAbsence must be one of the AbsenceStatus names; "approved" is not one.
    QTest::newRow("unknown absence status") << item(R"(,"isAbsence":"approved")") << false;
    QTest::newRow("users list") << item(R"(,"_users":["ana","bo"])") << true;
    QTest::newRow("users with a number") << item(R"(,"_users":["ana",3])") << false;
    QTest::newRow("column index") << item(R"(,"_columnIndex":2)") << true;
    // _columnIndex must be integral: 2 decodes, 2.5 fails.
    QTest::newRow("fractional column") << item(R"(,"_columnIndex":2.5)") << false;
    QTest::newRow("all-day flag as text") << item(R"(,"_isAllDay":"true")") << false;
}

void TestSprintRecord::decodesItem()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    try {
        // The decoded value is discarded; the row's outcome depends only on whether a
        // DecodingError is thrown. Any other exception type is not caught and fails the test.
        Sprint::fromJson(object(json));
        QVERIFY2(ok, "decoded although it should have failed");
    } catch (const DecodingError &) {
        QVERIFY2(!ok, "failed although it should have decoded");
    }
}

void TestSprintRecord::decodedValues()
{
    // The time token "1" reads as 1.0f. A null project_id and a missing tags member both decode to
    // nullopt. start_hour is not in the fixture at all, so it stays unset.
    const Sprint s = Sprint::fromJson(
        object(item(R"(,"project_id":null,"_columnIndex":2,"_users":["ana","bo"],"isAbsence":"waiting")", "1")));
    QCOMPARE(s.time, 1.0f);
    QCOMPARE(s.project_id, std::nullopt);
    QCOMPARE(s.tags, std::nullopt);
    QCOMPARE(s._columnIndex, std::optional<qint64>(2));
    QCOMPARE(s._users, std::optional<QStringList>(QStringList{"ana", "bo"}));
    QCOMPARE(s.isAbsence, std::optional<AbsenceStatus>(AbsenceStatus::waiting));
    QCOMPARE(s.start_hour, std::nullopt);

    // A fraction survives as the nearest single-precision value.
    QCOMPARE(Sprint::fromJson(object(item({}, "0.0625"))).time, 0.0625f);
}

void TestSprintRecord::oneBadItemFailsTheAnswer()
{
    const QByteArray good = item();
    const QByteArray bad = item(R"(,"project_id":45)");
    const auto answer = [](const QByteArray &items) {
        // Wraps the items in the search answer's envelope, with the items array under data.Sprint.
        return object(R"({"data":{"Sprint":[)" + items + R"(]},"success":true})");
    };
    QCOMPARE(SprintSearchResponse::fromJson(answer(good + "," + good)).sprints.size(), 2);
    // One item that fails to decode makes the whole answer throw; the good item next to it is not
    // kept.
    QVERIFY_THROWS_EXCEPTION(DecodingError, SprintSearchResponse::fromJson(answer(good + "," + bad)));
    // An answer without the Sprint array throws instead of decoding as an empty list.
    QVERIFY_THROWS_EXCEPTION(DecodingError, SprintSearchResponse::fromJson(object(R"({"data":{},"success":true})")));
}

void TestSprintRecord::answers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");

    // For create, id is optional but must be a number when present; message may be absent or null,
    // and otherwise must be an object of strings; success is required.
    QTest::newRow("create with id") << "create" << QByteArray(R"({"success":true,"id":41})") << true;
    QTest::newRow("create with text id") << "create" << QByteArray(R"({"success":true,"id":"41"})") << false;
    QTest::newRow("create without id") << "create" << QByteArray(R"({"success":true})") << true;
    QTest::newRow("create message map") << "create" << QByteArray(R"({"success":false,"message":{"a":"b"}})") << true;
    QTest::newRow("create message text") << "create" << QByteArray(R"({"success":false,"message":"no"})") << false;
    QTest::newRow("create message null") << "create" << QByteArray(R"({"success":false,"message":null})") << true;
    QTest::newRow("create message number") << "create" << QByteArray(R"({"success":false,"message":{"a":1}})") << false;
    QTest::newRow("create no success") << "create" << QByteArray(R"({"id":41})") << false;
    // For delete, id is required and must be an array of objects mapping ids to numeric counts; an
    // empty array is accepted, while null or a missing id fails. A text message fails here as
    // well.
    QTest::newRow("delete empty ids") << "delete" << QByteArray(R"({"success":true,"id":[]})") << true;
    QTest::newRow("delete ids") << "delete" << QByteArray(R"({"success":true,"id":[{"41":1}]})") << true;
    QTest::newRow("delete success alone") << "delete" << QByteArray(R"({"success":true})") << false;
    QTest::newRow("delete null ids") << "delete" << QByteArray(R"({"success":true,"id":null})") << false;
    QTest::newRow("delete text count") << "delete" << QByteArray(R"({"success":true,"id":[{"41":"1"}]})") << false;
    QTest::newRow("delete message text") << "delete" << QByteArray(R"({"success":false,"id":[],"message":"x"})") << false;
}

void TestSprintRecord::answers()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    try {
        if (kind == u"create") {
            const SprintCreation c = SprintCreation::fromJson(object(json));
            // The checks are picked by searching the fixture text: rows containing "41" check the
            // id, and rows containing "null" check that the message is unset. The text-id row also
            // contains "41", but it throws before the compare is reached.
            if (json.contains("41"))
                QCOMPARE(c.id, std::optional<qint64>(41));
            if (json.contains("null"))
                QCOMPARE(c.message, std::nullopt);
        } else {
            const DeleteResponse d = DeleteResponse::fromJson(object(json));
            // value(0) gives the first map in the id list, and value("41") gives its count.
            if (json.contains("41"))
                QCOMPARE(d.id.value(0).value(QStringLiteral("41")), 1);
        }
        QVERIFY2(ok, "decoded although it should have failed");
    } catch (const DecodingError &) {
        QVERIFY2(!ok, "failed although it should have decoded");
    }
}

void TestSprintRecord::encodesPresentFieldsOnly()
{
    // A record decoded from the required members alone encodes back to exactly those seven keys;
    // unset optionals are left out rather than written as null.
    const QJsonObject minimal = Sprint::fromJson(object(item())).toJson();
    QStringList keys = minimal.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"assigned_people", "end_date", "id", "last_update", "start_date", "time", "title"}));

    const Sprint s = full();
    // The full record survives toJson followed by fromJson unchanged, including the absence status
    // and every underscored member.
    QCOMPARE(Sprint::fromJson(s.toJson()), s);
}

void TestSprintRecord::equality_data()
{
    QTest::addColumn<Sprint>("other");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << full() << true;
    Sprint s = full();
    s._columnIndex = 0;
    QTest::newRow("column index") << s << false;
    s = full();
    // The same names in a different order count as a different record.
    s._users = QStringList{"bo", "ana"};
    QTest::newRow("users order") << s << false;
    s = full();
    s._users = std::nullopt;
    QTest::newRow("users absent") << s << false;
    s = full();
    s.end_hour = std::nullopt;
    QTest::newRow("absent hour") << s << false;
    s = full();
    s.isAbsence = AbsenceStatus::accepted;
    QTest::newRow("absence status") << s << false;
    s = full();
    s._isAllDay = std::nullopt;
    QTest::newRow("all-day flag") << s << false;
    s = full();
    s.time = 0.25f;
    QTest::newRow("time") << s << false;
}

void TestSprintRecord::equality()
{
    QFETCH(Sprint, other);
    QFETCH(bool, equal);
    const Sprint base = full();
    QCOMPARE(base == other, equal);
    QCOMPARE(base != other, !equal);
    // Seed 7 is passed explicitly. Each unequal row expects a different hash, which checks that
    // the changed member feeds the hash for these values.
    if (equal)
        QCOMPARE(qHash(base, 7), qHash(other, 7));
    else
        QVERIFY(qHash(base, 7) != qHash(other, 7));

    Sprint nan = base;
    nan.time = std::numeric_limits<float>::quiet_NaN();
    // A NaN time makes a record unequal to itself, so time is compared with float ==.
    QVERIFY(!(nan == nan));

    Sprint zero = base, negativeZero = base;
    zero.time = 0.0f;
    negativeZero.time = -0.0f;
    // 0.0f and -0.0f compare equal, so they must also hash alike; the qHash check covers that.
    QVERIFY(zero == negativeZero);
    QCOMPARE(qHash(zero), qHash(negativeZero));
}

void TestSprintRecord::readsStartAndEnd_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QDateTime>("expected");

    // An absent hour and an empty hour both read as midnight of the given day.
    QTest::newRow("absent hour") << "2025-03-10" << absent << local(2025, 3, 10, 0, 0);
    QTest::newRow("empty hour") << "2025-03-10" << "" << local(2025, 3, 10, 0, 0);
    QTest::newRow("hour") << "2025-03-10" << "09:45" << local(2025, 3, 10, 9, 45);
    QTest::newRow("last minute") << "2025-12-31" << "23:59" << local(2025, 12, 31, 23, 59);
    QTest::newRow("leap day") << "2024-02-29" << "12:00" << local(2024, 2, 29, 12, 0);
    // Skipped by the change to summer time: read one hour later.
    QTest::newRow("spring gap") << "2025-03-30" << "02:30" << QDateTime(QDate(2025, 3, 30), QTime(3, 30));
    // 02:30 happens twice on 26 October; the expected reading is the first one, still at UTC+2,
    // before the clocks go back to UTC+1.
    QTest::newRow("autumn repeat, first")
        << "2025-10-26" << "02:30" << QDateTime::fromString("2025-10-26T02:30:00+02:00", Qt::ISODate);
}

void TestSprintRecord::readsStartAndEnd()
{
    QFETCH(QString, day);
    QFETCH(QString, hour);
    QFETCH(QDateTime, expected);
    const Sprint s = timed(day, hour, day, hour);
    // Epoch milliseconds are compared so that two QDateTimes naming the same instant with
    // different zone settings still match. Start and end get the same inputs, so both readers are
    // checked alike.
    QCOMPARE(s.startDateTime().toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    QCOMPARE(s.endDateTime().toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
}

void TestSprintRecord::unreadableDatesReadAsNow_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("hour");

    // The formats are strict: four-digit year, two-digit month and day, two-digit hour and minute,
    // hyphens and a colon, ASCII digits only. Each row breaks one of these.
    QTest::newRow("empty day") << "" << "09:00";
    QTest::newRow("30 February") << "2025-02-30" << "09:00";
    QTest::newRow("month 13") << "2025-13-01" << absent;
    QTest::newRow("hour 24") << "2025-03-10" << "24:00";
    QTest::newRow("minute 60") << "2025-03-10" << "09:60";
    // A valid time that includes seconds is still rejected, because the hour text must be exactly
    // HH:mm.
    QTest::newRow("seconds") << "2025-03-10" << "09:00:00";
    QTest::newRow("short day") << "2025-3-10" << "09:00";
    QTest::newRow("short hour") << "2025-03-10" << "9:00";
    QTest::newRow("letters") << "2025-O3-10" << "09:00";
    QTest::newRow("slashes") << "2025/03/10" << "09:00";
    QTest::newRow("arabic digits") << QString::fromUtf8("٢٠٢٥-٠٣-١٠") << "09:00";
}

void TestSprintRecord::unreadableDatesReadAsNow()
{
    QFETCH(QString, day);
    QFETCH(QString, hour);
    // The pinned instant lies far from every fixture date, so a reading that fell back on the
    // clock can't be mistaken for a parsed one.
    const QDateTime pinned = local(2031, 7, 4, 8, 15);
    Clock::setSource([pinned] { return pinned; });
    const Sprint s = timed(day, hour, day, hour);
    QCOMPARE(s.startDateTime(), pinned);
    QCOMPARE(s.endDateTime(), pinned);
    // Both readings land on the same pinned instant, so the duration is zero. numDays returns a
    // present 0.0, not nullopt.
    QCOMPARE(s.durationMinutes(), 0);
    QCOMPARE(s.numDays(8.0), std::optional<double>(0.0));
}

void TestSprintRecord::settersWriteFixedFormats()
{
    // Whatever the user's locale, the texts stay Gregorian with ASCII digits.
    for (const QLocale &l : {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran),
                             QLocale(QLocale::Thai, QLocale::Thailand)}) {
        // This changes the process default locale; cleanup sets it back to C.
        QLocale::setDefault(l);
        Sprint s;
        s.setStart(QDateTime(QDate(2025, 3, 10), QTime(10, 15, 59)));
        s.setEnd(QDateTime(QDate(2025, 3, 11), QTime(7, 5)));
        QCOMPARE(s.start_date, QStringLiteral("2025-03-10"));
        QCOMPARE(s.start_hour, std::optional<QString>("10:15")); // seconds dropped, not rounded
        QCOMPARE(s.end_date, QStringLiteral("2025-03-11"));
        QCOMPARE(s.end_hour, std::optional<QString>("07:05"));
        QCOMPARE(s.startDateTime(), local(2025, 3, 10, 10, 15));
    }

    // An instant given in another zone is written in the local one.
    Sprint s;
    s.setStart(QDateTime(QDate(2025, 3, 10), QTime(23, 30), Qt::UTC));
    // Paris is UTC+1 before 30 March, so 23:30 UTC on 10 March is written as 00:30 on the 11th.
    QCOMPARE(s.start_date, QStringLiteral("2025-03-11"));
    QCOMPARE(s.start_hour, std::optional<QString>("00:30"));
}

void TestSprintRecord::isAllDay_data()
{
    QTest::addColumn<QString>("startHour");
    QTest::addColumn<QString>("endHour");
    QTest::addColumn<bool>("allDay");

    // In these rows, an item is all-day when its start hour is unset or its end hour is present
    // but empty. An empty start hour with an unset end hour is not all-day.
    QTest::newRow("both hours") << "09:00" << "10:00" << false;
    QTest::newRow("empty end") << "09:00" << "" << true;
    QTest::newRow("no start") << absent << "10:00" << true;
    QTest::newRow("neither") << absent << absent << true;
    QTest::newRow("absent end") << "09:00" << absent << false;
    QTest::newRow("empty start, absent end") << "" << absent << false;
}

void TestSprintRecord::isAllDay()
{
    QFETCH(QString, startHour);
    QFETCH(QString, endHour);
    QFETCH(bool, allDay);
    Sprint s = timed("2025-03-10", startHour, "2025-03-10", endHour);
    s._isAllDay = !allDay; // not consulted
    QCOMPARE(s.isAllDay(), allDay);
    // isScheduleUndefined agrees with isAllDay in every row.
    QCOMPARE(s.isScheduleUndefined(), allDay);
}

void TestSprintRecord::setAllDay_data()
{
    QTest::addColumn<float>("time");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("startHour");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QString>("endDay");
    QTest::addColumn<QString>("endHour");

    // time counts 8-hour days from the start: 1.0 runs 09:00 to 17:00, and 2.0 runs 16 hours,
    // ending at 01:00 the next day. An unset or empty start hour becomes 09:00.
    QTest::newRow("one day, no start") << 1.0f << "2025-03-10" << absent << "09:00" << "2025-03-10" << "17:00";
    QTest::newRow("empty start") << 0.25f << "2025-03-10" << "" << "09:00" << "2025-03-10" << "11:00";
    QTest::newRow("half day kept start") << 0.5f << "2025-03-10" << "14:00" << "14:00" << "2025-03-10" << "18:00";
    QTest::newRow("past midnight") << 2.0f << "2025-03-10" << "09:00" << "09:00" << "2025-03-11" << "01:00";
    QTest::newRow("zero length") << 0.0f << "2025-03-10" << "11:30" << "11:30" << "2025-03-10" << "11:30";
    // The length is elapsed time: the wall clock gains or loses the hour.
    QTest::newRow("into summer time") << 0.5f << "2025-03-30" << "00:00" << "00:00" << "2025-03-30" << "05:00";
    QTest::newRow("into winter time") << 0.5f << "2025-10-26" << "00:00" << "00:00" << "2025-10-26" << "03:00";
}

void TestSprintRecord::setAllDay()
{
    QFETCH(float, time);
    QFETCH(QString, day);
    QFETCH(QString, startHour);
    QFETCH(QString, expectedStart);
    QFETCH(QString, endDay);
    QFETCH(QString, endHour);

    // The end starts on an unrelated day with an empty hour, so the checks prove that
    // setAllDay(false) recomputes the end instead of keeping it.
    Sprint s = timed(day, startHour, "2000-01-01", "");
    s.time = time;
    s.setAllDay(false);
    QCOMPARE(s._isAllDay, std::optional<bool>(false));
    QCOMPARE(s.start_date, day);
    QCOMPARE(s.start_hour, std::optional<QString>(expectedStart));
    QCOMPARE(s.end_date, endDay);
    QCOMPARE(s.end_hour, std::optional<QString>(endHour));
    // Setting the schedule rewrites the dates and hours but leaves time as it was.
    QCOMPARE(s.time, time);
}

void TestSprintRecord::allDayRoundTrip()
{
    Sprint s = timed("2025-03-10", "14:00", "2025-03-10", "15:00");
    s.time = 0.5f;
    // Going all-day blanks the end hour to a present empty string and keeps the start hour, which
    // is the empty-end case that isAllDay reads as all-day.
    s.setAllDay(true);
    QCOMPARE(s._isAllDay, std::optional<bool>(true));
    QCOMPARE(s.end_hour, std::optional<QString>(""));
    QCOMPARE(s.start_hour, std::optional<QString>("14:00"));
    QCOMPARE(s.end_date, QStringLiteral("2025-03-10"));
    QVERIFY(s.isAllDay());

    // The end is rebuilt from the start and time: 14:00 plus 0.5 × 8 h gives 18:00. The 15:00 the
    // record held before the all-day step is not restored.
    s.setScheduleUndefined(false);
    QCOMPARE(s.start_hour, std::optional<QString>("14:00"));
    QCOMPARE(s.end_hour, std::optional<QString>("18:00"));
    QVERIFY(!s.isAllDay());
}

void TestSprintRecord::durations_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("endDay");
    QTest::addColumn<QString>("to");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<double>("days");

    // numDays(h) divides the minutes by h × 60: 570 / 480 = 1.1875, and 75 / 480 = 0.15625. An end
    // before the start stays negative: -30 / 480 = -0.0625.
    QTest::newRow("09:00-18:30") << "2025-03-10" << "09:00" << "2025-03-10" << "18:30" << qint64(570) << 1.1875;
    QTest::newRow("09:00-10:15") << "2025-03-10" << "09:00" << "2025-03-10" << "10:15" << qint64(75) << 0.15625;
    QTest::newRow("end before start") << "2025-03-10" << "10:00" << "2025-03-10" << "09:30" << qint64(-30) << -0.0625;
    QTest::newRow("across midnight") << "2025-03-10" << "22:00" << "2025-03-11" << "02:00" << qint64(240) << 0.5;
    // The wall clock shows 00:00 to 08:00, but the skipped hour leaves 420 elapsed minutes (0.875
    // days); the repeated hour in autumn gives 540 (1.125).
    QTest::newRow("summer time night") << "2025-03-30" << "00:00" << "2025-03-30" << "08:00" << qint64(420) << 0.875;
    QTest::newRow("winter time night") << "2025-10-26" << "00:00" << "2025-10-26" << "08:00" << qint64(540) << 1.125;
    QTest::newRow("no hours, one day") << "2025-03-10" << absent << "2025-03-10" << "" << qint64(0) << 0.0;
    // With no hours, both ends read as midnight: 10 to 12 March is 2880 minutes, and 2880 / 480
    // gives 6.0 days.
    QTest::newRow("no hours, three days") << "2025-03-10" << absent << "2025-03-12" << absent << qint64(2880) << 6.0;
    // The empty end hour reads as midnight of the same day, which is before 09:00: -540 minutes,
    // or -1.125 days.
    QTest::newRow("start hour, empty end") << "2025-03-10" << "09:00" << "2025-03-10" << "" << qint64(-540) << -1.125;
}

void TestSprintRecord::durations()
{
    QFETCH(QString, day);
    QFETCH(QString, from);
    QFETCH(QString, endDay);
    QFETCH(QString, to);
    QFETCH(qint64, minutes);
    QFETCH(double, days);
    const Sprint s = timed(day, from, endDay, to);
    QCOMPARE(s.durationMinutes(), minutes);
    QCOMPARE(s.numDays(8.0), std::optional<double>(days));
    // Halving the hours per day doubles the count, which shows that the divisor is the argument.
    QCOMPARE(s.numDays(4.0), std::optional<double>(days * 2));
}

QTEST_GUILESS_MAIN(TestSprintRecord)
#include "tst_sprintrecord.moc"
