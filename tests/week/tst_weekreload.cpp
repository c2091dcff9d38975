// The week view's reloads against the stand-in service: the last asked week
// wins, the vehicle display switched during a reload, a failed reload and the
// veil it leaves, a week change after a service that never ends its answers,
// a refused token's week and bookings read again once logged in (a refused
// write never sent again), and the people the sidebar is told were fetched.
// A service that holds its answers is in tst_stalledweek.
#include "WeekTestSupport.h"

#include "week/BandItems.h"
#include "week/BusyOverlay.h"
#include "week/HeaderBand.h"
#include "week/ReservationView.h"

#include "FaultProxy.h"
#include "RawHttpServer.h"
#include "platform/HttpClient.h"

#include <QLabel>
#include <QScopeGuard>
#include <QPushButton>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace weektest;

class TstWeekReload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingBeforeTheFirstReload();
    void reloadFillsTheWeek();
    void onlyTheLastAskedWeekIsShown();
    void vehicleSwitchedOnDuringAReload();
    void vehicleSwitchedOffDuringAReload();
    void failedReloadKeepsTheVeil_data();
    void failedReloadKeepsTheVeil();
    void failureOfAnOlderReloadKeepsTurning();
    void weekChangeAfterAnEndlessAnswer();
    void refusedTokenReadsTheWeekAgainByItself();
    void refusedWriteIsNotSentAgain();
    void refusalOfAReplacedTokenReadsAgain();
    void refusedBookingsAreReadAgainByThemselves();
    void veil_data();
    void veil();
    void overlayTakesTheMouse();
    void metrics_data();
    void metrics();
    void worldGoneWhileItsReadIsUnderWay_data();
    void worldGoneWhileItsReadIsUnderWay();
};

namespace {

QJsonArray threeWeeks()
{
    // One timed item, one all-day item and one post-it per week.
    return QJsonArray{copy(u"11"_s, u"a"_s, u"Semaine A"_s, 1), copy(u"12"_s, u"a"_s, u"Journée A"_s, 2, u"09:00"_s, u""_s),
                      copy(u"21"_s, u"a"_s, u"Semaine B"_s, 8), copy(u"22"_s, u"a"_s, u"Journée B"_s, 9, u"09:00"_s, u""_s),
                      copy(u"31"_s, u"a"_s, u"Semaine C"_s, 15), copy(u"32"_s, u"a"_s, u"Journée C"_s, 16, u"09:00"_s, u""_s)};
}

QJsonArray threeWeeksOfPostits()
{
    return QJsonArray{postit(u"41"_s, u"a"_s, 1, u"0"_s, u"Post-it A"_s), postit(u"42"_s, u"a"_s, 8, u"0"_s, u"Post-it B"_s),
                      postit(u"43"_s, u"a"_s, 15, u"0"_s, u"Post-it C"_s)};
}

QStringList shownTitles(const WeekWorld &w)
{
    QStringList titles;
    for (EventView *b : w.rows()->blocks()) {
        if (b->isVisible())
            titles.append(b->item().title);
    }
    for (AllDayChip *c : w.grid()->band()->chips())
        titles.append(c->item().title);
    for (PostItRow *r : w.grid()->band()->postItRows())
        titles.append(r->text());
    return titles;
}

} // namespace

void TstWeekReload::nothingBeforeTheFirstReload()
{
    WeekWorld w(threeWeeks());
    QVERIFY(w.view->reloader().daysOfWeek().isEmpty());
    QVERIFY(!w.view->daysGrid());
    QVERIFY(w.ops->calls.isEmpty());
}

