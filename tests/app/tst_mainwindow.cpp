// Drives the real main window offscreen: shortcuts, toolbar buttons, chips,
// panels, the date popover and the calendar files opened with the program.
#include "ConsoleCapture.h"
#include "RealAlerts.h"
#include "ScriptedAlerts.h"
#include "ServiceFixture.h"
#include "TestAwait.h"
#include "kit/CheckForUpdates.h"
#include "shell/ContentView.h"
#include "shell/DatePopover.h"
#include "shell/FilterView.h"
#include "shell/HoursOffEditor.h"
#include "shell/MainToolbar.h"
#include "shell/MyApp.h"
#include "shell/PanelWidgets.h"
#include "kit/Palette.h"
#include "shell/PeopleChips.h"
#include "shell/PrefView.h"
#include "shell/UserChoiceView.h"
#include "week/BusyOverlay.h"
#include "week/CalendarView.h"
#include "week/WeekReloader.h"
#include "import/ICSparser.h"
#include "platform/Alerts.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/GoogleSignIn.h"
#include "platform/Settings.h"
#include "platform/Updater.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Command = MainToolbar::Command;

// Builds a real ContentView on a QuorvelAPI from a ServiceFixture. init freezes the clock at 13
// March 2024 10:15, so every expected week date is fixed.
class TstMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void opensOnTheCurrentWeekWithPanelsClosed();
    void everyControlHasAName();
    void everyControlInThePanelsHasAName();
    void screenReaderPressesActAsClicks_data();
    void screenReaderPressesActAsClicks();
    void shortcuts_data();
    void shortcuts();
    void shortcutsLeaveTextFieldsAlone();
    void displayTogglesExcludeEachOther();
    void postitButtonWithCtrlOpensThePage();
    void panelsFollowTheirButtons();
    void fontSizeLabelShownWhole_data();
    void fontSizeLabelShownWhole();
    void chipsShowTheUsersFirmAndToggleTheSelection();
    void chipDrawsItsNameWholeOrCut_data();
    void chipDrawsItsNameWholeOrCut();
    void datePopoverStaysOpenAfterAPick();
    void meetingSheetClearsItsFlagWhenClosed();
    void calendarFilesOnly_data();
    void calendarFilesOnly();
    void importedEventMovesTheWeek();
    void declinedOrMissingFileLeavesTheWeek();
    void appMenuAndSignInSetUp();
    void noServiceAddressSaysWhereToSetOne();
    void weekThatFailsAtStartSaysWhy();
    void peopleThatFailAtStartSayWhy_data();
    void peopleThatFailAtStartSayWhy();
    void aboutAnswersEitherKey_data();
    void aboutAnswersEitherKey();

private:
    ContentView &makeWindow();
    // Valid only after makeWindow, since it goes through m_window.
    QToolButton *button(Command c) const { return m_window->toolbar()->button(c); }

    // The fixture's service and cache back m_api, so cleanup destroys the window, then the API,
    // then the fixture.
    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<ContentView> m_window;
    // The frozen time that Clock returns throughout each test.
    QDateTime m_now;
};

namespace {

// Local time with minutes defaulting to 0, so at(2025, 6, 3, 14) is 14:00.
QDateTime at(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

// Records what the window hands to the sign-in.
class RecordingSignIn : public UnavailableGoogleSignIn
{
public:
    // Keeps every URL it is given and returns false, so the test can compare the full list the
    // application passed in.
    bool handle(const QUrl &url) override
    {
        handled.append(url);
        return false;
    }
    QList<QUrl> handled;
};

} // namespace

void TstMainWindow::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    m_now = at(2024, 3, 13, 10, 15);
    const QDateTime now = m_now;
    // The lambda captures a copy of the time, not the test object, so the source keeps no
    // reference to test state.
    Clock::setSource([now] { return now; });
}

void TstMainWindow::cleanup()
{
    // The window holds a reference to *m_api, so it must go first. The opener and clock sources
    // are reset because lambdas in the tests capture locals by reference.
    m_window.reset();
    m_api.reset();
    m_fixture.reset();
    Browser::setOpener({});
    Clock::setSource({});
}

ContentView &TstMainWindow::makeWindow()
{
    // 1200 by 700 leaves room for every toolbar command unless many chips crowd them out, which
    // shortcuts uses on purpose.
    m_window = std::make_unique<ContentView>(*m_api);
    m_window->resize(1200, 700);
    m_window->show();
    m_window->activateWindow();
    // Only a warning: the tests still run if the platform never reports the window active.
    if (!QTest::qWaitForWindowActive(m_window.get()))
        qWarning("the window did not become active");
    return *m_window;
}

void TstMainWindow::opensOnTheCurrentWeekWithPanelsClosed()
{
    ContentView &w = makeWindow();
    // The week date is the frozen moment itself, time of day included, not the start of the week.
    QCOMPARE(w.state().weekDate(), m_now);
    QCOMPARE(w.windowTitle(), u"Quorvel6"_s);
    QVERIFY(w.state().postitEnable());
    QVERIFY(!w.state().carEnable());
    QVERIFY(!w.state().checkEnable());
    QVERIFY(!w.sidebarDock()->isVisible());
    QVERIFY(!w.inspectorDock()->isVisible());
    QVERIFY(!w.toolbar()->datePopover()->isVisible());
    QVERIFY(w.calendarView()->isVisible());
    // The post-it button shows its toggle on.
    QVERIFY(button(MainToolbar::postits)->isChecked());
    // The action's objectName carries its icon's symbol; the ".fill" variant marks the toggle as
    // on.
    QCOMPARE(w.toolbar()->action(MainToolbar::postits)->objectName(), u"book.pages.fill"_s);
}

