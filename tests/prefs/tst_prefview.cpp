// Drives the preferences panel offscreen: what showing it leaves alone, the
// steppers and switches, the working hours, the data reset, the user choice
// and the Google account.
#include "ConsoleCapture.h"
#include "PrefsPeople.h"
#include "RealAlerts.h"
#include "ScriptedAlerts.h"
#include "ServiceFixture.h"

#include "shell/GoogleAccountView.h"
#include "shell/HoursOffEditor.h"
#include "shell/PanelWidgets.h"
#include "kit/DataReset.h"
#include "kit/PrefRules.h"
#include "shell/PrefView.h"
#include "shell/UserChoiceView.h"
#include "platform/Errors.h"
#include "platform/Relaunch.h"
#include "platform/Settings.h"
#include "service/Caches.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The text the panel is expected to write with the default off hours: five ";"-separated groups,
// Monday to Friday. Monday to Thursday list slots 18–24 and 28–36, that is 9h00–12h30 and
// 14h00–18h30; Friday stops at 34.
const QString defaultHoursOff = u"18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36;"
                                u"18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36;"
                                u"18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36;"
                                u"18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36;"
                                u"18,19,20,21,22,23,24,28,29,30,31,32,33,34"_s;

// Answers the panel's sign-in calls from a script.
class ScriptedSignIn : public UnavailableGoogleSignIn
{
public:
    // Records the scopes asked for. A non-empty refusal is thrown as a QuorvelError; otherwise
    // signInAnswer is returned.
    QCoro::Task<GoogleAccount> signIn(QStringList scopes) override
    {
        scopesAsked = scopes;
        if (!refusal.isEmpty())
            throw QuorvelError(refusal);
        co_return signInAnswer;
    }
    // Counts calls so a test can check that coming on screen restores exactly once.
    QCoro::Task<std::optional<GoogleAccount>> restorePreviousSignIn() override
    {
        ++restores;
        co_return restoreAnswer;
    }
    // Only counts; the answers for later calls stay as scripted.
    void signOut() override { ++signOuts; }

    // nullopt unless a test sets it, so by default there is nothing to restore.
    std::optional<GoogleAccount> restoreAnswer;
    // Returned when sign-in succeeds; a test may give it an address or nullopt.
    GoogleAccount signInAnswer;
    // When non-empty, the next signIn throws with this text.
    QString refusal;
    QStringList scopesAsked;
    int restores = 0;
    int signOuts = 0;
};

// The pseudos of the user rows, in display order.
QStringList pseudosOf(const QList<UserRow *> &rows)
{
    QStringList out;
    for (const UserRow *row : rows)
        out.append(row->user().pseudo);
    return out;
}

// The pseudos of the rows shown as checked, which is how the panel marks the chosen user.
QStringList highlighted(const QList<UserRow *> &rows)
{
    QStringList out;
    for (const UserRow *row : rows) {
        if (row->isChecked())
            out.append(row->user().pseudo);
    }
    return out;
}

// sync writes pending values before the file is read. A file that cannot be opened gives empty
// bytes, so the comparisons still run.
QByteArray settingsFile()
{
    Settings::instance().sync();
    QFile file(Settings::instance().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Drives a real PrefView, shown offscreen, with a fixture, an API and a scripted sign-in that are
// new for each test. init builds them, makePanel puts a panel on top, and cleanup takes everything
// down in reverse order.
class TstPrefView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void showingStoresNothing_data();
    void showingStoresNothing();
    void steppers_data();
    void steppers();
    void fontSizeStepper();
    void switches();
    void workingHours();
    void workingHoursEdges();
    void resetThenCancel();
    void resetThenRelaunch();
    void resetThatCouldNotBeWritten();
    void choosingTheUser();
    void storedUserOfAnotherFirm();
    void internalEntityHasNoSegment();
    void googleAccount();
    void googleSignInOutcomes();
    void googleAccountLineIsPlainText_data();
    void googleAccountLineIsPlainText();
    void questionKeysLoseNothing_data();
    void questionKeysLoseNothing();

private:
    // Replaces any earlier panel and returns the new one, already shown.
    PrefView &makePanel();
    // Clicks the working-hours row for a slot, as a mouse would.
    void clickRow(int slot);

    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<PrefView> m_panel;
    // Owned here but also installed as the shared sign-in, so it has to outlive any panel that
    // uses it.
    std::unique_ptr<ScriptedSignIn> m_signIn;
};

void TstPrefView::init()
{
    // A failed fixture stops the test before anything is built on it.
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    // Four users the choice tests rely on: tom and tia show under tessaro, sam under selvane and
    // ivo under interne.
    m_api->setUsers({tom, sam, tia, ivo});
    m_signIn = std::make_unique<ScriptedSignIn>();
    // Installed before any panel exists, so every panel created afterwards signs in through the
    // script.
    GoogleSignIn::setShared(m_signIn.get());
}

void TstPrefView::cleanup()
{
    // The panel goes first because it holds the API and uses the shared sign-in. The shared
    // pointer is cleared before m_signIn is freed, so it never points to a deleted object.
    m_panel.reset();
    GoogleSignIn::setShared(nullptr);
    m_signIn.reset();
    m_api.reset();
    m_fixture.reset();
    // Puts the default launcher back, since a test's lambda may capture locals that are gone by
    // now.
    Relaunch::setLauncher({});
}

PrefView &TstPrefView::makePanel()
{
    // Destroys any earlier panel; the API reference it takes must outlive it, which the member
    // order in cleanup ensures.
    m_panel = std::make_unique<PrefView>(*m_api);
    // A tall panel gives the hour rows room to be laid out; clickRow needs a widget under each
    // row's centre.
    m_panel->resize(300, 1400);
    // Showing is what makes the panel read Settings and restore the Google account, which several
    // tests wait for.
    m_panel->show();
    return *m_panel;
}

void TstPrefView::clickRow(int slot)
{
    HoursOffEditor *editor = m_panel->hoursOffEditor();
    // rowRect is empty for a slot that has no row; QVERIFY2 then reports which slot it was.
    const QRect row = editor->rowRect(slot);
    QVERIFY2(!row.isEmpty(), qPrintable(QString::number(slot)));
    // The rows are laid out on the next turn of the event loop after a change.
    QWidget *rows = nullptr;
    // Polls until a child widget lies under the row's centre. The assignment inside the lambda
    // keeps the widget that was found for the click.
    QVERIFY(QTest::qWaitFor([&] { return (rows = editor->childAt(row.center())) != nullptr; }));
    // mouseClick takes a position relative to the widget clicked, so the centre is mapped from the
    // editor into that child.
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->mapFrom(editor, row.center()));
}