void TstWeekReload::reloadFillsTheWeek()
{
    WeekWorld w(threeWeeks(), threeWeeksOfPostits());
    ConsoleCapture console;
    QSignalSpy fetched(w.state.get(), &WindowState::lastFetchedPeopleChanged);
    QVERIFY(w.reload());
    QCOMPARE(console.lines().value(0), u"reloadData"_s);
    QCOMPARE(w.view->reloader().daysOfWeek().size(), 5);
    QVERIFY(w.grid());
    QCOMPARE(shownTitles(w), (QStringList{u"Semaine A"_s, u"Journée A"_s, u"Post-it A"_s}));
    // The selection, then the user's firm: the people the sidebar is told of.
    QCOMPARE(w.ops->callsNamed(u"fetchSprints"_s).value(0).people, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    QCOMPARE(w.state->lastFetchedPeople(), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    QCOMPARE(fetched.count(), 1);
    QVERIFY(!w.view->overlay()->isVisible());
}

void TstWeekReload::onlyTheLastAskedWeekIsShown()
{
    WeekWorld w(threeWeeks(), threeWeeksOfPostits());
    w.ops->holdFetches = true;
    w.state->toggleReload();
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 1, weekWaitMs);
    QVERIFY(w.view->overlay()->isVisible());

    // Two weeks forward, quickly: the headings follow at once, and the third
    // week's fetch goes out at once too, once, without waiting for the first.
    QSignalSpy ended(&w.view->reloader(), &WeekReloader::reloadEnded);
    w.state->shiftWeek(1);
    w.state->shiftWeek(1);
    QCOMPARE(w.view->reloader().daysOfWeek().first().text, u"Lun. 24 Mars"_s);
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 2, weekWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(w.ops->callsNamed(u"fetchSprints"_s).size(), 2);
    QCOMPARE(w.ops->callsNamed(u"fetchSprints"_s).at(1).week, w.state->weekDate());

    // The first week's answer arrives under the third week's headings.
    w.ops->releaseFirst();
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->fetchesEnded, 1, weekWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.api->origSprints().size() == 2, weekWaitMs);
    w.grid()->flushLayout();
    QCOMPARE(w.api->origSprints().first().title, u"Semaine A"_s);
    QVERIFY2(shownTitles(w).isEmpty(), qPrintable(shownTitles(w).join(u", ")));
    // Dropped: the third week is still on its way.
    QVERIFY(ended.isEmpty());
    QVERIFY(w.view->reloader().isReloading());
    QVERIFY(w.view->overlay()->isVisible());

    w.ops->releaseFirst();
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    w.grid()->flushLayout();
    QCOMPARE(shownTitles(w), (QStringList{u"Semaine C"_s, u"Journée C"_s, u"Post-it C"_s}));
    const auto fetches = w.ops->callsNamed(u"fetchSprints"_s);
    QCOMPARE(fetches.size(), 2);
    QCOMPARE(fetches.at(1).week, w.state->weekDate());
    QVERIFY(!w.view->overlay()->isVisible());
}

void TstWeekReload::vehicleSwitchedOnDuringAReload()
{
    WeekWorld w(threeWeeks(), {}, QJsonArray{booking(u"71"_s, u"Kangoo"_s, 2, u"14:00"_s, u"16:00"_s)});
    w.ops->holdFetches = true;
    w.state->toggleReload();
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 1, weekWaitMs);
    w.state->setCarEnable(true);
    w.ops->releaseFirst();
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.api->reservations().size(), 1, weekWaitMs);
    // The vehicle switch fetched once and the reload once more afterwards.
    QCOMPARE(w.ops->callsNamed(u"fetchWeekReservations"_s).size(), 2);
    QCOMPARE(w.ops->names().last(), u"fetchWeekReservations"_s);
    w.grid()->flushLayout();
    QCOMPARE(w.rows()->bookings().size(), 1);
    QVERIFY(w.rows()->blocks().isEmpty());
    QVERIFY(!w.view->overlay()->isVisible());
}

void TstWeekReload::vehicleSwitchedOffDuringAReload()
{
    WeekWorld w(threeWeeks(), {}, QJsonArray{booking(u"71"_s, u"Kangoo"_s, 2, u"14:00"_s, u"16:00"_s)});
    w.state->setCarEnable(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.api->reservations().size(), 1, weekWaitMs);
    w.ops->holdFetches = true;
    w.state->setCarEnable(false); // empties the list at once
    QTRY_VERIFY_WITH_TIMEOUT(w.api->reservations().isEmpty(), weekWaitMs);
    Reservation stale;
    stale.id = u"99"_s;
    w.api->setReservations({stale});
    w.state->toggleReload();
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 1, weekWaitMs);
    w.ops->releaseFirst();
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    QVERIFY(w.api->reservations().isEmpty());
    QCOMPARE(w.ops->callsNamed(u"fetchWeekReservations"_s).size(), 1);
}

