// The week assembly: merging per-person copies, the selection filter, the
// overlap columns, and the one publication of updateWeek.
#include "Ids.h"
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "platform/Settings.h"
#include "service/QuorvelAPI.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A marker text that copy() turns into an absent hour, which is not the same as an empty one.
const QString absent = QStringLiteral("<absent>");

std::optional<QString> opt(const QString &v)
{
    return v == absent ? std::nullopt : std::optional<QString>(v);
}

// One person's copy of an item, with start and end on the same day. The defaults give "Revue" from
// 09:00 to 10:00 on 2025-03-10, with a time of 0.125.
Sprint copy(const QString &id, const QString &person, const QString &title = QStringLiteral("Revue"),
            const QString &from = QStringLiteral("09:00"), const QString &to = QStringLiteral("10:00"),
            const QString &day = QStringLiteral("2025-03-10"))
{
    Sprint s;
    s.id = id;
    s.title = title;
    s.time = 0.125f;
    s.start_date = day;
    s.start_hour = opt(from);
    s.end_date = day;
    s.end_hour = opt(to);
    s.assigned_people = person;
    s.last_update = QStringLiteral("2025-03-01");
    return s;
}

User user(const QString &pseudo)
{
    // The id is the pseudo prefixed with "id-", so user("P") has the id "id-P".
    return User{QStringLiteral("id-") + pseudo, pseudo, QStringLiteral("tessaro")};
}

// "id:column/total" per item, "id:-" for an item without column fields.
QStringList columns(const QList<Sprint> &list)
{
    // When only one field is set, the missing half shows as -1, as in "A:0/-1"; when both are set
    // the result reads like "A:0/2".
    QStringList out;
    for (const Sprint &s : list) {
        if (!s._columnIndex && !s._totalColumns)
            out << s.id + QLatin1String(":-");
        else
            out << QStringLiteral("%1:%2/%3").arg(s.id).arg(s._columnIndex.value_or(-1)).arg(s._totalColumns.value_or(-1));
    }
    return out;
}

// Items "id from-to" on 2025-03-10, or "id allday".
QList<Sprint> items(const QStringList &layoutLines)
{
    // Each line needs an id and a span. "B 09:00-10:00 2025-03-11" adds a day, and "X allday"
    // leaves both hours absent. Every item is assigned to ana and titled by its id.
    QList<Sprint> out;
    for (const QString &line : layoutLines) {
        const QStringList parts = line.split(u' ');
        if (parts.at(1) == u"allday") {
            out << copy(parts.at(0), QStringLiteral("ana"), parts.at(0), absent, absent);
        } else {
            const QStringList span = parts.at(1).split(u'-');
            out << copy(parts.at(0), QStringLiteral("ana"), parts.at(0), span.at(0), span.at(1),
                        parts.value(2, QStringLiteral("2025-03-10")));
        }
    }
    return out;
}

} // namespace

class TestWeekAssembly : public QObject
{
    Q_OBJECT
private slots:
    void mergesCopies();
    void mergeKeyIsExact_data();
    void mergeKeyIsExact();
    void filtersBySelection_data();
    void filtersBySelection();
    void layout_data();
    void layout();
    void layoutKeepsItemsAndOrder();
    void overlapGroups();
    void firstOfSharedIdTakesColumns();
    void indexOfSprintFindsFirst();
    void updateWeekPublishesOnce();
    void updateWeekHonoursMultiUser_data();
    void updateWeekHonoursMultiUser();
    void updateWeekSurvivesClientDeletion();
};

void TestWeekAssembly::mergesCopies()
{
    // p, q and again share the key (title, hours and day), while other differs by title. The
    // merged item keeps p's fields unchanged and adds _users gathered in list order, keeping the
    // repeated P. A copy left alone still gets a one-person list.
    Sprint p = copy("1", "P");
    p.description = QStringLiteral("first");
    p.project_id = QStringLiteral("45");
    Sprint other = copy("2", "Z", "Autre");
    Sprint q = copy("3", "Q");
    q.description = QStringLiteral("second");
    q.project_id = QStringLiteral("46");
    const Sprint again = copy("4", "P");

    const QList<Sprint> merged = QuorvelAPI::mergeSprintsForMultiUser({p, other, q, again});
    QCOMPARE(ids(merged), (QStringList{"1", "2"}));
    Sprint expected = p;
    expected._users = QStringList{"P", "Q", "P"};
    QCOMPARE(merged.at(0), expected); // everything else from the first copy
    QCOMPARE(merged.at(1)._users, std::optional<QStringList>(QStringList{"Z"}));
}

