// The sheet's decisions as tables: sections by mode, when the save and the
// booking may start, the booked person's id, the team's lists and initial
// selection, the chooser's project filter and rate-card groups, and where the
// sheet fits on the screen.
#include "editor/EditorRules.h"
#include "editor/ProjectChooser.h"
#include "editor/SheetFit.h"
#include "editor/TeamRules.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using Section = EditorRules::Section;

// Registers the column types with Qt's metatype system; without this, QTest::addColumn and QFETCH
// cannot store or fetch these types in the data tables.
Q_DECLARE_METATYPE(SprintViewType)
Q_DECLARE_METATYPE(EntityType)
Q_DECLARE_METATYPE(QList<Section>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Unless an id is passed, the id is "id-" plus the pseudo, e.g. "id-ana". Different pseudos
// therefore give different ids, and the tests that look at ids pass their own.
User person(const QString &pseudo, const QString &entity = u"tessaro"_s, const QString &id = {})
{
    return User{id.isEmpty() ? u"id-"_s + pseudo : id, pseudo, entity};
}

// An unsaved item running from 09:00 to 10:00 on 12 March 2024. The tests overwrite only the
// fields a row varies, so every other field stays the same across rows.
Sprint timed(const QString &title = u"Revue"_s)
{
    Sprint s;
    s.id = Sprint::unsavedId;
    s.title = title;
    s.start_date = u"2024-03-12"_s;
    s.start_hour = u"09:00"_s;
    s.end_date = u"2024-03-12"_s;
    s.end_hour = u"10:00"_s;
    return s;
}

// Keeps the order of the list it is given, so comparing against a QStringList checks both which
// users came back and their order.
QStringList pseudos(const QList<User> &users)
{
    QStringList out;
    for (const User &u : users)
        out.append(u.pseudo);
    return out;
}

} // namespace

// QtTest pairs each slot with the `_data` slot of the same name. It runs the slot once per row
// that the `_data` slot adds, reading that row's values with QFETCH.
class TstEditorRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sheetFit_data();
    void sheetFit();
    void sectionsByMode_data();
    void sectionsByMode();
    void saveEnabled_data();
    void saveEnabled();
    void bookingEnabled();
    void bookingPersonId_data();
    void bookingPersonId();
    void usersOfEntity();
    void initialSelection_data();
    void initialSelection();
    void chipTaps();
    void projectFilter_data();
    void projectFilter();
    void rateCardGroupsKeepFirstAppearance();
    void describeSprintNamesEveryField();
};

// In these rows the chooser always comes right after the title. A signed-in user gets a meeting
// section between team and date but no description. A booking keeps title, team and date whatever
// the two flags say.
void TstEditorRules::sectionsByMode_data()
{
    QTest::addColumn<SprintViewType>("mode");
    QTest::addColumn<bool>("changeProject");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QList<Section>>("expected");

    const QList<Section> plain{Section::evenement, Section::team, Section::date, Section::description};
    QTest::newRow("creation") << SprintViewType::creation << false << false << plain;
    QTest::newRow("edition") << SprintViewType::edition << false << false << plain;
    QTest::newRow("chooser between title and team")
        << SprintViewType::creation << true << false
        << QList<Section>{Section::evenement, Section::changeProject, Section::team, Section::date,
                          Section::description};
    QTest::newRow("signed in: meeting between team and date, no description")
        << SprintViewType::edition << false << true
        << QList<Section>{Section::evenement, Section::team, Section::visios, Section::date};
    QTest::newRow("everything")
        << SprintViewType::edition << true << true
        << QList<Section>{Section::evenement, Section::changeProject, Section::team, Section::visios, Section::date};
    const QList<Section> booking{Section::evenement, Section::team, Section::date};
    QTest::newRow("booking") << SprintViewType::reservation << false << false << booking;
    QTest::newRow("booking ignores chooser and sign-in") << SprintViewType::reservation << true << true << booking;
}

void TstEditorRules::sectionsByMode()
{
    QFETCH(SprintViewType, mode);
    QFETCH(bool, changeProject);
    QFETCH(bool, signedIn);
    QFETCH(QList<Section>, expected);
    // The whole list is compared, so a section appearing in another order fails just as a missing
    // one does.
    QCOMPARE(EditorRules::sections(mode, changeProject, signedIn), expected);
}

