#include "kit/UserSettings.h"
#include "platform/Settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace UserSettings;
using Groups = QList<QList<int>>;

class TstUserSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void wholeNumbers_data();
    void wholeNumbers();
    void calHoursReading_data();
    void calHoursReading();
    void calHoursStoredAndAnnounced();
    void hoursOffReading_data();
    void hoursOffReading();
    void hoursOffToggleWriteBack_data();
    void hoursOffToggleWriteBack();
    void firstRunDefaults();
    void userEntityWrittenAndRead();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstUserSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    Settings::instance().setFile(m_dir->filePath(QStringLiteral("settings.ini")));
}

// Written while its folder is there, so that no later write makes it again.
void TstUserSettings::cleanup()
{
    Settings::instance().sync();
}

void TstUserSettings::wholeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << "38" << true << 38;
    QTest::newRow("leading zero") << "07" << true << 7;
    QTest::newRow("signed") << "-3" << true << -3;
    QTest::newRow("plus") << "+4" << true << 4;
    QTest::newRow("blank before") << " 40" << false << 0;
    QTest::newRow("blank after") << "40 " << false << 0;
    QTest::newRow("letter") << "1a" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("too large") << "99999999999" << false << 0;
}

void TstUserSettings::wholeNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const auto n = parseWholeNumber(text);
    QCOMPARE(n.has_value(), ok);
    if (ok)
        QCOMPARE(*n, value);
}

void TstUserSettings::calHoursReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("rows");
    QTest::newRow("default") << "16,38" << 16 << 38 << 23;
    QTest::newRow("one number") << "20" << 20 << 20 << 1;
    QTest::newRow("three numbers") << "10,20,30" << 10 << 30 << 21;
    QTest::newRow("letters") << "a,b" << 16 << 38 << 23;
    QTest::newRow("empty") << "" << 16 << 38 << 23;
    QTest::newRow("blank after comma") << "14, 40" << 14 << 14 << 1;
    QTest::newRow("other range") << "12,42" << 12 << 42 << 31;
    QTest::newRow("empty parts skipped") << ",,14,,40," << 14 << 40 << 27;
    QTest::newRow("last before first") << "30,20" << 30 << 20 << 0;
}

void TstUserSettings::calHoursReading()
{
    QFETCH(QString, text);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, rows);
    const CalHours hours = readCalHours(text);
    QCOMPARE(hours.first, first);
    QCOMPARE(hours.last, last);
    QCOMPARE(hours.slotRange().size(), rows);
    if (rows > 0) {
        QCOMPARE(hours.slotRange().first(), first);
        QCOMPARE(hours.slotRange().last(), last);
    }
}

void TstUserSettings::calHoursStoredAndAnnounced()
{
    QSignalSpy changed(&Settings::instance(), &Settings::changed);
    storeCalHours(CalHours{15, 38});
    QCOMPARE(Settings::instance().string(Keys::calHours), QStringLiteral("15,38"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), QStringLiteral("calHours"));
    QCOMPARE(calHours(), (CalHours{15, 38}));
}

void TstUserSettings::hoursOffReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Groups>("groups");
    QTest::newRow("empty group kept") << "18,19;;20" << Groups{{18, 19}, {}, {20}};
    QTest::newRow("Monday empty") << ";18;18;18;18" << Groups{{}, {18}, {18}, {18}, {18}};
    QTest::newRow("Friday empty") << "1;2;3;4;" << Groups{{1}, {2}, {3}, {4}, {}};
    QTest::newRow("stray parts dropped") << "18,a,19, 20" << Groups{{18, 19}};
    QTest::newRow("empty text") << "" << Groups{};
    QTest::newRow("past Friday kept") << "1;2;3;4;5;6" << Groups{{1}, {2}, {3}, {4}, {5}, {6}};
}