void TstWeekReload::failedReloadKeepsTheVeil_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("byKeyboard");
    // The veil's reason; none: the console line's.
    QTest::addColumn<QString>("shownReason");
    QTest::newRow("status 500") << u"500"_s << false << QString();
    QTest::newRow("an answer that is not JSON") << u"garbage"_s << true
                                                << u"La réponse du service n'a pas la forme attendue."_s;
    QTest::newRow("the service gone") << u"gone"_s << false << QString();
}

void TstWeekReload::failedReloadKeepsTheVeil()
{
    QFETCH(QString, failure);
    QFETCH(bool, byKeyboard);
    QFETCH(QString, shownReason);
    WeekWorld w(threeWeeks());
    QVERIFY(w.reload());
    const QStringList before = w.state->lastFetchedPeople();
    const UserSet selection = w.api->selectPeople();
    w.api->setSelectPeople({});
    const quint16 port = w.fx.service.port();
    if (failure == u"500"_s)
        w.fx.service.failNext("GET", u"/sprint/"_s, 500, R"({"success":false,"message":"panne"})");
    else if (failure == u"garbage"_s)
        w.fx.service.failNext("GET", u"/sprint/"_s, 200, "pas du JSON");
    else
        w.fx.service.stop();
    ConsoleCapture console;
    QSignalSpy ended(&w.view->reloader(), &WeekReloader::reloadEnded);
    w.state->toggleReload();
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    QString reported;
    for (const QString &line : console.lines()) {
        if (line.startsWith(u"❌ reloadData : "_s))
            reported = line.mid(QStringLiteral("❌ reloadData : ").size());
    }
    QVERIFY2(!reported.isEmpty(), qPrintable(console.lines().join(u"\n")));
    // The grid still holds what the last good reload fetched.
    QCOMPARE(w.state->lastFetchedPeople(), before);

    // The veil stays over the week, still, and says what happened and why.
    BusyOverlay *overlay = w.view->overlay();
    QVERIFY(overlay->isVisible());
    QVERIFY(!overlay->isSpinning());
    const QString reason = shownReason.isEmpty() ? reported : shownReason;
    QCOMPARE(w.view->reloader().failure(), std::optional<QString>(reason));
    QCOMPARE(overlay->lines().value(0), u"La semaine n'a pas pu être chargée."_s);
    QCOMPARE(overlay->lines().value(1), u"Raison : "_s + reason);
    QVERIFY(overlay->lines().value(2).contains(u"Recharger"_s));
    const QPoint onRows = w.rows()->mapTo(w.view.get(), w.rows()->rect().center());
    QVERIFY(overlay->isAncestorOf(w.view->childAt(onRows)) || w.view->childAt(onRows) == overlay);
    QPushButton *button = overlay->reloadButton();
    QVERIFY(button->isVisible() && button->isEnabled());
    QCOMPARE(button->text(), u"Recharger"_s);
    QCOMPARE(button->accessibleName(), u"Recharger"_s);
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    // Nothing else had the keyboard: the way out has it.
    QCOMPARE(w.view->focusWidget(), button);

    // The service is well again: "Recharger" loads the week and lifts the veil.
    w.api->setSelectPeople(selection);
    if (failure == u"gone"_s)
        QCOMPARE(w.fx.service.listen(QHostAddress::LocalHost, port), port);
    ended.clear();
    if (byKeyboard)
        QTest::keyClick(button, Qt::Key_Space);
    else
        QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), weekWaitMs);
    QCOMPARE(w.view->reloader().failure(), std::nullopt);
    w.grid()->flushLayout();
    QCOMPARE(shownTitles(w), (QStringList{u"Semaine A"_s, u"Journée A"_s}));
}

// The older of two reloads fails after the later one was sent: its failure
// is dropped, and the veil turns on until the later one ends.
void TstWeekReload::failureOfAnOlderReloadKeepsTurning()
{
    WeekWorld w(threeWeeks());
    w.ops->holdFetches = true;
    w.fx.service.failNext("GET", u"/sprint/"_s, 500, R"({"success":false,"message":"panne"})");
    w.state->toggleReload();
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 1, weekWaitMs);
    w.state->toggleReload(); // sent at once, beside the one that will fail
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 2, weekWaitMs);
    QSignalSpy ended(&w.view->reloader(), &WeekReloader::reloadEnded);
    QSignalSpy failures(&w.view->reloader(), &WeekReloader::failureChanged);
    QSignalSpy handled(&w.fx.service, &PlanningService::requestHandled);
    w.ops->releaseFirst();
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->fetchesEnded, 1, weekWaitMs);
    QCOMPARE(handled.size(), 1);
    QCOMPARE(handled.first().at(1).toInt(), 500); // the older one failed
    QCoreApplication::processEvents();
    QVERIFY(ended.isEmpty());
    QVERIFY(failures.isEmpty());
    // The next reload is on its way: the veil turns and says nothing yet.
    QVERIFY(w.view->reloader().isReloading());
    QVERIFY(w.view->overlay()->isVisible());
    QVERIFY(w.view->overlay()->isSpinning());
    QVERIFY(!w.view->overlay()->reloadButton()->isVisible());
    w.ops->releaseFirst();
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    QVERIFY(!w.view->overlay()->isVisible());
    QVERIFY(!w.view->overlay()->isSpinning());
    QCOMPARE(w.view->reloader().failure(), std::nullopt);
}

