// Shared items end to end against the stand-in service: the multi-person
// create, update and delete. After every run the service's store and the
// client's origSprints must describe the same copies, and sprints must be the
// week assembly of origSprints.
#include "SprintWorld.h"

// Qt Test runs each private slot below as one test, in declaration order; a slot whose name ends
// in _data only fills a table of rows, and the slot of the same name without that suffix runs once
// per row, reading each column with QFETCH.
class TestMultiPerson : public QObject
{
    Q_OBJECT
private slots:
    // create
    void projectIdentifier_data();
    // Checks the project id that a creation sends and keeps: a readable integer goes through in
    // normal form, and anything else falls back to a value picked by the user entity setting.
    void projectIdentifier();
    // Checks one creation for several people: one POST per distinct person, the console trace, and
    // the shared item assembled from the copies.
    void createForSeveral();
    void createTargets_data();
    void createTargets();
    // Checks that a creation stops at an HTTP failure, and that the copies made before it stay on
    // the service and in the client.
    void createFailsAtSecondOfThree();
    void createInvalidAnswer_data();
    void createInvalidAnswer();
    // Checks that a fresh copy whose id equals that of a copy the client already holds replaces it
    // instead of sitting beside it.
    void createdIdReplacesStaleCopy();

    // update
    void updateAddsKeepsRemoves();
    // Checks that the last argument of updateSprintPeople, when true, keeps the copy of a person
    // dropped from the item.
    void updateSkipDeletion();
    void updateToNobody();
    void updateTargets_data();
    void updateTargets();
    // Checks that when one person holds two matching copies, only the first one is updated.
    void updateFirstOfTwoMatchingCopies();
    void updateRefusedIsReported();
    void updateKeptCopyMissing();
    void updateDeleteRefused();
    // Checks that an HTTP failure part way through an update stops the remaining writes but still
    // reassembles the week.
    void updateFailsAtSecondOfThree();

    // a write done in part
    void partOfAWrite_data();
    void partOfAWrite();
    // Checks that the error text of a refused write keeps every person's line readable, however
    // long the name or the reason.
    void refusalLinesBounded();

    // delete
    void deleteSharedPersonByPerson();
    void deleteSingleItem();
    // Checks that a person named twice is deleted once, and that a person with no copy sends no
    // request.
    void deleteRepeatedAndMissingPeople();
    void deleteGoesOnAfterFailure();
    void deleteRefused();
    void deleteNobody();
    void deleteRemovesEqualDuplicates();
    void deleteReportsEachPerson_data();
    void deleteReportsEachPerson();

    // after a lost answer
    void checkCopies_data();
    // Checks the read-back that sorts the people into those holding the sent item and those
    // missing it.
    void checkCopies();
};

// ---- create ----

void TestMultiPerson::projectIdentifier_data()
{
    // Columns: the raw project id on the new item, the user entity setting, and the id the POST
    // body and the client's copy must both carry.
    QTest::addColumn<QString>("projectId");
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("expected");

    // The rows expect integers to be normalised, so "+45" and "045" both give "45" and "-7" keeps
    // its sign. A leading blank, a bare sign, letters or an empty string fall back. Overflow falls
    // back too: 9223372036854775807 (2^63-1) passes, but one more, or twenty nines, does not.
    QTest::newRow("45") << "45" << "tessaro" << "45";
    QTest::newRow("+45") << "+45" << "tessaro" << "45";
    QTest::newRow("045") << "045" << "selvane" << "45";
    QTest::newRow("-7") << "-7" << "tessaro" << "-7";
    // absent marks a missing value: here the item gets no project_id at all, and in the entity
    // column it removes the setting. The fallback is "144" for tessaro, an unset setting or an
    // unknown entity. The entity match is case sensitive, since "Tessaro" is treated as unknown.
    // It is "147" for interne and selvane.
    QTest::newRow("absent, tessaro") << absent << "tessaro" << "144";
    QTest::newRow("empty, tessaro") << "" << "tessaro" << "144";
    QTest::newRow("abc, tessaro") << "abc" << "tessaro" << "144";
    QTest::newRow("blank inside") << " 45" << "tessaro" << "144";
    QTest::newRow("sign alone") << "+" << "tessaro" << "144";
    QTest::newRow("twenty nines") << "99999999999999999999" << "tessaro" << "144";
    QTest::newRow("largest") << "9223372036854775807" << "tessaro" << "9223372036854775807";
    QTest::newRow("one past largest") << "9223372036854775808" << "interne" << "147";
    QTest::newRow("absent, interne") << absent << "interne" << "147";
    QTest::newRow("abc, selvane") << "abc" << "selvane" << "147";
    QTest::newRow("absent, setting unset") << absent << absent << "144";
    QTest::newRow("absent, unknown entity") << absent << "Tessaro" << "144";
}

void TestMultiPerson::projectIdentifier()
{
    QFETCH(QString, projectId);
    QFETCH(QString, entity);
    QFETCH(QString, expected);
    // An empty seed means the service holds no records before the creation.
    World w({});
    if (entity == absent)
        Settings::instance().remove(Keys::userEntity);
    else
        Settings::instance().setValue(Keys::userEntity, entity);
    Sprint item = newItem();
    // The absent marker becomes std::nullopt, so the creation sees no project id at all, which is
    // not the same as an empty string.
    item.project_id = projectId == absent ? std::nullopt : std::optional<QString>(projectId);

    // The arguments are the old item (empty for a creation), the new item, the users and the
    // pseudos. Pseudos win over users, as the createTargets rows show.
    const auto outcome = awaitTask(w.api->createSprintForPeople(Sprint{}, item, {}, {"a"}));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    // The body of the first POST to /sprint/ is checked, not just the client's copy, so the
    // normalised id must reach the service as well.
    QCOMPARE(bodyData(w.fx.requestsTo("/sprint/", "POST").at(0)).value("project_id").toString(), expected);
    QCOMPARE(w.api->origSprints().at(0).project_id, std::optional<QString>(expected));
    VERIFY_CONSISTENT(w);
}