// Rows that differ from "complete" by one field. Whitespace counts as a title. Equal start and end
// are allowed. The end is compared by day first, so a later end day passes even with an earlier
// end hour.
void TstEditorRules::saveEnabled_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("withPerson");
    QTest::addColumn<bool>("validChoice");
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("endDate");
    QTest::addColumn<std::optional<QString>>("startHour");
    QTest::addColumn<std::optional<QString>>("endHour");
    QTest::addColumn<bool>("enabled");

    const std::optional<QString> nine = u"09:00"_s;
    const std::optional<QString> ten = u"10:00"_s;
    const std::optional<QString> none;
    // An empty end hour is kept apart from an absent one. The rows below use it for an item with
    // no hours, where only the dates decide.
    const std::optional<QString> empty = QString(u""_s);
    const QString day = u"2024-03-12"_s;
    QTest::newRow("complete") << u"Revue"_s << true << true << false << day << nine << ten << true;
    QTest::newRow("blanks are a title") << u"   "_s << true << true << false << day << nine << ten << true;
    QTest::newRow("empty title") << QString() << true << true << false << day << nine << ten << false;
    QTest::newRow("nobody") << u"Revue"_s << false << true << false << day << nine << ten << false;
    QTest::newRow("unfinished choice") << u"Revue"_s << true << false << false << day << nine << ten << false;
    QTest::newRow("while saving") << u"Revue"_s << true << true << true << day << nine << ten << false;
    QTest::newRow("end hour before start") << u"Revue"_s << true << true << false << day << ten << nine << false;
    QTest::newRow("zero length") << u"Revue"_s << true << true << false << day << nine << nine << true;
    QTest::newRow("end day before start") << u"Revue"_s << true << true << false << u"2024-03-11"_s << nine << ten
                                          << false;
    QTest::newRow("later day, earlier hour") << u"Revue"_s << true << true << false << u"2024-03-13"_s << ten << nine
                                             << true;
    // Without hours the duration sent is the item's length, never negative.
    QTest::newRow("no hours, start hour set") << u"Revue"_s << true << true << false << day << ten << empty << true;
    // With no start hour and an empty end hour, the earlier end day still disables saving, so the
    // date check does not depend on hours.
    QTest::newRow("no hours, earlier end day") << u"Revue"_s << true << true << false << u"2024-03-11"_s << none
                                               << empty << false;
}

void TstEditorRules::saveEnabled()
{
    QFETCH(QString, title);
    QFETCH(bool, withPerson);
    QFETCH(bool, validChoice);
    QFETCH(bool, saving);
    QFETCH(QString, endDate);
    QFETCH(std::optional<QString>, startHour);
    QFETCH(std::optional<QString>, endHour);
    QFETCH(bool, enabled);

    // The start date stays 2024-03-12 from timed(). Only the end date and the two hours change per
    // row.
    Sprint item = timed(title);
    item.end_date = endDate;
    item.start_hour = startHour;
    item.end_hour = endHour;
    // One user or none. The rule only needs to tell an empty set from a non-empty one.
    const UserSet people = withPerson ? UserSet{person(u"ana"_s)} : UserSet{};
    QCOMPARE(EditorRules::saveEnabled(item, people, validChoice, saving), enabled);
}

// Booking needs at least one person, the first flag true and the second flag false. Each line
// below breaks exactly one of these conditions.
void TstEditorRules::bookingEnabled()
{
    const UserSet one{person(u"ana"_s)};
    QVERIFY(EditorRules::bookingEnabled(one, true, false));
    QVERIFY(!EditorRules::bookingEnabled(UserSet{}, true, false));
    QVERIFY(!EditorRules::bookingEnabled(one, false, false));
    QVERIFY(!EditorRules::bookingEnabled(one, true, true));
}

// The expected id is the first user's id read as a whole signed integer. An empty set gives 0, and
// text that is not a plain integer gives no value. Leading blanks are rejected, while a leading
// '+' or '-' is accepted.
void TstEditorRules::bookingPersonId_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::newRow("nobody: 0") << QStringList{} << std::optional<qint64>(0);
    QTest::newRow("plain") << QStringList{u"42"_s} << std::optional<qint64>(42);
    QTest::newRow("first joined") << QStringList{u"7"_s, u"9"_s} << std::optional<qint64>(7);
    QTest::newRow("signed") << QStringList{u"-3"_s} << std::optional<qint64>(-3);
    QTest::newRow("plus sign") << QStringList{u"+3"_s} << std::optional<qint64>(3);
    QTest::newRow("letters") << QStringList{u"u42"_s} << std::optional<qint64>();
    QTest::newRow("blank") << QStringList{u" 42"_s} << std::optional<qint64>();
    QTest::newRow("sign only") << QStringList{u"-"_s} << std::optional<qint64>();
    QTest::newRow("empty") << QStringList{QString()} << std::optional<qint64>();
    // The rows probe both ends of the qint64 range. One past either limit gives no value rather
    // than a wrapped number.
    QTest::newRow("largest") << QStringList{u"9223372036854775807"_s} << std::optional<qint64>(9223372036854775807LL);
    QTest::newRow("too large") << QStringList{u"9223372036854775808"_s} << std::optional<qint64>();
    // std::numeric_limits is used because the literal -9223372036854775808 would be the unary
    // minus applied to a value too large for a signed 64-bit literal.
    QTest::newRow("smallest") << QStringList{u"-9223372036854775808"_s}
                              << std::optional<qint64>(std::numeric_limits<qint64>::min());
    QTest::newRow("too small") << QStringList{u"-9223372036854775809"_s} << std::optional<qint64>();
}