void TstPrefView::showingStoresNothing_data()
{
    QTest::addColumn<QString>("calHours"); // null: not stored
    QTest::addColumn<QString>("fontSize");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    // Nothing stored: the default 16,38 shows 08h00 and the end of slot 38, 19h30.
    QTest::newRow("first run") << QString() << QString() << u"Début: 08h00"_s << u"Fin: 19h30"_s;
    // 14 gives 07h00 and 40 ends at 20h30. The stored font size 13 does not change the labels, but
    // it must not be rewritten either.
    QTest::newRow("14,40") << u"14,40"_s << u"13"_s << u"Début: 07h00"_s << u"Fin: 20h30"_s;
    // The blank leaves only slot 14, so Fin shows the end of that same slot, 07h30.
    QTest::newRow("14, 40 reads as one slot") << u"14, 40"_s << QString() << u"Début: 07h00"_s << u"Fin: 07h30"_s;
    // Unusable hours and an unusable font size show the defaults on screen, yet the stored texts
    // must stay exactly as they are.
    QTest::newRow("end before start") << u"30,20"_s << u"-4"_s << u"Début: 08h00"_s << u"Fin: 19h30"_s;
    // Slots outside 0..47 and the font size "grand" both fall back on screen and are left stored
    // as they are.
    QTest::newRow("outside the day") << u"-3,90"_s << u"grand"_s << u"Début: 08h00"_s << u"Fin: 19h30"_s;
}

void TstPrefView::showingStoresNothing()
{
    QFETCH(QString, calHours);
    QFETCH(QString, fontSize);
    QFETCH(QString, start);
    QFETCH(QString, end);
    if (!calHours.isNull())
        Settings::instance().setValue(Keys::calHours, calHours);
    if (!fontSize.isNull())
        Settings::instance().setValue(Keys::fontSize, fontSize);
    // A stored user whose pseudo the service has changed since.
    Settings::instance().setValue(Keys::userId, u"2"_s);
    // Id 2 is tia, but the stored name differs from the service's "tia"; showing the panel must
    // not overwrite it.
    Settings::instance().setValue(Keys::userName, u"tia-before"_s);
    // A snapshot of the file's bytes taken before the panel exists.
    const QByteArray before = settingsFile();
    // Any write through Settings while showing would show up here, as well as in the byte
    // comparison.
    QSignalSpy writes(&Settings::instance(), &Settings::changed);

    PrefView &panel = makePanel();
    QVERIFY(!panel.userChoice()->isVisible()); // folded at first
    // Unfolding the header is what shows the user list.
    panel.userHeader()->click();
    QVERIFY(panel.userChoice()->isVisible());
    // The stored id "2" highlights tia, even though the stored name is out of date.
    QCOMPARE(highlighted(panel.userChoice()->rows()), QStringList{u"tia"_s});
    panel.hide();
    panel.show();
    // The hide and show above read the settings again; the queued work runs here before the
    // checks.
    QCoreApplication::processEvents();

    QCOMPARE(panel.calStartStepper()->label()->text(), start);
    QCOMPARE(panel.calEndStepper()->label()->text(), end);
    // Neither a change signal nor a changed byte: showing, unfolding and showing again store
    // nothing.
    QCOMPARE(writes.size(), 0);
    QCOMPARE(settingsFile(), before);
}

