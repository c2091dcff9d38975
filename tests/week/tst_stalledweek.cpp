// The week on a service that holds its answers (a stalled service, a network
// dropping packets): a week change sends the next week's read at once, and
// whatever the held read brings when it ends at last never shows, neither in
// the client nor in the grid (items and bookings); nor does it change the
// people the sidebar is told were fetched. The held service itself keeps
// several requests of one kept connection apart.
#include "WeekTestSupport.h"

#include "week/BandItems.h"
#include "week/BusyOverlay.h"
#include "week/HeaderBand.h"
#include "week/ReservationView.h"

#include "HeldService.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpSocket>

using namespace Qt::StringLiterals;
using namespace weektest;

class TstStalledWeek : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weekChangeDoesNotWaitForAHangingRead_data();
    void weekChangeDoesNotWaitForAHangingRead();
    void failureAfterADroppedReloadKeepsThePeopleShown();
    void heldServiceHoldsEachRequestOfAKeptConnection();
};

namespace {

// The titles of the blocks, chips, post-its and bookings the grid shows.
QStringList shownTitles(DaysGrid *grid)
{
    QStringList titles;
    for (EventView *b : grid->timeGrid()->blocks()) {
        if (b->isVisible())
            titles.append(b->item().title);
    }
    for (AllDayChip *c : grid->band()->chips())
        titles.append(c->item().title);
    for (PostItRow *r : grid->band()->postItRows())
        titles.append(r->text());
    for (ReservationView *r : grid->timeGrid()->bookings())
        titles.append(r->accessibleName());
    return titles;
}

// The week view of a window whose client speaks to a HeldService: every
// request waits until the test answers it, as on a stalled service.
struct HeldWeek {
    explicit HeldWeek(bool vehicle)
    {
        QStandardPaths::setTestModeEnabled(true);
        api = heldClient(fx, held);
        api->setQuorvelTokenValidUntil(QuorvelAPI::iso8601UTCStyle(Clock::now().addSecs(3600)));
        api->setQuorvelToken(u"jeton"_s);
        const QList<User> users{person(u"a"_s, u"1"_s), person(u"b"_s, u"2"_s), person(u"c"_s, u"3"_s, u"selvane"_s)};
        api->setUsers(users);
        api->setSelectPeople(UserSet{users.at(0), users.at(1)});
        Settings::instance().setValue(Keys::userName, u"a"_s);
        Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
        state = std::make_unique<WindowState>(at(12, 10));
        state->setCarEnable(vehicle);
        auto watched = std::make_unique<WatchedOperations>(*api);
        ops = watched.get();
        view = std::make_unique<CalendarView>(*api, *state, std::move(watched));
        view->resize(1040, 740);
        view->show();
    }
    ~HeldWeek()
    {
        // The requests still waiting end now, while the view that awaits them lives.
        const bool ended = QTest::qWaitFor([this] {
            while (!held.pending().isEmpty())
                held.answerWith(0, 503, R"({"success":false})");
            return !view->reloader().isReloading() && ops->fetchesEnded == ops->calls.size();
        }, weekWaitMs);
        if (!ended)
            qWarning("a read of the held week never ended");
        view.reset();
    }

    // Position of the waiting read on `path` for the week starting on that
    // Monday (0: 10 March, 7: 17 March); -1 when none waits.
    qsizetype waiting(const QString &path, int monday) const
    {
        const QString from = u"gte:\""_s + dayText(monday) + u'"';
        for (qsizetype i = 0; i < held.pending().size(); ++i) {
            const HeldService::Held &r = held.pending().at(i);
            if (r.method == "GET" && r.path.endsWith(path) && r.query.contains(from))
                return i;
        }
        return -1;
    }

    // What the service holds for the week a read asks for: one item, one
    // post-it and one booking in the week of 10 March ("A") and in the next ("B").
    static QByteArray answer(const HeldService::Held &r)
    {
        const bool first = r.query.contains(dayText(0));
        const QString tag = first ? u"A"_s : u"B"_s;
        const int day = first ? 1 : 8;
        QJsonObject data;
        if (r.path.endsWith(u"/sprint/"_s))
            data.insert(u"Sprint"_s, QJsonArray{copy(u"1"_s + tag, u"a"_s, u"Semaine "_s + tag, day)});
        else if (r.path.endsWith(u"/postit/"_s))
            data.insert(u"Postit"_s, QJsonArray{postit(u"4"_s + tag, u"a"_s, day, u"0"_s, u"Post-it "_s + tag)});
        else if (r.path.endsWith(u"/equipment-room-booking/"_s))
            data.insert(u"EquipmentRoomBooking"_s,
                        QJsonArray{booking(u"7"_s + tag, u"Trajet "_s + tag, day, u"14:00"_s, u"16:00"_s)});
        else
            data.insert(u"Absence"_s, QJsonArray{});
        return QJsonDocument(QJsonObject{{u"data"_s, data}, {u"success"_s, true}}).toJson(QJsonDocument::Compact);
    }