void TstMainWindow::everyControlHasAName()
{
    ContentView &w = makeWindow();
    // Ten names, in command order from previousWeek to preferences; the loop below relies on those
    // enum values being consecutive.
    const QStringList expected{u"Semaine précédente"_s, u"Aujourd'hui"_s, u"Choisir une date"_s,
                               u"Semaine suivante"_s,   u"Recharger"_s,    u"Post-it"_s,
                               u"Véhicule"_s,           u"Vérification"_s, u"Visios"_s,
                               u"Préférences"_s};
    QStringList names;
    int previousX = -1;
    for (int c = MainToolbar::previousWeek; c <= MainToolbar::preferences; ++c) {
        QToolButton *b = button(Command(c));
        QVERIFY(b);
        QVERIFY(!b->icon().isNull());
        // Each button is 30 by 30 and lies further right than the one before, so toolbar order
        // matches command order.
        QCOMPARE(b->size(), QSize(30, 30));
        // Left to right in the toolbar's order.
        QVERIFY(b->x() > previousX);
        previousX = b->x();
        names.append(b->accessibleName());
    }
    QCOMPARE(names, expected);
    QCOMPARE(w.toolbar()->sidebarToggle()->text(), u"Barre latérale"_s);
    QStringList hidden;
    for (QAction *a : w.toolbar()->hiddenActions())
        hidden.append(a->text());
    // Actions held by the toolbar but not shown as buttons.
    QCOMPARE(hidden, (QStringList{u"today"_s, u"reload"_s}));
}

void TstMainWindow::everyControlInThePanelsHasAName()
{
    ContentView &w = makeWindow();
    m_api->setUsers({User{u"1"_s, u"anne"_s, u"tessaro"_s}});
    w.state().setSidebarVisible(true);
    w.state().setShowingDetail(true);
    w.state().setShowNewDate(true);
    // The month calendars' own arrows and fields are controls of the panels too.
    QStringList nameless;
    // Walks every widget under the window. The date popover and the calendar panels are opened
    // first, so their controls are included.
    for (QWidget *control : w.findChildren<QWidget *>()) {
        const bool isControl = qobject_cast<QAbstractButton *>(control) || qobject_cast<QAbstractSpinBox *>(control)
            || qobject_cast<QAbstractItemView *>(control) || qobject_cast<QLineEdit *>(control)
            || qobject_cast<QComboBox *>(control);
        // Parts of a control (a spin box's field, a table's headers) go by its name.
        const QWidget *owner = control->parentWidget();
        const bool isPart =
            qobject_cast<const QAbstractSpinBox *>(owner) || qobject_cast<const QAbstractItemView *>(owner);
        // Top-level widgets are skipped, as are parts of a spin box or item view, whose names come
        // from their owner.
        if (!isControl || isPart || control->window() == control)
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        QVERIFY(iface);
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            nameless.append(QString::fromLatin1(control->metaObject()->className()) + u' '
                            + control->objectName());
    }
    // The failure message lists the class and objectName of each nameless control.
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(u", "_s)));
}

void TstMainWindow::screenReaderPressesActAsClicks_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("effect");
    // A screen reader presses a control through its first action ("Toggle"
    // for the checkable ones): the control must do what a click does, not
    // only change its look.
    QTest::newRow("post-its") << u"toolbar"_s << u"Post-it"_s << u"post-its hidden"_s;
    QTest::newRow("vehicle") << u"toolbar"_s << u"Véhicule"_s << u"vehicle on"_s;
    QTest::newRow("preferences") << u"toolbar"_s << u"Préférences"_s << u"inspector shown"_s;
    QTest::newRow("sidebar") << u"toolbar"_s << u"Barre latérale"_s << u"sidebar shown"_s;
    QTest::newRow("toolbar chip") << u"toolbar"_s << u"anne"_s << u"anne selected"_s;
    QTest::newRow("sidebar row") << u"sidebar"_s << u"anne"_s << u"anne selected"_s;
    QTest::newRow("multi-user switch") << u"preferences"_s << u"Mutliuser: Fusionner"_s << u"separate copies"_s;
    QTest::newRow("stripes switch") << u"preferences"_s << u"Mutliuser: Rayures"_s << u"gradient"_s;
    QTest::newRow("working day") << u"preferences"_s << u"Mer"_s << u"Wednesday edited"_s;
    QTest::newRow("firm") << u"preferences"_s << u"Selvane"_s << u"user of Selvane"_s;
    QTest::newRow("user") << u"preferences"_s << u"anne"_s << u"user is anne"_s;
}

// Each row names a container, the accessible name of a button inside it, and a state change to
// check after the screen reader's first action runs.
void TstMainWindow::screenReaderPressesActAsClicks()
{
    QFETCH(QString, place);
    QFETCH(QString, control);
    QFETCH(QString, effect);
    Settings &settings = Settings::instance();
    // Settings cleared before the window is made, so it reads defaults; they are cleared again at
    // the end so nothing carries over to the next row.
    for (const SettingKey *key : {&Keys::isMultiUser, &Keys::isStripped, &Keys::userEntity, &Keys::userId,
                                  &Keys::userName})
        settings.remove(*key);
    ContentView &w = makeWindow();
    const User anne{u"1"_s, u"anne"_s, u"tessaro"_s};
    m_api->setUsers({anne});
    w.state().setSidebarVisible(place == u"sidebar"_s);
    w.state().setShowingDetail(place == u"preferences"_s);
    // The preferences panel is used for any place other than toolbar and sidebar.
    QWidget *container = place == u"toolbar"_s ? static_cast<QWidget *>(w.toolbar())
        : place == u"sidebar"_s                ? static_cast<QWidget *>(w.filterView())
                                               : static_cast<QWidget *>(w.prefView());
    QAccessibleInterface *found = nullptr;
    // Only QAbstractButton children are searched, and a second match fails the row, so the name
    // must be unique within its container.
    for (QAbstractButton *b : container->findChildren<QAbstractButton *>()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(b);
        if (iface && iface->text(QAccessible::Name) == control) {
            QVERIFY2(!found, "two controls of that name");
            found = iface;
        }
    }
    QVERIFY(found);
    QAccessibleActionInterface *actions = found->actionInterface();
    QVERIFY(actions);
    QVERIFY(!actions->actionNames().isEmpty());
    // The first action is "Press" or, for checkable buttons, "Toggle", as the data function
    // explains.
    actions->doAction(actions->actionNames().constFirst());

    // Each effect string maps to one state check; an unknown string fails, so a typo in the data
    // cannot pass.
    if (effect == u"post-its hidden"_s)
        QVERIFY(!w.state().postitEnable());
    else if (effect == u"vehicle on"_s)
        QVERIFY(w.state().carEnable());
    else if (effect == u"inspector shown"_s)
        QVERIFY(w.state().showingDetail());
    else if (effect == u"sidebar shown"_s)
        QVERIFY(w.state().sidebarVisible());
    else if (effect == u"anne selected"_s)
        QVERIFY(m_api->selectPeople().contains(anne));
    else if (effect == u"separate copies"_s)
        QCOMPARE(settings.flag(Keys::isMultiUser), false);
    else if (effect == u"gradient"_s)
        QCOMPARE(settings.flag(Keys::isStripped), false);
    else if (effect == u"Wednesday edited"_s)
        QCOMPARE(w.prefView()->hoursOffEditor()->selectedDay(), 2);
    else if (effect == u"user of Selvane"_s)
        QCOMPARE(settings.string(Keys::userEntity), u"selvane"_s);
    else if (effect == u"user is anne"_s)
        QCOMPARE(settings.string(Keys::userName), u"anne"_s);
    else
        QFAIL("unknown effect");
    // The look follows what the control stands for.
    if (auto *button = qobject_cast<QAbstractButton *>(found->object()); button && button->isCheckable())
        QCOMPARE(found->state().checked, button->isChecked());

    for (const SettingKey *key : {&Keys::isMultiUser, &Keys::isStripped, &Keys::userEntity, &Keys::userId,
                                  &Keys::userName})
        settings.remove(*key);
}