void TstEditorRules::bookingPersonId()
{
    QFETCH(QStringList, ids);
    QFETCH(std::optional<qint64>, expected);
    UserSet people;
    // Each pseudo is built from the set's size before insertion (p0, then p1), so the users differ
    // by pseudo as well as by id.
    for (const QString &id : ids)
        people.insert(User{id, u"p"_s + QString::number(people.size()), u"tessaro"_s});
    QCOMPARE(EditorRules::bookingPersonId(people), expected);
}

// Only users whose entity is exactly "tessaro" count under Tessaro, and the match is
// case-sensitive. Any other text, including "Tessaro" and "interne", counts under Selvane, and no
// user counts under the internal entity. Input order is kept.
void TstEditorRules::usersOfEntity()
{
    const QList<User> users{person(u"ana"_s), person(u"bea"_s, u"selvane"_s), person(u"cal"_s, u"interne"_s),
                            person(u"dan"_s, u"Tessaro"_s), person(u"eve"_s)};
    QCOMPARE(pseudos(TeamRules::usersOfEntity(users, EntityType::tessaro)), (QStringList{u"ana"_s, u"eve"_s}));
    // Everybody else counts with Selvane: the internal entity, any other text.
    QCOMPARE(pseudos(TeamRules::usersOfEntity(users, EntityType::selvane)),
             (QStringList{u"bea"_s, u"cal"_s, u"dan"_s}));
    QVERIFY(TeamRules::usersOfEntity(users, EntityType::interne).isEmpty());
}

// The item's named list wins when present: unknown pseudos are skipped and users of other entities
// are kept. Without it, the user matching assigned_people is chosen, then the one matching the
// user name. When nothing matches, no value is returned and the selection stays as it was.
void TstEditorRules::initialSelection_data()
{
    QTest::addColumn<std::optional<QStringList>>("named");
    QTest::addColumn<QString>("assigned");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<std::optional<QStringList>>("expected");

    using L = std::optional<QStringList>;
    QTest::newRow("merged item, other firm too") << L(QStringList{u"ana"_s, u"bea"_s, u"cal"_s}) << u"ana"_s
                                                 << u"eve"_s << L(QStringList{u"ana"_s, u"bea"_s, u"cal"_s});
    QTest::newRow("unknown pseudos skipped") << L(QStringList{u"zed"_s, u"bea"_s}) << u"zed"_s << u"eve"_s
                                             << L(QStringList{u"bea"_s});
    QTest::newRow("empty list selects nobody") << L(QStringList{}) << u"ana"_s << u"eve"_s << L(QStringList{});
    QTest::newRow("the item's person") << L() << u"bea"_s << u"eve"_s << L(QStringList{u"bea"_s});
    QTest::newRow("else the user") << L() << u"zed"_s << u"eve"_s << L(QStringList{u"eve"_s});
    QTest::newRow("nobody matches: unchanged") << L() << u"zed"_s << u"yan"_s << L();
    QTest::newRow("no user name") << L() << QString() << QString() << L();
}

void TstEditorRules::initialSelection()
{
    QFETCH(std::optional<QStringList>, named);
    QFETCH(QString, assigned);
    QFETCH(QString, userName);
    QFETCH(std::optional<QStringList>, expected);

    const QList<User> users{person(u"ana"_s), person(u"bea"_s, u"selvane"_s), person(u"cal"_s, u"interne"_s),
                            person(u"eve"_s)};
    Sprint item = timed();
    item._users = named;
    item.assigned_people = assigned;
    const std::optional<UserSet> got = TeamRules::initialSelection(users, item, userName);
    // Presence is compared first, so the optional is only dereferenced when both sides hold a
    // list.
    QCOMPARE(got.has_value(), expected.has_value());
    if (got)
        QCOMPARE(pseudos(got->values()), *expected);
}