void TestMultiPerson::createForSeveral()
{
    // The seeded record for z takes id "1", so the copies made here are numbered from "2" onward.
    World w({record("1", "z", "Autre")});
    // The pseudos are given, so user x is ignored, and the repeated "a" turns into one POST only.
    const auto outcome = awaitTask(w.api->createSprintForPeople(Sprint{}, newItem(), {user("x")}, {"a", "a", "b"}));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    QCOMPARE(w.requestLine(), (QStringList{"POST a", "POST b"}));
    // Each copy logs its own "✅ createSprint", but the week is reassembled once, after every POST,
    // before the final success line.
    QCOMPARE(w.console.lines(),
             (QStringList{"CREATE", R"(targetusers: ["a", "b"])", "✅ createSprint", "✅ createSprint", "update week",
                          "✅ OK création Sprint"}));
    VERIFY_CONSISTENT(w);
    // The shown shared item carries the id of the first copy made ("2", for a) and lists both
    // people.
    const auto shown = w.shown("Atelier : plan - v2");
    QVERIFY(shown);
    QCOMPARE(shown->_users, people({"a", "b"}));
    QCOMPARE(shown->id, QStringLiteral("2"));
    QCOMPARE(shown->project_id, std::optional<QString>("144"));
}

void TestMultiPerson::createTargets_data()
{
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QStringList>("pseudos");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("printed");

    // Users are deduplicated in first-seen order, so b,a,b sends b then a. An empty target list
    // still succeeds, with no request. In the printed list a quote and a backslash are escaped,
    // while the request line shows the raw pseudo.
    QTest::newRow("users when no pseudos") << QStringList{"b", "a", "b"} << QStringList{} << QStringList{"POST b", "POST a"}
                                           << R"(targetusers: ["b", "a"])";
    QTest::newRow("pseudos over users") << QStringList{"c"} << QStringList{"a"} << QStringList{"POST a"}
                                        << R"(targetusers: ["a"])";
    QTest::newRow("nobody") << QStringList{} << QStringList{} << QStringList{} << "targetusers: []";
    QTest::newRow("quote in a pseudo") << QStringList{} << QStringList{R"(d"o\)"} << QStringList{R"(POST d"o\)"}
                                       << R"(targetusers: ["d\"o\\"])";
}

void TestMultiPerson::createTargets()
{
    QFETCH(QStringList, users);
    QFETCH(QStringList, pseudos);
    QFETCH(QStringList, requests);
    QFETCH(QString, printed);
    World w({});
    QList<User> people;
    for (const QString &p : users)
        people << user(p);
    const auto outcome = awaitTask(w.api->createSprintForPeople(Sprint{}, newItem(), people, pseudos));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(w.requestLine(), requests);
    // The second console line is the printed target list; the first is "CREATE".
    QCOMPARE(w.console.lines().value(1), printed);
    QCOMPARE(w.console.lines().constLast(), QStringLiteral("✅ OK création Sprint"));
    QVERIFY(w.console.contains(QStringLiteral("update week")));
    VERIFY_CONSISTENT(w);
}

void TestMultiPerson::createFailsAtSecondOfThree()
{
    World w({});
    // The second POST is made to fail. The status checked below is 500, so that is what failCall
    // gives when no status is passed.
    w.failCall("POST", 2);
    const auto outcome = awaitTask(w.api->createSprintForPeople(Sprint{}, newItem(), {}, {"a", "b", "c"}));
    std::exception_ptr holder;
    const HttpStatusError *e = errorAs<HttpStatusError>(outcome, holder);
    QVERIFY2(e, qPrintable(outcome.errorText()));
    QCOMPARE(e->status(), 500);

    // c is never asked for, because the creation stops at b's failure, and only a's copy is left
    // in the client.
    QCOMPARE(w.requestLine(), (QStringList{"POST a", "POST b"}));
    QCOMPARE(w.api->origSprints().size(), 1);
    QVERIFY(!w.console.contains(QStringLiteral("✅ OK création Sprint")));
    // A single error line is printed for the whole creation, not one line per person.
    QVERIFY(w.console.lines().filter(QStringLiteral("❌ ERROR ")).size() == 1);
    // The first copy exists on the service, so it is shown.
    VERIFY_CONSISTENT(w);
    QCOMPARE(w.shown("Atelier : plan - v2")->_users, people({"a"}));
}

void TestMultiPerson::createInvalidAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("description");

    // An answer is invalid when success is claimed without an id or when a refusal carries an id.
    // The service's messages are joined with " ; ". An empty message object gives the generic
    // refusal text.
    QTest::newRow("success without id") << QByteArray(R"({"success":true})") << "Copie non créée pour a : Réponse invalide";
    QTest::newRow("refused with id") << QByteArray(R"({"success":false,"id":12})")
                                     << "Copie non créée pour a : Réponse invalide";
    QTest::newRow("refused with messages")
        << QByteArray(R"({"success":false,"id":12,"message":{"sprint_name":"trop long","titre":"déjà pris"}})")
        << "Copie non créée pour a : trop long ; déjà pris";
    QTest::newRow("refused without a word")
        << QByteArray(R"({"success":false,"message":{}})") << "Copie non créée pour a : le service a refusé la création";
}

void TestMultiPerson::createInvalidAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, description);
    World w({});
    // The queued answer replaces only the next POST to /sprint/, which is a's.
    w.fx.service.answerNext("POST", "/sprint/", answer);
    const auto outcome = awaitTask(w.api->createSprintForPeople(Sprint{}, newItem(), {}, {"a", "b"}));
    std::exception_ptr holder;
    const DomainError *e = creationError(outcome, holder);
    QVERIFY2(e, qPrintable(outcome.errorText()));
    // The creation stops at a's refusal: b is told to have no copy either.
    const QString told = description + QStringLiteral("\nCopie non créée pour b : ") + notAsked;
    QCOMPARE(e->description(), told);
    QCOMPARE(w.requestLine(), QStringList{"POST a"});
    // The third and fourth console lines are read: the call is logged as done before its answer is
    // judged invalid, and the error is printed in console-escaped form.
    QCOMPARE(w.console.lines().mid(2, 2), (QStringList{"✅ createSprint", consoleEscaped("❌ ERROR " + told)}));
    VERIFY_CONSISTENT(w);
    QVERIFY(w.api->origSprints().isEmpty());
}