    // Answers every waiting week read but the one at `keep` (-1: none);
    // label look-ups are left waiting.
    void serveAllBut(qsizetype keep)
    {
        const HeldService::Held *kept = keep >= 0 ? &held.pending().at(keep) : nullptr;
        const QPointer<QTcpSocket> keptSocket = kept ? kept->socket : nullptr;
        const QString keptQuery = kept ? kept->query : QString();
        for (qsizetype i = 0; i < held.pending().size();) {
            const HeldService::Held &r = held.pending().at(i);
            const bool isKept = kept && r.socket == keptSocket && r.query == keptQuery;
            if (isKept || r.path.endsWith(u"/project/"_s)) {
                ++i;
                continue;
            }
            held.answer(i, answer(r));
        }
    }

    ServiceFixture fx; // settings, cache and secrets; the answers come from `held`
    HeldService held;
    std::unique_ptr<QuorvelAPI> api;
    std::unique_ptr<WindowState> state;
    std::unique_ptr<CalendarView> view;
    WatchedOperations *ops = nullptr;
};

QStringList ids(const QList<Reservation> &list)
{
    QStringList out;
    for (const Reservation &r : list)
        out.append(r.id);
    return out;
}

QStringList ids(const QList<Sprint> &list)
{
    QStringList out;
    for (const Sprint &s : list)
        out.append(s.id);
    return out;
}

} // namespace

void TstStalledWeek::weekChangeDoesNotWaitForAHangingRead_data()
{
    QTest::addColumn<bool>("vehicle");   // the grid shows the bookings
    QTest::addColumn<int>("lateStatus"); // how the hanging read ends at last
    QTest::addColumn<bool>("lateFirst"); // it ends before the next week's read
    QTest::newRow("items, late answer after the next week") << false << 200 << false;
    QTest::newRow("items, late answer before the next week") << false << 200 << true;
    QTest::newRow("items, late failure after the next week") << false << 500 << false;
    QTest::newRow("items, late failure before the next week") << false << 500 << true;
    QTest::newRow("items, late token refusal") << false << 401 << true;
    QTest::newRow("bookings, late answer after the next week") << true << 200 << false;
    QTest::newRow("bookings, late answer before the next week") << true << 200 << true;
    QTest::newRow("bookings, late failure before the next week") << true << 500 << true;
}

// The week's read hangs on a stalled service; Ctrl+Right sends the next
// week's read at once. When the hanging read ends at last, well or not, it
// leaves nothing behind: the grid and the client hold the next week only,
// and its reload alone tells its end.
void TstStalledWeek::weekChangeDoesNotWaitForAHangingRead()
{
    QFETCH(bool, vehicle);
    QFETCH(int, lateStatus);
    QFETCH(bool, lateFirst);
    HeldWeek w(vehicle);
    QVERIFY(w.held.ok());
    const QString read = vehicle ? u"/equipment-room-booking/"_s : u"/sprint/"_s;
    WeekReloader &reloader = w.view->reloader();
    QSignalSpy ended(&reloader, &WeekReloader::reloadEnded);
    QSignalSpy failures(&reloader, &WeekReloader::failureChanged);

    w.state->toggleReload();
    QTRY_VERIFY_WITH_TIMEOUT(w.waiting(read, 0) >= 0, weekWaitMs);
    w.state->shiftWeek(1); // Ctrl+Right
    QVERIFY2(QTest::qWaitFor([&] { return w.waiting(read, 7) >= 0; }, weekWaitMs),
             "the next week's read waits for the hanging one");
    QVERIFY(w.waiting(read, 0) >= 0); // still unanswered

    const auto endLate = [&] {
        const qsizetype late = w.waiting(read, 0);
        QVERIFY(late >= 0);
        const QByteArray refusal = R"({"success":false,"message":"panne"})";
        if (lateStatus == 200)
            w.held.answer(late, HeldWeek::answer(w.held.pending().at(late)));
        else
            w.held.answerWith(late, lateStatus, refusal);
        QTRY_COMPARE_WITH_TIMEOUT(w.ops->fetchesEnded, lateFirst ? 1 : 2, weekWaitMs);
        QCoreApplication::processEvents();
    };
    if (lateFirst) {
        endLate();
        if (QTest::currentTestFailed())
            return;
        // The next week is still on its way: the veil turns and says nothing.
        QVERIFY(ended.isEmpty());
        QVERIFY(failures.isEmpty());
        QVERIFY(reloader.isReloading());
        QVERIFY(w.view->overlay()->isSpinning());
    }
    QVERIFY(QTest::qWaitFor([&] {
        w.serveAllBut(w.waiting(read, 0));
        return !reloader.isReloading();
    }, weekWaitMs));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    if (!lateFirst) {
        endLate();
        if (QTest::currentTestFailed())
            return;
    }

    // Only the next week, in the client and in the grid.
    QCOMPARE(ended.size(), 1);
    QVERIFY(failures.isEmpty());
    QCOMPARE(reloader.failure(), std::nullopt);
    QVERIFY(!reloader.failedOnRefusedToken());
    QVERIFY(!reloader.isReloading());
    QVERIFY(!w.view->overlay()->isVisible());
    if (vehicle) {
        QCOMPARE(ids(w.api->reservations()), QStringList{u"7B"_s});
        QVERIFY(w.api->origSprints().isEmpty());
    } else {
        QCOMPARE(ids(w.api->origSprints()), QStringList{u"1B"_s});
        QCOMPARE(ids(w.api->sprints()), QStringList{u"1B"_s});
        QCOMPARE(w.api->postits().size(), 1);
        QCOMPARE(w.api->postits().first().id, u"4B"_s);
    }
    w.view->daysGrid()->flushLayout();
    QCOMPARE(shownTitles(w.view->daysGrid()),
             vehicle ? QStringList{u"Trajet B"_s} : (QStringList{u"Semaine B"_s, u"Post-it B"_s}));
    // The hanging read was the only one of its week.
    QCOMPARE(w.ops->calls.size(), 2);
}