void TestWeekAssembly::mergeKeyIsExact_data()
{
    QTest::addColumn<Sprint>("second");
    // Each row below differs from the first copy in one part of the key, or only outside it.
    QTest::addColumn<bool>("merged");
    // The first copy is "Revue" 09:00-10:00 on 2025-03-10 for P, except in the
    // last row but one, where its start hour is the empty text.

    QTest::newRow("same key") << copy("2", "Q") << true;
    QTest::newRow("title case") << copy("2", "Q", "revue") << false;
    QTest::newRow("trailing blank") << copy("2", "Q", "Revue ") << false;
    QTest::newRow("start hour") << copy("2", "Q", "Revue", "09:30") << false;
    QTest::newRow("end hour") << copy("2", "Q", "Revue", "09:00", "10:30") << false;
    QTest::newRow("day") << copy("2", "Q", "Revue", "09:00", "10:00", "2025-03-11") << false;
    // This copy has no start hour. The test method gives the first copy an empty start to match,
    // so the pair differs only in absent versus empty.
    Sprint absentVsEmpty = copy("2", "Q", "Revue", absent);
    QTest::newRow("absent vs empty start") << absentVsEmpty << false;
    // The absence status and project differ from the first copy but are not part of the key.
    Sprint absence = copy("2", "Q");
    absence.isAbsence = AbsenceStatus::accepted;
    absence.project_id = QStringLiteral("Maladie");
    QTest::newRow("absence kind ignored") << absence << true;
}

void TestWeekAssembly::mergeKeyIsExact()
{
    QFETCH(Sprint, second);
    Sprint first = copy("1", "P");
    // Only the absent-start row has no start_hour.
    if (!second.start_hour)
        first.start_hour = QString();
    const QList<Sprint> merged = QuorvelAPI::mergeSprintsForMultiUser({first, second});
    QTEST(merged.size() == 1, "merged");
    // When merged, the single item lists P and Q; otherwise the first item keeps its own
    // one-person list.
    QCOMPARE(merged.at(0)._users->size(), merged.size() == 1 ? 2 : 1);
}

void TestWeekAssembly::filtersBySelection_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("shown");

    // a lists P and Q and is assigned to P; b has no _users and is R's; c has an empty list and is
    // P's. The rows keep an item when its assignee or one of its listed people is selected, and
    // keep nothing for an empty selection.
    QTest::newRow("assignee") << QStringList{"P"} << QStringList{"1", "3"};
    QTest::newRow("listed person") << QStringList{"Q"} << QStringList{"1"};
    QTest::newRow("nobody of theirs") << QStringList{"Z"} << QStringList{};
    QTest::newRow("empty selection") << QStringList{} << QStringList{};
    QTest::newRow("own copy without users") << QStringList{"R"} << QStringList{"2"};
}

void TestWeekAssembly::filtersBySelection()
{
    QFETCH(QStringList, selected);
    QFETCH(QStringList, shown);
    Sprint a = copy("1", "P");
    a._users = QStringList{"P", "Q"};
    const Sprint b = copy("2", "R"); // no _users
    Sprint c = copy("3", "P");
    c._users = QStringList{};
    UserSet selection;
    for (const QString &p : selected)
        selection.insert(user(p));
    const QList<Sprint> list{a, b, c};
    QCOMPARE(ids(QuorvelAPI::filterSprintsBySelectedPeople(list, selection)), shown);
    // In place, on a list of its own and on one that shares its items.
    QCOMPARE(ids(QuorvelAPI::filterSprintsBySelectedPeople(QList<Sprint>{a, b, c}, selection)), shown);
    // The third call passes a moved copy that shares list's items. Afterwards, list must still
    // hold all three.
    QList<Sprint> shared = list;
    QCOMPARE(ids(QuorvelAPI::filterSprintsBySelectedPeople(std::move(shared), selection)), shown);
    QCOMPARE(ids(list), (QStringList{"1", "2", "3"}));
}