void TestMultiPerson::createdIdReplacesStaleCopy()
{
    World w({});
    // The stale copy exists only in the client. The service is seeded empty, so it hands out id
    // "1" again to the new copy.
    Sprint stale = Sprint::fromJson(record("1", "old", "Périmé"));
    w.api->setOrigSprints({stale});
    QVERIFY(!awaitTask(w.api->createSprintForPeople(Sprint{}, newItem(), {}, {"a"})).failed());
    // One entry is left, and it holds the new title, so the copy with the matching id was
    // overwritten rather than appended.
    QCOMPARE(w.api->origSprints().size(), 1);
    QCOMPARE(w.api->origSprints().at(0).title, QStringLiteral("Atelier : plan - v2"));
    QCOMPARE(w.api->origSprints().at(0).id, QStringLiteral("1"));
    VERIFY_CONSISTENT(w);
}

// ---- update ----

void TestMultiPerson::updateAddsKeepsRemoves()
{
    // The rows below show that this seed holds copy 1 for a and copy 2 for b of the same Revue
    // slot, 09:00 to 10:00, and copy 3 for c titled Autre, 14:00 to 15:00.
    World w(sharedSeed());
    const Sprint old = *w.shown();
    QCOMPARE(old._users, people({"a", "b"}));
    // moved gives the item a new title and new hours, 10:00 to 11:00, so every kept or created
    // copy is rewritten. The false flag lets dropped people be deleted.
    const auto outcome = awaitTask(w.api->updateSprintPeople(old, moved(old), {}, {"b", "c"}, false));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));

    // The writes run in a fixed order: deletions of dropped people first, then PUTs for kept
    // people, then POSTs for added people.
    QCOMPARE(w.requestLine(), (QStringList{"DELETE 1", "PUT b", "POST c"}));
    QCOMPARE(w.console.lines(),
             (QStringList{R"(🔹 Utilisateurs avant mise à jour: ["a", "b"])", R"(🔹 Nouveaux utilisateurs ciblés: ["b", "c"])",
                          "🗑 DELETE a", "✅ deleteSprint", "✅ Sprint supprimé avec succès : 1", "✏️ UPDATE b",
                          "✅ updateSprint", "✅ Sprint mis à jour : b", "🚀 CREATE c", "✅ createSprint",
                          "✅ Sprint créé : c", "update week"}));
    VERIFY_CONSISTENT(w);
    // c now holds two items. The new copy takes id 4, the next one after the seeded ids.
    QCOMPARE(w.serviceCopies(),
             (QStringList{"2 | b | Revue : budget - T2 (bis) | 10:00 | 11:00 | 45", "3 | c | Autre | 14:00 | 15:00 | 45",
                          "4 | c | Revue : budget - T2 (bis) | 10:00 | 11:00 | 45"}));
    // The moved item still shows as one shared item.
    const auto shown = w.shown("Revue : budget - T2 (bis)");
    QVERIFY(shown);
    QCOMPARE(shown->_users, people({"b", "c"}));
}

void TestMultiPerson::updateSkipDeletion()
{
    World w(sharedSeed());
    const Sprint old = *w.shown();
    // With the flag true, a is dropped from the item but its copy is neither deleted nor logged as
    // deleted.
    const auto outcome = awaitTask(w.api->updateSprintPeople(old, moved(old), {}, {"b"}, true));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(w.requestLine(), QStringList{"PUT b"});
    QVERIFY(w.console.lines().filter(QStringLiteral("🗑")).isEmpty());
    VERIFY_CONSISTENT(w);
    QVERIFY(w.serviceCopies().contains("1 | a | Revue | 09:00 | 10:00 | 45"));
}

void TestMultiPerson::updateToNobody()
{
    World w(sharedSeed());
    const Sprint old = *w.shown();
    // An empty target list deletes every holder and sends no PUT or POST; the week is still
    // reassembled last.
    QVERIFY(!awaitTask(w.api->updateSprintPeople(old, moved(old), {}, {}, false)).failed());
    QCOMPARE(w.requestLine(), (QStringList{"DELETE 1", "DELETE 2"}));
    QCOMPARE(w.console.lines().constLast(), QStringLiteral("update week"));
    VERIFY_CONSISTENT(w);
    QCOMPARE(w.serviceCopies(), QStringList{"3 | c | Autre | 14:00 | 15:00 | 45"});
}

void TestMultiPerson::updateTargets_data()
{
    QTest::addColumn<QString>("oldUsers"); // comma-separated; <absent>: the old item has no people list
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QStringList>("pseudos");
    QTest::addColumn<QStringList>("requests");

    // With pseudos given, users are ignored, and a repeated pseudo is written once in first-seen
    // order. With no pseudos, the users decide: a is dropped (DELETE 1), b is kept and d is added.
    // Who gets a PUT follows the old item's people list, not the service's records.
    QTest::newRow("unchanged people") << "a,b" << QStringList{} << QStringList{"a", "b"} << QStringList{"PUT a", "PUT b"};
    QTest::newRow("duplicate pseudo") << "a,b" << QStringList{} << QStringList{"b", "b", "a"}
                                      << QStringList{"PUT b", "PUT a"};
    QTest::newRow("users ignored") << "a,b" << QStringList{"d"} << QStringList{"a", "b"} << QStringList{"PUT a", "PUT b"};
    QTest::newRow("users when no pseudos") << "a,b" << QStringList{"b", "d"} << QStringList{}
                                           << QStringList{"DELETE 1", "PUT b", "POST d"};
    // The old item lists nobody, so a is created anew even though a already has a copy on the
    // service.
    QTest::newRow("empty people list") << "" << QStringList{} << QStringList{"a"} << QStringList{"POST a"};
    // A copy with no people list is updated for its own person a, while d, who is new, is created.
    QTest::newRow("no people list") << absent << QStringList{} << QStringList{"a", "d"} << QStringList{"PUT a", "POST d"};
}

