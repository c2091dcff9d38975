// The sheet's save against the stand-in service: what each person's copy
// holds afterwards, per mode, and retries after a save that failed half way,
// which must never leave anybody with two copies.
#include "EditorWorld.h"

#include "editor/SprintSaver.h"
#include "platform/Errors.h"
#include "platform/HttpClient.h"

#include <QScopeGuard>

#include <optional>

using namespace Qt::StringLiterals;
using namespace editortest;

// How the answer of a creation carried out is lost; none: the creation is
// refused and nothing is made.
using LostCreation = std::optional<FaultProxy::Fault>;
Q_DECLARE_METATYPE(LostCreation)

class TstSprintSaver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsOneCopyPerPerson();
    void createFilesUnderTheChosenProject();
    void editionUpdatesAddsAndRemoves();
    void creationRetryAfterPartialFailure_data();
    void creationRetryAfterPartialFailure();
    void creationRetryAfterNothingWasCreated();
    void editionRetryAfterPartialFailure();
    void secondFailureThenRetry();
    void lostAnswerIsCheckedBeforeCreatingAgain_data();
    void lostAnswerIsCheckedBeforeCreatingAgain();
    void lostCreationBesideATwin_data();
    void lostCreationBesideATwin();
    void lostAnswerReadBackLeavesOutALongPseudo_data();
    void lostAnswerReadBackLeavesOutALongPseudo();

private:
    QList<User> peopleNamed(const World &w, const QStringList &pseudos) const
    {
        QList<User> out;
        for (const QString &p : pseudos) {
            for (const User &u : w.users) {
                if (u.pseudo == p)
                    out.append(u);
            }
        }
        return out;
    }
};

void TstSprintSaver::createsOneCopyPerPerson()
{
    World w;
    SprintSaver saver(*w.api, SprintViewType::creation);
    Sprint item = drawnItem();
    item.description = u"Ordre du jour"_s;
    const auto outcome = awaitTask(saver.save(item, item, peopleNamed(w, {u"ana"_s, u"bea"_s, u"cal"_s})));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    // Without a project, a Tessaro user's item is filed under 144.
    QCOMPARE(w.serviceCopies(), (QStringList{u"1 | ana | Revue | 09:00-10:00 | 144 | -"_s,
                                             u"2 | bea | Revue | 09:00-10:00 | 144 | -"_s,
                                             u"3 | cal | Revue | 09:00-10:00 | 144 | -"_s}));
    for (const QJsonValue &v : w.fx.service.records(u"Sprint"_s))
        QCOMPARE(v.toObject().value("description").toString(), u"Ordre du jour"_s);
    QCOMPARE(saver.copies().size(), 3);
    QCOMPARE(w.api->origSprints().size(), 3);
}

void TstSprintSaver::createFilesUnderTheChosenProject()
{
    World w;
    Settings::instance().setValue(Keys::userEntity, u"selvane"_s);
    SprintSaver saver(*w.api, SprintViewType::creation);
    Sprint item = drawnItem();
    item.project_id = u"45"_s;
    item.project_rate_card_id = u"7"_s;
    QVERIFY(!awaitTask(saver.save(item, item, peopleNamed(w, {u"dan"_s}))).failed());
    QCOMPARE(w.serviceCopies(), QStringList{u"1 | dan | Revue | 09:00-10:00 | 45 | 7"_s});

    World other; // its settings file is a new one
    Settings::instance().setValue(Keys::userEntity, u"selvane"_s);
    SprintSaver second(*other.api, SprintViewType::creation);
    const Sprint plain = drawnItem();
    QVERIFY(!awaitTask(second.save(plain, plain, peopleNamed(other, {u"dan"_s}))).failed());
    // A Selvane user's item without a project goes under 147.
    QCOMPARE(other.serviceCopies(), QStringList{u"1 | dan | Revue | 09:00-10:00 | 147 | -"_s});
    Settings::instance().remove(Keys::userEntity);
}