// A service that answers every request, its log-ins included, with a head
// that never ends. The week read fails; a week change afterwards sends the
// next week's read at once, whatever the earlier requests left behind.
void TstWeekReload::weekChangeAfterAnEndlessAnswer()
{
    RawHttpServer hostile;
    QVERIFY(hostile.listen());
    hostile.setEndlessHead("HTTP/1.1 200 OK\r\nX-Pad: ", "a");
    ServiceFixture fx;
    Config config = fx.config();
    config.serviceUrl = hostile.baseUrl().toString();
    QuorvelAPI::Options options;
    options.startUp = false;
    options.cache = &fx.cache;
    options.tokenInterval = std::chrono::milliseconds(100); // a log-in tried every tick
    QuorvelAPI api(config, options);
    const QList<User> users{person(u"a"_s, u"1"_s), person(u"b"_s, u"2"_s)};
    api.setUsers(users);
    api.setSelectPeople(UserSet{users.first(), users.last()});
    Settings::instance().setValue(Keys::userName, u"a"_s);
    Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
    WindowState state(at(12, 10));
    CalendarView view(api, state);
    view.resize(1040, 740);
    view.show();
    // Should an answer hold a request, the deadline would end it first.
    HttpClient::shared().setTimeoutMs(1500);
    const auto restore = qScopeGuard([] { HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs); });
    const auto weekReads = [&hostile] {
        int reads = 0;
        for (const RawHttpServer::Captured &c : hostile.captured())
            reads += c.requestLine.startsWith("GET /api/v2/sprint/") ? 1 : 0;
        return reads;
    };

    QSignalSpy ended(&view.reloader(), &WeekReloader::reloadEnded);
    state.toggleReload();
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!view.reloader().isReloading(), weekWaitMs);
    const int before = weekReads();
    QVERIFY(before >= 1);

    ended.clear();
    state.shiftWeek(1); // Ctrl+Right
    QVERIFY2(QTest::qWaitFor([&] { return weekReads() > before; }, weekWaitMs), "no week read came");
    QVERIFY(caught(ended));
    // The log-ins tried meanwhile, one at a time, left nothing open behind them.
    QTRY_VERIFY_WITH_TIMEOUT(hostile.openConnections() <= 1, weekWaitMs);
}

// The service restarted and forgot the token. One press of "Recharger" meets
// the refusal; the veil says Quorvel reconnects; the next token check logs in
// and the week is read again and shown without another press.
void TstWeekReload::refusedTokenReadsTheWeekAgainByItself()
{
    WeekWorld w(threeWeeks(), threeWeeksOfPostits(), {}, false, std::chrono::milliseconds(150));
    QVERIFY(w.reload());
    const int reads = w.fx.requestsTo(u"/sprint/"_s, "GET").size();
    w.fx.service.revokeTokens();

    QSignalSpy ended(&w.view->reloader(), &WeekReloader::reloadEnded);
    w.state->toggleReload(); // the one press
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), false);
    BusyOverlay *overlay = w.view->overlay();
    QVERIFY(w.view->reloader().failedOnRefusedToken());
    QVERIFY(overlay->isVisible());
    QVERIFY2(overlay->lines().value(2).contains(u"Quorvel se reconnecte"_s), qPrintable(overlay->lines().join(u"\n")));
    // Nothing asks the user to try again: the week comes back by itself.
    QVERIFY2(!overlay->lines().join(u"\n").contains(u"réessayez"_s), qPrintable(overlay->lines().join(u"\n")));
    QVERIFY(overlay->reloadButton()->isVisible());

    QVERIFY(QTest::qWaitFor([&] { return ended.size() >= 2; }, weekWaitMs));
    QCOMPARE(ended.at(1).first().toBool(), true);
    QCOMPARE(w.fx.requestsTo(u"/auth/"_s).size(), 1);
    // The refused read, then one read after the log-in.
    QCOMPARE(w.fx.requestsTo(u"/sprint/"_s, "GET").size(), reads + 2);
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), weekWaitMs);
    QCOMPARE(w.view->reloader().failure(), std::nullopt);
    QVERIFY(!w.view->reloader().failedOnRefusedToken());
    w.grid()->flushLayout();
    QCOMPARE(shownTitles(w), (QStringList{u"Semaine A"_s, u"Journée A"_s, u"Post-it A"_s}));
}