void TstPrefView::steppers_data()
{
    QTest::addColumn<QString>("stored"); // null: not stored
    QTest::addColumn<bool>("startStepper");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("minusEnabled");
    QTest::addColumn<bool>("plusEnabled");

    // One click down on Début takes 16 to 15, writes "15,38" and shows 07h30.
    QTest::newRow("Début down") << QString() << true << false << 1 << u"15,38"_s << u"Début: 07h30"_s << true << true;
    // One click up on Fin takes 38 to 39, writes "16,39" and shows the end of slot 39, 20h00.
    QTest::newRow("Fin up") << QString() << false << true << 1 << u"16,39"_s << u"Fin: 20h00"_s << true << true;
    // Nine clicks down from 16 stop at the bound 12 after four. The loop then sees the disabled
    // minus button and stops.
    QTest::newRow("Début stops at 12") << QString() << true << false << 9 << u"12,38"_s << u"Début: 06h00"_s << false
                                       << true;
    // Up from 16, Début stops at 23 after seven clicks and shows 11h30; the plus button is then
    // disabled.
    QTest::newRow("Début stops at 23") << QString() << true << true << 9 << u"23,38"_s << u"Début: 11h30"_s << true
                                       << false;
    // Fin has the bounds 34..42. Down from 38 it stops at 34 and shows the end of that slot,
    // 17h30.
    QTest::newRow("Fin stops at 34") << QString() << false << false << 9 << u"16,34"_s << u"Fin: 17h30"_s << false
                                     << true;
    // Up from 38, Fin stops at 42 and shows 21h30.
    QTest::newRow("Fin stops at 42") << QString() << false << true << 9 << u"16,42"_s << u"Fin: 21h30"_s << true
                                     << false;
    // The stored Fin 40 is read back and kept when Début moves up to 15.
    QTest::newRow("the other bound is read back") << u"14,40"_s << true << true << 1 << u"15,40"_s
                                                  << u"Début: 07h30"_s << true << true;
    // A start stored below the bounds comes back inside with one step up.
    QTest::newRow("from outside the bounds") << u"8,38"_s << true << true << 1 << u"12,38"_s << u"Début: 06h00"_s
                                             << false << true;
}