void TestMultiPerson::updateTargets()
{
    QFETCH(QString, oldUsers);
    QFETCH(QStringList, users);
    QFETCH(QStringList, pseudos);
    QFETCH(QStringList, requests);
    World w(sharedSeed());
    Sprint old = *w.shown();
    if (oldUsers == absent) {
        old = w.api->origSprints().at(0); // a's own copy
        QVERIFY(!old._users);
    } else {
        // An empty string is turned into an empty list explicitly, because splitting "" on ','
        // gives one empty entry, which would read as a person named "".
        old._users = oldUsers.isEmpty() ? QStringList{} : oldUsers.split(u',');
    }
    QList<User> people;
    for (const QString &p : users)
        people << user(p);
    const auto outcome = awaitTask(w.api->updateSprintPeople(old, moved(old), people, pseudos, false));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(w.requestLine(), requests);
    VERIFY_CONSISTENT(w);
}

void TestMultiPerson::updateFirstOfTwoMatchingCopies()
{
    // Copies 1 and 5 both belong to a and share the same slot, so the assembled item lists a
    // twice.
    World w({record("1", "a"), record("2", "b"), record("5", "a")});
    const Sprint old = *w.shown();
    QCOMPARE(old._users, people({"a", "b", "a"}));
    QVERIFY(!awaitTask(w.api->updateSprintPeople(old, moved(old), {}, {"a", "b"}, false)).failed());
    QCOMPARE(w.requestLine(), (QStringList{"PUT a", "PUT b"}));
    // The PUT targets id "1", and copy 5 is left as it was. Updating a person changes one copy,
    // not all of them.
    QCOMPARE(bodyData(w.fx.requestsTo("/sprint/", "PUT").at(0)).value("id").toString(), QStringLiteral("1"));
    QVERIFY(w.serviceCopies().contains("5 | a | Revue | 09:00 | 10:00 | 45"));
    VERIFY_CONSISTENT(w);
}

void TestMultiPerson::updateRefusedIsReported()
{
    World w(sharedSeed());
    const Sprint old = *w.shown();
    // Only the next PUT, a's, is refused. b's PUT and d's POST go ahead anyway.
    w.fx.service.answerNext("PUT", "/sprint/", R"({"success":false,"message":{"id":"verrouillé"}})");
    const auto outcome = awaitTask(w.api->updateSprintPeople(old, moved(old), {}, {"a", "b", "d"}, false));
    std::exception_ptr holder;
    const DomainError *e = creationError(outcome, holder);
    QVERIFY2(e, qPrintable(outcome.errorText()));
    // The service's reason, for the one person it concerns; the others' copies changed or made.
    QCOMPARE(e->description(),
             QStringLiteral("Copie non modifiée pour a : verrouillé\nCopie modifiée pour b\nCopie créée pour d"));

    // The other people's changes went through, and the week was reassembled.
    QCOMPARE(w.requestLine(), (QStringList{"PUT a", "PUT b", "POST d"}));
    QVERIFY(!w.console.contains(QStringLiteral("✅ Sprint mis à jour : a")));
    QCOMPARE(w.console.lines().constLast(), QStringLiteral("update week"));
    VERIFY_CONSISTENT(w);
    QVERIFY(w.serviceCopies().contains("1 | a | Revue | 09:00 | 10:00 | 45"));
    // After the refusal the week splits in two: the moved item for b and d, and a's untouched copy
    // on its own as the default shown item.
    QCOMPARE(w.shown("Revue : budget - T2 (bis)")->_users, people({"b", "d"}));
    QCOMPARE(w.shown()->_users, people({"a"}));
}

void TestMultiPerson::updateKeptCopyMissing()
{
    World w(sharedSeed());
    const Sprint old = *w.shown();
    QList<Sprint> orig = w.api->origSprints();
    // a's copy is removed from the client's list and from the service's store, so the update has
    // no copy left to PUT for a.
    orig.removeFirst(); // a's copy is gone from the client's list meanwhile
    w.api->setOrigSprints(orig);
    w.fx.service.setRecords("Sprint", QJsonArray{record("2", "b"), record("3", "c", "Autre", "14:00", "15:00")});

    const auto outcome = awaitTask(w.api->updateSprintPeople(old, moved(old), {}, {"a", "b"}, false));
    std::exception_ptr holder;
    const DomainError *e = creationError(outcome, holder);
    QVERIFY2(e, qPrintable(outcome.errorText()));
    QCOMPARE(e->description(),
             QStringLiteral("Copie non modifiée pour a : sa copie n'est plus dans la semaine chargée\nCopie modifiée pour b"));
    QCOMPARE(w.requestLine(), QStringList{"PUT b"});
    // a is still logged as being updated before the missing copy is found; no PUT follows for a.
    QCOMPARE(w.console.lines().value(2), QStringLiteral("✏️ UPDATE a"));
    QCOMPARE(w.console.lines().value(3), QStringLiteral("✏️ UPDATE b"));
    VERIFY_CONSISTENT(w);
}

void TestMultiPerson::updateDeleteRefused()
{
    World w(sharedSeed());
    const Sprint old = *w.shown();
    // The DELETE for a is refused. The update goes on to b, and a's copy is left on the service.
    w.fx.service.answerNext("DELETE", "/sprint/", R"({"success":false,"id":[]})");
    const auto outcome = awaitTask(w.api->updateSprintPeople(old, moved(old), {}, {"b"}, false));
    std::exception_ptr holder;
    const DomainError *e = creationError(outcome, holder);
    QVERIFY2(e, qPrintable(outcome.errorText()));
    QCOMPARE(e->description(),
             QStringLiteral("Copie non supprimée pour a : le service a refusé la suppression\nCopie modifiée pour b"));
    QCOMPARE(w.requestLine(), (QStringList{"DELETE 1", "PUT b"}));
    VERIFY_CONSISTENT(w);
    QVERIFY(w.serviceCopies().contains("1 | a | Revue | 09:00 | 10:00 | 45"));
}