// With the flag true, a tap adds or removes the tapped user. With it false, the result is always
// just the tapped user, even when that user was already the only one selected.
void TstEditorRules::chipTaps()
{
    const User ana = person(u"ana"_s);
    const User bea = person(u"bea"_s);
    UserSet s = TeamRules::toggled(UserSet{ana}, bea, true);
    QCOMPARE(pseudos(s.values()), (QStringList{u"ana"_s, u"bea"_s}));
    s = TeamRules::toggled(s, ana, true);
    QCOMPARE(pseudos(s.values()), QStringList{u"bea"_s});
    // A booking has one person: any tap leaves exactly that one.
    s = TeamRules::toggled(UserSet{ana, bea}, ana, false);
    QCOMPARE(pseudos(s.values()), QStringList{u"ana"_s});
    s = TeamRules::toggled(s, ana, false);
    QCOMPARE(pseudos(s.values()), QStringList{u"ana"_s});
}

// Under Tessaro or Selvane, a project is listed when its legal entity equals the picked entity and
// it is not internal. Under the internal entity, the project must be internal and belong to the
// user's own entity. A missing field or a different letter case is never listed.
void TstEditorRules::projectFilter_data()
{
    QTest::addColumn<std::optional<QString>>("legal");
    QTest::addColumn<std::optional<QString>>("internal");
    QTest::addColumn<EntityType>("picked");
    QTest::addColumn<EntityType>("own");
    QTest::addColumn<bool>("listed");

    using O = std::optional<QString>;
    const O one = u"1"_s, zero = u"0"_s, none;
    QTest::newRow("tessaro project") << O(u"tessaro"_s) << zero << EntityType::tessaro << EntityType::tessaro << true;
    QTest::newRow("internal tessaro not under Tessaro")
        << O(u"tessaro"_s) << one << EntityType::tessaro << EntityType::tessaro << false;
    QTest::newRow("selvane under Selvane") << O(u"selvane"_s) << zero << EntityType::selvane << EntityType::tessaro
                                           << true;
    QTest::newRow("other firm") << O(u"selvane"_s) << zero << EntityType::tessaro << EntityType::tessaro << false;
    QTest::newRow("Interne: own firm's internal")
        << O(u"selvane"_s) << one << EntityType::interne << EntityType::selvane << true;
    QTest::newRow("Interne: other firm's internal")
        << O(u"tessaro"_s) << one << EntityType::interne << EntityType::selvane << false;
    QTest::newRow("Interne user: entity interne")
        << O(u"interne"_s) << one << EntityType::interne << EntityType::interne << true;
    QTest::newRow("no legal entity") << none << zero << EntityType::tessaro << EntityType::tessaro << false;
    QTest::newRow("no internal flag") << O(u"tessaro"_s) << none << EntityType::tessaro << EntityType::tessaro
                                      << false;
    QTest::newRow("case counts") << O(u"Tessaro"_s) << zero << EntityType::tessaro << EntityType::tessaro << false;
}

void TstEditorRules::projectFilter()
{
    QFETCH(std::optional<QString>, legal);
    QFETCH(std::optional<QString>, internal);
    QFETCH(EntityType, picked);
    QFETCH(EntityType, own);
    QFETCH(bool, listed);
    // The rate-card flag is fixed at "0", so only the legal entity, the internal flag and the two
    // entities vary between rows.
    Project p;
    p.id = u"5"_s;
    p.title = u"P"_s;
    p.legal_entity = legal;
    p.is_internal = internal;
    p.is_rate_card_project = u"0"_s;
    QCOMPARE(ProjectChooser::projectMatchesEntity(p, picked, own), listed);
}

// Groups follow the order in which each category first appears, so "B" comes before "A". Cards
// keep their input order within a group. Categories are case-sensitive, so "b" forms a third
// group, and an empty list gives no groups.
void TstEditorRules::rateCardGroupsKeepFirstAppearance()
{
    const QList<ProjectRateCard> cards{{u"1"_s, u"Audit"_s, u"B"_s},
                                       {u"2"_s, u"Atelier"_s, u"A"_s},
                                       {u"3"_s, u"Suivi"_s, u"B"_s},
                                       {u"4"_s, u"Autre"_s, u"b"_s}};
    const auto groups = ProjectChooser::groupRateCards(cards);
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups.at(0).category, u"B"_s);
    QCOMPARE(groups.at(0).cards, (QList<ProjectRateCard>{cards.at(0), cards.at(2)}));
    QCOMPARE(groups.at(1).category, u"A"_s);
    QCOMPARE(groups.at(2).category, u"b"_s);
    QVERIFY(ProjectChooser::groupRateCards({}).isEmpty());
}