void TestWeekAssembly::layout_data()
{
    QTest::addColumn<QStringList>("layoutLines");
    QTest::addColumn<QStringList>("expected");

    // Items that only touch, one ending at 10:00 and the next starting at 10:00, do not overlap.
    // The rows give each item the lowest column free at its start, in start order. The total is
    // the width of the whole connected chain: in A B C, C reuses column 0 once A ends at 11:00,
    // and all three count 2.
    QTest::newRow("alone") << QStringList{"A 09:00-10:00"} << QStringList{"A:0/1"};
    QTest::newRow("back to back") << QStringList{"A 09:00-10:00", "B 10:00-11:00"} << QStringList{"A:0/1", "B:0/1"};
    QTest::newRow("A B C") << QStringList{"A 09:00-11:00", "B 10:00-12:00", "C 11:00-12:00"}
                           << QStringList{"A:0/2", "B:1/2", "C:0/2"};
    QTest::newRow("list order is not time order")
        << QStringList{"C 11:00-12:00", "B 10:00-12:00", "A 09:00-11:00"} << QStringList{"C:0/2", "B:1/2", "A:0/2"};
    QTest::newRow("equal starts keep list order") << QStringList{"B 09:00-10:00", "A 09:00-10:00"}
                                                  << QStringList{"B:0/2", "A:1/2"};
    // L runs from 08:00 to 12:00 and links A, B and C into one chain of width 2. D starts when C
    // ends, so it stands alone at 0/1.
    QTest::newRow("chain through a long item")
        << QStringList{"L 08:00-12:00", "A 08:30-09:00", "B 09:00-09:30", "C 11:00-13:00", "D 13:00-14:00"}
        << QStringList{"L:0/2", "A:1/2", "B:1/2", "C:1/2", "D:0/1"};
    // At 10:00 A and C end, so D takes column 0, the lowest free one, rather than column 3.
    QTest::newRow("lowest free column") << QStringList{"A 09:00-10:00", "B 09:00-12:00", "C 09:00-10:00", "D 10:00-11:00"}
                                        << QStringList{"A:0/3", "B:1/3", "C:2/3", "D:0/3"};
    // The all-day item gets no column fields.
    QTest::newRow("all-day untouched") << QStringList{"A 09:00-10:00", "X allday", "B 09:30-10:30"}
                                       << QStringList{"A:0/2", "X:-", "B:1/2"};
    // The same times on another day do not overlap.
    QTest::newRow("other day") << QStringList{"A 09:00-10:00", "B 09:00-10:00 2025-03-11"}
                               << QStringList{"A:0/1", "B:0/1"};
    // B and C end at 10:00, freeing columns 1 and 2, so D takes column 1.
    QTest::newRow("three at once") << QStringList{"A 09:00-12:00", "B 09:15-10:00", "C 09:30-10:00", "D 10:00-11:00"}
                                   << QStringList{"A:0/3", "B:1/3", "C:2/3", "D:1/3"};
}

void TestWeekAssembly::layout()
{
    QFETCH(QStringList, layoutLines);
    QFETCH(QStringList, expected);
    const QList<Sprint> list = items(layoutLines);
    QCOMPARE(columns(QuorvelAPI::layoutColumns(list)), expected);
    QCOMPARE(columns(QuorvelAPI::layoutColumns(items(layoutLines))), expected);
    // In place on a list that shares its items: the other holder keeps its own.
    QList<Sprint> shared = list;
    // The moved list shares list's items, so laying it out must not change what list sees.
    QCOMPARE(columns(QuorvelAPI::layoutColumns(std::move(shared))), expected);
    QCOMPARE(list, items(layoutLines));
}

void TestWeekAssembly::layoutKeepsItemsAndOrder()
{
    QList<Sprint> list = items({"B 10:00-12:00", "X allday", "A 09:00-11:00"});
    list[1]._columnIndex = 5; // an all-day item keeps what it had
    // Only the column fields may change. Everything else and the order stay the same, and the
    // all-day item keeps the 5 set above.
    const QList<Sprint> laid = QuorvelAPI::layoutColumns(list);
    QCOMPARE(laid.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Copying the old column fields back leaves any other difference for the comparison to
        // catch.
        Sprint withoutColumns = laid.at(i);
        withoutColumns._columnIndex = list.at(i)._columnIndex;
        withoutColumns._totalColumns = list.at(i)._totalColumns;
        QCOMPARE(withoutColumns, list.at(i));
    }
    QCOMPARE(laid.at(1)._columnIndex, std::optional<qint64>(5));
}

void TestWeekAssembly::overlapGroups()
{
    // Groups come in start order and hold overlapping timed items. A (09:00–11:00) and B
    // (10:00–12:00) overlap; C starts at 12:00 just as B ends, and D starts as C ends. The all-day
    // X is in no group.
    const QList<QList<Sprint>> groups = QuorvelAPI::overlapGroups(
        items({"D 13:00-14:00", "X allday", "B 10:00-12:00", "A 09:00-11:00", "C 12:00-13:00"}));
    QStringList seen;
    for (const QList<Sprint> &g : groups)
        seen << ids(g).join(u',');
    QCOMPARE(seen, (QStringList{"A,B", "C", "D"}));
}