void TestMultiPerson::updateFailsAtSecondOfThree()
{
    World w(sharedSeed());
    const Sprint old = *w.shown();
    // An HTTP failure on the second PUT is raised as HttpStatusError instead of being collected as
    // a per-person refusal.
    w.failCall("PUT", 2);
    const auto outcome = awaitTask(w.api->updateSprintPeople(old, moved(old), {}, {"a", "b", "d"}, false));
    std::exception_ptr holder;
    const HttpStatusError *e = errorAs<HttpStatusError>(outcome, holder);
    QVERIFY2(e, qPrintable(outcome.errorText()));
    QCOMPARE(w.requestLine(), (QStringList{"PUT a", "PUT b"}));
    QCOMPARE(w.console.lines().filter(QStringLiteral("❌ ERROR ")).size(), 1);
    QCOMPARE(w.console.lines().constLast(), QStringLiteral("update week"));
    VERIFY_CONSISTENT(w);
    // a's copy is already moved while b's is unchanged, so one item ends up split across two
    // slots.
    QVERIFY(w.serviceCopies().contains("1 | a | Revue : budget - T2 (bis) | 10:00 | 11:00 | 45"));
    QVERIFY(w.serviceCopies().contains("2 | b | Revue | 09:00 | 10:00 | 45"));
}

// ---- a write done in part ----

void TestMultiPerson::partOfAWrite_data()
{
    QTest::addColumn<bool>("update");        // else a creation from nothing
    QTest::addColumn<QStringList>("people");
    QTest::addColumn<QStringList>("locked");  // whose planning the service keeps locked, each with a reason
    QTest::addColumn<int>("forbidden");       // the write answered 403 at this call; 0: none
    QTest::addColumn<QStringList>("results"); // "person result", each person in turn
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("requests");

    // The 403 rows compare only the start of the description: a trailing "*" in the expected text
    // asks for a prefix match.
    const QString forbidden = QStringLiteral("Le service a répondu avec le statut 403");
    QTest::newRow("create, the second refused")
        << false << QStringList{"a", "b"} << QStringList{"b", "période close"} << 0
        << QStringList{"a done", "b refused"} << "Copie créée pour a\nCopie non créée pour b : période close"
        << QStringList{"POST a", "POST b"};
    // Stopped at the first refusal: the others are not asked, and are told so.
    QTest::newRow("create, the first refused")
        << false << QStringList{"a", "b", "c"} << QStringList{"a", "période close"} << 0
        << QStringList{"a refused", "b notSent", "c notSent"}
        << "Copie non créée pour a : période close\nCopie non créée pour b : " + notAsked
               + "\nCopie non créée pour c : " + notAsked
        << QStringList{"POST a"};
    QTest::newRow("create, 403 at the second")
        << false << QStringList{"a", "b", "c"} << QStringList{} << 2
        << QStringList{"a done", "b refused", "c notSent"}
        << "Copie créée pour a\nCopie non créée pour b : " + forbidden + "*"
        << QStringList{"POST a", "POST b"};
    QTest::newRow("update, one of three refused")
        << true << QStringList{"a", "b", "d"} << QStringList{"b", "période close"} << 0
        << QStringList{"a done", "b refused", "d done"}
        << "Copie modifiée pour a\nCopie non modifiée pour b : période close\nCopie créée pour d"
        << QStringList{"PUT a", "PUT b", "POST d"};
    // A refusal that throws stops the update: d's copy is not asked for.
    QTest::newRow("update, 403 at the second of three")
        << true << QStringList{"a", "b", "d"} << QStringList{} << 2
        << QStringList{"a done", "b refused", "d notSent"}
        << "Copie modifiée pour a\nCopie non modifiée pour b : " + forbidden + "*"
        << QStringList{"PUT a", "PUT b"};
}

// A write for several people that the service refuses for some: it fails
// carrying each person's outcome, the copies made or changed included, and
// a person never asked for is told so.
void TestMultiPerson::partOfAWrite()
{
    QFETCH(bool, update);
    QFETCH(QStringList, people);
    QFETCH(QStringList, locked);
    QFETCH(int, forbidden);
    QFETCH(QStringList, results);
    QFETCH(QString, description);
    QFETCH(QStringList, requests);
    World w(update ? sharedSeed() : QJsonArray{});
    // locked is read in pairs of person and reason. {"b", "période close"} locks b with that
    // reason, and an odd last entry is ignored.
    for (qsizetype i = 0; i + 1 < locked.size(); i += 2)
        w.fx.service.lockPerson(locked.at(i), locked.at(i + 1));
    // Zero means no forced failure; otherwise the PUT or POST with that number answers 403.
    if (forbidden)
        w.failCall(update ? "PUT" : "POST", forbidden, 403);
    const auto outcome = update ? awaitTask(w.api->updateSprintPeople(*w.shown(), moved(*w.shown()), {}, people, false))
                                : awaitTask(w.api->createSprintForPeople(Sprint{}, newItem(), {}, people));
    std::exception_ptr holder;
    const DomainError *e = creationError(outcome, holder);
    QVERIFY2(e, qPrintable(outcome.errorText()));
    // The test also requires the error to be a CopyWriteError, which carries one outcome per
    // person.
    const auto *partial = dynamic_cast<const CopyWriteError *>(e);
    QVERIFY(partial);
    QStringList told;
    for (const CopyOutcomes::Outcome &o : partial->outcomes().outcomes) {
        // Each result is turned into a word so that the whole list can be compared in one go; any
        // other result reads "unclear".
        const QString result = o.result == CopyOutcomes::Result::done  ? QStringLiteral("done")
            : o.result == CopyOutcomes::Result::refused               ? QStringLiteral("refused")
            : o.result == CopyOutcomes::Result::notSent               ? QStringLiteral("notSent")
                                                                      : QStringLiteral("unclear");
        told << o.person + u' ' + result;
    }
    QCOMPARE(told, results);
    // The rows expect partly() to be true exactly when a's write was done. a comes first in every
    // row, so that means at least one copy was written.
    QCOMPARE(partial->outcomes().partly(), results.contains(QStringLiteral("a done")));
    if (description.endsWith(u'*'))
        QVERIFY2(e->description().startsWith(description.chopped(1)), qPrintable(e->description()));
    else
        QCOMPARE(e->description(), description);
    // The outcomes can also be read back from the held exception, not only through the typed
    // pointer.
    QCOMPARE(copyOutcomes(holder).has_value(), true);
    QCOMPARE(w.requestLine(), requests);
    VERIFY_CONSISTENT(w);
}