void TstSprintSaver::editionUpdatesAddsAndRemoves()
{
    World w;
    w.seedCopies(QJsonArray{copyRecord(u"11"_s, u"ana"_s), copyRecord(u"12"_s, u"bea"_s)});
    Sprint saved = w.api->origSprints().first();
    saved._users = QStringList{u"ana"_s, u"bea"_s};
    Sprint edited = saved;
    edited.title = u"Revue finale"_s;
    edited.start_hour = u"10:00"_s;
    edited.end_hour = u"11:30"_s;

    SprintSaver saver(*w.api, SprintViewType::edition);
    const auto outcome = awaitTask(saver.save(saved, edited, peopleNamed(w, {u"bea"_s, u"cal"_s})));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    // ana's copy is gone, bea's keeps its id with the new values, cal gets one.
    QCOMPARE(w.serviceCopies(), (QStringList{u"12 | bea | Revue finale | 10:00-11:30 | 45 | -"_s,
                                             u"13 | cal | Revue finale | 10:00-11:30 | 45 | -"_s}));
}

void TstSprintSaver::creationRetryAfterPartialFailure_data()
{
    QTest::addColumn<QString>("newTitle");
    QTest::addColumn<QStringList>("retryPeople");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("same item, same people")
        << QString() << QStringList{u"ana"_s, u"bea"_s, u"cal"_s}
        << QStringList{u"1 | ana | Revue | 09:00-10:00 | 144 | -"_s, u"2 | bea | Revue | 09:00-10:00 | 144 | -"_s,
                       u"3 | cal | Revue | 09:00-10:00 | 144 | -"_s};
    QTest::newRow("retitled before the retry")
        << u"Revue v2"_s << QStringList{u"ana"_s, u"bea"_s, u"cal"_s}
        << QStringList{u"1 | ana | Revue v2 | 09:00-10:00 | 144 | -"_s, u"2 | bea | Revue v2 | 09:00-10:00 | 144 | -"_s,
                       u"3 | cal | Revue v2 | 09:00-10:00 | 144 | -"_s};
    QTest::newRow("the saved person taken out")
        << QString() << QStringList{u"bea"_s, u"cal"_s}
        // ana's copy (1) is removed first, so the service gives its id again.
        << QStringList{u"1 | bea | Revue | 09:00-10:00 | 144 | -"_s, u"2 | cal | Revue | 09:00-10:00 | 144 | -"_s};
}

void TstSprintSaver::creationRetryAfterPartialFailure()
{
    QFETCH(QString, newTitle);
    QFETCH(QStringList, retryPeople);
    QFETCH(QStringList, expected);

    World w;
    SprintSaver saver(*w.api, SprintViewType::creation);
    Sprint item = drawnItem();
    w.failCall("POST", u"/sprint/"_s, 2);
    const auto first = awaitTask(saver.save(item, item, peopleNamed(w, {u"ana"_s, u"bea"_s, u"cal"_s})));
    QVERIFY(first.failed());
    QCOMPARE(w.holders(), QStringList{u"ana"_s});
    QCOMPARE(saver.copies().keys(), QStringList{u"ana"_s});

    if (!newTitle.isEmpty())
        item.title = newTitle;
    const auto retry = awaitTask(saver.save(item, item, peopleNamed(w, retryPeople)));
    QVERIFY2(!retry.failed(), qPrintable(retry.errorText()));
    QCOMPARE(w.serviceCopies(), expected);
    // The client knows exactly the service's copies.
    QCOMPARE(w.api->origSprints().size(), expected.size());
}

void TstSprintSaver::creationRetryAfterNothingWasCreated()
{
    World w;
    SprintSaver saver(*w.api, SprintViewType::creation);
    const Sprint item = drawnItem();
    w.failCall("POST", u"/sprint/"_s, 1);
    QVERIFY(awaitTask(saver.save(item, item, peopleNamed(w, {u"ana"_s, u"bea"_s}))).failed());
    QVERIFY(w.holders().isEmpty());
    QVERIFY(!awaitTask(saver.save(item, item, peopleNamed(w, {u"ana"_s, u"bea"_s}))).failed());
    QCOMPARE(w.holders(), (QStringList{u"ana"_s, u"bea"_s}));
}

