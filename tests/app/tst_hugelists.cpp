// Texts of megabytes from the service in the window's lists: a person's
// pseudo (the people sidebar, the toolbar's chips, the preferences' user
// choice, the editor's team), a project's title in the project chooser, an
// item's title in the meetings list, and the Google account's address. Each
// shows the start of its text, marked "…", names it so, and costs about what
// an ordinary text costs; what is chosen, stored and sent is the whole text.
#include "HugeText.h"
#include "ServiceFixture.h"
#include "ThreadClock.h"
#include "TimeRatio.h"

#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "editor/sectionChangeProjectView.h"
#include "editor/sectionTeamView.h"
#include "kit/SelectionObserver.h"
#include "kit/WindowState.h"
#include "meetings/VisiosView.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/GoogleSignIn.h"
#include "platform/Settings.h"
#include "service/Caches.h"
#include "shell/FilterView.h"
#include "shell/GoogleAccountView.h"
#include "shell/PeopleChips.h"
#include "shell/PersonRow.h"
#include "shell/UserChoiceView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace hugetext;

namespace {

QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Restores the previous sign-in with the account given.
class RememberedSignIn : public UnavailableGoogleSignIn
{
public:
    QCoro::Task<std::optional<GoogleAccount>> restorePreviousSignIn() override
    {
        std::optional<GoogleAccount> copy = account;
        co_return copy;
    }
    std::optional<GoogleAccount> account;
};

// An active project of `firm`.
Project project(const QString &id, const QString &title, const QString &firm, bool rateCards = false)
{
    Project p;
    p.id = id;
    p.title = title;
    p.legal_entity = firm;
    p.is_internal = u"0"_s;
    p.is_rate_card_project = rateCards ? u"1"_s : u"0"_s;
    p.actif = u"1"_s;
    return p;
}

// Wednesday 13 March 2024 at 10:15, and a meeting of that morning.
const QDateTime now(QDate(2024, 3, 13), QTime(10, 15));

Sprint meetingTitled(const QString &title)
{
    Sprint s;
    s.id = u"11"_s;
    s.title = title;
    s.start_date = u"2024-03-13"_s;
    s.end_date = s.start_date;
    s.start_hour = u"10:00"_s;
    s.end_hour = u"11:00"_s;
    s.description = u"Rejoindre : https://meet.google.com/qzx-wvbn-ktr"_s;
    s.assigned_people = u"tom"_s;
    return s;
}

} // namespace

enum class Surface { sidebar, toolbarChips, userChoice, team, projectChooser, meetings, account };
Q_DECLARE_METATYPE(Surface)

class TstHugeLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void shownBoundedInBoundedWork_data();
    void shownBoundedInBoundedWork();
    void choiceKeepsTheWholeText_data();
    void choiceKeepsTheWholeText();
    void rateCardsShownBounded();
    void screenshots();

private:
    // The data `surface` shows, with `text`: the pseudo of the person of id
    // 1, the title of the chooser's project or of today's meeting, the
    // account's address. `ballast`: the title of a project of another firm,
    // which the chooser reads with the rest of the stored list but does not show.
    void prepare(Surface surface, const QString &text, const QString &ballast = {});
    // The list of `surface` built and laid out afresh, drawn once.
    QWidget *build(Surface surface);
    // What the list shows and names of the text.
    QStringList shown(Surface surface) const;
    // The row or chip that holds the text.
    QAbstractButton *holder(Surface surface) const;

    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<WindowState> m_state;
    std::unique_ptr<SelectionObserver> m_observer;
    Sprint m_item;
    std::unique_ptr<EditorModel> m_model;
    RememberedSignIn m_signIn;
    std::unique_ptr<QWidget> m_list;
};

void TstHugeLists::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
    m_state = std::make_unique<WindowState>(now);
    m_observer = std::make_unique<SelectionObserver>(*m_api, *m_state);
    Clock::setSource([] { return now; });
    GoogleSignIn::setShared(&m_signIn);
    Browser::setOpener([](const QUrl &) {});
}

void TstHugeLists::cleanup()
{
    m_list.reset();
    m_model.reset();
    m_observer.reset();
    m_state.reset();
    m_api.reset();
    // Removed while the fixture's folder is there, so that no later write
    // makes it again.
    Settings::instance().remove(Keys::userEntity);
    Settings::instance().remove(Keys::userName);
    Settings::instance().remove(Keys::selectPeople);
    m_fixture.reset();
    GoogleSignIn::setShared(nullptr);
    Clock::setSource({});
    Browser::setOpener({});
}

