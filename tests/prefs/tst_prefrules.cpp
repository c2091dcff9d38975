// The panels' decisions without widgets: hour labels, stepper bounds and
// stored texts, stored values written from outside, users offered, the
// sidebar's sections, the Google button's texts, the data reset and the
// relaunch.
#include "PrefsPeople.h"
#include "kit/DataReset.h"
#include "kit/PeopleSections.h"
#include "kit/PrefRules.h"
#include "kit/UserSettings.h"
#include "platform/KeyValueStore.h"
#include "platform/Relaunch.h"
#include "platform/Settings.h"
#include "service/Caches.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using PrefRules::StepBounds;

// Registers EntityType and User with Qt's metatype system, which QTest needs before a data column
// can hold an EntityType or a QList<User>.
Q_DECLARE_METATYPE(EntityType)
Q_DECLARE_METATYPE(User)

namespace {

// A user whose entity text "xyz" is none of the known ones; the sections rows below expect it in a
// section keyed "xyz" and titled "Selvane".
const User odd{u"5"_s, u"odd"_s, u"xyz"_s};
// A user with a null entity text; the sections rows expect it under an empty key, so it reads
// "=Selvane:nil".
const User nil{u"6"_s, u"nil"_s, QString()};

// Flattens each section to "key=title:pseudo,pseudo" so a whole result compares as one QStringList
// and a failure prints readably. For example, key "tessaro", title "Tessaro" and people tom then
// tia give "tessaro=Tessaro:tom,tia". The order of sections and of people is kept as given.
QStringList describe(const QList<PeopleSection> &sections)
{
    QStringList out;
    for (const PeopleSection &s : sections) {
        QStringList names;
        for (const User &u : s.people)
            names.append(u.pseudo);
        out.append(s.key + u'=' + s.title + u':' + names.join(u','));
    }
    return out;
}

} // namespace

// Checks the preference rules as plain functions, with no panel built. Only the calendar hours and
// the font size go through the shared Settings file; the other tests call the rules directly.
class TstPrefRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every test and points the shared Settings at a file inside m_dir.
    void initTestCase();
    // Runs before each test function and before each data row.
    void init();

    void slotLabels_data();
    void slotLabels();
    void steps_data();
    void steps();
    void panelCalHours_data();
    void panelCalHours();
    void stepperStoredTexts_data();
    void stepperStoredTexts();
    void fontSizeReading_data();
    void fontSizeReading();
    void storedUser();
    void googleTexts();

    void sections_data();
    void sections();

    void resetKeepsTheColours();
    void resetThatCannotWriteSaysSo();
    void relaunchStartsAListThenEnds();
    void relaunchThatCannotStartEndsNothing();

private:
    // Holds the settings file and the reset tests' stores; the directory is removed when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TstPrefRules::initTestCase()
{
    // A directory that could not be created would make every path below invalid, so the run stops
    // here.
    QVERIFY(m_dir.isValid());
    // This has to happen before any test reads or writes Settings, or they would use whatever file
    // Settings opened by default.
    Settings::instance().setFile(m_dir.filePath(u"settings.ini"_s));
}

void TstPrefRules::init()
{
    // Clears only the two keys these tests store. Without this, a row such as "30,20" would still
    // be stored when the next row expects the default to be used.
    for (const SettingKey &key : {Keys::calHours, Keys::fontSize})
        Settings::instance().remove(key);
}

void TstPrefRules::slotLabels_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("range");
    // A slot is half an hour: slot 16 is 16 × 30 = 480 minutes, which is 08h00. The label pads the
    // hour to two digits and the range does not, and the range ends one slot later.
    QTest::newRow("16") << 16 << u"08h00"_s << u"8h00 - 8h30"_s;
    // An odd slot lands on the half hour: 13 × 30 = 390 minutes, which is 06h30, ending at 7h00.
    QTest::newRow("13") << 13 << u"06h30"_s << u"6h30 - 7h00"_s;
    QTest::newRow("18") << 18 << u"09h00"_s << u"9h00 - 9h30"_s;
    QTest::newRow("19") << 19 << u"09h30"_s << u"9h30 - 10h00"_s;
    QTest::newRow("39") << 39 << u"19h30"_s << u"19h30 - 20h00"_s;
    QTest::newRow("0") << 0 << u"00h00"_s << u"0h00 - 0h30"_s;
    // The last slot of the day, 47, ends at "24h00" instead of wrapping round to "0h00".
    QTest::newRow("47") << 47 << u"23h30"_s << u"23h30 - 24h00"_s;
}