// The people asked for change twice while the service is slow: the first
// reload's answer comes late and is dropped, the second fails. The sidebar is
// told again of the people whose week is shown, not of the dropped reload's.
void TstStalledWeek::failureAfterADroppedReloadKeepsThePeopleShown()
{
    HeldWeek w(false);
    QVERIFY(w.held.ok());
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    w.state->toggleReload();
    QVERIFY(QTest::qWaitFor([&] {
        w.serveAllBut(-1);
        return !w.view->reloader().isReloading();
    }, weekWaitMs));
    const QStringList shown{u"a"_s, u"b"_s};
    QCOMPARE(sorted(w.state->lastFetchedPeople()), shown);

    const UserSet two = w.api->selectPeople();
    UserSet three = two;
    three.insert(w.api->users().at(2));
    w.api->setSelectPeople(three);
    w.state->toggleReload();
    QTRY_VERIFY_WITH_TIMEOUT(w.waiting(u"/sprint/"_s, 0) >= 0, weekWaitMs);
    QCOMPARE(sorted(w.state->lastFetchedPeople()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    const qsizetype dropped = w.waiting(u"/sprint/"_s, 0);
    const QPointer<QTcpSocket> droppedSocket = w.held.pending().at(dropped).socket;
    w.api->setSelectPeople(two);
    w.state->toggleReload();
    QTRY_COMPARE_WITH_TIMEOUT(w.held.pending().size(), 2, weekWaitMs);

    // The dropped reload's answer first, then the failure of the last one.
    w.held.answer(dropped, HeldWeek::answer(w.held.pending().at(dropped)));
    QTRY_COMPARE_WITH_TIMEOUT(w.ops->fetchesEnded, 2, weekWaitMs);
    QSignalSpy ended(&w.view->reloader(), &WeekReloader::reloadEnded);
    const qsizetype last = w.waiting(u"/sprint/"_s, 0);
    QVERIFY(last >= 0 && w.held.pending().at(last).socket != droppedSocket);
    w.held.answerWith(last, 500, R"({"success":false,"message":"panne"})");
    QVERIFY(caught(ended));
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(sorted(w.state->lastFetchedPeople()), shown);
    QCOMPARE(ids(w.api->origSprints()), QStringList{u"1A"_s});
}

// The tests here (and tst_weekquery's) hold reads on a HeldService whatever
// the client's transport does with its connections: requests that share a kept connection, even
// written in one go, are each held and answered in turn, and the connection
// stays open until the client asks for it closed.
void TstStalledWeek::heldServiceHoldsEachRequestOfAKeptConnection()
{
    HeldService held;
    QVERIFY(held.ok());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(held.url()).port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /api/v2/sprint/?query=%7Ba%7D HTTP/1.1\r\nHost: h\r\n\r\n"
                 "PUT /api/v2/postit/ HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}");
    QTRY_COMPARE_WITH_TIMEOUT(held.pending().size(), 2, weekWaitMs);
    QCOMPARE(held.pending().at(0).query, QStringLiteral("{a}"));
    QCOMPARE(held.pending().at(1).method, QByteArray("PUT"));
    QCOMPARE(held.pending().at(1).body, QByteArray("{}"));
    QByteArray received;
    const auto answers = [&](int count) {
        return QTest::qWaitFor([&] {
            received += socket.readAll();
            return received.count("HTTP/1.1 200 OK") == count;
        }, weekWaitMs);
    };
    held.answer(0, "{}");
    held.answer(0, "{}");
    QVERIFY(answers(2));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

    socket.write("GET /api/v2/user/?query=b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(held.pending().size(), 1, weekWaitMs);
    held.answer(0, "{}");
    QVERIFY(answers(3));
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, weekWaitMs);
    QCOMPARE(held.connections(), 1);
}

QTEST_MAIN(TstStalledWeek)
#include "tst_stalledweek.moc"
