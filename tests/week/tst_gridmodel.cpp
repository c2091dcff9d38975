// What the grid shows and who a change is for, without widgets: the
// placeholder, the items and post-its of a day, the all-day chip's texts, the
// people of a reload, and the scope decision with its questions.
#include "platform/Clock.h"
#include "week/GridModel.h"
#include "week/ScopeDecision.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ScopeDecision;

class TstGridModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholder();
    void itemsOfTheWeek_data();
    void itemsOfTheWeek();
    void postItsOfADay_data();
    void postItsOfADay();
    void hoursText_data();
    void hoursText();
    void postItTint();
    void scope_data();
    void scope();
    void deleteTargets_data();
    void deleteTargets();
    void questions_data();
    void questions();
    void closedQuestionsChangeNothing();
};

namespace {

// Every test date here falls in March 2025, in local time. The 12th is a Wednesday.
QDateTime at(int d, int h, int m = 0)
{
    return QDateTime(QDate(2025, 3, d), QTime(h, m), Qt::LocalTime);
}

// A time of 0.125 is one hour, since a day of 1.0 shows as 8 hours. Start and end share the same
// day.
Sprint item(const QString &person, const QString &day, std::optional<QString> from, std::optional<QString> to)
{
    Sprint s;
    s.id = u"7"_s;
    s.title = u"Revue"_s;
    s.time = 0.125f;
    s.start_date = day;
    s.end_date = day;
    s.start_hour = from;
    s.end_hour = to;
    s.assigned_people = person;
    return s;
}

} // namespace

void TstGridModel::placeholder()
{
    const Sprint p = GridModel::placeholderSprint();
    QCOMPARE(p.id, u"x"_s);
    QCOMPARE(p.time, 1.0f);
    QVERIFY(p.start_date.isEmpty());
    // The rate card id must be present and empty, not absent.
    QVERIFY(p.project_rate_card_id && p.project_rate_card_id->isEmpty());
    QVERIFY(!p.start_hour && !p.end_hour && !p._users && !p.isAbsence);
    QVERIFY(GridModel::isPlaceholder(p));
    Sprint almost = p;
    // Removing the empty rate card id is enough to make it no longer a placeholder.
    almost.project_rate_card_id.reset();
    QVERIFY(!GridModel::isPlaceholder(almost));
    Sprint drawn = p;
    // A placeholder that has been given a start is no longer one either.
    drawn.setStart(at(11, 9));
    QVERIFY(!GridModel::isPlaceholder(drawn));
}

void TstGridModel::itemsOfTheWeek_data()
{
    QTest::addColumn<Sprint>("item");
    QTest::addColumn<bool>("timed");
    QTest::addColumn<int>("allDayOn"); // -1: no chip
    const QString wed = u"2025-03-12"_s;
    // Day indexes run from Monday at 0, so Wednesday's chip would be on day 2.
    QTest::newRow("timed, selected") << item(u"a"_s, wed, u"09:00"_s, u"10:00"_s) << true << -1;
    // A missing end hour still leaves the item timed.
    QTest::newRow("timed, end absent") << item(u"a"_s, wed, u"09:00"_s, std::nullopt) << true << -1;
    // An empty end hour makes an all-day chip even though a start hour is given.
    QTest::newRow("no hours: chip") << item(u"a"_s, wed, u"14:00"_s, u""_s) << false << 2;
    QTest::newRow("no start hour: chip") << item(u"a"_s, wed, std::nullopt, u"10:00"_s) << false << 2;
    QTest::newRow("not selected") << item(u"z"_s, wed, u"09:00"_s, u"10:00"_s) << false << -1;
    QTest::newRow("chip not selected") << item(u"z"_s, wed, u"09:00"_s, u""_s) << false << -1;
    // Saturday falls outside days 0 to 4, so it shows no chip and no timed item.
    QTest::newRow("saturday") << item(u"a"_s, u"2025-03-15"_s, u"09:00"_s, u"10:00"_s) << false << -1;
    QTest::newRow("saturday chip") << item(u"a"_s, u"2025-03-15"_s, u"09:00"_s, u""_s) << false << -1;
    // A list still holding last week (a reload under way) shows none of it.
    QTest::newRow("previous week") << item(u"a"_s, u"2025-03-05"_s, u"09:00"_s, u"10:00"_s) << false << -1;
    QTest::newRow("previous week chip") << item(u"a"_s, u"2025-03-05"_s, u"09:00"_s, u""_s) << false << -1;
    Sprint merged = item(u"z"_s, wed, u"09:00"_s, u"10:00"_s);
    merged._users = QStringList{u"z"_s, u"b"_s};
    // The assigned person "z" is not selected, yet the item shows because "b" is in _users.
    QTest::newRow("merged, one person selected") << merged << true << -1;
    Sprint noOne = merged;
    noOne._users = QStringList{};
    // An empty _users list shows nothing.
    QTest::newRow("merged, empty people") << noOne << false << -1;
}