// Each person's line of a refusal is bounded: a name to 100 characters, the
// reasons sharing what a failure's description keeps; so a reason of
// megabytes leaves the next person's line whole, and a name of thousands of
// characters does not crowd out its own reason.
void TestMultiPerson::refusalLinesBounded()
{
    const QString longName = QString(10000, u'n');
    // 1 << 20 is 1048576 characters, far more than the whole description may keep.
    const QString hugeReason = QString(1 << 20, u'r');
    World w({record("1", "b"), record("2", longName)}, {"b", longName});
    w.fx.service.lockPerson("b", hugeReason);
    w.fx.service.lockPerson(longName, "verrouillé");
    const auto outcome = awaitTask(w.api->updateSprintPeople(*w.shown(), moved(*w.shown()), {}, {"b", longName}, false));
    std::exception_ptr holder;
    const DomainError *e = creationError(outcome, holder);
    QVERIFY2(e, qPrintable(outcome.errorText()));
    const QString text = e->description();
    // maxShownText caps the whole description.
    QVERIFY2(text.size() <= maxShownText, qPrintable(QString::number(text.size())));
    const QStringList lines = text.split(u'\n');
    QCOMPARE(lines.size(), 2);
    const QString first = QStringLiteral("Copie non modifiée pour b : ");
    // The first line keeps at least the first 100 characters of the reason and ends with "…"
    // (U+2026). Its length is bounded by half of maxShownText plus 100, so the reason's share of
    // the budget leaves room for the second line.
    QVERIFY2(lines.at(0).startsWith(first + hugeReason.left(100)), qPrintable(lines.at(0).left(200)));
    QVERIFY2(lines.at(0).endsWith(QChar(0x2026)), qPrintable(lines.at(0).right(50)));
    QVERIFY2(lines.at(0).size() <= maxShownText / 2 + 100, qPrintable(QString::number(lines.at(0).size())));
    // The 10000-character name is cut to 100 characters followed by "…", while the short reason
    // after it stays whole.
    QCOMPARE(lines.at(1), QStringLiteral("Copie non modifiée pour ") + longName.left(100) + QStringLiteral("… : verrouillé"));
}

// ---- delete ----

void TestMultiPerson::deleteSharedPersonByPerson()
{
    World w(sharedSeed());
    const Sprint shown = *w.shown();
    QList<std::optional<QStringList>> seen; // the shown item's people after each patch
    // Using the api as the context object ties the connection to the api's lifetime. Each time
    // sprintsChanged is emitted, the people of the shown item are recorded, if it can still be
    // found.
    QObject::connect(w.api.get(), &QuorvelAPI::sprintsChanged, w.api.get(), [&] {
        if (const auto at = indexOfSprint(w.api->sprints(), shown))
            seen << w.api->sprints().at(*at)._users;
    });
    // finished only says the task completed.
    QVERIFY(awaitTask(w.api->deleteSprintForPeople({"a", "b"}, shown)).finished);

    // value(n) returns an empty optional when fewer emissions happened, so a missing patch fails
    // the comparison. The item first loses a, then lists nobody.
    QCOMPARE(seen.value(0), people({"b"}));
    QCOMPARE(seen.value(1), people({}));
    // Each person's deletion runs in full, from its request to its "DELETE OLD" line, before the
    // next person starts. The week is reassembled once, at the end.
    QCOMPARE(w.console.lines(),
             (QStringList{"delete for a", "delete 1", "✅ deleteSprint", "✅ Sprint supprimé avec succès : 1",
                          "DELETE OLD Revue", "delete for b", "delete 2", "✅ deleteSprint",
                          "✅ Sprint supprimé avec succès : 2", "DELETE OLD Revue", "update week"}));
    VERIFY_CONSISTENT(w);
    QVERIFY(!w.shown());
}

void TestMultiPerson::deleteSingleItem()
{
    World w(sharedSeed());
    const Sprint other = *w.shown("Autre");
    QVERIFY(awaitTask(w.api->deleteSprintForPeople({"c"}, other)).finished);
    QVERIFY(w.console.contains(QStringLiteral("DELETE Autre")));
    QVERIFY(w.console.contains(QStringLiteral("DELETE OLD Autre")));
    VERIFY_CONSISTENT(w);
    QVERIFY(!w.shown("Autre"));
}

void TestMultiPerson::deleteRepeatedAndMissingPeople()
{
    World w(sharedSeed());
    const Sprint shown = *w.shown();
    QVERIFY(awaitTask(w.api->deleteSprintForPeople({"a", "a", "z"}, shown)).finished);
    QCOMPARE(w.requestLine(), QStringList{"DELETE 1"});
    // The first five lines are a's deletion. The second "a" and z are logged, but no request is
    // made for them.
    QCOMPARE(w.console.lines().mid(5), (QStringList{"delete for a", "delete for z", "update week"}));
    VERIFY_CONSISTENT(w);
    QCOMPARE(w.shown()->_users, people({"b"}));
}

void TestMultiPerson::deleteGoesOnAfterFailure()
{
    World w({record("1", "a"), record("2", "b"), record("3", "c")});
    const Sprint shown = *w.shown();
    // The second DELETE, b's, fails. c's deletion is still sent afterwards.
    w.failCall("DELETE", 2);
    QVERIFY(awaitTask(w.api->deleteSprintForPeople({"a", "b", "c"}, shown)).finished);
    QCOMPARE(w.requestLine(), (QStringList{"DELETE 1", "DELETE 2", "DELETE 3"}));
    QCOMPARE(w.console.lines().filter(QStringLiteral("Erreur lors de la suppression : ")).size(), 1);
    QCOMPARE(w.console.lines().constLast(), QStringLiteral("update week"));
    VERIFY_CONSISTENT(w);
    // Only the failed person remains on the item.
    QCOMPARE(w.shown()->_users, people({"b"}));
}