void TstSprintSaver::editionRetryAfterPartialFailure()
{
    World w;
    w.seedCopies(QJsonArray{copyRecord(u"11"_s, u"ana"_s), copyRecord(u"12"_s, u"bea"_s)});
    Sprint saved = w.api->origSprints().first();
    saved._users = QStringList{u"ana"_s, u"bea"_s};
    Sprint edited = saved;
    edited.title = u"Revue finale"_s;

    // ana's copy is updated, bea's update fails: the copies now disagree.
    SprintSaver saver(*w.api, SprintViewType::edition);
    w.failCall("PUT", u"/sprint/"_s, 2);
    const QList<User> people = peopleNamed(w, {u"ana"_s, u"bea"_s, u"cal"_s});
    QVERIFY(awaitTask(saver.save(saved, edited, people)).failed());
    QCOMPARE(w.serviceCopies(), (QStringList{u"11 | ana | Revue finale | 09:00-10:00 | 45 | -"_s,
                                             u"12 | bea | Revue | 09:00-10:00 | 45 | -"_s}));

    const auto retry = awaitTask(saver.save(saved, edited, people));
    QVERIFY2(!retry.failed(), qPrintable(retry.errorText()));
    QCOMPARE(w.serviceCopies(), (QStringList{u"11 | ana | Revue finale | 09:00-10:00 | 45 | -"_s,
                                             u"12 | bea | Revue finale | 09:00-10:00 | 45 | -"_s,
                                             u"13 | cal | Revue finale | 09:00-10:00 | 45 | -"_s}));
}

void TstSprintSaver::secondFailureThenRetry()
{
    // A new person added in edition gets a copy, then the save fails: the
    // retries must not create that person's copy a second time.
    World w;
    w.seedCopies(QJsonArray{copyRecord(u"11"_s, u"ana"_s)});
    const Sprint saved = w.api->origSprints().first();
    Sprint edited = saved;
    edited.end_hour = u"12:00"_s;
    const QList<User> people = peopleNamed(w, {u"ana"_s, u"bea"_s, u"cal"_s});

    SprintSaver saver(*w.api, SprintViewType::edition);
    w.failCall("POST", u"/sprint/"_s, 2); // ana updated, bea created, cal fails
    QVERIFY(awaitTask(saver.save(saved, edited, people)).failed());
    QCOMPARE(w.holders(), (QStringList{u"ana"_s, u"bea"_s}));

    w.failCall("POST", u"/sprint/"_s, 1); // cal fails again
    QVERIFY(awaitTask(saver.save(saved, edited, people)).failed());
    QCOMPARE(w.holders(), (QStringList{u"ana"_s, u"bea"_s}));

    QVERIFY(!awaitTask(saver.save(saved, edited, people)).failed());
    QCOMPARE(w.serviceCopies(), (QStringList{u"11 | ana | Revue | 09:00-12:00 | 45 | -"_s,
                                             u"12 | bea | Revue | 09:00-12:00 | 45 | -"_s,
                                             u"13 | cal | Revue | 09:00-12:00 | 45 | -"_s}));
}

void TstSprintSaver::lostAnswerIsCheckedBeforeCreatingAgain_data()
{
    QTest::addColumn<int>("failing");          // which creation (from 1) goes wrong
    QTest::addColumn<LostCreation>("fault");    // how the answer is lost once created; none: refused, not created
    QTest::addColumn<bool>("unreadable");       // the service cannot be read right after
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("missing");

    const QStringList both{u"ana"_s, u"bea"_s};
    using Fault = FaultProxy::Fault;
    const LostCreation reset = Fault::reset;
    QTest::newRow("first, connection reset once created")
        << 1 << reset << false << QStringList{u"ana"_s} << QStringList{u"bea"_s};
    QTest::newRow("second, connection reset once created") << 2 << reset << false << both << QStringList{};
    QTest::newRow("second, 500 once created") << 2 << LostCreation(Fault::serverError) << false << both
                                              << QStringList{};
    QTest::newRow("first, cut off once created")
        << 1 << LostCreation(Fault::cutOff) << false << QStringList{u"ana"_s} << QStringList{u"bea"_s};
    QTest::newRow("first, not JSON once created")
        << 1 << LostCreation(Fault::garbled) << false << QStringList{u"ana"_s} << QStringList{u"bea"_s};
    QTest::newRow("first, no answer in time once created")
        << 1 << LostCreation(Fault::hang) << false << QStringList{u"ana"_s} << QStringList{u"bea"_s};
    QTest::newRow("first, 500 without creating") << 1 << LostCreation() << false << QStringList{} << both;
    QTest::newRow("first, reset once created, the service unreadable")
        << 1 << reset << true << QStringList{} << QStringList{};
    // Blocked, the save is told as the lost one was: in French, not in the decoder's words.
    QTest::newRow("first, not JSON once created, the service unreadable")
        << 1 << LostCreation(Fault::garbled) << true << QStringList{} << QStringList{};
}

