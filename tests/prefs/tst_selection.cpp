// The people selection: whom a week reload fetches, what a change of the
// selection asks for, and the observer that saves it and asks.
#include "ConsoleCapture.h"
#include "ServiceFixture.h"

#include "kit/SelectionObserver.h"
#include "kit/SelectionRules.h"
#include "kit/WindowState.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using SelectionRules::Reaction;

// QTest::addColumn and QFETCH need these types registered with the meta-type system; without it
// the data-driven tests below would not compile.
Q_DECLARE_METATYPE(UserSet)
Q_DECLARE_METATYPE(EntityType)
Q_DECLARE_METATYPE(SelectionRules::Reaction)

namespace {

// Two people of each firm and two of the internal entity.
const User tom{u"1"_s, u"tom"_s, u"tessaro"_s};
const User tia{u"2"_s, u"tia"_s, u"tessaro"_s};
const User sam{u"3"_s, u"sam"_s, u"selvane"_s};
const User sue{u"4"_s, u"sue"_s, u"selvane"_s};
const User ivo{u"5"_s, u"ivo"_s, u"interne"_s};
const User ida{u"6"_s, u"ida"_s, u"interne"_s};
// The order here is the order the week reload lists a firm's people in, so the expected lists
// below follow it: tom before tia, and sam, sue, ivo, ida for the non-tessaro people.
const QList<User> everyone{tom, tia, sam, sue, ivo, ida};

// Builds the set of pseudos a reload fetched from Latin-1 literals, so each reaction row can state
// it in one short list.
QSet<QString> pseudos(std::initializer_list<const char *> names)
{
    QSet<QString> out;
    for (const char *n : names)
        out.insert(QString::fromLatin1(n));
    return out;
}

// Reads back the saved selection from the settings key. Bytes that are not a JSON array decode to
// an empty set, because QJsonDocument::fromJson then gives a null document whose array() is empty.
UserSet decodeSaved()
{
    UserSet out;
    const QJsonArray array = QJsonDocument::fromJson(Settings::instance().bytes(Keys::selectPeople)).array();
    for (const QJsonValue &v : array)
        out.insert(User::fromJson(v.toObject()));
    return out;
}

// A one-hour item on a single day assigned to the given pseudo, so reassembledWith can later find
// it among the shown items by that pseudo.
Sprint itemOf(const QString &id, const QString &pseudo)
{
    Sprint s;
    s.id = id;
    s.title = u"Item "_s + pseudo;
    s.start_date = u"2024-03-11"_s;
    s.start_hour = u"09:00"_s;
    s.end_date = u"2024-03-11"_s;
    s.end_hour = u"10:00"_s;
    s.assigned_people = pseudo;
    return s;
}

} // namespace

// Pure rule checks on SelectionRules come first. Then come observer checks, each on a fresh
// service fixture, API and window state built by init and destroyed by cleanup.
class TstSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weekReloadPeople_data();
    void weekReloadPeople();
    void reaction_data();
    void reaction();
    void savedFormDecodesBack();

    void init();
    void cleanup();
    void restoredSelectionReloadsOnce();
    void valueAtCreationIsNoChange();
    void followsWhatTheWeekViewFetched();
    void withoutTheWeekViewFollowsItsOwnReloads();
    void vehicleModeFetchesNoItems();

private:
    bool reassembledWith(const QString &pseudo);

    // Each test function rebuilds these four. The observer depends on the API and the state, and
    // the API is made by the fixture.
    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<WindowState> m_state;
    std::unique_ptr<SelectionObserver> m_observer;
};