void TestMultiPerson::deleteRefused()
{
    World w(sharedSeed());
    const Sprint shown = *w.shown();
    // One refusal is queued for each person. The console prints the message object as ["id":
    // "non"], and prints an empty one (or none) as [:].
    w.fx.service.answerNext("DELETE", "/sprint/", R"({"success":false,"id":[],"message":{"id":"non"}})");
    w.fx.service.answerNext("DELETE", "/sprint/", R"({"success":false,"id":[]})");
    QVERIFY(awaitTask(w.api->deleteSprintForPeople({"a", "b"}, shown)).finished);
    QVERIFY(w.console.contains(QStringLiteral(R"(❌ Erreur de suppression : ["id": "non"])")));
    QVERIFY(w.console.contains(QStringLiteral("❌ Erreur de suppression : [:]")));
    VERIFY_CONSISTENT(w);
    QCOMPARE(w.shown()->_users, people({"a", "b"}));
}

void TestMultiPerson::deleteNobody()
{
    World w(sharedSeed());
    // With no people, nothing is sent and only the week reassembly is logged.
    QVERIFY(awaitTask(w.api->deleteSprintForPeople({}, *w.shown())).finished);
    QVERIFY(w.requestLine().isEmpty());
    QCOMPARE(w.console.lines(), QStringList{"update week"});
    VERIFY_CONSISTENT(w);
}

void TestMultiPerson::deleteRemovesEqualDuplicates()
{
    World w({record("1", "a")});
    const Sprint copy = w.api->origSprints().at(0);
    // The client is given two equal entries for the same copy, and deleting that copy removes
    // both.
    w.api->setOrigSprints({copy, copy});
    QVERIFY(awaitTask(w.api->deleteSprintForPeople({"a"}, copy)).finished);
    QVERIFY(w.api->origSprints().isEmpty());
    VERIFY_CONSISTENT(w);
}

void TestMultiPerson::deleteReportsEachPerson_data()
{
    QTest::addColumn<int>("status");         // a's deletion fails with this status; 0: answered
    QTest::addColumn<QByteArray>("answer");  // a's deletion's answer, when answered
    QTest::addColumn<QString>("side");       // where a is reported: deleted, refused or unclear
    QTest::addColumn<QString>("reason");     // why, for a; empty when deleted; "*": the failure's own description
    QTest::addColumn<QString>("printed");    // the start of the console line's reason, when a failure is printed

    // An empty answer leaves the service's own reply in place. A 403 counts as refused, while 500
    // and 503 count as unclear. A reason of "*" is the failure's own description, checked only to
    // be non-empty.
    QTest::newRow("deleted") << 0 << QByteArray() << "deleted" << QString() << QString();
    QTest::newRow("refused with its reasons")
        << 0 << QByteArray(R"({"success":false,"id":[],"message":{"a":"verrouillé","b":"hors délai"}})") << "refused"
        << "verrouillé ; hors délai" << QString();
    QTest::newRow("refused without a word")
        << 0 << QByteArray(R"({"success":false,"id":[]})") << "refused" << "le service a refusé la suppression"
        << QString();
    // Told in French; the console keeps the decoder's words.
    QTest::newRow("unreadable answer") << 0 << QByteArray("pas du JSON") << "unclear"
                                       << "La réponse du service n'a pas la forme attendue."
                                       << R"(decoding failed at "<body>": )";
    QTest::newRow("answer of another shape")
        << 0 << QByteArray(R"({"success":true})") << "unclear"
        << "La réponse du service n'a pas la forme attendue, au membre « id »."
        << R"(decoding failed at "id": missing member)";
    QTest::newRow("403") << 403 << QByteArray() << "refused" << "*" << "*";
    QTest::newRow("500") << 500 << QByteArray() << "unclear" << "*" << "*";
    QTest::newRow("503") << 503 << QByteArray() << "unclear" << "*" << "*";
}

// Each person's deletion lands on one side of the report, with its reason in
// step with the people refused or unclear; one person's failure does not
// stop the next person's deletion.
void TestMultiPerson::deleteReportsEachPerson()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, side);
    QFETCH(QString, reason);
    QFETCH(QString, printed);
    World w(sharedSeed());
    const Sprint shown = *w.shown();
    // Only the first DELETE, a's, is made to fail or is answered oddly. b's deletion always goes
    // through.
    if (status != 0)
        w.failCall("DELETE", 1, status);
    else if (!answer.isEmpty())
        w.fx.service.answerNext("DELETE", "/sprint/", answer);
    const auto outcome = awaitTask(w.api->deleteSprintForPeople({"a", "b"}, shown));
    // A deletion yields a report even when a person fails, so outcome.value must be set here and
    // not an error.
    QVERIFY2(outcome.value, qPrintable(outcome.errorText()));
    const DeletionReport report = *outcome.value;
    const QStringList a{"a"};
    const QStringList deleted = side == u"deleted" ? QStringList{"a", "b"} : QStringList{"b"};
    QCOMPARE(report.deleted(), deleted);
    QCOMPARE(report.refused(), side == u"refused" ? a : QStringList());
    QCOMPARE(report.unclear(), side == u"unclear" ? a : QStringList());
    // clean() is expected true only when nobody was refused or left unclear.
    QCOMPARE(report.clean(), side == u"deleted");
    if (reason == u"*") {
        QCOMPARE(report.reasons().size(), 1);
        QVERIFY(!report.reasons().first().isEmpty());
    } else {
        QCOMPARE(report.reasons(), reason.isEmpty() ? QStringList() : QStringList{reason});
    }
    if (!printed.isEmpty()) {
        // With "*", the console line must start with the report's first reason; otherwise it
        // starts with the decoder's text from the row.
        const QString lead = QStringLiteral("Erreur lors de la suppression : ")
            + (printed == u"*" ? report.reasons().value(0) : printed);
        const QStringList lines = w.console.lines();
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&lead](const QString &l) { return l.startsWith(lead); }),
                 qPrintable(lines.join(u'\n')));
    }
}

// ---- after a lost answer ----