void TstHugeLists::prepare(Surface surface, const QString &text, const QString &ballast)
{
    m_list.reset();
    m_model.reset();
    switch (surface) {
    case Surface::projectChooser:
        Caches::storeProjects(m_fixture->cache,
                              {project(u"10"_s, text, u"tessaro"_s), project(u"20"_s, ballast, u"selvane"_s)});
        break;
    case Surface::meetings:
        m_api->setSprints({meetingTitled(text)});
        break;
    case Surface::account:
        m_signIn.account = GoogleAccount{text};
        break;
    default:
        m_api->setUsers({User{u"1"_s, text, u"tessaro"_s}, User{u"2"_s, u"tia"_s, u"tessaro"_s}});
    }
    // What the changes started runs now, outside what is timed.
    QCoreApplication::processEvents();
}

QWidget *TstHugeLists::build(Surface surface)
{
    m_list.reset();
    m_model.reset();
    switch (surface) {
    case Surface::sidebar:
        m_list = std::make_unique<FilterView>(*m_api, *m_state);
        m_list->resize(260, 900);
        break;
    case Surface::toolbarChips:
        m_list = std::make_unique<PeopleChips>(*m_api);
        break;
    case Surface::userChoice:
        m_list = std::make_unique<UserChoiceView>(*m_api);
        m_list->resize(300, 400);
        break;
    case Surface::team: {
        m_item = Sprint();
        m_model = std::make_unique<EditorModel>(*m_api, &m_item, m_item, SprintViewType::creation);
        auto *team = new sectionTeamView(*m_model, true);
        m_list.reset(team);
        team->appear();
        m_list->resize(500, 200);
        break;
    }
    case Surface::projectChooser: {
        m_item = Sprint();
        m_model = std::make_unique<EditorModel>(*m_api, &m_item, m_item, SprintViewType::creation);
        m_list = std::make_unique<sectionChangeProjectView>(*m_model);
        m_list->resize(500, 400);
        break;
    }
    case Surface::meetings: {
        auto *meetings = new VisiosView(*m_api);
        m_list.reset(meetings);
        QSignalSpy loaded(meetings, &VisiosView::visiosLoaded);
        meetings->show();
        if (!loaded.wait())
            return nullptr;
        break;
    }
    case Surface::account: {
        auto *account = new GoogleAccountView;
        m_list.reset(account);
        QSignalSpy restored(account, &GoogleAccountView::attemptFinished);
        account->show();
        if (!restored.wait())
            return nullptr;
        break;
    }
    }
    m_list->show();
    m_list->grab();
    return m_list.get();
}

QAbstractButton *TstHugeLists::holder(Surface surface) const
{
    if (!m_list)
        return nullptr;
    // The person with the text is the one of id 1.
    const auto ofPerson = [](const auto &list) -> QAbstractButton * {
        for (auto *each : list) {
            if (each->user().id == u"1")
                return each;
        }
        return nullptr;
    };
    switch (surface) {
    case Surface::sidebar:
        return ofPerson(static_cast<FilterView *>(m_list.get())->rows());
    case Surface::toolbarChips:
        return ofPerson(static_cast<PeopleChips *>(m_list.get())->chips());
    case Surface::userChoice:
        return ofPerson(static_cast<UserChoiceView *>(m_list.get())->rows());
    case Surface::team:
        return ofPerson(static_cast<sectionTeamView *>(m_list.get())->chips());
    case Surface::projectChooser:
        return static_cast<sectionChangeProjectView *>(m_list.get())->projectRows().value(0);
    case Surface::meetings:
        return static_cast<VisiosView *>(m_list.get())->rows().value(0);
    case Surface::account:
        return static_cast<GoogleAccountView *>(m_list.get())->button();
    }
    return nullptr;
}

QStringList TstHugeLists::shown(Surface surface) const
{
    QAbstractButton *button = holder(surface);
    if (!button)
        return {};
    QStringList texts{accessibleName(button), button->accessibleName()};
    if (auto *row = qobject_cast<ChoiceRow *>(button))
        texts << row->label();
    else if (surface != Surface::team)
        texts << button->text(); // what the row or chip draws (a team chip draws its accessible name)
    if (surface == Surface::account) {
        // The address alone: after the button's first line, inside the line's brackets.
        for (QString &text : texts)
            text = text.section(u'\n', 1);
        const QString line = static_cast<GoogleAccountView *>(m_list.get())->accountLine()->text();
        texts << line.mid(1, line.size() - 2);
    }
    return texts;
}