void TstPrefRules::slotLabels()
{
    QFETCH(int, slot);
    QFETCH(QString, label);
    QFETCH(QString, range);
    // slotLabel gives the zero-padded start alone and slotRangeLabel gives start and end unpadded,
    // both from the same slot number.
    QCOMPARE(PrefRules::slotLabel(slot), label);
    QCOMPARE(PrefRules::slotRangeLabel(slot), range);
}

void TstPrefRules::steps_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("up");   // the value after one step up
    QTest::addColumn<double>("down"); // the value after one step down
    QTest::addColumn<bool>("canUp");
    QTest::addColumn<bool>("canDown");

    // Strictly inside the bounds 12..23, one step moves the value by exactly one in either
    // direction, and both steps are allowed.
    QTest::newRow("inside") << 16.0 << 12.0 << 23.0 << 17.0 << 15.0 << true << true;
    // At the lower bound, stepping down returns the value unchanged and canStepDown is false, so
    // the minus button can be disabled.
    QTest::newRow("at the lower bound") << 12.0 << 12.0 << 23.0 << 13.0 << 12.0 << true << false;
    // The mirror case at the upper bound: stepping up keeps 42 and canStepUp is false.
    QTest::newRow("at the upper bound") << 42.0 << 34.0 << 42.0 << 42.0 << 41.0 << false << true;
    // Stored from outside: a step comes back inside, never further out.
    QTest::newRow("below the bounds") << 10.0 << 12.0 << 23.0 << 12.0 << 10.0 << true << false;
    // A value of 50 above the bounds 34..42 stays at 50 on a step up. A step down lands on the
    // bound 42, not on 49.
    QTest::newRow("above the bounds") << 50.0 << 34.0 << 42.0 << 50.0 << 42.0 << false << true;
    // An infinite upper bound leaves the font size open above; only the lower bound of one point
    // limits it.
    QTest::newRow("font size, no upper bound") << 12.0 << 1.0 << qInf() << 13.0 << 11.0 << true << true;
    // One point is the lowest font size: stepping down keeps 1 and canStepDown is false.
    QTest::newRow("font size at one point") << 1.0 << 1.0 << qInf() << 2.0 << 1.0 << true << false;
    // Steps keep the fraction: 12.5 becomes 13.5 up and 11.5 down, with no rounding to whole
    // points.
    QTest::newRow("half sizes step by one") << 12.5 << 1.0 << qInf() << 13.5 << 11.5 << true << true;
}

void TstPrefRules::steps()
{
    QFETCH(double, value);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, up);
    QFETCH(double, down);
    QFETCH(bool, canUp);
    QFETCH(bool, canDown);
    // StepBounds is filled as {low, high}; the four rules below all take the same bounds.
    const StepBounds bounds{low, high};
    QCOMPARE(PrefRules::steppedUp(value, bounds), up);
    QCOMPARE(PrefRules::steppedDown(value, bounds), down);
    QCOMPARE(PrefRules::canStepUp(value, bounds), canUp);
    QCOMPARE(PrefRules::canStepDown(value, bounds), canDown);
}

void TstPrefRules::panelCalHours_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // The stored text is "first,last" as slot numbers. The default "16,38" is 08h00 to the end of
    // slot 38, shown elsewhere as 19h30.
    QTest::newRow("default") << u"16,38"_s << 16 << 38;
    QTest::newRow("14,40") << u"14,40"_s << 14 << 40;
    // The blank before 40 makes the second part unreadable, so it is dropped and last takes the
    // value of first: 14 and 14, not the default.
    QTest::newRow("a blank drops the last part") << u"14, 40"_s << 14 << 14;
    // A single number gives a span of one slot, with first and last both 20.
    QTest::newRow("one number") << u"20"_s << 20 << 20;
    // When no number can be read at all, the whole default 16,38 is used.
    QTest::newRow("no number") << u"a,b"_s << 16 << 38;
    // Written from outside: the panel falls back to the default hours.
    QTest::newRow("end before start") << u"30,20"_s << 16 << 38;
    // A negative first slot rejects the whole text instead of clamping it to 0, so both bounds
    // return to the default.
    QTest::newRow("negative slot") << u"-2,38"_s << 16 << 38;
    // Slot 48 is past the last slot, 47, so the whole text falls back, including the valid first
    // slot 16.
    QTest::newRow("past midnight") << u"16,48"_s << 16 << 38;
    // The two extremes, 0 and 47, are both accepted as they are.
    QTest::newRow("whole day") << u"0,47"_s << 0 << 47;
}