void TestMultiPerson::checkCopies_data()
{
    QTest::addColumn<QJsonArray>("seed");
    QTest::addColumn<QStringList>("people");
    QTest::addColumn<QStringList>("holders");
    QTest::addColumn<QStringList>("older");  // ids the week held before the write
    QTest::addColumn<QString>("readFault"); // how the read back fails, if it does
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("copies"); // ids of the copies read back
    QTest::addColumn<int>("reads");

    const QStringList ab{"a", "b"};
    const QStringList none;
    // people are the ones to check, holders are known to hold the item already, older are ids
    // present before the write, readFault forces a bad read, and reads is the number of GET
    // requests expected.
    QTest::newRow("each holds it") << QJsonArray{record("1", "a"), record("2", "b")} << ab << none << none << QString() << ab
                                   << none << QStringList{"1", "2"} << 1;
    // found and copies follow the order the people were asked in, not the order of the records.
    QTest::newRow("in the order asked") << QJsonArray{record("1", "a"), record("2", "b")} << QStringList{"b", "a"}
                                        << none << none << QString() << QStringList{"b", "a"} << none << QStringList{"2", "1"}
                                        << 1;
    QTest::newRow("one has none") << QJsonArray{record("1", "a")} << ab << none << none << QString() << QStringList{"a"}
                                  << QStringList{"b"} << QStringList{"1"} << 1;
    // A copy counts only if its hours and title match exactly. Another slot or another title makes
    // that person missing.
    QTest::newRow("other hours are another item")
        << QJsonArray{record("1", "a"), record("2", "b", "Revue", "10:00", "11:00")} << ab << none << none << QString()
        << QStringList{"a"} << QStringList{"b"} << QStringList{"1"} << 1;
    QTest::newRow("another title is another item")
        << QJsonArray{record("1", "a"), record("2", "b", "Autre")} << ab << none << none << QString() << QStringList{"a"}
        << QStringList{"b"} << QStringList{"1"} << 1;
    // Titles are compared as they were sent, whole: the writes filter none.
    QTest::newRow("a title unlike by its punctuation is another item")
        << QJsonArray{record("1", "a", "«Revue»"), record("2", "b")} << ab << none << none << QString()
        << QStringList{"b"} << QStringList{"a"} << QStringList{"2"} << 1;
    QTest::newRow("a known holder is not looked for") << QJsonArray{record("1", "a"), record("2", "b")} << ab
                                                      << QStringList{"b"} << none << QString() << ab << none << QStringList{"1"}
                                                      << 1;
    // A known holder counts as found with no copy read back for them.
    QTest::newRow("a known holder needs no copy read back")
        << QJsonArray{record("1", "a")} << ab << QStringList{"b"} << none << QString() << ab << none << QStringList{"1"} << 1;
    // When every person is a known holder, no GET is sent at all.
    QTest::newRow("only known holders: nothing read")
        << QJsonArray{record("1", "a")} << ab << ab << none << QString() << ab << none << none << 0;
    // When the week cannot be read, nobody is sorted into found or missing, and readFailure is
    // set.
    QTest::newRow("the week unreadable") << QJsonArray{record("1", "a")} << ab << none << none << "500" << none << none
                                         << none << 1;
    // The read-back takes none of the items that were there before: a twin in
    // the same slot is not the lost copy, the copy made beside it is.
    QTest::newRow("an older twin is not the copy")
        << QJsonArray{record("1", "a"), record("2", "b")} << ab << none << QStringList{"1", "2"} << QString() << none
        << ab << none << 1;
    // Copy 7 is not among the older ids, so it is taken as a's new copy. b's only match, 2, is
    // older, so b is missing.
    QTest::newRow("the new copy beside an older twin")
        << QJsonArray{record("1", "a"), record("7", "a"), record("2", "b")} << ab << none << QStringList{"1", "2"}
        << QString() << QStringList{"a"} << QStringList{"b"} << QStringList{"7"} << 1;
    QTest::newRow("the moved copy itself, not the twin in its new slot")
        << QJsonArray{record("1", "a"), record("5", "a")} << QStringList{"a"} << none << QStringList{"1"} << QString()
        << QStringList{"a"} << none << QStringList{"5"} << 1;
    QTest::newRow("the week's answer not JSON") << QJsonArray{record("1", "a")} << ab << none << none << "not JSON" << none
                                                << none << none << 1;
}

// After a write whose answer was lost, the item's week is read again and each
// person is told apart by whether the service holds the item as it was sent.
void TestMultiPerson::checkCopies()
{
    QFETCH(QJsonArray, seed);
    QFETCH(QStringList, people);
    QFETCH(QStringList, holders);
    QFETCH(QStringList, older);
    QFETCH(QString, readFault);
    QFETCH(QStringList, found);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, copies);
    QFETCH(int, reads);
    World w(seed);
    if (readFault == u"500")
        w.fx.service.failNext("GET", "/sprint/", 500);
    else if (!readFault.isEmpty())
        w.fx.service.failNext("GET", "/sprint/", 200, "pas du JSON");
    // The sent item is built from a record with the unsaved id and no person, so only its slot and
    // title are compared with the service's records.
    const Sprint sent = Sprint::fromJson(record(Sprint::unsavedId, QString()));
    // The older ids become a set, since only membership is tested.
    const QSet<QString> olderIds(older.cbegin(), older.cend());
    const auto outcome = awaitTask(w.api->checkCopies(sent, people, holders, olderIds));
    QVERIFY2(outcome.value, qPrintable(outcome.errorText()));
    const CopyCheck check = *outcome.value;
    QCOMPARE(check.readFailure.has_value(), !readFault.isEmpty());
    QCOMPARE(check.found, found);
    QCOMPARE(check.missing, missing);
    QStringList ids;
    for (const Sprint &copy : check.copies)
        ids.append(copy.id);
    QCOMPARE(ids, copies);
    // reads is the number of GETs to /sprint/; it is 0 when every person is already a known
    // holder.
    QCOMPARE(w.fx.requestsTo("/sprint/", "GET").size(), qsizetype(reads));
}

// QTEST_GUILESS_MAIN gives the test a main that creates a QCoreApplication with no GUI and runs
// every slot.
QTEST_GUILESS_MAIN(TestMultiPerson)
#include "tst_multiperson.moc"