void TstHugeLists::shownBoundedInBoundedWork_data()
{
    QTest::addColumn<Surface>("surface");
    QTest::newRow("people sidebar: pseudo") << Surface::sidebar;
    QTest::newRow("toolbar's chips: pseudo") << Surface::toolbarChips;
    QTest::newRow("preferences' user choice: pseudo") << Surface::userChoice;
    QTest::newRow("editor's team: pseudo") << Surface::team;
    QTest::newRow("project chooser: project's title") << Surface::projectChooser;
    QTest::newRow("meetings list: item's title") << Surface::meetings;
    QTest::newRow("preferences: Google account's address") << Surface::account;
}

// The list built and drawn with a text of 10 MB takes no more than some
// times what it takes with a text of 4,000 characters (processor time of the
// thread): both are longer than what is shown, so that what is laid out is
// alike, while a whole text of 10 MB is 2,500 times one of 4,000
// characters. Unbounded, laying the 10 MB pseudo out froze the window for
// twenty seconds and more each time the sidebar opened. Both runs read the
// same megabytes of stored projects: reading them grows with them, showing
// them must not. The large run took at most 1.6 times the small one beside
// 16 memory loops, and 4.6 times under the sanitizers on a loaded machine
// (the project chooser); the twenty seconds of the whole pseudo laid out are
// over a thousand times the small sidebar's 14 ms. The bound, 20 times, sits
// four times above the one and fifty times below the other. What the list
// shows and names is the text's start, marked "…".
void TstHugeLists::shownBoundedInBoundedWork()
{
    QFETCH(Surface, surface);
    const QString huge = wordsOf(10 << 20, u"Réunion"_s);
    const QString small = wordsOf(4000, u"Réunion"_s);
    const QString ballast = wordsOf(10 << 20, u"Autre"_s);
    const auto run = [&](bool large) -> qint64 {
        prepare(surface, large ? huge : small, large ? small : ballast);
        const qint64 start = threadCpuNanoseconds();
        QWidget *list = build(surface);
        const qint64 spent = threadCpuNanoseconds() - start;
        return list && holder(surface) ? std::max<qint64>(spent, 1) : 0;
    };
    const timeratio::Least least = timeratio::least([&] { return run(true); }, [&] { return run(false); }, 20);
    QVERIFY2(least.within(), qPrintable(least.text()));

    prepare(surface, huge);
    QWidget *list = build(surface);
    QVERIFY(list);
    const QStringList texts = shown(surface);
    QVERIFY(!texts.isEmpty());
    if (surface == Surface::account) {
        // Cut shorter, to the panel's width, which the address leaves as it is.
        for (const QString &text : texts) {
            QVERIFY2(text.endsWith(u'…') && text.size() > 10 && huge.startsWith(text.chopped(1)), qPrintable(text));
        }
        QVERIFY2(list->minimumSizeHint().width() < 400, qPrintable(QString::number(list->minimumSizeHint().width())));
        return;
    }
    for (const QString &text : texts)
        QVERIFY2(showsStartOf(text, huge), qPrintable(sizeAndStart(text)));
    // A chip in the toolbar draws as much of it as fits its width, which stays that of a long name.
    if (surface == Surface::toolbarChips) {
        const int width = holder(surface)->sizeHint().width();
        QVERIFY2(width < 400, qPrintable(QString::number(width)));
    }
}

void TstHugeLists::choiceKeepsTheWholeText_data()
{
    QTest::addColumn<Surface>("surface");
    QTest::newRow("people sidebar: selection, saved") << Surface::sidebar;
    QTest::newRow("toolbar's chips: selection, saved") << Surface::toolbarChips;
    QTest::newRow("preferences' user choice: the user's name") << Surface::userChoice;
    QTest::newRow("editor's team: the item's people") << Surface::team;
    QTest::newRow("project chooser: the item's project and title") << Surface::projectChooser;
}