// A write the service refused for its token is never sent again, and reads
// nothing again either: after the log-in, the service has seen it once.
void TstWeekReload::refusedWriteIsNotSentAgain()
{
    WeekWorld w(threeWeeks(), threeWeeksOfPostits(), {}, false, std::chrono::milliseconds(150));
    QVERIFY(w.reload());
    const int reads = w.fx.requestsTo(u"/sprint/"_s, "GET").size();
    w.fx.service.revokeTokens();
    QSignalSpy authenticated(w.api.get(), &QuorvelAPI::isAuthenticatedChanged);

    PostIt done = w.api->postits().value(0);
    QVERIFY(!done.id.isEmpty());
    done.status = u"1"_s;
    const auto out = awaitTask(w.ops->updatePostit(done));
    QVERIFY(out.finished);
    QVERIFY(out.failed());
    const int writes = w.fx.requestsTo(u"/postit/"_s, "PUT").size();
    QCOMPARE(writes, 1);

    QVERIFY(authenticated.wait(10000)); // the next check logged in
    QCOMPARE(w.fx.requestsTo(u"/auth/"_s).size(), 1);
    // A read through the new token comes after anything the log-in set off.
    QVERIFY(!awaitTask(w.api->read(u"/user/"_s, u"{\n    User(\n    )\n    {\n        id\n    }\n}"_s)).failed());
    QVERIFY(!QTest::qWaitFor([&] { return w.fx.requestsTo(u"/postit/"_s, "PUT").size() > writes; }, 500));
    QCOMPARE(w.fx.requestsTo(u"/sprint/"_s, "GET").size(), reads);
}

