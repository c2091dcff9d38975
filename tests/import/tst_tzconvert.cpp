#include "import/TZConvert.h"

#include "ICDateValues.h"

#include <QSet>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

class TestTZConvert : public QObject
{
    Q_OBJECT

private slots:
    void tellingRows_data();
    void tellingRows();
    void tableAgreesWithQtWindowsZoneData();
    void everyIanaNameIsKnownHere();
    void lookUpIsExact_data();
    void lookUpIsExact();
    void zoneForOnlyTranslatesUnknownNames_data();
    void zoneForOnlyTranslatesUnknownNames();
};

void TestTZConvert::tellingRows_data()
{
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QByteArray>("iana");

    const QList<std::pair<QString, QByteArray>> rows{
        {u"Romance Standard Time"_s, "Europe/Paris"},
        {u"W. Europe Standard Time"_s, "Europe/Berlin"},
        {u"GMT Standard Time"_s, "Europe/London"},
        {u"UTC"_s, "Etc/GMT"},
        {u"UTC-11"_s, "Etc/GMT+11"},
        {u"UTC+12"_s, "Etc/GMT-12"},
        {u"Dateline Standard Time"_s, "Etc/GMT+12"},
        {u"Eastern Standard Time"_s, "America/New_York"},
        {u"US Eastern Standard Time"_s, "America/Indianapolis"},
        {u"Pacific Standard Time (Mexico)"_s, "America/Tijuana"},
        {u"Mountain Standard Time (Mexico)"_s, "America/Chihuahua"},
        {u"Central Standard Time (Mexico)"_s, "America/Mexico_City"},
        {u"Greenland Standard Time"_s, "America/Godthab"},
        {u"Argentina Standard Time"_s, "America/Buenos_Aires"},
        {u"FLE Standard Time"_s, "Europe/Kiev"},
        {u"E. Europe Standard Time"_s, "Europe/Chisinau"},
        {u"India Standard Time"_s, "Asia/Calcutta"},
        {u"Nepal Standard Time"_s, "Asia/Katmandu"},
        {u"Myanmar Standard Time"_s, "Asia/Rangoon"},
        {u"China Standard Time"_s, "Asia/Shanghai"},
        {u"Russia Time Zone 3"_s, "Europe/Samara"},
        {u"Line Islands Standard Time"_s, "Pacific/Kiritimati"},
    };
    for (const auto &[windows, iana] : rows)
        QTest::newRow(qPrintable(windows)) << windows << iana;
}

void TestTZConvert::tellingRows()
{
    QFETCH(QString, windows);
    QFETCH(QByteArray, iana);

    QCOMPARE(ICSParser::TZConvert::ianaName(windows), std::optional<QByteArray>(iana));
}

// Qt ships CLDR's windowsZones too. Its default zone per Windows name is the
// territory-001 column; windowsIdToIanaIds(id, QLocale::World) gives nothing
// for any name in Qt 6.4, so the defaults are what can be compared.
//
// Where Qt 6.4 and the table part: "UTC" is Etc/UTC in Qt, Etc/GMT here (both
// the zero offset); and Qt knows two names the table's list predates.
void TestTZConvert::tableAgreesWithQtWindowsZoneData()
{
    const QHash<QString, QByteArray> &table = ICSParser::TZConvert::table();
    QCOMPARE(table.size(), 137);

    const QHash<QString, QByteArray> expectedDifferences{{u"UTC"_s, "Etc/UTC"}};
    QHash<QString, QByteArray> differences;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QByteArray windows = it.key().toLatin1();
        const QByteArray qtDefault = QTimeZone::windowsIdToDefaultIanaId(windows);
        QVERIFY2(!qtDefault.isEmpty(), windows.constData());
        if (qtDefault != it.value())
            differences.insert(it.key(), qtDefault);
        // Whatever the default, the table's zone is one Qt gives for that name.
        QVERIFY2(QTimeZone::windowsIdToIanaIds(windows).contains(it.value()), windows.constData());
    }
    QCOMPARE(differences, expectedDifferences);
    QCOMPARE(ICSParser::TZConvert::ianaName(u"UTC"_s), std::optional<QByteArray>("Etc/GMT"));

    // Qt lists no Windows names as such; they are reached through the zones.
    QSet<QString> onlyInQt;
    for (const QByteArray &iana : QTimeZone::availableTimeZoneIds()) {
        const QString windows = QString::fromLatin1(QTimeZone::ianaIdToWindowsId(iana));
        if (!windows.isEmpty() && !table.contains(windows))
            onlyInQt.insert(windows);
    }
    QCOMPARE(onlyInQt, (QSet<QString>{u"Yukon Standard Time"_s, u"South Sudan Standard Time"_s}));
}