// A creation whose answer was lost may be on the service: it is found there
// (by person, title and hours) before anything is created again, so that no
// one gets a second copy, and the client draws it.
void TstSprintSaver::lostAnswerIsCheckedBeforeCreatingAgain()
{
    QFETCH(int, failing);
    QFETCH(LostCreation, fault);
    QFETCH(bool, unreadable);
    QFETCH(QStringList, found);
    QFETCH(QStringList, missing);

    World w(true);
    HttpClient::shared().setTimeoutMs(1500);
    const auto restore = qScopeGuard([] { HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs); });
    if (fault)
        w.fx.faults().breakNext("POST", u"/sprint/"_s, *fault, 1, failing - 1);
    else
        w.failCall("POST", u"/sprint/"_s, failing);
    if (unreadable)
        w.fx.service.failNext("GET", u"/sprint/"_s, 500);

    SprintSaver saver(*w.api, SprintViewType::creation);
    const Sprint item = drawnItem();
    const QList<User> people = peopleNamed(w, {u"ana"_s, u"bea"_s});
    const auto first = awaitTask(saver.save(item, item, people));
    QVERIFY(first.failed());
    QVERIFY(outcomeUnknown(first.error));
    QVERIFY(saver.lastCheck());
    QCOMPARE(saver.lastCheck()->readFailure.has_value(), unreadable);
    QCOMPARE(saver.lastCheck()->found, found);
    QCOMPARE(saver.lastCheck()->missing, missing);
    // What was found is the client's now, for the week to draw.
    QStringList known;
    for (const Sprint &s : w.api->origSprints())
        known.append(s.assigned_people);
    known.sort();
    if (!unreadable)
        QCOMPARE(known, found);

    if (unreadable) {
        // Still unreadable: nothing is sent, the save fails as the lost one did.
        w.fx.service.failNext("GET", u"/sprint/"_s, 500);
        const auto blocked = awaitTask(saver.save(item, item, people));
        QVERIFY(blocked.failed());
        QCOMPARE(blocked.errorText(), first.errorText());
        QVERIFY(saver.lastCheck() && saver.lastCheck()->readFailure);
        QCOMPARE(w.holders(), QStringList{u"ana"_s});
    }

    // Saved again, everybody ends with exactly one copy.
    const auto again = awaitTask(saver.save(item, item, people));
    QVERIFY2(!again.failed(), qPrintable(again.errorText()));
    QCOMPARE(w.holders(), (QStringList{u"ana"_s, u"bea"_s}));
    QCOMPARE(w.api->origSprints().size(), 2);
}

void TstSprintSaver::lostCreationBesideATwin_data()
{
    QTest::addColumn<FaultProxy::Fault>("fault");
    QTest::addColumn<bool>("created"); // the service carried the creation out
    QTest::newRow("lost on its way") << FaultProxy::Fault::drop << false;
    QTest::newRow("created, its answer reset") << FaultProxy::Fault::reset << true;
    QTest::newRow("created, its answer a 500") << FaultProxy::Fault::serverError << true;
}

