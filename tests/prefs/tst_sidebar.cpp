// Drives the people sidebar offscreen: its sections, the rows, the colour
// picker, the service links, the calendar, and the selection observer of the
// window while the sidebar is hidden.
#include "PrefsPeople.h"
#include "ServiceFixture.h"

#include "shell/ColorPopover.h"
#include "shell/ContentView.h"
#include "shell/FilterView.h"
#include "shell/MainToolbar.h"
#include "shell/PanelWidgets.h"
#include "shell/PeopleChips.h"
#include "shell/PersonRow.h"
#include "kit/WindowState.h"
#include "platform/Browser.h"
#include "platform/Settings.h"
#include "service/Caches.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

QStringList pseudosOf(const QList<PersonRow *> &rows)
{
    QStringList out;
    for (const PersonRow *row : rows)
        out.append(row->user().pseudo);
    return out;
}

QHash<QString, QString> storedColorTexts(const KeyValueStore &store)
{
    return Caches::texts(store, CacheKeys::usersColorData).value_or(QHash<QString, QString>{});
}

} // namespace

class TstSidebar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sectionsFollowTheUsersFirm();
    void noPeopleStillShowsDatesAndLinks();
    void rowsToggleTheSelection();
    void changingAColourStoresIt();
    void escapeClosesThePickerForGood_data();
    void escapeClosesThePickerForGood();
    void serviceLinks();
    void calendarMovesTheWeek();
    void hiddenSidebarStillFollowsTheSelection();

private:
    FilterView &makeSidebar();

    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<WindowState> m_state;
    std::unique_ptr<FilterView> m_view;
    QList<QUrl> m_opened;
};

void TstSidebar::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    m_api->setUsers({sam, tom, ivo, tia});
    m_state = std::make_unique<WindowState>(QDateTime(QDate(2024, 3, 13), QTime(10, 15)));
    m_opened.clear();
    Browser::setOpener([this](const QUrl &url) { m_opened.append(url); });
}

void TstSidebar::cleanup()
{
    m_view.reset();
    m_state.reset();
    m_api.reset();
    m_fixture.reset();
    Browser::setOpener({});
}

FilterView &TstSidebar::makeSidebar()
{
    m_view = std::make_unique<FilterView>(*m_api, *m_state);
    m_view->resize(260, 900);
    m_view->show();
    return *m_view;
}

void TstSidebar::sectionsFollowTheUsersFirm()
{
    FilterView &view = makeSidebar();
    QCOMPARE(view.sectionTitles(), (QStringList{u"Tessaro"_s, u"Selvane"_s, u"Selvane"_s}));
    QCOMPARE(pseudosOf(view.rows()), (QStringList{u"tom"_s, u"tia"_s, u"ivo"_s, u"sam"_s}));

    // The preferences change the firm: the sections turn round at once.
    Settings::instance().setValue(Keys::userEntity, u"selvane"_s);
    QCOMPARE(view.sectionTitles(), (QStringList{u"Selvane"_s, u"Selvane"_s, u"Tessaro"_s}));
    QCOMPARE(pseudosOf(view.rows()), (QStringList{u"sam"_s, u"ivo"_s, u"tom"_s, u"tia"_s}));

    // A new people list is shown as it comes.
    m_api->setUsers({tia});
    QCOMPARE(view.sectionTitles(), QStringList{u"Tessaro"_s});
    QCOMPARE(pseudosOf(view.rows()), QStringList{u"tia"_s});
}

void TstSidebar::noPeopleStillShowsDatesAndLinks()
{
    m_api->setUsers({});
    FilterView &view = makeSidebar();
    QVERIFY(view.sectionTitles().isEmpty());
    QVERIFY(view.rows().isEmpty());
    QVERIFY(view.calendar()->isVisible());
    QCOMPARE(view.serviceLinks().size(), 4);
    QStringList headers;
    for (const SectionHeader *header : view.findChildren<SectionHeader *>())
        headers.append(header->text());
    QCOMPARE(headers, (QStringList{u"DATES"_s, u"CALENDRIERS"_s, u"DIVERS"_s}));
}