// The correction only applies when the platform knows the zone the table
// names; a name unknown here would silently leave the times uncorrected. The
// names the zone database lists itself ("UTC") are never corrected, so they
// must already mean what the table says.
void TestTZConvert::everyIanaNameIsKnownHere()
{
    const QHash<QString, QByteArray> &table = ICSParser::TZConvert::table();
    const QDateTime winter(QDate(2025, 1, 15), QTime(12, 0), QTimeZone::utc());
    const QDateTime summer(QDate(2025, 7, 15), QTime(12, 0), QTimeZone::utc());
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QTimeZone iana(it.value());
        QVERIFY2(iana.isValid(), it.value().constData());
        if (const auto readByItself = iCalendarParser::knownTimeZone(it.key())) {
            QVERIFY2(!ICSParser::TZConvert::zoneFor(it.key()), qPrintable(it.key()));
            QCOMPARE(readByItself->offsetFromUtc(winter), iana.offsetFromUtc(winter));
            QCOMPARE(readByItself->offsetFromUtc(summer), iana.offsetFromUtc(summer));
        } else {
            const auto zone = ICSParser::TZConvert::zoneFor(it.key());
            QVERIFY2(zone, qPrintable(it.key()));
            QCOMPARE(zone->id(), it.value());
        }
    }
}

void TestTZConvert::lookUpIsExact_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("lower case") << u"romance standard time"_s;
    QTest::newRow("trailing space") << u"Romance Standard Time "_s;
    QTest::newRow("leading space") << u" Romance Standard Time"_s;
    QTest::newRow("no dot") << u"W Europe Standard Time"_s;
    QTest::newRow("no parentheses") << u"Pacific Standard Time Mexico"_s;
    QTest::newRow("quoted") << u"\"Romance Standard Time\""_s;
    QTest::newRow("IANA name") << u"Europe/Paris"_s;
    QTest::newRow("empty") << QString();
}

void TestTZConvert::lookUpIsExact()
{
    QFETCH(QString, name);
    QVERIFY(!ICSParser::TZConvert::ianaName(name));
    QVERIFY(!ICSParser::TZConvert::zoneFor(name));
}

void TestTZConvert::zoneForOnlyTranslatesUnknownNames_data()
{
    QTest::addColumn<QString>("tzId");
    QTest::addColumn<QByteArray>("zone"); // empty: no correction

    QTest::newRow("Windows name") << u"Romance Standard Time"_s << QByteArray("Europe/Paris");
    // Not a name the database lists: the platform would read it as a rule text.
    QTest::newRow("fixed offset named like a rule") << u"UTC-11"_s << QByteArray("Etc/GMT+11");
    QTest::newRow("fixed offset with a Windows name") << u"Dateline Standard Time"_s << QByteArray("Etc/GMT+12");
    QTest::newRow("old IANA spelling on the right") << u"India Standard Time"_s << QByteArray("Asia/Calcutta");
    QTest::newRow("UTC is a database zone") << u"UTC"_s << QByteArray();
    QTest::newRow("IANA name") << u"Europe/Paris"_s << QByteArray();
    QTest::newRow("unknown") << u"Mars Standard Time"_s << QByteArray();
}

void TestTZConvert::zoneForOnlyTranslatesUnknownNames()
{
    QFETCH(QString, tzId);
    QFETCH(QByteArray, zone);

    const std::optional<QTimeZone> found = ICSParser::TZConvert::zoneFor(tzId);
    if (zone.isEmpty()) {
        QVERIFY(!found);
    } else {
        QVERIFY(found);
        QCOMPARE(found->id(), zone);
    }
}

QTEST_GUILESS_MAIN(TestTZConvert)
#include "tst_tzconvert.moc"
