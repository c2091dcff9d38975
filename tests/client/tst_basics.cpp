/*
 * Tests the client's small value helpers and one shared service object: entity and view names
 * parsed from exact raw text, strict decoding of user lists, week bounds, colour hex text, and the
 * user's entity read from settings. Each data-driven slot reads its `_data` rows through QFETCH,
 * with -1 marking rows where parsing or decoding must fail. Tests that touch Settings point it at
 * a file in a QTemporaryDir. Their scope guard is declared after that folder, so it is destroyed
 * first and syncs while the folder still exists.
 */
#include "ConsoleCapture.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"
#include "platform/Settings.h"
#include "service/Colors.h"
#include "service/QuorvelAPI.h"
#include "service/User.h"
#include "service/WeekRange.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TstBasics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entityFromRaw_data();
    void entityFromRaw();
    void entityCaseOrder();
    void userEntityDefaultsToTessaro();
    void userDecodingIsStrict_data();
    void userDecodingIsStrict();
    void peopleDifferingByEntityAreTwo();
    void weekBounds_data();
    void weekBounds();
    void weekBoundsIgnoreLocale();
    void impossibleWeek();
    void hexStrings_data();
    void hexStrings();
    void sharedInstanceIsCreatedOnce();
};

void TstBasics::entityFromRaw_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("expected"); // -1: no case

    QTest::newRow("interne") << "interne" << int(EntityType::interne);
    QTest::newRow("tessaro") << "tessaro" << int(EntityType::tessaro);
    QTest::newRow("selvane") << "selvane" << int(EntityType::selvane);
    QTest::newRow("capital") << "Selvane" << -1;
    QTest::newRow("leading blank") << " selvane" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstBasics::entityFromRaw()
{
    QFETCH(QString, raw);
    QFETCH(int, expected);
    const auto e = Entity::fromRaw(raw);
    // A -1 row passes only when fromRaw gives no value, so a capital letter, a leading blank or an
    // empty string must all be rejected.
    QCOMPARE(e.has_value(), expected >= 0);
    if (e) {
        QCOMPARE(int(*e), expected);
        // Writing the parsed case back must give the same text, so each accepted spelling is the
        // one canonical raw form.
        QCOMPARE(Entity::raw(*e), raw);
    }
}

void TstBasics::entityCaseOrder()
{
    // The order of allCases is compared exactly, not just its contents.
    QCOMPARE(Entity::allCases(), (QList<EntityType>{EntityType::interne, EntityType::tessaro, EntityType::selvane}));
    QCOMPARE(SprintViewTypes::fromRaw(QStringLiteral("edition")), std::optional(SprintViewType::edition));
    QVERIFY(!SprintViewTypes::fromRaw(QStringLiteral("Edition")));
}

void TstBasics::userEntityDefaultsToTessaro()
{
    QTemporaryDir dir;
    Settings::instance().setFile(dir.filePath(QStringLiteral("s.ini")));
    // Written while the folder is there: a later write would make it again.
    const auto written = qScopeGuard([] { Settings::instance().sync(); });
    QCOMPARE(userEntity(), EntityType::tessaro);
    Settings::instance().setValue(Keys::userEntity, QStringLiteral("selvane"));
    QCOMPARE(userEntity(), EntityType::selvane);
    Settings::instance().setValue(Keys::userEntity, QStringLiteral("nobody"));
    QCOMPARE(userEntity(), EntityType::tessaro);
}

void TstBasics::userDecodingIsStrict_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("count"); // -1: fails

    // An unknown field such as "extra" is tolerated, while a numeric id, a missing entity or a
    // missing success flag makes decoding fail.
    QTest::newRow("two people") << QByteArray(R"({"data":{"User":[{"id":"1","pseudo":"ana","entity":"tessaro"},
        {"id":"2","pseudo":"bob","entity":"selvane","extra":1}]},"success":true})") << 2;
    QTest::newRow("numeric id") << QByteArray(R"({"data":{"User":[{"id":1,"pseudo":"ana","entity":"tessaro"}]},"success":true})") << -1;
    QTest::newRow("missing entity") << QByteArray(R"({"data":{"User":[{"id":"1","pseudo":"ana"}]},"success":true})") << -1;
    QTest::newRow("missing success") << QByteArray(R"({"data":{"User":[]}})") << -1;
    // The success flag must be present but may be false, and an empty list then decodes to zero
    // users.
    QTest::newRow("empty list") << QByteArray(R"({"data":{"User":[]},"success":false})") << 0;
}

void TstBasics::userDecodingIsStrict()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, count);
    try {
        const UserResult r = UserResult::fromJson(Json::parseObject(answer));
        QCOMPARE(r.users.size(), count);
    } catch (const DecodingError &) {
        // Reaching this catch is right only for rows expecting -1. A row that should fail but
        // decodes instead fails the size comparison above.
        QCOMPARE(count, -1);
    }
}