void TstPrefView::steppers()
{
    QFETCH(QString, stored);
    QFETCH(bool, startStepper);
    QFETCH(bool, up);
    QFETCH(int, clicks);
    QFETCH(QString, written);
    QFETCH(QString, label);
    QFETCH(bool, minusEnabled);
    QFETCH(bool, plusEnabled);
    if (!stored.isNull())
        Settings::instance().setValue(Keys::calHours, stored);
    PrefView &panel = makePanel();
    // The stepper under test, either Début or Fin.
    Stepper *stepper = startStepper ? panel.calStartStepper() : panel.calEndStepper();
    for (int i = 0; i < clicks; ++i) {
        QToolButton *button = up ? stepper->plusButton() : stepper->minusButton();
        // Stops at a disabled button, so the rows with nine clicks end on a bound.
        if (!button->isEnabled())
            break;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // string() gives exactly the text the stepper wrote, blanks included.
    QCOMPARE(Settings::instance().string(Keys::calHours), written);
    QCOMPARE(stepper->label()->text(), label);
    QCOMPARE(stepper->minusButton()->isEnabled(), minusEnabled);
    QCOMPARE(stepper->plusButton()->isEnabled(), plusEnabled);
}

void TstPrefView::fontSizeStepper()
{
    PrefView &panel = makePanel();
    Stepper *stepper = panel.fontSizeStepper();
    // The label's text does not change with the size; its font shows the size, which is expected
    // to be 12 at first.
    QCOMPARE(stepper->label()->text(), u"Taille des typos"_s);
    QCOMPARE(stepper->label()->font().pointSizeF(), 12.0);
    QTest::mouseClick(stepper->plusButton(), Qt::LeftButton);
    // One click writes 13 as a number, and the label's font follows it.
    QCOMPARE(Settings::instance().real(Keys::fontSize), 13.0);
    QCOMPARE(stepper->label()->font().pointSizeF(), 13.0); // the label previews the size

    // Down to one point, no further.
    for (int i = 0; i < 20; ++i)
        stepper->minusButton()->click();
    // Twenty clicks from 13 would go well below zero, but the size stops at one point.
    QCOMPARE(Settings::instance().real(Keys::fontSize), 1.0);
    QVERIFY(!stepper->minusButton()->isEnabled());
}

void TstPrefView::switches()
{
    // Only the striped flag is stored here. The multi-user switch is expected to start switched
    // on.
    Settings::instance().setValue(Keys::isStripped, false);
    PrefView &panel = makePanel();
    Switch *multi = panel.multiUserSwitch();
    Switch *striped = panel.stripedSwitch();
    QVERIFY(multi->isChecked());
    // The text names the mode: on reads "Fusionner" and off reads "Séparer". The striped switch
    // reads "Dégradé" when off and "Rayures" when on.
    QCOMPARE(multi->text(), u"Mutliuser: Fusionner"_s);
    QVERIFY(!striped->isChecked());
    QCOMPARE(striped->text(), u"Mutliuser: Dégradé"_s);

    QTest::mouseClick(multi, Qt::LeftButton);
    // Each click writes its flag at once.
    QCOMPARE(Settings::instance().flag(Keys::isMultiUser), false);
    QCOMPARE(multi->text(), u"Mutliuser: Séparer"_s);
    QTest::mouseClick(striped, Qt::LeftButton);
    QCOMPARE(Settings::instance().flag(Keys::isStripped), true);
    QCOMPARE(striped->text(), u"Mutliuser: Rayures"_s);
    // The accessible name follows the text as it changes.
    QCOMPARE(striped->accessibleName(), u"Mutliuser: Rayures"_s);
}

void TstPrefView::workingHours()
{
    PrefView &panel = makePanel();
    HoursOffEditor *editor = panel.hoursOffEditor();
    // Day 0, Monday, is selected at first.
    QCOMPARE(editor->selectedDay(), 0);
    // 23 rows, for slots 16 through 38 from the default Début and Fin: 38 − 16 + 1 = 23.
    QCOMPARE(editor->rowSlots().size(), 23);
    // Captures console lines from this point on.
    ConsoleCapture console;

    // Monday's 12:30 slot is turned on: appended, not sorted.
    clickRow(25);
    // Each toggle logs one line giving its direction and its slot.
    QCOMPARE(console.lines(), QStringList{u"toggle ON 25"_s});
    // 25 goes after 36 at the end of Monday's group.
    QVERIFY(Settings::instance().string(Keys::hoursOff).startsWith(u"18,19,20,21,22,23,24,28,29,30,31,32,33,34,35,36,25;"_s));
    clickRow(25);
    QCOMPARE(console.lines().last(), u"toggle OFF 25"_s);
    // Turning the slot off again gives back the exact default text.
    QCOMPARE(Settings::instance().string(Keys::hoursOff), defaultHoursOff);

    // Friday emptied: the text ends with ";" and Friday's rows stay editable.
    QTest::mouseClick(editor->dayButton(4), Qt::LeftButton);
    // The day button switches the rows to Friday.
    QCOMPARE(editor->selectedDay(), 4);
    // Friday's fourteen default slots, each clicked off in turn.
    for (int slot : {18, 19, 20, 21, 22, 23, 24, 28, 29, 30, 31, 32, 33, 34})
        clickRow(slot);
    // Friday's group is still written, as an empty group after the last ";".
    QVERIFY(Settings::instance().string(Keys::hoursOff).endsWith(u";"_s));
    // Five groups remain and Friday's is empty.
    QCOMPARE(UserSettings::hoursOff().size(), 5);
    QVERIFY(UserSettings::hoursOff().at(4).isEmpty());
    // Friday's row 18 still exists, so the emptied day can be filled again.
    QVERIFY(!editor->rowRect(18).isEmpty());

    // Moving "Début" to 12 adds the early rows at once.
    QVERIFY(editor->rowRect(12).isEmpty());
    // Four steps down from 16 reach the bound 12.
    for (int i = 0; i < 4; ++i)
        panel.calStartStepper()->minusButton()->click();
    // The row for slot 12 appears without the panel being shown again.
    QVERIFY(!editor->rowRect(12).isEmpty());
}

void TstPrefView::workingHoursEdges()
{
    // Monday has an empty group of its own; writing keeps every group in place.
    Settings::instance().setValue(Keys::hoursOff, u";18;18;18;18"_s);
    // The panel reads the stored text when it comes on screen.
    PrefView &panel = makePanel();
    // Monday is selected by default, so this click toggles slot 20 in Monday's empty group.
    clickRow(20);
    // Monday's group becomes "20" and the other four groups keep their places; the empty group is
    // not dropped.
    QCOMPARE(Settings::instance().string(Keys::hoursOff), u"20;18;18;18;18"_s);

    // Groups past Friday are written back; a weekday without a group has no rows.
    Settings::instance().setValue(Keys::hoursOff, u"18,x,19;;20;21;22;23"_s);
    // Hidden first so that showing again reads the new text.
    panel.hide();
    panel.show(); // read again when the panel comes on screen
    // Slot 19 is off on Monday, so clicking turns it on.
    clickRow(19);
    // The write drops 19 and the unreadable "x" from Monday, leaves Tuesday empty, and keeps the
    // sixth group, 23, past Friday.
    QCOMPARE(Settings::instance().string(Keys::hoursOff), u"18;;20;21;22;23"_s);
    // A single group, so only Monday has any off hours.
    Settings::instance().setValue(Keys::hoursOff, u"18"_s);
    panel.hide();
    panel.show();
    panel.hoursOffEditor()->setSelectedDay(1);
    // Tuesday has no group of its own, so slot 18 has no row there.
    QVERIFY(panel.hoursOffEditor()->rowRect(18).isEmpty());
    // A null text has no group at all.
    Settings::instance().setValue(Keys::hoursOff, QString());
    panel.hide();
    panel.show();
    panel.hoursOffEditor()->setSelectedDay(0);
    // With no group, even Monday shows no rows.
    QVERIFY(panel.hoursOffEditor()->rowRect(18).isEmpty());
}

void TstPrefView::resetThenCancel()
{
    // The fixture's cache is the store the panel's reset clears.
    KeyValueStore &cache = m_fixture->cache;
    // The five cached lists, each set so its removal can be seen.
    for (const QString &key : {u"proposalsData"_s, u"clientsData"_s, u"usersData"_s, u"projectsData"_s,
                               u"ratecardsData"_s})
        cache.set(key, "{}");
    // The colour map has to survive the reset.
    cache.set(CacheKeys::usersColorData, R"({"tom":"#112233"})");
    // Written to disk before the reset, so the checks below see the reset's own write.
    QVERIFY(cache.synchronize());
    bool launched = false;
    // The assignment's value, true, is returned, and launched records any call.
    Relaunch::setLauncher([&](const QString &, const QStringList &) { return launched = true; });

    ScriptedAlerts alerts;
    // Queues "Annuler" as the answer to the question the reset asks.
    alerts.answer(u"Annuler"_s);
    PrefView &panel = makePanel();
    // resetFinished marks the end of both the reset and its question.
    QSignalSpy finished(&panel, &PrefView::resetFinished);
    QTest::mouseClick(panel.resetButton(), Qt::LeftButton);
    QVERIFY(finished.wait());
    QCOMPARE(alerts.shown().size(), 1);
    QCOMPARE(alerts.shown().first().title, u"Reset données"_s);
    QCOMPARE(alerts.shown().first().message, u"Le reset des données à été effectué. L'application va redémarrer."_s);
    // "Annuler" comes first, then the relaunch button.
    QCOMPARE(alerts.shown().first().buttons, (QStringList{u"Annuler"_s, u"Relancer l'application"_s}));
    // Cancelling does not relaunch, even though the reset has already been written.
    QVERIFY(!launched);

    // A second store reads the file from disk through the same path.
    const KeyValueStore reread(cache.path());
    for (const QString &key : {u"proposalsData"_s, u"clientsData"_s, u"usersData"_s, u"projectsData"_s,
                               u"ratecardsData"_s})
        QVERIFY2(!reread.data(key), qPrintable(key));
    QVERIFY(reread.data(CacheKeys::usersColorData));
    // The lists in memory are kept.
    QCOMPARE(m_api->users().size(), 4);
}

void TstPrefView::resetThenRelaunch()
{
    QString program;
    // "not called" tells a launcher that never ran apart from one given no arguments.
    QStringList arguments{u"not called"_s};
    Relaunch::setLauncher([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
        return true;
    });
    ScriptedAlerts alerts;
    // Choosing the relaunch button should start the program again and then end this one.
    alerts.answer(u"Relancer l'application"_s);
    PrefView &panel = makePanel();
    bool ended = false;
    // Ending is replaced by setting a flag, so the test can see it happen.
    panel.setTerminate([&] { ended = true; });
    QTest::mouseClick(panel.resetButton(), Qt::LeftButton);
    // Ending comes after the program's delay, so the wait allows sixty times that delay.
    QVERIFY(QTest::qWaitFor([&] { return ended; }, 60 * DataReset::terminateDelayMs));
    // The relaunch starts this same executable, with no arguments.
    QCOMPARE(program, QCoreApplication::applicationFilePath());
    QCOMPARE(arguments, QStringList{});
}

void TstPrefView::resetThatCouldNotBeWritten()
{
    // The cache's folder is a file: the reset cannot be written.
    QFile blocker(m_fixture->dir.filePath(u"blocked"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The cache now points at a path under the blocking file, so its next write fails.
    m_fixture->cache.reopen(m_fixture->dir.filePath(u"blocked/kv.json"_s));
    // A value is set so the reset has something to clear.
    m_fixture->cache.set(u"usersData"_s, "[]");
    bool launched = false;
    Relaunch::setLauncher([&](const QString &, const QStringList &) { return launched = true; });

    ScriptedAlerts alerts;
    // The failure message offers only "OK", and that is the answer queued.
    alerts.answer(u"OK"_s);
    PrefView &panel = makePanel();
    QSignalSpy finished(&panel, &PrefView::resetFinished);
    panel.resetButton()->click();
    QVERIFY(finished.wait());
    QCOMPARE(alerts.shown().size(), 1);
    // The message says the reset could not be saved; if it does not, the actual message is
    // printed.
    QVERIFY2(alerts.shown().first().message.contains(u"n'a pas pu être enregistré"_s),
             qPrintable(alerts.shown().first().message));
    QCOMPARE(alerts.shown().first().buttons, QStringList{u"OK"_s});
    // After a failed write, no relaunch is offered and none is run.
    QVERIFY(!launched);
}

void TstPrefView::choosingTheUser()
{
    PrefView &panel = makePanel();
    panel.userHeader()->click();
    UserChoiceView *choice = panel.userChoice();
    // With no stored entity, the tessaro button is checked. Interne has no button of its own at
    // all.
    QVERIFY(choice->firmButton(EntityType::tessaro)->isChecked());
    QVERIFY(!choice->firmButton(EntityType::selvane)->isChecked());
    QCOMPARE(choice->firmButton(EntityType::interne), nullptr);
    // Only the tessaro people, in the order the API holds them.
    QCOMPARE(pseudosOf(choice->rows()), (QStringList{u"tom"_s, u"tia"_s}));
    // No stored user, so nobody is highlighted.
    QVERIFY(highlighted(choice->rows()).isEmpty());

    // The spy starts here, so only the click's writes are counted.
    QSignalSpy writes(&Settings::instance(), &Settings::changed);
    QTest::mouseClick(choice->rows().at(1), Qt::LeftButton);
    // Exactly two writes, the id before the name.
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes.at(0).first().toString(), u"userId"_s);
    QCOMPARE(writes.at(1).first().toString(), u"userName"_s);
    QCOMPARE(Settings::instance().string(Keys::userId), u"2"_s);
    QCOMPARE(Settings::instance().string(Keys::userName), u"tia"_s);
    QCOMPARE(highlighted(choice->rows()), QStringList{u"tia"_s});

    // The highlighted user again: nothing changes, nothing is stored.
    QTest::mouseClick(choice->rows().at(1), Qt::LeftButton);
    // The count stays at two, so the second click stored nothing.
    QCOMPARE(writes.size(), 2);
    QCOMPARE(highlighted(choice->rows()), QStringList{u"tia"_s});

    // Another firm changes the firm only.
    QTest::mouseClick(choice->firmButton(EntityType::selvane), Qt::LeftButton);
    // Only the entity is written.
    QCOMPARE(Settings::instance().string(Keys::userEntity), u"selvane"_s);
    QVERIFY(choice->firmButton(EntityType::selvane)->isChecked());
    QVERIFY(!choice->firmButton(EntityType::tessaro)->isChecked());
    // The rows now list only the selvane people.
    QCOMPARE(pseudosOf(choice->rows()), QStringList{u"sam"_s});
    QCOMPARE(Settings::instance().string(Keys::userId), u"2"_s);
    QCOMPARE(Settings::instance().string(Keys::userName), u"tia"_s);
    // The stored user is still tia and still selected, although tia is not among the rows shown.
    QCOMPARE(choice->selectedUser(), std::optional<User>(tia));
}

void TstPrefView::storedUserOfAnotherFirm()
{
    // Id 3 is sam, a selvane user, while the firm shown stays tessaro.
    Settings::instance().setValue(Keys::userId, u"3"_s);
    Settings::instance().setValue(Keys::userName, u"sam-before"_s);
    PrefView &panel = makePanel();
    panel.userHeader()->click();
    UserChoiceView *choice = panel.userChoice();
    QCOMPARE(pseudosOf(choice->rows()), (QStringList{u"tom"_s, u"tia"_s}));
    // Sam is not among the rows shown, so nothing is highlighted.
    QVERIFY(highlighted(choice->rows()).isEmpty());
    // selectedUser still finds sam, because the search covers every firm.
    QCOMPARE(choice->selectedUser(), std::optional<User>(sam));
    // The out-of-date stored name is not rewritten.
    QCOMPARE(Settings::instance().string(Keys::userName), u"sam-before"_s);

    // A stored id that matches nobody highlights nobody.
    Settings::instance().setValue(Keys::userId, u"99"_s);
    // A second panel on the stack, destroyed when the test ends, before cleanup runs.
    PrefView other(*m_api);
    other.show();
    other.userHeader()->click();
    // With id 99 nobody is found, so no user is selected.
    QCOMPARE(other.userChoice()->selectedUser(), std::nullopt);
}

void TstPrefView::internalEntityHasNoSegment()
{
    // The interne entity is stored before the panel reads it.
    Settings::instance().setValue(Keys::userEntity, u"interne"_s);
    PrefView &panel = makePanel();
    panel.userHeader()->click();
    UserChoiceView *choice = panel.userChoice();
    // Neither firm button is checked for interne, and the rows list its one person.
    QVERIFY(!choice->firmButton(EntityType::tessaro)->isChecked());
    QVERIFY(!choice->firmButton(EntityType::selvane)->isChecked());
    QCOMPARE(pseudosOf(choice->rows()), QStringList{u"ivo"_s});

    // An entity text that is none of the three reads as tessaro.
    Settings::instance().setValue(Keys::userEntity, u"xyz"_s);
    // The choice follows a change in Settings while it is on screen, without being shown again.
    QVERIFY(choice->firmButton(EntityType::tessaro)->isChecked());
    QCOMPARE(pseudosOf(choice->rows()), (QStringList{u"tom"_s, u"tia"_s}));
}

void TstPrefView::googleAccount()
{
    // Showing the panel will find this signed-in account.
    m_signIn->restoreAnswer = GoogleAccount{u"ana@example.com"_s};
    PrefView &panel = makePanel();
    GoogleAccountView *google = panel.googleAccount();
    QSignalSpy finished(google, &GoogleAccountView::attemptFinished);
    // Waits for the restore that showing the panel starts.
    QVERIFY(finished.wait()); // restored on coming on screen
    QCOMPARE(m_signIn->restores, 1);
    QVERIFY(google->isSignedIn());
    QCOMPARE(google->button()->text(), u"Déconnexion Google Calendar\nana@example.com"_s);
    QVERIFY(google->accountLine()->isVisible());
    QCOMPARE(google->accountLine()->text(), u"(ana@example.com)"_s);

    ScriptedAlerts alerts;
    alerts.answer(u"Annuler"_s);
    // Signing out asks first, and "Annuler" keeps the account.
    google->button()->click();
    QVERIFY(finished.wait());
    QCOMPARE(alerts.shown().first().title, u"Google Calendar"_s);
    QCOMPARE(alerts.shown().first().message, u"Êtes vous sûr de vouloir vous déconnecter ?"_s);
    // No sign-out happened and the account is still held.
    QCOMPARE(m_signIn->signOuts, 0);
    QVERIFY(google->googleUser());

    // The next question is answered with the sign-out button.
    alerts.answer(u"Se déconnecter"_s);
    google->button()->click();
    QVERIFY(finished.wait());
    QCOMPARE(m_signIn->signOuts, 1);
    // After signing out, the button offers to connect again and the account line is hidden.
    QCOMPARE(google->button()->text(), u"Connexion Google Calendar"_s);
    QVERIFY(!google->accountLine()->isVisible());
}

void TstPrefView::googleSignInOutcomes()
{
    PrefView &panel = makePanel();
    GoogleAccountView *google = panel.googleAccount();
    QSignalSpy finished(google, &GoogleAccountView::attemptFinished);
    // restoreAnswer is nullopt, so the view stays signed out.
    QVERIFY(finished.wait()); // nothing to restore
    QCOMPARE(google->button()->text(), u"Connexion Google Calendar"_s);
    ConsoleCapture console;

    // The next sign-in throws this text.
    m_signIn->refusal = u"La connexion a été annulée."_s;
    google->button()->click();
    QVERIFY(finished.wait());
    // The console line is the error prefix followed by the thrown text.
    QCOMPARE(console.lines(), QStringList{u"Erreur de connexion : La connexion a été annulée."_s});
    QCOMPARE(google->button()->text(), u"Connexion Google Calendar"_s);
    // Sign-in asked for exactly the calendar scopes, in the same order.
    QCOMPARE(m_signIn->scopesAsked, PrefRules::calendarScopes());
    // Said in the panel too, or the click would seem to have done nothing.
    QVERIFY(!google->failureLine()->isHidden());
    QCOMPARE(google->failureLine()->text(),
             u"La connexion à Google Calendar a échoué : La connexion a été annulée.\n"
             u"Réessayez avec le bouton ci-dessus."_s);

    // An account without a profile.
    m_signIn->refusal.clear();
    // Success with no address in the account.
    m_signIn->signInAnswer = GoogleAccount{std::nullopt};
    // Cleared so that only this attempt's lines are compared.
    console.clear();
    google->button()->click();
    QVERIFY(finished.wait());
    QCOMPARE(console.lines(), QStringList{u"Utilisateur connecté : Inconnu"_s});
    // A success hides the failure line again.
    QVERIFY(google->failureLine()->isHidden());
    QCOMPARE(google->button()->text(), u"Déconnexion Google Calendar\nInconnu"_s);
    QCOMPARE(google->accountLine()->text(), u"(Inconnu)"_s);
}

// The address comes from the Google profile: whatever it holds is shown as it
// is, never read as markup (an image of /dev/zero would never end loading).
void TstPrefView::googleAccountLineIsPlainText_data()
{
    QTest::addColumn<QString>("email");
    // Each row is an address that looks like markup; the view has to show it character for
    // character.
    QTest::newRow("markup and an endless image") << u"<b>x</b><img src=/dev/zero>"_s;
    QTest::newRow("italic name") << u"<i>ana</i>@example.com"_s;
    QTest::newRow("line break") << u"ana@example.com<br>Cliquez ici"_s;
}

void TstPrefView::googleAccountLineIsPlainText()
{
    QFETCH(QString, email);
    // Restoring returns an account with this row's address.
    m_signIn->restoreAnswer = GoogleAccount{email};
    // Not on screen: nothing lays the line out before it has been checked.
    GoogleAccountView google;
    QSignalSpy finished(&google, &GoogleAccountView::attemptFinished);
    // Restored by hand, since this view is never shown.
    google.restoreGoogleAccount();
    QVERIFY(finished.wait());
    // The expected line is the address in parentheses, unchanged.
    const QString line = u"("_s + email + u")"_s;
    QCOMPARE(google.accountLine()->text(), line);

    // What a screen reader reads is the line as it is drawn.
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(google.accountLine());
    // The label must have an accessible interface before its name can be read.
    QVERIFY(read);
    // A screen reader gets the same text that is shown on screen.
    QCOMPARE(read->text(QAccessible::Name), line);

    // Drawn as a label of plain text with that line draws it.
    QLabel literal(line);
    // Plain text forces the reference label to show the line as it is.
    literal.setTextFormat(Qt::PlainText);
    literal.setFont(google.accountLine()->font());
    // The font and the alignment are copied, so only the text format could differ between the two
    // labels.
    literal.setAlignment(google.accountLine()->alignment());
    // A label that read markup would measure differently from the plain one.
    QCOMPARE(google.accountLine()->sizeHint(), literal.sizeHint());
    // Renders a label at the reference size onto a white image and returns the image, so two
    // labels can be compared pixel for pixel.
    const auto drawn = [size = literal.sizeHint()](QWidget *label) {
        label->resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        label->render(&image, {}, {}, QWidget::DrawChildren); // the text alone, on white
        return image;
    };
    const QImage shown = drawn(google.accountLine());
    QImage blank(shown.size(), shown.format());
    blank.fill(Qt::white);
    // The line must actually draw something, or comparing with the reference would prove nothing.
    QVERIFY(shown != blank);
    // Pixel for pixel the same as the plain-text label.
    QCOMPARE(shown, drawn(&literal));
}

void TstPrefView::questionKeysLoseNothing_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("key");
    // Two questions times three keys make six rows.
    for (const char *question : {"relaunch after the reset", "Google sign-out"}) {
        // The key travels through an int column and is cast back to Qt::Key in the test.
        QTest::addRow("%s, Return", question) << QString::fromLatin1(question) << int(Qt::Key_Return);
        QTest::addRow("%s, Enter", question) << QString::fromLatin1(question) << int(Qt::Key_Enter);
        QTest::addRow("%s, Escape", question) << QString::fromLatin1(question) << int(Qt::Key_Escape);
    }
}

void TstPrefView::questionKeysLoseNothing()
{
    // The panel's questions on the program's own message box, answered with
    // real keys: "Annuler", shown first, answers Return and Escape alike; a
    // key alone neither relaunches the program nor signs out.
    QFETCH(QString, question);
    QFETCH(int, key);
    bool launched = false;
    // Records any launch, so the test can check that none happened.
    Relaunch::setLauncher([&](const QString &, const QStringList &) { return launched = true; });
    // Signed in, so the Google button asks about signing out.
    m_signIn->restoreAnswer = GoogleAccount{u"ana@example.com"_s};
    PrefView &panel = makePanel();
    bool ended = false;
    // Ending is replaced by a flag, so an unwanted relaunch would be seen instead of ending the
    // run.
    panel.setTerminate([&] { ended = true; });
    GoogleAccountView *google = panel.googleAccount();
    QSignalSpy attempted(google, &GoogleAccountView::attemptFinished);
    // The restore on showing gives the first attemptFinished.
    QVERIFY(attempted.wait()); // restored on coming on screen
    QVERIFY(google->isSignedIn());

    // Drives the program's own message box instead of a scripted answer.
    RealAlerts alerts;
    // Together with the restore's signal, the question's own end brings the total of the two spies
    // to two, whichever question is asked.
    QSignalSpy reset(&panel, &PrefView::resetFinished);
    if (question == u"relaunch after the reset")
        panel.resetButton()->click();
    else
        google->button()->click();
    // press sends the key to the box on screen and returns the text of the button that answered;
    // every key here must give "Annuler".
    QCOMPARE(alerts.press(Qt::Key(key)), u"Annuler"_s);
    const AlertRequest &asked = alerts.shown().first();
    // The title shows which question was asked.
    QCOMPARE(asked.title, question == u"Google sign-out" ? u"Google Calendar"_s : u"Reset données"_s);
    QCOMPARE(asked.buttons.first(), u"Annuler"_s);
    QCOMPARE(alerts.answers().first(), asked.defaultButton);
    // The answer is both the default button and the cancel button, so Return, Enter and Escape all
    // reach "Annuler".
    QCOMPARE(alerts.answers().first(), asked.cancelButton);
    // The answer has been taken by the time press() returns.
    QTRY_COMPARE(attempted.size() + reset.size(), 2);
    // Whichever key was pressed, the program was neither relaunched nor ended.
    QVERIFY(!launched);
    QVERIFY(!ended);
    QCOMPARE(m_signIn->signOuts, 0);
    // No sign-out happened and the account is still held.
    QVERIFY(google->googleUser());
    // Exactly one question was asked.
    QCOMPARE(alerts.shown().size(), 1);
}

QTEST_MAIN(TstPrefView)
#include "tst_prefview.moc"