void TstPrefRules::panelCalHours()
{
    QFETCH(QString, stored);
    QFETCH(int, first);
    QFETCH(int, last);
    // panelCalHours works on the text it is given and does not read Settings.
    const UserSettings::CalHours hours = PrefRules::panelCalHours(stored);
    QCOMPARE(hours.first, first);
    QCOMPARE(hours.last, last);
}

void TstPrefRules::stepperStoredTexts_data()
{
    QTest::addColumn<QString>("stored"); // empty: no stored value
    QTest::addColumn<bool>("start");     // the Début stepper, else Fin
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("written");
    // With nothing stored, the default 16,38 is the base: moving Début to 15 keeps Fin at 38 and
    // gives the text "15,38".
    QTest::newRow("Début down from the default") << QString() << true << 15 << u"15,38"_s;
    // In the same way, moving Fin to 39 keeps the default Début 16.
    QTest::newRow("Fin up from the default") << QString() << false << 39 << u"16,39"_s;
    // The stored Fin 40 is read back from Settings and kept when only Début changes.
    QTest::newRow("the other bound is read back") << u"14,40"_s << true << 13 << u"13,40"_s;
    // The stored "30,20" cannot be used, so the new Fin 37 is paired with the default Début 16,
    // not with the stored 30.
    QTest::newRow("an unusable stored text gives way") << u"30,20"_s << false << 37 << u"16,37"_s;
}

void TstPrefRules::stepperStoredTexts()
{
    QFETCH(QString, stored);
    QFETCH(bool, start);
    QFETCH(int, slot);
    QFETCH(QString, written);
    // A null text means nothing is stored; init has already removed the key, so those rows go
    // through the default path.
    if (!stored.isNull())
        Settings::instance().setValue(Keys::calHours, stored);
    // Both rules read the other bound from Settings and return the text to write. The test
    // compares only that text and does not check that anything was stored.
    QCOMPARE(start ? PrefRules::calHoursWithStart(slot) : PrefRules::calHoursWithEnd(slot), written);
}

void TstPrefRules::fontSizeReading_data()
{
    // A QVariant column lets a missing value, a number and a text all reach the same reader.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("size");
    // An invalid QVariant stands for an absent key and reads as the default 12.
    QTest::newRow("absent") << QVariant() << 12.0;
    QTest::newRow("a number") << QVariant(13.0) << 13.0;
    // A text that holds a number is converted, so "14.5" gives 14.5.
    QTest::newRow("a text of a number") << QVariant(u"14.5"_s) << 14.5;
    // A text that is not a number gives the default 12.
    QTest::newRow("not a number") << QVariant(u"grand"_s) << 12.0;
    // Negative, zero and infinite sizes are all refused in favour of the default 12, so only
    // finite sizes above zero survive.
    QTest::newRow("negative") << QVariant(-3.0) << 12.0;
    QTest::newRow("zero") << QVariant(0.0) << 12.0;
    QTest::newRow("infinite") << QVariant(qInf()) << 12.0;
}

void TstPrefRules::fontSizeReading()
{
    QFETCH(QVariant, stored);
    QFETCH(double, size);
    // readFontSize takes the raw stored value, while fontSize reads the same key from Settings and
    // should agree with it.
    QCOMPARE(UserSettings::readFontSize(stored), size);
    // Through the settings file as well.
    if (stored.isValid())
        Settings::instance().setValue(Keys::fontSize, stored);
    // In the "absent" row nothing is written and init has removed the key, so fontSize() must
    // return the default.
    QCOMPARE(UserSettings::fontSize(), size);
}

void TstPrefRules::storedUser()
{
    // The stored user is looked for among every firm, first match wins.
    const User samAgain{u"3"_s, u"samuel"_s, u"selvane"_s};
    // sam and samAgain both match "3". The search keeps list order, so the result is sam, which
    // comes first, and not samAgain with its other pseudo and entity.
    QCOMPARE(PrefRules::storedUser({tom, sam, samAgain}, u"3"_s), std::optional<User>(sam));
    // An id that matches nobody gives nullopt rather than a fallback user.
    QCOMPARE(PrefRules::storedUser({tom, sam}, u"9"_s), std::nullopt);
    // A null stored id also gives nullopt.
    QCOMPARE(PrefRules::storedUser({tom, sam}, QString()), std::nullopt);
}