void TstGridModel::itemsOfTheWeek()
{
    QFETCH(Sprint, item);
    QFETCH(bool, timed);
    QFETCH(int, allDayOn);
    const QSet<QString> selected{u"a"_s, u"b"_s};
    // The week is given as a moment within it, Wednesday at 10:00.
    const QDateTime week = at(12, 10);
    QCOMPARE(GridModel::isTimedSprintInWeek(item, week, selected), timed);
    for (int d = 0; d < 5; ++d)
        QCOMPARE(GridModel::isAllDaySprintOnDay(item, d, week, selected), d == allDayOn);
    // With an empty selection, no item counts as timed.
    QVERIFY(!GridModel::isTimedSprintInWeek(item, week, {}));
}

void TstGridModel::postItsOfADay_data()
{
    QTest::addColumn<std::optional<QString>>("person");
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("day");
    // Tuesday the 11th is day 1 of that week.
    QTest::newRow("Tuesday of a selected person") << std::optional(u"a"_s) << u"2025-03-11"_s << 1;
    QTest::newRow("no person") << std::optional<QString>() << u"2025-03-11"_s << -1;
    QTest::newRow("not selected") << std::optional(u"z"_s) << u"2025-03-11"_s << -1;
    QTest::newRow("Saturday") << std::optional(u"a"_s) << u"2025-03-15"_s << -1;
    QTest::newRow("the week before") << std::optional(u"a"_s) << u"2025-03-04"_s << -1;
    // Unreadable: dated today (Thursday 13 March here).
    QTest::newRow("unreadable date") << std::optional(u"a"_s) << u"13/03/2025"_s << 3;
}

void TstGridModel::postItsOfADay()
{
    QFETCH(std::optional<QString>, person);
    QFETCH(QString, date);
    QFETCH(int, day);
    // Fixing the clock at Thursday 11:00 makes the unreadable date fall on day 3 every time the
    // test runs.
    const QDateTime now = at(13, 11);
    Clock::setSource([now] { return now; });
    PostIt p;
    p.id = u"1"_s;
    p.date = date;
    p.status = u"0"_s;
    p.assigned_to = person;
    for (int d = 0; d < 5; ++d)
        QCOMPARE(GridModel::isPostItOnDay(p, d, at(12, 9), {u"a"_s}), d == day);
    // Passing an empty source hands the clock back after this test.
    Clock::setSource({});
}

void TstGridModel::hoursText_data()
{
    QTest::addColumn<float>("time");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("line");
    // The hours are time × 8, shown to at most one decimal: 0.03125 gives 0.25, shown as 0.3, and
    // 2.99 gives 23.92, shown as 23.9. The line reads "<hours>h • <title>".
    QTest::newRow("1 day") << 1.0f << u"8"_s << u"8h \u2022 Revue"_s;
    QTest::newRow("half a day") << 0.5f << u"4"_s << u"4h \u2022 Revue"_s;
    QTest::newRow("0.1875") << 0.1875f << u"1.5"_s << u"1.5h \u2022 Revue"_s;
    QTest::newRow("a quarter hour") << 0.03125f << u"0.3"_s << u"0.3h \u2022 Revue"_s;
    QTest::newRow("nothing") << 0.0f << u"0"_s << u"0h \u2022 Revue"_s;
    QTest::newRow("2.99") << 2.99f << u"23.9"_s << u"23.9h \u2022 Revue"_s;
    // At 24 hours the prefix is dropped and the title stands alone.
    QTest::newRow("3 days: 24 shows the title alone") << 3.0f << u"24"_s << u"Revue"_s;
}