void TstSidebar::rowsToggleTheSelection()
{
    FilterView &view = makeSidebar();
    PersonRow *samRow = view.rows().last();
    QCOMPARE(samRow->user(), sam);
    QVERIFY(!samRow->isChecked());

    // The whole width of the row takes the click, not only the capsule.
    QTest::mouseClick(samRow, Qt::LeftButton, {}, QPoint(samRow->width() - 3, samRow->height() / 2));
    QVERIFY(m_api->selectPeople().contains(sam));
    QVERIFY(samRow->isChecked());
    QTest::mouseClick(samRow, Qt::LeftButton);
    QVERIFY(m_api->selectPeople().isEmpty());
    QVERIFY(!samRow->isChecked());

    // A change made elsewhere (the toolbar's chips) shows here too.
    m_api->setSelectPeople(UserSet{tom});
    QVERIFY(view.rows().first()->isChecked());
}

void TstSidebar::changingAColourStoresIt()
{
    m_api->setStoredUsersColors({{u"tom"_s, QColor(u"#112233"_s)}});
    FilterView &view = makeSidebar();
    PersonRow *tomRow = view.rows().first();
    QCOMPARE(tomRow->color(), QColor(u"#112233"_s));
    QCOMPARE(view.rows().at(1)->color(), QColor(0x00, 0x7A, 0xFF)); // no colour: blue

    // The context menu's only item opens the picker at the stored colour.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), tomRow->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(tomRow, &menuEvent);
    QMenu *menu = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), u"Changer la couleur"_s);
    menu->actions().first()->trigger();
    menu->close();
    ColorPopover *popover = view.colorPopover();
    QVERIFY(popover->isVisible());
    QCOMPARE(view.selectedPerson(), std::optional<User>(tom));
    QCOMPARE(popover->picker()->currentColor(), QColor(u"#112233"_s));
    QVERIFY(storedColorTexts(m_fixture->cache).size() == 1); // opening writes nothing

    // Every pick is stored at once; the row follows once the colours are republished.
    QSignalSpy republished(m_api.get(), &QuorvelAPI::usersColorsChanged);
    popover->picker()->setCurrentColor(QColor(0x3F, 0x80, 0xC0, 128)); // opacity is not kept
    QCOMPARE(storedColorTexts(m_fixture->cache).value(u"tom"_s), u"#3F80C0"_s);
    QVERIFY(republished.wait());
    QCOMPARE(m_api->usersColors().value(u"tom"_s), QColor(0x3F, 0x80, 0xC0));
    QCOMPARE(tomRow->color(), QColor(0x3F, 0x80, 0xC0));

    // A person without a colour starts at blue and gets an entry of their own.
    view.changeColor(tia);
    QCOMPARE(popover->picker()->currentColor(), QColor(0x00, 0x7A, 0xFF));
    popover->picker()->setCurrentColor(QColor(u"#00FF00"_s));
    const auto texts = storedColorTexts(m_fixture->cache);
    QCOMPARE(texts.value(u"tia"_s), u"#00FF00"_s);
    QCOMPARE(texts.value(u"tom"_s), u"#3F80C0"_s);
    popover->close();
}

void TstSidebar::escapeClosesThePickerForGood_data()
{
    // Where the focus is when Escape is pressed: the popover as it opens, or
    // the picker's own hexadecimal field.
    QTest::addColumn<bool>("inTheField");
    QTest::newRow("as it opens") << false;
    QTest::newRow("in the picker's field") << true;
}