void TstPrefRules::googleTexts()
{
    // With no account, the button offers to connect and the account line is empty.
    QCOMPARE(PrefRules::googleButtonTitle(std::nullopt), u"Connexion Google Calendar"_s);
    QCOMPARE(PrefRules::googleAccountLine(std::nullopt), QString());
    const GoogleAccount known{u"ana@example.com"_s};
    // Once signed in, the button's text has two lines, the action and then the address, and the
    // account line puts the address in parentheses.
    QCOMPARE(PrefRules::googleButtonTitle(known), u"Déconnexion Google Calendar\nana@example.com"_s);
    QCOMPARE(PrefRules::googleAccountLine(known), u"(ana@example.com)"_s);
    // An account whose address is nullopt is shown as "Inconnu" in both texts.
    const GoogleAccount noProfile{std::nullopt};
    QCOMPARE(PrefRules::googleButtonTitle(noProfile), u"Déconnexion Google Calendar\nInconnu"_s);
    QCOMPARE(PrefRules::googleAccountLine(noProfile), u"(Inconnu)"_s);
    // The scopes are compared as an ordered list, so both their order and their count matter.
    QCOMPARE(PrefRules::calendarScopes(),
             (QStringList{u"https://www.googleapis.com/auth/calendar"_s,
                          u"https://www.googleapis.com/auth/calendar.events"_s}));
}

void TstPrefRules::sections_data()
{
    QTest::addColumn<QList<User>>("users");
    QTest::addColumn<EntityType>("own");
    QTest::addColumn<QStringList>("expected");

    // The same four people in a fixed order. Inside a section they keep this order, which is why
    // tom comes before tia.
    const QList<User> all{sam, tom, ivo, tia};
    // For a tessaro user, their own section comes first, then interne, then selvane. The interne
    // and selvane sections are both titled "Selvane".
    QTest::newRow("tessaro user") << all << EntityType::tessaro
                                  << QStringList{u"tessaro=Tessaro:tom,tia"_s, u"interne=Selvane:ivo"_s,
                                                 u"selvane=Selvane:sam"_s};
    // For a selvane user the order turns round: selvane, interne, tessaro.
    QTest::newRow("selvane user") << all << EntityType::selvane
                                  << QStringList{u"selvane=Selvane:sam"_s, u"interne=Selvane:ivo"_s,
                                                 u"tessaro=Tessaro:tom,tia"_s};
    // An interne user gets the same order as a selvane user.
    QTest::newRow("interne user") << all << EntityType::interne
                                  << QStringList{u"selvane=Selvane:sam"_s, u"interne=Selvane:ivo"_s,
                                                 u"tessaro=Tessaro:tom,tia"_s};
    // A group with nobody in it has no section. The one remaining section keeps the given order,
    // tia before tom.
    QTest::newRow("empty groups do not appear") << QList<User>{tia, tom} << EntityType::selvane
                                                << QStringList{u"tessaro=Tessaro:tia,tom"_s};
    // No users at all gives an empty list, not a list of empty sections.
    QTest::newRow("no people, no section") << QList<User>{} << EntityType::tessaro << QStringList{};
    // Other entity texts come after the known ones (before them, reversed).
    QTest::newRow("other entities, tessaro user")
        << QList<User>{odd, sam, nil, tom} << EntityType::tessaro
        << QStringList{u"tessaro=Tessaro:tom"_s, u"selvane=Selvane:sam"_s, u"=Selvane:nil"_s,
                       u"xyz=Selvane:odd"_s};
    // For a selvane user, the other entity texts come before the known ones and in reverse order:
    // "xyz" comes before the empty key, while the tessaro user's row has the empty key before
    // "xyz".
    QTest::newRow("other entities, selvane user")
        << QList<User>{odd, sam, nil, tom} << EntityType::selvane
        << QStringList{u"xyz=Selvane:odd"_s, u"=Selvane:nil"_s, u"selvane=Selvane:sam"_s,
                       u"tessaro=Tessaro:tom"_s};
}

void TstPrefRules::sections()
{
    QFETCH(QList<User>, users);
    QFETCH(EntityType, own);
    QFETCH(QStringList, expected);
    // PeopleSections::sections groups and orders the users; describe then flattens the result for
    // the comparison.
    QCOMPARE(describe(PeopleSections::sections(users, own)), expected);
}