void TstSelection::weekReloadPeople_data()
{
    QTest::addColumn<UserSet>("selection");
    QTest::addColumn<EntityType>("own");
    QTest::addColumn<QList<User>>("others"); // listed after everyone
    QTest::addColumn<QStringList>("expected");

    // The selection comes first, then the own firm's people in everyone's order: {sam} with
    // tessaro gives sam, tom, tia.
    QTest::newRow("tessaro: the firm's people after the selection")
        << UserSet{sam} << EntityType::tessaro << QList<User>{} << QStringList{u"sam"_s, u"tom"_s, u"tia"_s};
    // With selvane as the own firm, the list holds every person whose entity is not tessaro, so
    // {tom} gives tom, then sam, sue, ivo, ida.
    QTest::newRow("selvane: every person who is not of tessaro, internal entity included")
        << UserSet{tom} << EntityType::selvane << QList<User>{}
        << QStringList{u"tom"_s, u"sam"_s, u"sue"_s, u"ivo"_s, u"ida"_s};
    QTest::newRow("selvane: a person without entity counts with it")
        << UserSet{} << EntityType::selvane << QList<User>{User{u"7"_s, u"eve"_s, QString()}}
        << QStringList{u"sam"_s, u"sue"_s, u"ivo"_s, u"ida"_s, u"eve"_s};
    QTest::newRow("interne: the selected people only")
        << UserSet{ivo, tom} << EntityType::interne << QList<User>{} << QStringList{u"ivo"_s, u"tom"_s};
    QTest::newRow("interne and nobody selected: an empty list")
        << UserSet{} << EntityType::interne << QList<User>{} << QStringList{};
    // tia is both selected and of the own firm. She appears once, in the selection's place, so the
    // list is tia, tom rather than tia, tom, tia.
    QTest::newRow("a selected person of the own firm is listed once")
        << UserSet{tia} << EntityType::tessaro << QList<User>{} << QStringList{u"tia"_s, u"tom"_s};
}

void TstSelection::weekReloadPeople()
{
    QFETCH(UserSet, selection);
    QFETCH(EntityType, own);
    QFETCH(QList<User>, others);
    QFETCH(QStringList, expected);
    QCOMPARE(SelectionRules::weekReloadPeople(selection, everyone + others, own), expected);
}

void TstSelection::reaction_data()
{
    QTest::addColumn<UserSet>("before");
    QTest::addColumn<UserSet>("after");
    QTest::addColumn<QSet<QString>>("fetched");
    QTest::addColumn<Reaction>("expected");

    // A tessaro user: the last reload fetched the selection and tom, tia.
    QTest::newRow("first person, whoever it is") << UserSet{} << UserSet{tom} << pseudos({"tom", "tia"})
                                                 << Reaction::reload;
    // sam is selected and tia belongs to the own firm, so tia's items were already fetched and the
    // shown items only need reassembling.
    QTest::newRow("added person of the own firm") << UserSet{sam} << UserSet{sam, tia}
                                                  << pseudos({"sam", "tom", "tia"}) << Reaction::reassemble;
    QTest::newRow("added person of another firm") << UserSet{tom} << UserSet{tom, sam} << pseudos({"tom", "tia"})
                                                  << Reaction::reload;
    QTest::newRow("added person already fetched") << UserSet{tom} << UserSet{tom, sam}
                                                  << pseudos({"tom", "tia", "sam"}) << Reaction::reassemble;
    // The firm of sue is already in the selection, but her items were never fetched.
    QTest::newRow("second person of a firm already selected")
        << UserSet{tom, sam} << UserSet{tom, sam, sue} << pseudos({"tom", "tia", "sam"}) << Reaction::reload;
    // A removal never needs new data: the remaining people's items are a subset of what was
    // fetched.
    QTest::newRow("removed person") << UserSet{tom, sam} << UserSet{tom} << pseudos({"tom", "tia", "sam"})
                                    << Reaction::reassemble;
    QTest::newRow("removed last person") << UserSet{sam} << UserSet{} << pseudos({"sam", "tom", "tia"})
                                         << Reaction::reassemble;
    // A removal combined with an addition that was not fetched still needs a reload. The unfetched
    // addition (sue) decides.
    QTest::newRow("one out, one not fetched in") << UserSet{tom, sam} << UserSet{tom, sue}
                                                 << pseudos({"tom", "tia", "sam"}) << Reaction::reload;
    // An internal-entity user fetches the selected people only.
    QTest::newRow("interne user, a colleague added") << UserSet{ivo} << UserSet{ivo, ida} << pseudos({"ivo"})
                                                     << Reaction::reload;
}