void TstMainWindow::shortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QDateTime>("weekDate");
    QTest::addColumn<bool>("reloads");
    // Each row gives the Ctrl key, the week date expected afterwards, and whether the key reloads
    // instead of moving.
    QTest::addColumn<bool>("narrow"); // the toolbar's buttons folded away behind its "»"
    // The window opens on 13 March 2024 10:15; the test shows it on 6 March first.
    QTest::newRow("Ctrl+Left") << int(Qt::Key_Left) << at(2024, 2, 28, 10, 15) << false << false;
    QTest::newRow("Ctrl+Right") << int(Qt::Key_Right) << at(2024, 3, 13, 10, 15) << false << false;
    QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << at(2024, 3, 13, 10, 15) << false << false;
    QTest::newRow("Ctrl+T") << int(Qt::Key_T) << at(2024, 3, 13, 10, 15) << false << false;
    // Down and R keep 6 March and only request a reload.
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << at(2024, 3, 6, 10, 15) << true << false;
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << at(2024, 3, 6, 10, 15) << true << false;
    QTest::newRow("Ctrl+Left, narrow") << int(Qt::Key_Left) << at(2024, 2, 28, 10, 15) << false << true;
    QTest::newRow("Ctrl+Right, narrow") << int(Qt::Key_Right) << at(2024, 3, 13, 10, 15) << false << true;
    QTest::newRow("Ctrl+Up, narrow") << int(Qt::Key_Up) << at(2024, 3, 13, 10, 15) << false << true;
    QTest::newRow("Ctrl+Down, narrow") << int(Qt::Key_Down) << at(2024, 3, 6, 10, 15) << true << true;
}

// The narrow rows check that the shortcuts still work when their buttons are folded away.
void TstMainWindow::shortcuts()
{
    QFETCH(int, key);
    QFETCH(QDateTime, weekDate);
    QFETCH(bool, reloads);
    QFETCH(bool, narrow);
    if (narrow) {
        // A firm of many people: their chips push every command out.
        QList<User> firm;
        // Twenty people of one firm, each with a chip, fill the toolbar.
        for (int i = 0; i < 20; ++i)
            firm.append(User{QString::number(i), u"personne%1"_s.arg(i), u"tessaro"_s});
        m_api->setUsers(firm);
    }
    ContentView &w = makeWindow();
    if (narrow)
        QTRY_VERIFY(!w.toolbar()->button(MainToolbar::previousWeek)->isVisible());
    // Set before the spies exist, so this move is not counted.
    w.state().setWeekDate(at(2024, 3, 6, 10, 15));
    QSignalSpy reload(&w.state(), &WindowState::reloadChanged);
    QSignalSpy date(&w.state(), &WindowState::weekDateChanged);

    QTest::keyClick(&w, Qt::Key(key), Qt::ControlModifier);

    QCOMPARE(w.state().weekDate(), weekDate);
    // Exactly one signal fires. A reload emits reloadChanged and no date change; a move emits
    // weekDateChanged once, since every target differs from 6 March.
    QCOMPARE(reload.count(), reloads ? 1 : 0);
    QCOMPARE(date.count(), reloads ? 0 : 1);
}