void TstGridModel::hoursText()
{
    QFETCH(float, time);
    QFETCH(QString, hours);
    QFETCH(QString, line);
    QCOMPARE(GridModel::allDayHoursText(time), hours);
    // The empty end hour makes this an all-day item.
    Sprint s = item(u"a"_s, u"2025-03-12"_s, u"09:00"_s, u""_s);
    s.time = time;
    QCOMPARE(GridModel::allDayTitleLine(s), line);
}

void TstGridModel::postItTint()
{
    PostIt p;
    p.assigned_to = u"a"_s;
    const QColor red(255, 0, 0);
    const QColor tint = GridModel::postItTint(p, {{u"a"_s, red}});
    QCOMPARE(tint.red(), 255);
    QCOMPARE(tint.green(), 166); // 0.65 × 255
    QCOMPARE(tint.blue(), 166);
    p.assigned_to.reset(); // no entry for the empty pseudo: yellow, paled
    const QColor pale = GridModel::postItTint(p, {{u"a"_s, red}});
    // Ranges are used rather than exact values for the paled default colour.
    QVERIFY(pale.red() > 240 && pale.green() > 230 && pale.blue() > 160 && pale.blue() < 175);
}

void TstGridModel::scope_data()
{
    QTest::addColumn<QStringList>("people");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("line");
    QTest::newRow("the user and another: ask")
        << QStringList{u"A"_s, u"B"_s} << u"A"_s << int(Scope::ask) << u"MULTI USER, user OK > ASK"_s;
    QTest::newRow("the user alone") << QStringList{u"A"_s} << u"A"_s << int(Scope::userAlone)
                                    << u"SINGLE USER, user OK > DON'T ASK"_s;
    QTest::newRow("the user is not on it") << QStringList{u"B"_s, u"C"_s} << u"A"_s << int(Scope::notTheUser)
                                           << u"user NOT OK > DON'T ASK"_s;
    // No user name means the user cannot be found in the list of people.
    QTest::newRow("no user name") << QStringList{u"A"_s, u"B"_s} << QString() << int(Scope::notTheUser)
                                  << u"user NOT OK > DON'T ASK"_s;
    // An empty name is matched like any other string, so it finds the empty person and the scope
    // becomes ask.
    QTest::newRow("no user name, an empty person")
        << QStringList{QString(), u"B"_s} << QString() << int(Scope::ask) << u"MULTI USER, user OK > ASK"_s;
}

void TstGridModel::scope()
{
    QFETCH(QStringList, people);
    QFETCH(QString, user);
    QFETCH(int, scope);
    QFETCH(QString, line);
    QCOMPARE(int(decide(people, user)), scope);
    // consoleLine gives one fixed text for each scope.
    QCOMPARE(consoleLine(decide(people, user)), line);
}

void TstGridModel::deleteTargets_data()
{
    QTest::addColumn<QStringList>("people");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("targets");
    // People come sorted (peopleOf): {B, A} is [A, B].
    QTest::newRow("Tous") << QStringList{u"A"_s, u"B"_s} << u"Tous"_s << QStringList{u"A"_s, u"B"_s};
    QTest::newRow("Seul") << QStringList{u"A"_s, u"B"_s} << u"Seul"_s << QStringList{u"A"_s};
    QTest::newRow("Annuler, shared") << QStringList{u"A"_s, u"B"_s} << u"Annuler"_s << QStringList{};
    QTest::newRow("Supprimer, own") << QStringList{u"A"_s} << u"Supprimer"_s << QStringList{u"A"_s};
    // Supprimer removes every person on the item, even when the user is not one of them.
    QTest::newRow("Supprimer, others'") << QStringList{u"B"_s, u"C"_s} << u"Supprimer"_s
                                        << QStringList{u"B"_s, u"C"_s};
    QTest::newRow("Annuler, plain") << QStringList{u"A"_s} << u"Annuler"_s << QStringList{};
}