void TstUserSettings::hoursOffReading()
{
    QFETCH(QString, text);
    QFETCH(Groups, groups);
    const Groups read = readHoursOff(text);
    QCOMPARE(read, groups);
    // Weekdays past the groups have no working slot.
    QCOMPARE(workingSlots(read, 4), groups.size() > 4 ? groups.at(4) : QList<int>());
}

void TstUserSettings::hoursOffToggleWriteBack_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("nowOn");
    QTest::addColumn<QString>("written");
    QTest::newRow("Monday on, appended") << ";18;18;18;18" << 0 << 20 << true << "20;18;18;18;18";
    QTest::newRow("appended unsorted") << "18,36;1;1;1;1" << 0 << 25 << true << "18,36,25;1;1;1;1";
    QTest::newRow("last of Tuesday off") << "1;18;3;4;5" << 1 << 18 << false << "1;;3;4;5";
    QTest::newRow("last of Friday off") << "1;2;3;4;34" << 4 << 34 << false << "1;2;3;4;";
    QTest::newRow("twice held, both gone") << "18,19,18;;;;" << 0 << 18 << false << "19;;;;";
    QTest::newRow("stray parts gone") << "18,a,19;;;;" << 1 << 20 << true << "18,19;20;;;";
    QTest::newRow("groups past Friday kept") << "1;2;3;4;5;9" << 2 << 7 << true << "1;2;3,7;4;5;9";
    QTest::newRow("weekday without group") << "1;2" << 3 << 7 << false << "1;2";
}

void TstUserSettings::hoursOffToggleWriteBack()
{
    QFETCH(QString, stored);
    QFETCH(int, day);
    QFETCH(int, slot);
    QFETCH(bool, nowOn);
    QFETCH(QString, written);
    Settings::instance().setValue(Keys::hoursOff, stored);
    Groups groups = hoursOff();
    QCOMPARE(toggleWorkingSlot(groups, day, slot), nowOn);
    storeHoursOff(groups);
    QCOMPARE(Settings::instance().string(Keys::hoursOff), written);
    // Read back, every weekday keeps its place.
    QCOMPARE(hoursOff(), groups);
}

void TstUserSettings::firstRunDefaults()
{
    QCOMPARE(userEntity(), EntityType::tessaro);
    QCOMPARE(Settings::instance().string(Keys::userName), QString());
    QCOMPARE(Settings::instance().string(Keys::userId), QString());
    QCOMPARE(Settings::instance().flag(Keys::isMultiUser), true);
    QCOMPARE(Settings::instance().flag(Keys::isStripped), true);
    QCOMPARE(Settings::instance().real(Keys::fontSize), 12.0);
    QCOMPARE(calHours(), (CalHours{16, 38}));
    QCOMPARE(calHours().slotRange().size(), 23);
    const Groups groups = hoursOff();
    QCOMPARE(groups.size(), 5);
    QCOMPARE(groups.first(), (QList<int>{18, 19, 20, 21, 22, 23, 24, 28, 29, 30, 31, 32, 33, 34, 35, 36}));
    QCOMPARE(groups.last(), (QList<int>{18, 19, 20, 21, 22, 23, 24, 28, 29, 30, 31, 32, 33, 34}));
    // Written back unchanged, the default keeps its 233 characters.
    QCOMPARE(writeHoursOff(groups).size(), 233);
    QCOMPARE(writeHoursOff(groups), Keys::hoursOff.defaultValue.toString());
}

void TstUserSettings::userEntityWrittenAndRead()
{
    storeUserEntity(EntityType::selvane);
    QCOMPARE(Settings::instance().string(Keys::userEntity), QStringLiteral("selvane"));
    QCOMPARE(userEntity(), EntityType::selvane);
    Settings::instance().setValue(Keys::userEntity, QStringLiteral("xyz"));
    QCOMPARE(userEntity(), EntityType::tessaro);
    Settings::instance().setValue(Keys::userEntity, QString());
    QCOMPARE(userEntity(), EntityType::tessaro);
}

QTEST_GUILESS_MAIN(TstUserSettings)
#include "tst_usersettings.moc"