void TstBasics::peopleDifferingByEntityAreTwo()
{
    const User a{QStringLiteral("1"), QStringLiteral("ana"), QStringLiteral("tessaro")};
    const User moved{QStringLiteral("1"), QStringLiteral("ana"), QStringLiteral("selvane")};
    // The two users differ only by entity, so the set holds two of them and drops the repeated
    // `a`, and `a` stays first.
    UserSet set{a, moved, a};
    QCOMPARE(set.size(), 2);
    QVERIFY(set.containsPseudo(QStringLiteral("ana")));
    QCOMPARE(set.values().first(), a);
    QVERIFY(set.remove(a));
    QCOMPARE(set.values(), QList<User>{moved});
    QCOMPARE(User::fromJson(moved.toJson()), moved);
}

void TstBasics::weekBounds_data()
{
    QTest::addColumn<QDate>("displayed");
    QTest::addColumn<QString>("monday");
    QTest::addColumn<QString>("saturday");

    QTest::newRow("wednesday") << QDate(2025, 3, 12) << "2025-03-10" << "2025-03-15";
    // Weeks run Monday to Saturday, so Sunday 16 March maps back to Monday 10 March.
    QTest::newRow("sunday belongs to the week before") << QDate(2025, 3, 16) << "2025-03-10" << "2025-03-15";
    QTest::newRow("30 dec 2024 is week 1 of 2025") << QDate(2024, 12, 30) << "2024-12-30" << "2025-01-04";
    QTest::newRow("31 dec 2024") << QDate(2024, 12, 31) << "2024-12-30" << "2025-01-04";
    QTest::newRow("1 jan 2021 is week 53 of 2020") << QDate(2021, 1, 1) << "2020-12-28" << "2021-01-02";
    QTest::newRow("1 jan 2026") << QDate(2026, 1, 1) << "2025-12-29" << "2026-01-03";
    QTest::newRow("summer time starts inside") << QDate(2025, 3, 30) << "2025-03-24" << "2025-03-29";
    QTest::newRow("summer time ends inside") << QDate(2025, 10, 27) << "2025-10-27" << "2025-11-01";
}

void TstBasics::weekBounds()
{
    QFETCH(QDate, displayed);
    QFETCH(QString, monday);
    QFETCH(QString, saturday);
    // Any instant of the day, local time.
    for (const QTime t : {QTime(0, 0), QTime(12, 0), QTime(23, 59)}) {
        const auto range = weekRangeOf(QDateTime(displayed, t));
        QVERIFY(range);
        QCOMPARE(range->first, monday);
        QCOMPARE(range->second, saturday);
    }
}

void TstBasics::weekBoundsIgnoreLocale()
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::SaudiArabia));
    const auto range = weekRange(11, 2025);
    // The default locale is restored before any check, because a failing QVERIFY returns at once
    // and would leave the Arabic default for later tests.
    QLocale::setDefault(before);
    QVERIFY(range);
    QCOMPARE(range->first, QStringLiteral("2025-03-10"));
    QCOMPARE(range->second, QStringLiteral("2025-03-15"));
}

void TstBasics::impossibleWeek()
{
    QVERIFY(!weekRange(53, 2021)); // 2021 has 52 ISO weeks
    QVERIFY(!weekRange(0, 2025));
    // 2020 has 53 ISO weeks, so week 53 exists there.
    QVERIFY(weekRange(53, 2020));
}

void TstBasics::hexStrings_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("text");

    QTest::newRow("from text") << QColor(QStringLiteral("#3fa2c7")) << "#3FA2C7";
    QTest::newRow("white") << QColor(Qt::white) << "#FFFFFF";
    // Channels are truncated, not rounded. 0.999 × 255 = 254.7 gives FE (254), and 0.5 × 255 =
    // 127.5 gives 7F (127).
    QTest::newRow("cut toward zero") << QColor::fromRgbF(0.999f, 0.5f, 0.0f) << "#FE7F00";
    // An invalid colour is written as black.
    QTest::newRow("invalid") << QColor() << "#000000";
}

void TstBasics::hexStrings()
{
    QFETCH(QColor, color);
    QFETCH(QString, text);
    QCOMPARE(hexString(color), text);
}

void TstBasics::sharedInstanceIsCreatedOnce()
{
    QTemporaryDir dir;
    Settings::instance().setFile(dir.filePath(QStringLiteral("s.ini")));
    // Written while the folder is there: a later write would make it again.
    const auto written = qScopeGuard([] { Settings::instance().sync(); });
    KeyValueStore::shared().reopen(dir.filePath(QStringLiteral("kv.json")));
    qputenv("QUORVEL_SERVICE_URL", "http://127.0.0.1:9"); // nothing listens on the discard port
    // The capture counts console lines printed while it lives, so the check below sees the init
    // message exactly once across both shared() calls.
    ConsoleCapture console;
    QuorvelAPI *first = &QuorvelAPI::shared();
    QuorvelAPI *second = &QuorvelAPI::shared();
    QCOMPARE(first, second);
    QCOMPARE(console.count(QStringLiteral(">>>>>> INIT quorvel API")), 1);
    QCOMPARE(first->isAuthenticating(), false);
}

QTEST_GUILESS_MAIN(TstBasics)
#include "tst_basics.moc"