// A click on the row or chip that shows the start of a text of megabytes
// chooses, stores and keeps the whole text, never the part shown.
void TstHugeLists::choiceKeepsTheWholeText()
{
    QFETCH(Surface, surface);
    const QString huge = wordsOf(3 << 20, u"Réunion"_s);
    const User person{u"1"_s, huge, u"tessaro"_s};
    prepare(surface, huge);
    QVERIFY(build(surface));
    QAbstractButton *button = holder(surface);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);

    switch (surface) {
    case Surface::sidebar:
    case Surface::toolbarChips: {
        QVERIFY(m_api->selectPeople().contains(person));
        const QJsonArray saved = QJsonDocument::fromJson(Settings::instance().bytes(Keys::selectPeople)).array();
        QCOMPARE(saved.size(), 1);
        QVERIFY(User::fromJson(saved.first().toObject()) == person);
        break;
    }
    case Surface::userChoice:
        QVERIFY(Settings::instance().string(Keys::userName) == huge);
        QCOMPARE(Settings::instance().string(Keys::userId), person.id);
        break;
    case Surface::team:
        QVERIFY(m_model->selectPeople().contains(person));
        break;
    case Surface::projectChooser:
        QCOMPARE(m_item.project_id, std::optional<QString>(u"10"_s));
        QVERIFY(m_item.title == huge);
        break;
    case Surface::meetings:
    case Surface::account:
        QFAIL("nothing chosen there");
    }
}

// A rate-card project's cards as the service gives them, their category and
// label of megabytes: the chooser shows and names their start; the card
// chosen gives the item its whole label.
void TstHugeLists::rateCardsShownBounded()
{
    const QString huge = wordsOf(3 << 20, u"Conseil"_s);
    Caches::storeProjects(m_fixture->cache, {project(u"11"_s, u"Audit"_s, u"tessaro"_s, true)});
    m_fixture->service.setRecords(u"ProjectRateCard"_s, QJsonArray{QJsonObject{{"id", "7"},
                                                                               {"rate_card_row_label", huge},
                                                                               {"category", huge},
                                                                               {"project_id", "11"}}});
    m_item = Sprint();
    m_model = std::make_unique<EditorModel>(*m_api, &m_item, m_item, SprintViewType::creation);
    auto *chooser = new sectionChangeProjectView(*m_model);
    m_list.reset(chooser);
    chooser->resize(500, 400);
    chooser->show();
    QCOMPARE(chooser->projectRows().size(), 1);
    QTest::mouseClick(chooser->projectRows().first(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(chooser->rateCardRows().size(), 1, 15000);
    chooser->grab();

    ChoiceRow *card = chooser->rateCardRows().first();
    const QStringList shown{chooser->categoryHeadings().value(0), card->label(), accessibleName(card)};
    for (const QString &text : shown)
        QVERIFY2(showsStartOf(text, huge), qPrintable(sizeAndStart(text)));
    QTest::mouseClick(card, Qt::LeftButton);
    QCOMPARE(m_item.project_rate_card_id, std::optional<QString>(u"7"_s));
    QVERIFY(m_item.title == huge);
}

// Pictures of the lists with an ordinary text and with one of megabytes, to
// look at: in QUORVEL_SHOTS when set, else in a temporary folder that goes
// away with the test. The text's start is drawn within the list's width.
void TstHugeLists::screenshots()
{
    QTemporaryDir temporary;
    const QString folder = qEnvironmentVariableIsSet("QUORVEL_SHOTS") ? qEnvironmentVariable("QUORVEL_SHOTS")
                                                                      : temporary.path();
    const QList<std::pair<Surface, QString>> surfaces{
        {Surface::sidebar, u"sidebar"_s},   {Surface::toolbarChips, u"chips"_s}, {Surface::projectChooser, u"chooser"_s},
        {Surface::meetings, u"meetings"_s}, {Surface::account, u"account"_s}};
    for (const QString &text : {u"Réunion équipe"_s, wordsOf(3 << 20, u"Réunion"_s)}) {
        for (const auto &[surface, name] : surfaces) {
            prepare(surface, text);
            QWidget *list = build(surface);
            QVERIFY(list);
            const QImage picture = list->grab().toImage();
            QVERIFY(!picture.isNull());
            // Laid out within its width: the text did not push the list wider.
            QVERIFY2(list->width() <= 1000, qPrintable(u"%1 pixels wide"_s.arg(list->width())));
            const QString size = text.size() > 100 ? u"huge"_s : u"normal"_s;
            QVERIFY(picture.save(u"%1/%2-%3.png"_s.arg(folder, name, size)));
        }
    }
}

QTEST_MAIN(TstHugeLists)
#include "tst_hugelists.moc"