// The read went out with a token that a log-in replaced before the refusal
// came back: the reload runs again at once with the new token.
void TstWeekReload::refusalOfAReplacedTokenReadsAgain()
{
    WeekWorld w(threeWeeks());
    QVERIFY(w.reload());
    w.fx.service.revokeTokens();
    bool replaced = false;
    // While the refusal is on its way back, a log-in has its new token.
    connect(&w.fx.service, &PlanningService::requestHandled, this,
            [&w, &replaced](const PlanningService::Request &request, int status) {
                if (replaced || status != 401 || !request.path.endsWith(u"/sprint/"_s))
                    return;
                replaced = true;
                w.api->setQuorvelTokenValidUntil(QuorvelAPI::iso8601UTCStyle(Clock::now().addSecs(3600)));
                w.api->setQuorvelToken(w.fx.service.issueToken());
            });
    QSignalSpy ended(&w.view->reloader(), &WeekReloader::reloadEnded);
    w.state->toggleReload();

    QVERIFY(QTest::qWaitFor([&] { return ended.size() >= 2; }, weekWaitMs));
    QVERIFY(replaced);
    QCOMPARE(ended.at(0).first().toBool(), false);
    QCOMPARE(ended.at(1).first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
    QCOMPARE(w.view->reloader().failure(), std::nullopt);
    QVERIFY(w.fx.requestsTo(u"/auth/"_s).isEmpty());
}

// The vehicle display switched on after the service forgot the token: the
// refused bookings come once the next token check has logged in, without
// another switch.
void TstWeekReload::refusedBookingsAreReadAgainByThemselves()
{
    WeekWorld w(threeWeeks(), {}, QJsonArray{booking(u"71"_s, u"Kangoo"_s, 2, u"14:00"_s, u"16:00"_s)}, false,
                std::chrono::milliseconds(150));
    QVERIFY(w.reload());
    w.fx.service.revokeTokens();
    QSignalSpy handled(&w.fx.service, &PlanningService::requestHandled);
    w.state->setCarEnable(true);

    QVERIFY(QTest::qWaitFor([&] { return w.api->reservations().size() == 1; }, weekWaitMs));
    QStringList bookingReads;
    for (const QList<QVariant> &answer : std::as_const(handled)) {
        const auto request = answer.at(0).value<PlanningService::Request>();
        if (request.path.endsWith(u"/equipment-room-booking/"_s))
            bookingReads.append(QString::number(answer.at(1).toInt()));
        else if (request.path.endsWith(u"/auth/"_s))
            bookingReads.append(u"log-in"_s);
    }
    QCOMPARE(bookingReads, (QStringList{u"401"_s, u"log-in"_s, u"200"_s}));
    w.grid()->flushLayout();
    QCOMPARE(w.rows()->bookings().size(), 1);
    QCOMPARE(w.rows()->bookings().first()->accessibleName(), u"Kangoo"_s);
    QVERIFY(!w.view->reloader().isReloading());
}

void TstWeekReload::veil_data()
{
    QTest::addColumn<int>("notice"); // 0: none, 1: standing, 2: standing, trying again may help
    QTest::addColumn<bool>("reloading");
    QTest::addColumn<QString>("failure"); // null: none
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("spinner");
    QTest::addColumn<bool>("button");
    QTest::addColumn<bool>("refused"); // the failure is a token the service refused
    QTest::addColumn<QString>("hint"); // a part of the hint
    const int none = int(WeekVeil::Kind::none);
    const int loading = int(WeekVeil::Kind::loading);
    const int failed = int(WeekVeil::Kind::failed);
    const int notice = int(WeekVeil::Kind::notice);
    const QString check = u"Vérifiez que le service"_s;
    const QString reconnects = u"Quorvel se reconnecte"_s;
    QTest::newRow("nothing") << 0 << false << QString() << none << QString() << false << false << false << QString();
    QTest::newRow("loading") << 0 << true << QString() << loading << QString() << true << false << false << QString();
    QTest::newRow("failed") << 0 << false << u"Connexion refusée"_s << failed << u"Raison : Connexion refusée"_s
                            << false << true << false << check;
    QTest::newRow("failed without a reason") << 0 << false << u""_s << failed << u"Raison inconnue."_s << false
                                             << true << false << check;
    QTest::newRow("loading again after a failure") << 0 << true << u"panne"_s << loading << QString() << true
                                                   << false << false << QString();
    QTest::newRow("notice over a reload") << 1 << true << QString() << notice << u"Détails"_s << false << false
                                          << false << QString();
    QTest::newRow("notice over a failure") << 1 << false << u"panne"_s << notice << u"Détails"_s << false
                                           << false << false << QString();
    QTest::newRow("notice offering a reload") << 2 << false << QString() << notice << u"Détails"_s << false << true
                                              << false << check;
    QTest::newRow("notice offering a reload, over a reload")
        << 2 << true << QString() << notice << u"Détails"_s << false << true << false << check;
    // The service no longer takes the token: Quorvel logs in and reloads by itself.
    QTest::newRow("failed, token refused") << 0 << false << u"statut 401 ; réessayez"_s << failed
                                           << u"Raison : le service de planning n'accepte plus la connexion de Quorvel (statut 401)."_s
                                           << false << true << true << reconnects;
    QTest::newRow("loading again after a refused token") << 0 << true << u"statut 401"_s << loading << QString()
                                                         << true << false << true << QString();
}

void TstWeekReload::veil()
{
    QFETCH(int, notice);
    QFETCH(bool, reloading);
    QFETCH(QString, failure);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QFETCH(bool, spinner);
    QFETCH(bool, button);
    QFETCH(bool, refused);
    QFETCH(QString, hint);
    const std::optional<WeekVeil::Notice> standing =
        notice ? std::optional(WeekVeil::Notice{u"Titre"_s, u"Détails"_s, notice == 2}) : std::nullopt;
    const WeekVeil::Veil v =
        WeekVeil::veilFor(standing, reloading, failure.isNull() ? std::nullopt : std::optional(failure), refused);
    QCOMPARE(int(v.kind), kind);
    QCOMPARE(v.reason, reason);
    QCOMPARE(v.spinner, spinner);
    QCOMPARE(v.reloadButton, button);
    // A button always comes with how to use it.
    QCOMPARE(v.hint.isEmpty(), !button);
    QVERIFY2(v.hint.contains(hint), qPrintable(v.hint));
    // A veil that is not a plain wait always says what is wrong.
    QCOMPARE(v.title.isEmpty(), kind == int(WeekVeil::Kind::none) || kind == int(WeekVeil::Kind::loading));
}

void TstWeekReload::overlayTakesTheMouse()
{
    WeekWorld w(threeWeeks());
    QVERIFY(w.reload());
    w.ops->holdFetches = true;
    w.state->toggleReload();
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->held.size(), 1, weekWaitMs);
    BusyOverlay *overlay = w.view->overlay();
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), w.view->rect());
    const QPoint onBlock = w.rows()->mapTo(w.view.get(), w.block(u"Semaine A"_s)->rect().center().toPoint());
    QCOMPARE(w.view->childAt(onBlock), overlay);
    w.ops->releaseFirst();
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), weekWaitMs);
    QVERIFY(w.view->childAt(onBlock) != overlay);
}