void TstSelection::reaction()
{
    QFETCH(UserSet, before);
    QFETCH(UserSet, after);
    QFETCH(QSet<QString>, fetched);
    QFETCH(Reaction, expected);
    QCOMPARE(SelectionRules::reactionTo(before, after, fetched), expected);
}

// Besides the round trip, the saved form must be compact JSON with no newlines or ": " separators.
// Each object holds exactly the keys entity, id and pseudo. QJsonObject lists its keys sorted, so
// the comparison is order-safe. The odd pseudo checks that accents and quotes survive.
void TstSelection::savedFormDecodesBack()
{
    const UserSet selection{tom, ivo, User{u"7"_s, u"é \"q\""_s, u"autre"_s}};
    const QByteArray saved = SelectionRules::encodeSelection(selection);
    QVERIFY(!saved.contains('\n'));
    QVERIFY(!saved.contains(": "));
    UserSet decoded;
    for (const QJsonValue &v : QJsonDocument::fromJson(saved).array()) {
        const QJsonObject o = v.toObject();
        QCOMPARE(o.keys(), (QStringList{u"entity"_s, u"id"_s, u"pseudo"_s}));
        decoded.insert(User::fromJson(o));
    }
    QCOMPARE(decoded, selection);
    QCOMPARE(SelectionRules::encodeSelection({}), QByteArray("[]"));
}

void TstSelection::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    m_api->setUsers(everyone);
    // A fixed window time keeps the week under test the same whatever day the tests run.
    m_state = std::make_unique<WindowState>(QDateTime(QDate(2024, 3, 13), QTime(10, 0)));
}

void TstSelection::cleanup()
{
    // The observer goes first because it was built on the API and the state. The fixture goes last
    // because it made the API.
    m_observer.reset();
    m_state.reset();
    m_api.reset();
    m_fixture.reset();
}

bool TstSelection::reassembledWith(const QString &pseudo)
{
    // Reassembly is checked by polling. qWaitFor keeps processing events until some shown item
    // names the pseudo, either as assigned person or among its users, or until the default timeout
    // ends.
    return QTest::qWaitFor([&] {
        for (const Sprint &s : m_api->sprints()) {
            if (s.assigned_people == pseudo || (s._users && s._users->contains(pseudo)))
                return true;
        }
        return false;
    });
}

void TstSelection::restoredSelectionReloadsOnce()
{
    m_observer = std::make_unique<SelectionObserver>(*m_api, *m_state);
    QSignalSpy reloads(m_state.get(), &WindowState::reloadChanged);
    ConsoleCapture console;

    // The start-up restores a saved selection: the first week load.
    m_api->setSelectPeople(UserSet{tom, sam});
    // The first non-empty selection always reloads, whoever is in it.
    QCOMPARE(reloads.size(), 1);
    QCOMPARE(decodeSaved(), (UserSet{tom, sam}));

    // Publishing the same selection again is no change.
    m_api->setSelectPeople(UserSet{sam, tom});
    QCOMPARE(reloads.size(), 1);
    // Pending events are flushed first, so a queued week update would have printed before the
    // console is checked.
    QCoreApplication::processEvents();
    QVERIFY(!console.contains(u"update week"_s));
}

void TstSelection::valueAtCreationIsNoChange()
{
    m_api->setSelectPeople(UserSet{tom});
    // A marker value that no encoding produces. It shows the observer wrote nothing when it
    // attached to an existing selection.
    Settings::instance().setValue(Keys::selectPeople, QByteArray("untouched"));
    QSignalSpy reloads(m_state.get(), &WindowState::reloadChanged);
    m_observer = std::make_unique<SelectionObserver>(*m_api, *m_state);
    QCoreApplication::processEvents();
    QCOMPARE(reloads.size(), 0);
    QCOMPARE(Settings::instance().bytes(Keys::selectPeople), QByteArray("untouched"));

    // Removing the only person saves the empty selection and reassembles.
    m_api->setOrigSprints({itemOf(u"10"_s, u"tom"_s)});
    m_api->setSprints(m_api->origSprints());
    // Removing the last person saves "[]" at once. The shown items become empty without any
    // reload.
    m_api->setSelectPeople(UserSet{});
    QCOMPARE(Settings::instance().bytes(Keys::selectPeople), QByteArray("[]"));
    QVERIFY(QTest::qWaitFor([&] { return m_api->sprints().isEmpty(); }));
    QCOMPARE(reloads.size(), 0);
}