void TestWeekAssembly::firstOfSharedIdTakesColumns()
{
    QList<Sprint> list = items({"A 09:00-11:00", "B 10:00-12:00"});
    // The expected list shows the first B with 0/1, which is the layout of the 15:00 twin on its
    // own. The twin itself gets no column fields, and A still counts 2 columns.
    Sprint twin = list.at(1);
    twin.start_hour = QStringLiteral("15:00");
    twin.end_hour = QStringLiteral("16:00");
    list.append(twin); // same id "B", another time
    QCOMPARE(columns(QuorvelAPI::layoutColumns(list)), (QStringList{"A:0/2", "B:0/1", "B:-"}));
}

void TestWeekAssembly::indexOfSprintFindsFirst()
{
    const QList<Sprint> list{copy("1", "P"), copy("2", "Q"), copy("2", "R")};
    // Matching is by id only: a copy for Z still finds the first item with id 2, at index 1.
    QCOMPARE(indexOfSprint(list, copy("2", "Z")), std::optional<qsizetype>(1));
    QCOMPARE(indexOfSprint(list, copy("9", "P")), std::nullopt);
    QCOMPARE(indexOfSprint({}, copy("1", "P")), std::nullopt);
}

void TestWeekAssembly::updateWeekPublishesOnce()
{
    ServiceFixture fx;
    auto api = fx.makeApi();
    api->setSprints({copy("old", "P")});
    // Items 1 and 2 share a key and merge. Item 3 is R's and overlaps 1 from 09:30, and the
    // selection of P and R keeps both.
    api->setOrigSprints({copy("1", "P"), copy("2", "Q"), copy("3", "R", "Autre", "09:30", "10:30")});
    api->setSelectPeople({user("P"), user("R")});

    QList<QList<Sprint>> published;
    connect(api.get(), &QuorvelAPI::sprintsChanged, this, [&] { published << api->sprints(); });
    auto task = api->updateWeek();
    // updateWeek returns before doing any work; the list changes only on later turns of the event
    // loop.
    QVERIFY(published.isEmpty()); // nothing before the next turns of the event loop
    QCOMPARE(ids(api->sprints()), QStringList{"old"});
    const auto outcome = awaitTask(std::move(task));
    QVERIFY(outcome.finished && !outcome.failed());

    // The new list takes the old one's place at once: observers never see an
    // empty week in between (the grid would throw its blocks away).
    QCOMPARE(published.size(), 1);
    // There is one emission with the finished list: 2 merged into 1, and 1 and 3 side by side.
    QCOMPARE(columns(published.at(0)), (QStringList{"1:0/2", "3:1/2"}));
    QCOMPARE(published.at(0).at(0)._users, std::optional<QStringList>(QStringList{"P", "Q"}));
}

void TestWeekAssembly::updateWeekHonoursMultiUser_data()
{
    QTest::addColumn<bool>("multiUser");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("shown");

    // When merged, item 1 lists Q and is found through that list; when separate, only Q's own copy
    // 2 is shown.
    QTest::newRow("merged, second person") << true << QStringList{"Q"} << QStringList{"1"};
    QTest::newRow("merged, nobody") << true << QStringList{"Z"} << QStringList{};
    QTest::newRow("separate, second person") << false << QStringList{"Q"} << QStringList{"2"};
    QTest::newRow("separate, both") << false << QStringList{"P", "Q"} << QStringList{"1", "2"};
}

void TestWeekAssembly::updateWeekHonoursMultiUser()
{
    QFETCH(bool, multiUser);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, shown);
    ServiceFixture fx;
    // The setting is written before the client is made and before updateWeek runs.
    Settings::instance().setValue(Keys::isMultiUser, multiUser);
    auto api = fx.makeApi();
    api->setOrigSprints({copy("1", "P"), copy("2", "Q")});
    UserSet selection;
    for (const QString &p : selected)
        selection.insert(user(p));
    api->setSelectPeople(selection);
    QVERIFY(awaitTask(api->updateWeek()).finished);
    QCOMPARE(ids(api->sprints()), shown);
    // _users is present exactly when copies were merged.
    for (const Sprint &s : api->sprints())
        QCOMPARE(s._users.has_value(), multiUser);
}

void TestWeekAssembly::updateWeekSurvivesClientDeletion()
{
    ServiceFixture fx;
    auto api = fx.makeApi();
    api->setOrigSprints({copy("1", "P")});
    api->setSelectPeople({user("P")});
    auto task = api->updateWeek();
    QVERIFY(!task.isReady());
    // The client is destroyed while its run still waits on the event loop. QTRY_VERIFY then spins
    // the loop until the task is ready or its default timeout passes.
    api.reset();
    // The pending turn runs against a dead client: the run ends there quietly.
    QTRY_VERIFY(task.isReady());
}

QTEST_GUILESS_MAIN(TestWeekAssembly)
#include "tst_weekassembly.moc"