void TstWeekReload::metrics_data()
{
    QTest::addColumn<QSize>("offered");
    QTest::addColumn<int>("days");
    QTest::addColumn<double>("columnWidth");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("grid");
    QTest::newRow("width 300 is narrow") << QSize(300, 700) << 5 << 52.0 << 660.0 << true;
    QTest::newRow("width 301") << QSize(301, 700) << 5 << 261.0 / 5 << 660.0 << true;
    QTest::newRow("height 3040: no grid") << QSize(1000, 3040) << 5 << 192.0 << 3000.0 << false;
    QTest::newRow("height 3039") << QSize(1000, 3039) << 5 << 192.0 << 2999.0 << true;
    QTest::newRow("no days yet") << QSize(1000, 700) << 0 << 0.0 << 660.0 << false;
    QTest::newRow("width 15040: no grid") << QSize(15040, 700) << 5 << 3000.0 << 660.0 << false;
}

void TstWeekReload::metrics()
{
    QFETCH(QSize, offered);
    QFETCH(int, days);
    QFETCH(double, columnWidth);
    QFETCH(double, height);
    QFETCH(bool, grid);
    const CalendarView::Metrics m = CalendarView::metricsFor(offered, days);
    QCOMPARE(m.columnWidth, columnWidth);
    QCOMPARE(m.gridHeight, height);
    QCOMPARE(m.showsGrid, grid);
}

// A row that ends with the week's read still under way destroys its world
// and the view, whose seam the read was handed: the read ends later, in a
// later row, once all of them are gone, and must touch none of them. It ends
// in what the seam leaves to outlive it. Out at the service, it ends when the
// world's proxy goes and takes its connection; held in the seam, when the
// test releases it after the world is gone.
void TstWeekReload::worldGoneWhileItsReadIsUnderWay_data()
{
    QTest::addColumn<bool>("heldInTheSeam"); // else: the service's answer never comes
    QTest::newRow("read out at the service") << false;
    QTest::newRow("read held in the seam, released after") << true;
}

void TstWeekReload::worldGoneWhileItsReadIsUnderWay()
{
    QFETCH(bool, heldInTheSeam);
    std::shared_ptr<const WatchedOperations::Record> record;
    std::shared_ptr<Gate> gate;
    {
        WeekWorld w(threeWeeks(), {}, {}, !heldInTheSeam);
        record = w.ops->record();
        if (heldInTheSeam)
            w.ops->holdFetches = true;
        else
            w.fx.faults().breakNext("GET", u"/sprint/"_s, FaultProxy::Fault::hang);
        w.state->toggleReload();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return heldInTheSeam ? !w.ops->held.isEmpty() : w.fx.faults().relayed("GET", u"/sprint/"_s) == 1;
            },
            weekWaitMs));
        if (heldInTheSeam)
            gate = w.ops->held.first();
        QVERIFY(w.view->reloader().isReloading());
        QCOMPARE(record->fetchesEnded, 0);
    }
    if (gate)
        gate->open();
    QVERIFY(QTest::qWaitFor([&record] { return record->fetchesEnded == 1; }, weekWaitMs));
    QCOMPARE(record->calls.size(), 1);
    QCOMPARE(record->calls.first().name, u"fetchSprints"_s);
}

QTEST_MAIN(TstWeekReload)
#include "tst_weekreload.moc"