void TstGridModel::deleteTargets()
{
    QFETCH(QStringList, people);
    QFETCH(QString, button);
    QFETCH(QStringList, targets);
    // The user is "A" throughout. The scope decides which set of buttons is offered.
    const Scope scope = decide(people, u"A"_s);
    const QStringList buttons =
        AlertRequest::question({}, {}, scope == Scope::ask ? sharedDeleteButtons() : plainDeleteButtons()).buttons;
    // The answer is the button's index in the built question, so these rows depend on question()
    // keeping the button order.
    const int answer = int(buttons.indexOf(button));
    QVERIFY(answer >= 0);
    // deleteChoice turns the scope and index into a choice, and deleteTargets turns the choice
    // into the people to remove.
    QCOMPARE(ScopeDecision::deleteTargets(deleteChoice(scope, answer), people, u"A"_s), targets);

    Sprint s;
    s._users = QStringList{u"B"_s, u"A"_s};
    // peopleOf returns _users sorted.
    QCOMPARE(GridModel::peopleOf(s), (QStringList{u"A"_s, u"B"_s}));
}

void TstGridModel::questions_data()
{
    QTest::addColumn<QList<AlertButton>>("buttons");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("destructive");

    // "Annuler" first, the cancel button and the default: neither Escape nor
    // Return deletes or changes anything.
    QTest::newRow("shared deletion") << sharedDeleteButtons() << QStringList{u"Annuler"_s, u"Tous"_s, u"Seul"_s}
                                     << QStringList{u"Tous"_s, u"Seul"_s};
    QTest::newRow("plain deletion") << plainDeleteButtons() << QStringList{u"Annuler"_s, u"Supprimer"_s}
                                    << QStringList{u"Supprimer"_s};
    // For a change the order is Seul then Tous, which matches changeChoice mapping 1 to alone and
    // 2 to everyone. No change button is destructive.
    QTest::newRow("shared change") << changeButtons() << QStringList{u"Annuler"_s, u"Seul"_s, u"Tous"_s}
                                   << QStringList{};
}

void TstGridModel::questions()
{
    QFETCH(QList<AlertButton>, buttons);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, destructive);
    // For every set of buttons, index 0 is both the cancel and the default button.
    const AlertRequest request = AlertRequest::question(u"t"_s, u"m"_s, buttons);
    QCOMPARE(request.buttons, texts);
    QCOMPARE(request.cancelButton, 0);
    QCOMPARE(request.defaultButton, 0);
    QStringList shownDestructive;
    // The destructive roles are read from the button list itself, since the request keeps only the
    // texts.
    for (const AlertButton &b : buttons) {
        if (b.role == AlertRole::destructive)
            shownDestructive.append(b.text);
    }
    QCOMPARE(shownDestructive, destructive);
}

void TstGridModel::closedQuestionsChangeNothing()
{
    // A question closed without a button (-1), or an index past the buttons,
    // changes and deletes nothing.
    QCOMPARE(deleteChoice(Scope::ask, -1), DeleteChoice::cancel);
    QCOMPARE(deleteChoice(Scope::userAlone, 7), DeleteChoice::cancel);
    QCOMPARE(changeChoice(-1), ChangeChoice::cancel);
    QCOMPARE(changeChoice(3), ChangeChoice::cancel);
    // Index 0 is Annuler, so it cancels like a closed question does.
    QCOMPARE(changeChoice(0), ChangeChoice::cancel);
    QCOMPARE(changeChoice(1), ChangeChoice::alone);
    QCOMPARE(changeChoice(2), ChangeChoice::everyone);
    // The title sits between the plain prefix and the warning that the action cannot be undone,
    // with blank lines around it.
    QCOMPARE(deleteMessage(deletePlainPrefix, u"Réunion"_s),
             u"Êtes-vous sûr de vouloir supprimer ce sprint ? \n\nRéunion\n\n Cette action est irréversible."_s);
}

QTEST_GUILESS_MAIN(TstGridModel)
#include "tst_gridmodel.moc"