void TstPrefRules::resetKeepsTheColours()
{
    // A store of its own under m_dir; its folder "reset" is part of the path the store writes to.
    const QString path = m_dir.filePath(u"reset/kv.json"_s);
    {
        // The store lives in an inner block so that it is gone before a second store reads the
        // same file below.
        KeyValueStore store(path);
        // Every key the reset clears is filled, so the checks after reading back show that each
        // one was removed.
        for (const QString &key : DataReset::cachedKeys())
            store.set(key, "[]");
        // The colour map sits in the same store, and the reset must leave it alone.
        store.set(CacheKeys::usersColorData, R"({"tom":"#112233"})");
        store.set(u"other"_s, "1");
        // The filled store is written to disk first, so the reset has stored data to remove.
        QVERIFY(store.synchronize());
        // resetCloudCaches returns true once the cleared store has been written.
        QVERIFY(DataReset::resetCloudCaches(store));
    }
    // Fixes the exact five keys and their order. A new cached list would have to be added here as
    // well.
    QCOMPARE(DataReset::cachedKeys(), (QStringList{u"proposalsData"_s, u"clientsData"_s, u"usersData"_s,
                                                   u"projectsData"_s, u"ratecardsData"_s}));
    // Read back from the disk: the five lists are gone, the rest stays.
    const KeyValueStore reread(path);
    // data() returns an empty optional for a key that is gone; QVERIFY2 names the key that
    // survived.
    for (const QString &key : DataReset::cachedKeys())
        QVERIFY2(!reread.data(key), qPrintable(key));
    // The colour map and an unrelated key read back byte for byte.
    QCOMPARE(reread.data(CacheKeys::usersColorData), std::optional<QByteArray>(R"({"tom":"#112233"})"));
    QCOMPARE(reread.data(u"other"_s), std::optional<QByteArray>("1"));
}

void TstPrefRules::resetThatCannotWriteSaysSo()
{
    // The store's folder is a file: nothing can be written there.
    QFile blocker(m_dir.filePath(u"blocked"_s));
    // Creating a plain file named "blocked" means no folder of that name can exist.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The store's path runs through that file, so writing it cannot succeed.
    KeyValueStore store(m_dir.filePath(u"blocked/kv.json"_s));
    // A value is set so the reset has something to clear and write.
    store.set(CacheKeys::usersData, "[]");
    // The failed write is reported by returning false.
    QVERIFY(!DataReset::resetCloudCaches(store));
}

void TstPrefRules::relaunchStartsAListThenEnds()
{
    // The program path is filled in only if the fake launcher runs.
    QString program;
    // "not called" as the starting value tells a launcher that never ran apart from one that was
    // given an empty list.
    QStringList arguments{u"not called"_s};
    // Replaces starting a real process. Returning true reports that the new copy started.
    Relaunch::setLauncher([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
        return true;
    });
    QElapsedTimer clock;
    // -1 marks "terminate has not run yet"; elapsed() never returns a negative number.
    qint64 endedAfter = -1;
    clock.start();
    // relaunchApplication returns true after a successful launch and calls the terminate callback
    // later, not inside this call.
    QVERIFY(DataReset::relaunchApplication([&] { endedAfter = clock.elapsed(); }));
    // The program relaunches its own executable, with no arguments at all.
    QCOMPARE(program, QCoreApplication::applicationFilePath());
    QCOMPARE(arguments, QStringList{});
    QCOMPARE(endedAfter, -1); // not at once
    // The program's delay is the unit: a loaded event loop may run its timer
    // late, never early.
    QVERIFY(QTest::qWaitFor([&] { return endedAfter >= 0; }, 60 * DataReset::terminateDelayMs));
    // The 20 ms margin allows a timer that fires a little before the nominal delay; on failure,
    // the measured time is printed.
    QVERIFY2(endedAfter >= DataReset::terminateDelayMs - 20, qPrintable(QString::number(endedAfter)));
    // Puts the default launcher back so later tests do not start through this lambda and its dead
    // locals.
    Relaunch::setLauncher({});
}

void TstPrefRules::relaunchThatCannotStartEndsNothing()
{
    // A launcher that reports failure to start.
    Relaunch::setLauncher([](const QString &, const QStringList &) { return false; });
    bool ended = false;
    // The failure is reported at once by returning false.
    QVERIFY(!DataReset::relaunchApplication([&] { ended = true; }));
    // Runs the pending events once; even then, terminate must not have been called.
    QCoreApplication::processEvents();
    QVERIFY(!ended);
    Relaunch::setLauncher({});
}

QTEST_MAIN(TstPrefRules)
#include "tst_prefrules.moc"