void TstSelection::followsWhatTheWeekViewFetched()
{
    m_observer = std::make_unique<SelectionObserver>(*m_api, *m_state);
    m_api->setSelectPeople(UserSet{tom});
    QSignalSpy reloads(m_state.get(), &WindowState::reloadChanged);

    // The week view reports its reload: tom and tia, then sam after all.
    m_state->setLastFetchedPeople({u"tom"_s, u"tia"_s, u"sam"_s});
    m_api->setOrigSprints({itemOf(u"10"_s, u"tom"_s), itemOf(u"11"_s, u"sam"_s), itemOf(u"12"_s, u"tia"_s)});

    m_api->setSelectPeople(UserSet{tom, sam}); // fetched: reassembled
    QVERIFY(reassembledWith(u"sam"_s));
    QCOMPARE(reloads.size(), 0);

    // sue's firm is already represented by sam, but only fetched pseudos matter, so this reloads
    // and saves the three people.
    m_api->setSelectPeople(UserSet{tom, sam, sue}); // her items were never fetched
    QCOMPARE(reloads.size(), 1);
    QCOMPARE(decodeSaved(), (UserSet{tom, sam, sue}));
}

void TstSelection::withoutTheWeekViewFollowsItsOwnReloads()
{
    Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
    m_observer = std::make_unique<SelectionObserver>(*m_api, *m_state);
    QSignalSpy reloads(m_state.get(), &WindowState::reloadChanged);
    m_api->setOrigSprints({itemOf(u"10"_s, u"tom"_s), itemOf(u"11"_s, u"tia"_s)});

    // With tessaro as the own firm, the first reload fetches tom plus tom's firm, so the fetched
    // set becomes {tom, tia}.
    m_api->setSelectPeople(UserSet{tom}); // first: reload of tom and tia
    QCOMPARE(reloads.size(), 1);
    QCOMPARE(m_observer->fetchedPseudos(), pseudos({"tom", "tia"}));

    m_api->setSelectPeople(UserSet{tom, tia}); // own firm: already there
    QVERIFY(reassembledWith(u"tia"_s));
    QCOMPARE(reloads.size(), 1);

    // sam is of another firm and was not fetched. This reloads, and the fetched set grows to {tom,
    // tia, sam}.
    m_api->setSelectPeople(UserSet{tom, tia, sam}); // another firm: fetched now
    QCOMPARE(reloads.size(), 2);
    QCOMPARE(m_observer->fetchedPseudos(), pseudos({"tom", "tia", "sam"}));

    m_api->setSelectPeople(UserSet{tom, tia});      // removal
    // The last reload still covers sam, so putting him back only reassembles.
    m_api->setSelectPeople(UserSet{tom, tia, sam}); // back: fetched by the last reload
    QCOMPARE(reloads.size(), 2);

    // A new week is reloaded with the selection of the moment.
    m_state->shiftWeek(1);
    m_api->setSelectPeople(UserSet{tom, tia});
    m_api->setSelectPeople(UserSet{tom, tia, sam});
    QCOMPARE(reloads.size(), 2);
}

void TstSelection::vehicleModeFetchesNoItems()
{
    m_observer = std::make_unique<SelectionObserver>(*m_api, *m_state);
    m_api->setSelectPeople(UserSet{tom});
    // The spy starts after the first selection, so only the reload caused by adding tia is
    // counted.
    QSignalSpy reloads(m_state.get(), &WindowState::reloadChanged);
    // In vehicle mode the next week's reload fetches bookings, not items.
    m_state->toggleVehicle();
    m_state->shiftWeek(1);
    // tia is of the own firm, yet the vehicle-mode week fetched no items. Adding her therefore
    // needs a reload.
    m_api->setSelectPeople(UserSet{tom, tia});
    QCOMPARE(reloads.size(), 1);
}

// QTEST_MAIN creates the application and runs every private slot, calling init before and cleanup
// after each test function.
QTEST_MAIN(TstSelection)
#include "tst_selection.moc"