// The description must stay on one line. Quotes and newlines are escaped with a backslash, and
// optional fields print as Optional(...) or nil. The unsaved id prints as "x".
void TstEditorRules::describeSprintNamesEveryField()
{
    Sprint s = timed(u"Dit \"bonjour\""_s);
    s.description = u"ligne 1\nligne 2"_s;
    s._users = QStringList{u"ana"_s, u"bea"_s};
    const QString line = EditorRules::describeSprint(s);
    QVERIFY(!line.contains(u'\n'));
    QVERIFY(line.startsWith(u"Sprint(id: \"x\", title: \"Dit \\\"bonjour\\\"\", description: Optional(\"ligne 1\\nligne 2\")"_s));
    QVERIFY(line.contains(u"project_id: nil"_s));
    QVERIFY(line.contains(u"_users: Optional([\"ana\", \"bea\"])"_s));
    QVERIFY(line.endsWith(u"_totalColumns: nil)"_s));
}

// The sheet's height is capped at nine tenths of the area and kept inside it. For example, with a
// top at 92 and 1400 px wanted, the height becomes 720 and the top moves to 800 - 720 = 80. A 32
// px panel leaves 768 px, giving floor(691.2) = 691 and a top of 800 - 691 = 109. The list's least
// height shrinks to whatever remains after the 160 px of header and footer: 450 - 160 = 290.
void TstEditorRules::sheetFit_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<int>("frameTop");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("listMinimum");
    QTest::addColumn<int>("newTop");

    // Header and footer take 160 px; the list asks for 400 at the least.
    const QRect laptop(0, 0, 1280, 800); // nine tenths: 720
    const QMargins none;
    QTest::newRow("fits where it is") << laptop << none << 100 << 560 << 560 << 400 << 100;
    QTest::newRow("short sections: the list keeps its least height") << laptop << none << 100 << 300 << 560 << 400
                                                                      << 100;
    QTest::newRow("grows past the bottom: moves up") << laptop << none << 92 << 1400 << 720 << 400 << 80;
    QTest::newRow("opened low, grows: moves up") << laptop << none << 240 << 700 << 700 << 400 << 100;
    QTest::newRow("the title bar counts") << laptop << QMargins(0, 30, 0, 0) << 92 << 1400 << 690 << 400 << 80;
    QTest::newRow("a panel along the top") << QRect(0, 32, 1280, 768) << none << 200 << 1400 << 691 << 400 << 109;
    QTest::newRow("placed above the area: brought down") << laptop << none << -50 << 560 << 560 << 400 << 0;
    // The area's bottom is 800 + 1000 = 1800, so a sheet 600 px tall moves up from 1500 to 1200.
    QTest::newRow("second screen below the first") << QRect(0, 800, 1600, 1000) << none << 1500 << 600 << 600 << 400
                                                   << 1200;
    QTest::newRow("small screen: the list gives way") << QRect(0, 0, 1024, 500) << none << 50 << 1400 << 450 << 290
                                                      << 50;
    // On a tiny screen the cap is 200 × 0.9 = 180, leaving 20 px of list. The sheet ends at 10 +
    // 180 = 190, inside the 200 px area, so its top stays at 10.
    QTest::newRow("tiny screen: header, footer and a little list")
        << QRect(0, 0, 800, 200) << none << 10 << 1400 << 180 << 20 << 10;
    // Not even header and footer fit: the top stays in sight, with the close button.
    QTest::newRow("smaller than header and footer") << QRect(0, 0, 800, 100) << none << 10 << 1400 << 160 << 0 << 0;
}

void TstEditorRules::sheetFit()
{
    QFETCH(QRect, area);
    QFETCH(QMargins, frame);
    QFETCH(int, frameTop);
    QFETCH(int, wanted);
    QFETCH(int, height);
    QFETCH(int, listMinimum);
    QFETCH(int, newTop);

    // Header and footer (160 px) and the list's least height (400 px) are the same in every row.
    // Only the screen, the frame, the top and the wanted height vary.
    const SheetFit::Result fitted = SheetFit::fit(
        {.area = area, .frame = frame, .frameTop = frameTop, .wanted = wanted, .chrome = 160, .listMinimum = 400});
    QCOMPARE(fitted.height, height);
    QCOMPARE(fitted.listMinimum, listMinimum);
    QCOMPARE(fitted.frameTop, newTop);
}

QTEST_GUILESS_MAIN(TstEditorRules)
#include "tst_editorrules.moc"