// A line edit placed in the sidebar takes focus.
void TstMainWindow::shortcutsLeaveTextFieldsAlone()
{
    ContentView &w = makeWindow();
    auto *field = new QLineEdit(u"deux mots"_s, w.filterView());
    w.state().setSidebarVisible(true);
    field->show();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // "deux mots" has nine characters, so 9 is its end. Ctrl+Left moves by one word to 5, the
    // start of "mots". That shows the field got the key and the window's shortcut did not act on
    // it.
    field->setCursorPosition(9);
    const QDateTime before = w.state().weekDate();
    QTest::keyClick(field, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(w.state().weekDate(), before);
    QCOMPARE(field->cursorPosition(), 5);
}

// The vehicle and check toggles exclude each other: turning one on turns the other off. Post-its
// stay independent.
void TstMainWindow::displayTogglesExcludeEachOther()
{
    ContentView &w = makeWindow();
    QAction *car = w.toolbar()->action(MainToolbar::vehicle);
    QAction *check = w.toolbar()->action(MainToolbar::check);

    QTest::mouseClick(button(MainToolbar::check), Qt::LeftButton);
    QVERIFY(w.state().checkEnable());
    QCOMPARE(check->objectName(), u"checkmark.rectangle.stack.fill"_s);

    QTest::mouseClick(button(MainToolbar::vehicle), Qt::LeftButton);
    QVERIFY(w.state().carEnable());
    QVERIFY(!w.state().checkEnable());
    QVERIFY(car->isChecked());
    QVERIFY(!check->isChecked());
    // Icons follow the state: filled when on, plain when off.
    QCOMPARE(car->objectName(), u"car.side.fill"_s);
    QCOMPARE(check->objectName(), u"checkmark.rectangle.stack"_s);

    QTest::mouseClick(button(MainToolbar::vehicle), Qt::LeftButton);
    QVERIFY(!w.state().carEnable());
    QVERIFY(!w.state().checkEnable());
    QVERIFY(!car->isChecked());

    QTest::mouseClick(button(MainToolbar::postits), Qt::LeftButton);
    QVERIFY(!w.state().postitEnable());
    QCOMPARE(w.toolbar()->action(MainToolbar::postits)->objectName(), u"book.pages"_s);
}

// Ctrl-click on the post-it button keeps the toggle as it was. It prints a console line and opens
// one page for the user name.
void TstMainWindow::postitButtonWithCtrlOpensThePage()
{
    QList<QUrl> opened;
    // The opener captures a local list by reference; cleanup resets it before the list goes away.
    Browser::setOpener([&opened](const QUrl &url) { opened.append(url); });
    Settings::instance().setValue(Keys::userName, u"jean & co"_s);
    ConsoleCapture console;
    ContentView &w = makeWindow();

    QTest::mouseClick(button(MainToolbar::postits), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(w.state().postitEnable());
    QVERIFY(button(MainToolbar::postits)->isChecked());
    QCOMPARE(console.lines(), QStringList{u"⌥ Option + Click"_s});
    QCOMPARE(opened.size(), 1);
    // FullyEncoded percent-encodes the name: the space becomes %20 and "&" becomes %26, so it
    // cannot split the query.
    QCOMPARE(opened.first().toString(QUrl::FullyEncoded),
             m_fixture->config().serviceUrl + u"/taches.php?view=4&body=jean%20%26%20co"_s);

    // A plain click toggles and opens nothing, even right after a Ctrl-click.
    QTest::mouseClick(button(MainToolbar::postits), Qt::LeftButton);
    QVERIFY(!w.state().postitEnable());
    QCOMPARE(opened.size(), 1);
    // Triggering the action toggles like a plain click and opens no page.
    w.toolbar()->action(MainToolbar::postits)->trigger(); // through the accessibility bus
    QVERIFY(w.state().postitEnable());
    QCOMPARE(opened.size(), 1);
}

// Each panel's visibility follows its state flag. QTRY is needed because the docks show and hide
// after the event loop runs.
void TstMainWindow::panelsFollowTheirButtons()
{
    ContentView &w = makeWindow();
    QTest::mouseClick(button(MainToolbar::preferences), Qt::LeftButton);
    QVERIFY(w.state().showingDetail());
    QTRY_VERIFY(w.inspectorDock()->isVisible());
    QVERIFY(w.prefView()->isVisible());
    QTest::mouseClick(button(MainToolbar::preferences), Qt::LeftButton);
    QVERIFY(!w.state().showingDetail());
    QTRY_VERIFY(!w.inspectorDock()->isVisible());

    w.toolbar()->sidebarToggle()->trigger();
    QVERIFY(w.state().sidebarVisible());
    QTRY_VERIFY(w.sidebarDock()->isVisible());
    QVERIFY(w.toolbar()->sidebarToggle()->isChecked());
    // The sidebar opens at least 170 pixels wide.
    QVERIFY(w.sidebarDock()->width() >= 170);
    w.toolbar()->sidebarToggle()->trigger();
    QTRY_VERIFY(!w.sidebarDock()->isVisible());
}

void TstMainWindow::fontSizeLabelShownWhole_data()
{
    // Sizes the stepper reaches from the default 12, down to its lowest and up.
    QTest::addColumn<int>("size");
    // The loop below clicks plus or minus |size − 12| times, assuming a step of 1 that the check
    // after it confirms. For example, 1 takes eleven clicks of minus and 96 takes eighty-four of
    // plus.
    for (const int size : {1, 11, 12, 13, 14, 16, 18, 20, 24, 32, 40, 48, 72, 96})
        QTest::addRow("%d points", size) << size;
}

void TstMainWindow::fontSizeLabelShownWhole()
{
    QFETCH(int, size);
    Settings::instance().remove(Keys::fontSize);
    ContentView &w = makeWindow();
    QTest::mouseClick(button(MainToolbar::preferences), Qt::LeftButton);
    QTRY_VERIFY(w.prefView()->isVisible());
    Stepper *stepper = w.prefView()->fontSizeStepper();
    QToolButton *step = size > 12 ? stepper->plusButton() : stepper->minusButton();
    for (int n = 0; n < std::abs(size - 12); ++n)
        QTest::mouseClick(step, Qt::LeftButton);
    QCOMPARE(stepper->value(), double(size));

    // Once laid out again, the label is as wide as its text at its font, and
    // the panel shows it whole: nothing of it lies outside the panel's view.
    QLabel *label = stepper->label();
    auto *scroll = qobject_cast<QScrollArea *>(w.inspectorDock()->widget());
    QVERIFY(scroll);
    // The label's contents must be at least as wide as its text at its own font. Its rectangle,
    // mapped into the scroll area's viewport, must lie inside the viewport.
    const auto shownWhole = [&] {
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        const QRect inView(label->mapTo(scroll->viewport(), QPoint()), label->size());
        return label->contentsRect().width() >= textWidth && scroll->viewport()->rect().contains(inView);
    };
    // QTRY because the relayout after a size change is deferred. The message gives the three
    // widths for a failing size.
    QTRY_VERIFY2(shownWhole(), qPrintable(u"label %1 px in a view of %2 px, text %3 px"_s.arg(label->width())
                                              .arg(scroll->viewport()->width())
                                              .arg(label->fontMetrics().horizontalAdvance(label->text()))));
    QCOMPARE(label->text(), u"Taille des typos"_s);
    QCOMPARE(label->font().pointSizeF(), double(size));
    // Removed so the next row starts again from the default of 12.
    Settings::instance().remove(Keys::fontSize);
}

// Chips show only people of the firm held in the settings. Clicking a chip toggles that person in
// the API's selection, and a selection made elsewhere updates the chip.
void TstMainWindow::chipsShowTheUsersFirmAndToggleTheSelection()
{
    const User anne{u"1"_s, u"anne"_s, u"tessaro"_s};
    const User bruno{u"2"_s, u"bruno"_s, u"selvane"_s};
    const User chloe{u"3"_s, u"chloé"_s, u"tessaro"_s};
    // Stored colours are set before the window exists: anne gets hers, and chloé, with none
    // stored, gets Palette::blue().
    m_api->setStoredUsersColors({{u"anne"_s, QColor(u"#3FA2C4"_s)}});
    ContentView &w = makeWindow();
    m_api->setUsers({anne, bruno, chloe});

    const auto pseudos = [&w] {
        QStringList out;
        for (PersonChip *chip : w.toolbar()->chips()->chips())
            out.append(chip->accessibleName());
        return out;
    };
    // With the settings as they are here, anne and chloé have chips and bruno has none.
    QCOMPARE(pseudos(), (QStringList{u"anne"_s, u"chloé"_s}));
    PersonChip *anneChip = w.toolbar()->chips()->chips().at(0);
    PersonChip *chloeChip = w.toolbar()->chips()->chips().at(1);
    QCOMPARE(anneChip->color(), QColor(u"#3FA2C4"_s));
    QCOMPARE(chloeChip->color(), Palette::blue());

    // Each click emits selectPeopleChanged once: the first adds anne, the second empties the
    // selection.
    QSignalSpy selection(m_api.get(), &QuorvelAPI::selectPeopleChanged);
    QTest::mouseClick(anneChip, Qt::LeftButton);
    QCOMPARE(selection.count(), 1);
    QVERIFY(m_api->selectPeople().contains(anne));
    QVERIFY(anneChip->isChecked());
    QTest::mouseClick(anneChip, Qt::LeftButton);
    QCOMPARE(selection.count(), 2);
    QVERIFY(m_api->selectPeople().isEmpty());
    QVERIFY(!anneChip->isChecked());

    // A change of the selection made elsewhere shows on the chip.
    m_api->setSelectPeople(UserSet{chloe, bruno});
    QVERIFY(chloeChip->isChecked());

    // Another firm: other chips; a selected person of another firm has none.
    Settings::instance().setValue(Keys::userEntity, u"selvane"_s);
    QCOMPARE(pseudos(), QStringList{u"bruno"_s});
    Settings::instance().setValue(Keys::userEntity, u"interne"_s);
    QCOMPARE(pseudos(), QStringList());
}

void TstMainWindow::chipDrawsItsNameWholeOrCut_data()
{
    QTest::addColumn<QString>("pseudo");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short name") << u"anne"_s << false;
    QTest::newRow("name with an accent") << u"chloé"_s << false;
    QTest::newRow("name of a few words") << u"Marie de La Tour"_s << false;
    // 290 characters with spaces and 400 without; both must be cut.
    QTest::newRow("name of a few hundred letters") << u"Jean-Baptiste de La Fontaine "_s.repeated(10) << true;
    QTest::newRow("name without spaces") << u"w"_s.repeated(400) << true;
}

// What a chip of the toolbar draws of its name, at the width the toolbar gives
// it. Its picture is compared with that of a chip with room to spare showing
// the name as drawn (shifted by half the room added, the text being centred):
// a name that fits is drawn whole, a longer one cut to 200 pixels with "…".
void TstMainWindow::chipDrawsItsNameWholeOrCut()
{
    QFETCH(QString, pseudo);
    QFETCH(bool, cut);
    ContentView &w = makeWindow();
    m_api->setUsers({User{u"1"_s, pseudo, u"tessaro"_s}});
    PeopleChips *row = w.toolbar()->chips();
    QCOMPARE(row->chips().size(), 1);
    PersonChip *chip = row->chips().first();
    // Its natural width: 200 pixels of name at most, and the capsule's rounded ends.
    QVERIFY2(chip->sizeHint().width() <= 230, qPrintable(QString::number(chip->sizeHint().width())));
    // Waits until the toolbar has laid the chip out at its natural width.
    QTRY_VERIFY(chip->isVisible() && chip->width() == chip->sizeHint().width());

    const QString shown = chip->shownName();
    if (cut) {
        // A cut name ends in "…", and what precedes it is a prefix of the full name.
        QVERIFY2(shown.endsWith(u'…') && pseudo.startsWith(shown.chopped(1)), qPrintable(shown));
    } else {
        QCOMPARE(shown, pseudo);
    }

    // The name as drawn, on a chip as wide again plus a margin, where it fits with room to spare.
    PersonChip spacious(*m_api, User{u"2"_s, shown, u"tessaro"_s}, row->parentWidget());
    QCOMPARE(spacious.font(), chip->font());
    QCOMPARE(spacious.color(), chip->color());
    // For example, a 230-pixel chip gives added = 2 × (115 + 20) = 270 and a 500-pixel spacious
    // chip. The factor 2 keeps added even, so the centred text shifts by exactly 135 pixels.
    const int added = 2 * (chip->width() / 2 + 20);
    spacious.resize(chip->width() + added, chip->height());
    QCOMPARE(spacious.shownName(), shown);
    // What is drawn fits the chip, and fills it when cut.
    QVERIFY(spacious.sizeHint().width() <= chip->width());
    if (cut)
        QVERIFY2(spacious.sizeHint().width() > chip->width() - 20, qPrintable(shown));

    // Between the capsule's rounded ends, pixel for pixel.
    const QImage drawn = chip->grab().toImage();
    const QImage expected = spacious.grab().toImage();
    // The rounded ends are skipped: half the height plus 2 pixels on each side. A 24-pixel-high
    // chip compares columns 14 to width − 14.
    const int end = chip->height() / 2 + 2;
    const QRect middle(end, 0, chip->width() - 2 * end, chip->height());
    QCOMPARE(drawn.copy(middle), expected.copy(middle.translated(added / 2, 0)));
}

// The date popover stays open after a pick, follows week changes made elsewhere, and closes on
// Escape, clearing the showNewDate flag.
void TstMainWindow::datePopoverStaysOpenAfterAPick()
{
    ContentView &w = makeWindow();
    DatePopover *popover = w.toolbar()->datePopover();
    QTest::mouseClick(button(MainToolbar::pickDate), Qt::LeftButton);
    QVERIFY(w.state().showNewDate());
    QTRY_VERIFY(popover->isVisible());
    QCOMPARE(popover->calendar()->selectedDate(), m_now.date());
    QCOMPARE(popover->calendar()->firstDayOfWeek(), Qt::Monday);

    // Keys go to the calendar's focused inner widget when there is one, since that widget handles
    // the arrow keys.
    QTRY_VERIFY(popover->calendar()->hasFocus() || popover->calendar()->focusWidget());
    QTest::keyClick(popover->calendar()->focusWidget() ? popover->calendar()->focusWidget() : popover->calendar(),
                    Qt::Key_Down); // one week later
    // Down moves the calendar's selection one week, from 13 to 20 March; the window takes that
    // date with the frozen time of day.
    QCOMPARE(w.state().weekDate(), at(2024, 3, 20, 10, 15));
    QVERIFY(popover->isVisible());
    QVERIFY(w.state().showNewDate());

    // The week moved elsewhere shows in the calendar.
    w.state().shiftWeek(1);
    // shiftWeek(1) from 20 March gives 27 March, and the calendar's selection follows.
    QCOMPARE(popover->calendar()->selectedDate(), QDate(2024, 3, 27));

    QTest::keyClick(popover, Qt::Key_Escape);
    QTRY_VERIFY(!popover->isVisible());
    QVERIFY(!w.state().showNewDate());
    QCOMPARE(w.state().weekDate(), at(2024, 3, 27, 10, 15));
}

void TstMainWindow::meetingSheetClearsItsFlagWhenClosed()
{
    ContentView &w = makeWindow();
    QPointer<QDialog> sheet;
    // The factory replaces the window's own sheet. The QPointer becomes null once the dialog is
    // deleted, which the last check waits for.
    w.setVisiosSheet([&sheet](ContentView &window) {
        sheet = new QDialog(&window);
        return sheet.data();
    });
    QTest::mouseClick(button(MainToolbar::visios), Qt::LeftButton);
    QVERIFY(w.state().isVisios());
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    sheet->reject();
    // The flag clears as soon as the sheet is rejected; deleting the dialog happens later, hence
    // the QTRY.
    QVERIFY(!w.state().isVisios());
    QTRY_VERIFY(!sheet);
}

void TstMainWindow::calendarFilesOnly_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("imported");
    // Only a local path ending in lower-case ".ics" is imported. ".ICS", a text file and a
    // custom-scheme sign-in URL are all refused.
    QTest::newRow("ics") << QUrl::fromLocalFile(u"/tmp/rdv.ics"_s) << true;
    QTest::newRow("ICS") << QUrl::fromLocalFile(u"/tmp/rdv.ICS"_s) << false;
    QTest::newRow("text") << QUrl::fromLocalFile(u"/tmp/notes.txt"_s) << false;
    QTest::newRow("sign-in redirect") << QUrl(u"com.example.app:/oauth2redirect?code=1"_s) << false;
}

void TstMainWindow::calendarFilesOnly()
{
    QFETCH(QUrl, url);
    QFETCH(bool, imported);
    ContentView &w = makeWindow();
    QList<QUrl> asked;
    const QDateTime start = at(2025, 6, 3, 14);
    // A stub importer that records the URL and reports a fixed event start, so the week should
    // move there.
    w.setImporter([&asked, start](QUrl u) -> QCoro::Task<std::optional<QDateTime>> {
        asked.append(u);
        co_return start;
    });
    ConsoleCapture console;
    QSignalSpy finished(&w, &ContentView::icsImportFinished);

    w.openICSFile(url);
    if (imported) {
        QVERIFY(finished.wait());
        // The import's line, then the week view's reload of the new week.
        QCOMPARE(console.lines().value(0), u"OPEN ICS "_s + url.toString());
        QCOMPARE(console.lines().value(1), u"reloadData"_s);
        QCOMPARE(asked, QList<QUrl>{url});
        QCOMPARE(w.state().weekDate(), start);

        // A second file whose event starts at that same moment: its item is
        // on the service now, so the week shown is loaded again.
        console.clear();
        // The second import lands on the week already shown: the date does not change, yet a
        // reload still follows.
        w.openICSFile(url);
        QVERIFY(finished.wait());
        QCOMPARE(console.lines().value(1), u"reloadData"_s);
    } else {
        // Two passes of the event loop give any queued import work a chance to run before the test
        // asserts that nothing happened.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(console.lines().isEmpty());
        QVERIFY(asked.isEmpty());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(w.state().weekDate(), m_now);
    }
}

void TstMainWindow::importedEventMovesTheWeek()
{
    // The program's own parser on a real one-event calendar file written to the fixture's folder.
    ICSParser parser(*m_api);
    ContentView &w = makeWindow();
    w.setImporter([&parser](QUrl url) { return parser.importCalendarFile(std::move(url)); });
    const QString path = m_fixture->dir.filePath(u"rdv.ics"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Test//FR\r\nBEGIN:VEVENT\r\nUID:1\r\n"
               "SUMMARY:Revue\r\nDTSTART;TZID=Europe/Paris:20240415T090000\r\n"
               "DTEND;TZID=Europe/Paris:20240415T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    file.close();
    ScriptedAlerts alerts;
    // The scripted alert answers "Ajouter" to the question the import asks; any other alert is
    // listed as unexpected.
    alerts.answer(u"Ajouter"_s);
    QSignalSpy reloadOnDate(&w.state(), &WindowState::weekDateChanged);
    QSignalSpy finished(&w, &ContentView::icsImportFinished);

    w.openICSFile(QUrl::fromLocalFile(path));
    QVERIFY(finished.wait(10000));
    QCOMPARE(alerts.unexpected(), QStringList());
    // Exactly one week change, to the event's start.
    QCOMPARE(reloadOnDate.count(), 1);
    QCOMPARE(w.state().weekDate(), at(2024, 4, 15, 9));
}

void TstMainWindow::declinedOrMissingFileLeavesTheWeek()
{
    ContentView &w = makeWindow();
    // A stub that reports no event, as when the user declines: icsImportFinished still fires and
    // the week stays.
    w.setImporter([](QUrl) -> QCoro::Task<std::optional<QDateTime>> { co_return std::nullopt; });
    QSignalSpy date(&w.state(), &WindowState::weekDateChanged);
    QSignalSpy finished(&w, &ContentView::icsImportFinished);
    w.openICSFile(QUrl::fromLocalFile(u"/tmp/declined.ics"_s));
    QVERIFY(finished.wait());
    QCOMPARE(date.count(), 0);

    // The program's importer on a file that is not there: its own console line, no crash.
    ICSParser parser(*m_api);
    w.setImporter([&parser](QUrl url) { return parser.importCalendarFile(std::move(url)); });
    ConsoleCapture console;
    w.openICSFile(QUrl::fromLocalFile(m_fixture->dir.filePath(u"absent.ics"_s)));
    QVERIFY(finished.wait());
    QCOMPARE(date.count(), 0);
    // A missing file gives two console lines, the first being the import's line with the file URL.
    QCOMPARE(console.lines().size(), 2);
    QVERIFY(console.lines().first().startsWith(u"OPEN ICS file://"_s));
}

// MyApp lives only inside the block, so the check after it shows that destroying it clears
// Alerts::parentWindow.
void TstMainWindow::appMenuAndSignInSetUp()
{
    RecordingSignIn signIn;
    GoogleSignIn::setShared(&signIn);
    ConsoleCapture console;
    Config config = m_fixture->config();
    config.googleClientId = u"12345.apps.example"_s;
    config.googleClientSecret = u"not-for-the-console"_s;
    {
        MyApp app(config, m_api.get());
        QCOMPARE(console.lines(), (QStringList{u"🔹 Checking the Google client ID"_s,
                                               u"✅ Google client ID: 12345.apps.example"_s}));
        QCOMPARE(signIn.clientId(), u"12345.apps.example"_s);
        // The client secret never appears in the console, only the identifier.
        QVERIFY(!console.lines().join(u' ').contains(u"not-for-the-console"_s));
        QCOMPARE(Alerts::parentWindow(), &app.window());
        QCOMPARE(updaterController(), &app.updater());

        // The update command follows the About item, greyed out without a feed.
        const QList<QAction *> items = app.window().menuBar()->actions().first()->menu()->actions();
        QVERIFY(items.size() >= 2);
        QCOMPARE(items.at(0)->text(), u"À propos de Quorvel"_s);
        QCOMPARE(items.at(1)->text(), u"Vérifier les mises à jour…"_s);
        QVERIFY(!items.at(1)->isEnabled());

        // Every opened URL goes to the sign-in and to the window.
        QList<QUrl> imported;
        app.window().setImporter([&imported](QUrl u) -> QCoro::Task<std::optional<QDateTime>> {
            imported.append(u);
            co_return std::nullopt;
        });
        QSignalSpy finished(&app.window(), &ContentView::icsImportFinished);
        const QUrl ics = QUrl::fromLocalFile(u"/tmp/a.ics"_s);
        const QUrl redirect(u"com.example.app:/oauth2redirect?code=1"_s);
        // Both URLs go to the sign-in, but only the .ics file reaches the importer.
        app.openUrls({ics, redirect});
        QCOMPARE(signIn.handled, (QList<QUrl>{ics, redirect}));
        QVERIFY(finished.wait());
        QCOMPARE(imported, QList<QUrl>{ics});
    }
    QCOMPARE(Alerts::parentWindow(), nullptr);

    // No identifier: only the announcing line, nothing configured.
    RecordingSignIn unconfigured;
    GoogleSignIn::setShared(&unconfigured);
    console.clear();
    // A null QString means no identifier: only the announcing line, and nothing is configured.
    config.googleClientId = QString();
    MyApp::configureSignIn(config);
    QCOMPARE(console.lines(), QStringList{u"🔹 Checking the Google client ID"_s});
    QVERIFY(!unconfigured.isConfigured());

    // An empty identifier is installed as it is.
    console.clear();
    // u""_s is empty but not null, and that counts as an identifier: it is installed, and the line
    // ends after the colon.
    config.googleClientId = u""_s;
    MyApp::configureSignIn(config);
    QCOMPARE(console.lines().last(), u"✅ Google client ID: "_s);
    QVERIFY(unconfigured.isConfigured());
    // Cleared because the shared pointer refers to these stack objects, which end with the
    // function.
    GoogleSignIn::setShared(nullptr);
}

// A Config with no service address: the veil shows a notice with no spinner and no reload button,
// and a failed reload leaves it as it was.
void TstMainWindow::noServiceAddressSaysWhereToSetOne()
{
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &m_fixture->cache;
    // Replaced before makeWindow so the window is built on this API. Start-up and the token timer
    // are off, and the fixture's cache is used.
    m_api = std::make_unique<QuorvelAPI>(Config{}, options);
    ContentView &w = makeWindow();
    BusyOverlay *veil = w.calendarView()->overlay();
    QVERIFY(veil->isVisible());
    QVERIFY(!veil->isSpinning());
    QVERIFY(!veil->reloadButton()->isVisible()); // a reload cannot help
    const QStringList lines = veil->lines();
    QCOMPARE(lines.value(0), u"Aucun service de planning n'est configuré."_s);
    // The file the program reads, as the user knows it, and the variables.
    QVERIFY(Config::defaultPath().startsWith(QDir::homePath() + u'/'));
    // The path shown with "~/" in place of the home folder. For example, home /home/u and path
    // /home/u/a/b.json give "~/a/b.json".
    const QString file = u"~/"_s + Config::defaultPath().mid(QDir::homePath().size() + 1);
    for (const QString &word : {file, u"QUORVEL_SERVICE_URL"_s, u"QUORVEL_SERVICE_USER"_s,
                                u"QUORVEL_SERVICE_PASSWORD"_s})
        QVERIFY2(lines.value(1).contains(word), qPrintable(word));
    QCOMPARE(veil->accessibleName(), lines.value(0));

    // The people picked ask for a week: the reload fails, the notice stays.
    QSignalSpy ended(&w.calendarView()->reloader(), &WeekReloader::reloadEnded);
    w.state().toggleReload();
    QVERIFY(ended.wait());
    // The first argument of reloadEnded reports success; false here.
    QCOMPARE(ended.first().first().toBool(), false);
    QTRY_VERIFY(!w.calendarView()->reloader().isReloading());
    QVERIFY(veil->isVisible());
    QCOMPARE(veil->lines(), lines);
    QVERIFY(!veil->reloadButton()->isVisible());
}

// The service is stopped before the window opens, and its port is kept so it can listen on the
// same one later.
void TstMainWindow::weekThatFailsAtStartSaysWhy()
{
    const quint16 port = m_fixture->service.port();
    m_fixture->service.stop();
    ContentView &w = makeWindow();
    // No one is selected yet, so nothing has failed and no veil shows.
    QVERIFY(!w.calendarView()->overlay()->isVisible());
    // The start-up restores the people picked last time: the week is asked for.
    QSignalSpy ended(&w.calendarView()->reloader(), &WeekReloader::reloadEnded);
    UserSet picked;
    picked.insert(User{u"1"_s, u"anne"_s, u"tessaro"_s});
    // Selecting a person requests the week, which fails with the service down.
    m_api->setSelectPeople(picked);
    QVERIFY(ended.wait());
    QCOMPARE(ended.first().first().toBool(), false);
    BusyOverlay *veil = w.calendarView()->overlay();
    QTRY_VERIFY(!veil->isSpinning());
    QVERIFY(veil->isVisible());
    QCOMPARE(veil->lines().value(0), u"La semaine n'a pas pu être chargée."_s);
    // The second line begins with "Raison : " and gives the failure's cause.
    QVERIFY(veil->lines().value(1).startsWith(u"Raison : "_s));
    QVERIFY(veil->reloadButton()->isVisible());

    // Ctrl+R while the service is still away: the same failure, the veil stays.
    ended.clear();
    QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(ended.wait());
    QCOMPARE(ended.first().first().toBool(), false);
    QTRY_VERIFY(!veil->isSpinning());
    QVERIFY(veil->isVisible());

    // Back again: "Recharger" shows the week.
    QCOMPARE(m_fixture->service.listen(QHostAddress::LocalHost, port), port);
    ended.clear();
    QTest::mouseClick(veil->reloadButton(), Qt::LeftButton);
    QVERIFY(ended.wait());
    QCOMPARE(ended.first().first().toBool(), true);
    QTRY_VERIFY(!veil->isVisible());
}

void TstMainWindow::peopleThatFailAtStartSayWhy_data()
{
    // Three rows: the service stopped, a 500 with an empty body, and a 200 whose "{}" lacks the
    // data member. Only the last has a known veil reason and console detail.
    QTest::addColumn<bool>("stopped"); // else the people's read answers `status` with `answer`
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reason");  // the veil's, when known; then the console tells `detail`
    QTest::addColumn<QString>("detail");
    QTest::newRow("service away") << true << 0 << QByteArray() << QString() << QString();
    QTest::newRow("service failing") << false << 500 << QByteArray() << QString() << QString();
    QTest::newRow("service of another version")
        << false << 200 << QByteArray("{}")
        << u"Raison : La réponse du service n'a pas la forme attendue, au membre « data »."_s
        << uR"(decoding failed at "data": missing member)"_s;
}

void TstMainWindow::peopleThatFailAtStartSayWhy()
{
    // A first start (no cached people) while the service cannot give them:
    // nobody can be picked, so no week is ever asked for; the window says it
    // failed instead of showing an empty week and an empty sidebar.
    QFETCH(bool, stopped);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    QFETCH(QString, detail);
    const User anne{u"1"_s, u"anne"_s, u"tessaro"_s};
    // The user record the people read returns once the service answers properly again.
    m_fixture->service.setRecords(u"User"_s, QJsonArray{anne.toJson()});
    const quint16 port = m_fixture->service.port();
    if (stopped)
        m_fixture->service.stop();
    else
        m_fixture->service.failNext("GET", u"/api/v2/user/"_s, status, answer);
    ConsoleCapture console;
    ContentView &w = makeWindow();
    BusyOverlay *veil = w.calendarView()->overlay();
    // Start-up is awaited here so that its people read has failed before the checks run.
    QVERIFY(awaitTask(m_api->startUpSequence()).finished);
    QVERIFY(m_api->users().isEmpty());
    QVERIFY(m_api->peopleFailure());
    QVERIFY(veil->isVisible());
    QVERIFY(!veil->isSpinning());
    QCOMPARE(veil->lines().value(0), u"La liste des personnes n'a pas pu être chargée."_s);
    QVERIFY2(veil->lines().value(1).startsWith(u"Raison : "_s), qPrintable(veil->lines().value(1)));
    if (!reason.isEmpty()) {
        QCOMPARE(veil->lines().value(1), reason);
        QVERIFY2(console.contains(detail), qPrintable(console.lines().join(u'\n')));
    }
    QVERIFY(veil->reloadButton()->isVisible());

    // The service answers again: "Recharger" loads the people and lifts the veil.
    if (stopped)
        QCOMPARE(m_fixture->service.listen(QHostAddress::LocalHost, port), port);
    QTest::mouseClick(veil->reloadButton(), Qt::LeftButton);
    // QTRY because the reload runs asynchronously.
    QTRY_COMPARE(m_api->users().size(), 1);
    QCOMPARE(m_api->users().first().pseudo, anne.pseudo);
    QVERIFY(!m_api->peopleFailure());
    QTRY_VERIFY(!veil->isVisible());
}

void TstMainWindow::aboutAnswersEitherKey_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

// RealAlerts presses the key on the real About alert; Return and Escape both answer "OK".
void TstMainWindow::aboutAnswersEitherKey()
{
    QFETCH(int, key);
    MyApp app(m_fixture->config(), m_api.get());
    const QList<QAction *> items = app.window().menuBar()->actions().first()->menu()->actions();
    QCOMPARE(items.value(0)->text(), u"À propos de Quorvel"_s);
    RealAlerts alerts;
    items.first()->trigger();
    QCOMPARE(alerts.press(Qt::Key(key)), u"OK"_s);
    QCOMPARE(alerts.shown().first().title, u"Quorvel6"_s);
}

// QTEST_MAIN creates a QApplication, which the widgets need; the launch test needs only the
// GUI-less main.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