// ana already holds an item alike in the same slot, known to the client
// before the save: the read-back after a lost answer takes only an item that
// was not there, and the saver never takes the twin's id for its own, so
// that no later save changes it.
void TstSprintSaver::lostCreationBesideATwin()
{
    QFETCH(FaultProxy::Fault, fault);
    QFETCH(bool, created);
    World w(true);
    const QJsonObject twin = copyRecord(u"7"_s, u"ana"_s);
    w.seedCopies(QJsonArray{twin});
    w.fx.faults().breakNext("POST", u"/sprint/"_s, fault);

    SprintSaver saver(*w.api, SprintViewType::creation);
    Sprint item = drawnItem();
    const QList<User> people = peopleNamed(w, {u"ana"_s});
    const auto first = awaitTask(saver.save(item, item, people));
    QVERIFY(first.failed());
    QVERIFY(outcomeUnknown(first.error));
    QVERIFY(saver.lastCheck());
    QCOMPARE(saver.lastCheck()->found, created ? QStringList{u"ana"_s} : QStringList{});
    QCOMPARE(saver.lastCheck()->missing, created ? QStringList{} : QStringList{u"ana"_s});
    QCOMPARE(w.holders(), created ? (QStringList{u"ana"_s, u"ana"_s}) : QStringList{u"ana"_s});
    if (created) {
        // The one new item, found by its id beside the twin.
        QCOMPARE(saver.lastCheck()->copies.size(), 1);
        QVERIFY(saver.lastCheck()->copies.first().id != u"7"_s);
        QCOMPARE(saver.copies().value(u"ana"_s), saver.lastCheck()->copies.first().id);
    } else {
        QVERIFY(saver.copies().isEmpty());
    }

    // The next save completes the item, never through the twin.
    item.description = u"Notes"_s;
    const auto again = awaitTask(saver.save(item, item, people));
    QVERIFY2(!again.failed(), qPrintable(again.errorText()));
    QCOMPARE(w.holders(), (QStringList{u"ana"_s, u"ana"_s}));
    QCOMPARE(saver.copies().size(), 1);
    QVERIFY(saver.copies().value(u"ana"_s) != u"7"_s);
    for (const QJsonValue &v : w.fx.service.records(u"Sprint"_s)) {
        const QJsonObject record = v.toObject();
        if (record.value("id").toString() == u"7")
            QCOMPARE(record, twin);
        else
            QCOMPARE(record.value("description").toString(), u"Notes"_s);
    }
}

void TstSprintSaver::lostAnswerReadBackLeavesOutALongPseudo_data()
{
    QTest::addColumn<QString>("pseudo");
    QTest::newRow("one past the limit") << u"é"_s.repeated(257);
    QTest::newRow("ten megabytes") << u"x"_s.repeated(10 << 20);
}

// A creation for ana, a person whose pseudo is too long to be named in an
// address, and bea loses its answer once ana's copy is made: the read-back
// names ana and bea only, finds ana's copy, and tells the two others missing
// (the long one cannot be looked for), rather than failing on an address the
// transport refuses or sending the long pseudo to the service.
void TstSprintSaver::lostAnswerReadBackLeavesOutALongPseudo()
{
    QFETCH(QString, pseudo);
    World w(true);
    const User longOne{u"199"_s, pseudo, u"tessaro"_s};
    w.users.append(longOne);
    w.api->setUsers(w.users);
    w.fx.faults().breakNext("POST", u"/sprint/"_s, FaultProxy::Fault::reset);

    SprintSaver saver(*w.api, SprintViewType::creation);
    const Sprint item = drawnItem();
    const QList<User> people{peopleNamed(w, {u"ana"_s}).first(), longOne, peopleNamed(w, {u"bea"_s}).first()};
    const auto first = awaitTask(saver.save(item, item, people));
    QVERIFY(first.failed());
    QVERIFY(outcomeUnknown(first.error));
    QCOMPARE(w.fx.faults().relayed("POST", u"/sprint/"_s), 1);

    // Read back: ana's copy found, the two others told missing.
    QVERIFY(saver.lastCheck());
    const CopyCheck &check = *saver.lastCheck();
    QVERIFY2(!check.readFailure, qPrintable(check.readFailure.value_or(QString()).left(300)));
    const auto named = [&pseudo](QStringList list) {
        list.replaceInStrings(pseudo, u"<long>"_s);
        return list;
    };
    QCOMPARE(named(check.found), QStringList{u"ana"_s});
    QCOMPARE(named(check.missing), (QStringList{u"<long>"_s, u"bea"_s}));
    QCOMPARE(check.copies.size(), 1);
    QCOMPARE(check.copies.first().assigned_people, u"ana"_s);
    QCOMPARE(saver.copies().keys(), QStringList{u"ana"_s});

    // The read-back, as the service got it: ana and bea, nothing of the long pseudo.
    const QList<PlanningService::Request> reads = w.fx.requestsTo(u"/sprint/"_s, "GET");
    QCOMPARE(reads.size(), 1);
    const QString query = reads.first().query;
    QVERIFY2(query.contains(u"assigned_people:{in:[\"ana\", \"bea\"]}"_s), qPrintable(query.left(300)));
    QVERIFY2(!query.contains(pseudo.left(20)), qPrintable(query.left(300)));
    // Told once on the console, by its start.
    QCOMPARE(w.console.lines().filter(u"Personne laissée"_s).size(), 1);
}

QTEST_GUILESS_MAIN(TstSprintSaver)
#include "tst_sprintsaver.moc"