void TstSidebar::escapeClosesThePickerForGood()
{
    QFETCH(bool, inTheField);
    FilterView &view = makeSidebar();
    ColorPopover *popover = view.colorPopover();
    QColorDialog *picker = popover->picker();
    const auto hexField = [picker] {
        for (QLineEdit *field : picker->findChildren<QLineEdit *>()) {
            if (field->text().startsWith(u'#'))
                return field;
        }
        return static_cast<QLineEdit *>(nullptr);
    };

    for (int round = 0; round < 2; ++round) {
        view.changeColor(tom);
        QVERIFY(popover->isVisible());
        QVERIFY(picker->isVisible());
        QLineEdit *field = hexField();
        QVERIFY(field);
        if (inTheField)
            field->setFocus();
        // Escape as the user types it: the popup's window passes it to its focus.
        QTest::keyClick(popover->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!popover->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }

    // Opened again, the picker is there, as large as before, and a typed colour is stored.
    view.changeColor(tom);
    QVERIFY(popover->isVisible());
    QVERIFY(picker->isVisible());
    QVERIFY(popover->height() > picker->sizeHint().height());
    QLineEdit *field = hexField();
    QVERIFY(field && field->isVisible());
    field->selectAll();
    QTest::keyClicks(field, u"#20a040"_s);
    QCOMPARE(storedColorTexts(m_fixture->cache).value(u"tom"_s), u"#20A040"_s);
    popover->close();
}

void TstSidebar::serviceLinks()
{
    Settings::instance().setValue(Keys::userName, u"jean & co"_s);
    FilterView &view = makeSidebar();
    QStringList labels;
    for (QPushButton *button : view.serviceLinks()) {
        labels.append(button->text());
        button->click();
    }
    QCOMPARE(labels, (QStringList{u"> Dashboard"_s, u"> Post-it"_s, u"> Absences"_s, u"> Notes de frais"_s}));
    const QString site = m_fixture->config().serviceUrl;
    QCOMPARE(m_opened.size(), 4);
    QCOMPARE(m_opened.at(0).toString(), site + u"/base.php?dashboard"_s);
    QCOMPARE(m_opened.at(1).toEncoded(), (site + u"/taches.php?view=4&body=jean%20%26%20co"_s).toUtf8());
    QCOMPARE(m_opened.at(2).toString(), site + u"/conges.php?view=2"_s);
    QCOMPARE(m_opened.at(3).toEncoded(), (site + u"/suivi_ndf.php?body=jean%20%26%20co"_s).toUtf8());

    // Without a user name the page address ends with "body=".
    Settings::instance().setValue(Keys::userName, QString());
    view.serviceLinks().at(1)->click();
    QVERIFY(m_opened.last().toString().endsWith(u"/taches.php?view=4&body="_s));
}

void TstSidebar::calendarMovesTheWeek()
{
    FilterView &view = makeSidebar();
    QCOMPARE(view.calendar()->selectedDate(), QDate(2024, 3, 13));
    QSignalSpy moved(m_state.get(), &WindowState::weekDateChanged);
    view.calendar()->setSelectedDate(QDate(2024, 4, 2));
    QCOMPARE(moved.size(), 1);
    // The day changes, the time of the displayed date stays.
    QCOMPARE(m_state->weekDate(), QDateTime(QDate(2024, 4, 2), QTime(10, 15)));

    // The toolbar moves the week: the calendar follows without moving it again.
    m_state->shiftWeek(1);
    QCOMPARE(view.calendar()->selectedDate(), QDate(2024, 4, 9));
    QCOMPARE(moved.size(), 2);
}

void TstSidebar::hiddenSidebarStillFollowsTheSelection()
{
    Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
    ContentView window(*m_api);
    window.show();
    QVERIFY(!window.sidebarDock()->isVisible());
    QSignalSpy reloads(&window.state(), &WindowState::reloadChanged);

    // A chip of the toolbar selects the first person: saved, and the week loads.
    PersonChip *chip = window.toolbar()->chips()->chips().first();
    QCOMPARE(chip->user(), tom);
    chip->click();
    QCOMPARE(reloads.size(), 1);
    const QJsonArray saved = QJsonDocument::fromJson(Settings::instance().bytes(Keys::selectPeople)).array();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(User::fromJson(saved.first().toObject()), tom);
    window.close();
}

QTEST_MAIN(TstSidebar)
#include "tst_sidebar.moc"
