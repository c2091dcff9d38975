// Changes made on the week after the connections to the service have been
// left idle past its limit, through a TLS front that then closes them, as
// servers do: each change reaches the service once and is told saved. The
// front closes both ways (nginx), or for sending only, going on reading and
// carrying out what still comes, unanswered (TLS 1.3 allows it).
#include "WeekTestSupport.h"

#include "IdleClosingServer.h"
#include "TlsServer.h"

#include "editor/footerView.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace weektest;
using Closing = IdleClosingServer::Closing;

namespace {

enum class Change { move, copy, deletion, creation };

} // namespace

Q_DECLARE_METATYPE(Change)

class TstIdleConnections : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeAfterIdleTime_data();
    void changeAfterIdleTime();
};

void TstIdleConnections::changeAfterIdleTime_data()
{
    QTest::addColumn<Closing>("closing");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QStringList>("records"); // the service's items afterwards: person, title, day and hours

    const QString tue = dayText(1);
    const QString wed = dayText(2);
    const QString kept = u"a Revue "_s + tue + u" 10:00-11:00"_s;
    for (const auto &[name, closing] :
         {std::pair{"closed both ways", Closing::bothWays}, std::pair{"closed for sending only", Closing::sendingOnly}}) {
        QTest::addRow("%s: move", name) << closing << Change::move << QByteArray("PUT")
                                        << QStringList{u"a Revue "_s + wed + u" 11:00-12:00"_s};
        QTest::addRow("%s: copy", name) << closing << Change::copy << QByteArray("POST")
                                        << QStringList{kept, u"a Revue "_s + wed + u" 10:00-11:00"_s};
        QTest::addRow("%s: deletion", name) << closing << Change::deletion << QByteArray("DELETE") << QStringList{};
        QTest::addRow("%s: creation in the editor", name)
            << closing << Change::creation << QByteArray("POST")
            << QStringList{kept, u"a Atelier "_s + dayText(3) + u" 14:00-15:00"_s};
    }
}

void TstIdleConnections::changeAfterIdleTime()
{
    QFETCH(Closing, closing);
    QFETCH(Change, change);
    QFETCH(QByteArray, method);
    QFETCH(QStringList, records);
    const TrustTestAuthority trust;
    IdleClosingServer *front = nullptr;
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1, u"10:00"_s, u"11:00"_s)}, {}, {}, false, {},
                [&front, closing](ServiceFixture &fx) { front = &fx.idleClosingFront(closing, 300); });
    knowTheProject(w);
    QVERIFY(w.reload());
    EventView *block = w.block(u"Revue"_s);
    QVERIFY(block);
    // Every connection the week's reads left open is now closed by the front.
    QVERIFY(front->connections() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(front->openConnections(), 0, weekWaitMs);

    ScriptedAlerts alerts;
    const QPoint from = block->rect().center().toPoint();
    switch (change) {
    case Change::move: {
        QSignalSpy ended(block, &EventView::commitEnded);
        drag(w.rows(), from, dayAndHourLater(w, from));
        QVERIFY(caught(ended));
        QCOMPARE(ended.first().first().toBool(), true);
        break;
    }
    case Change::copy: {
        QSignalSpy ended(block, &EventView::commitEnded);
        copyToNextDay(w, block);
        QVERIFY(caught(ended));
        QCOMPARE(ended.first().first().toBool(), true);
        break;
    }
    case Change::deletion: {
        alerts.answer(u"Supprimer"_s);
        QSignalSpy ended(w.grid(), &DaysGrid::deletionEnded);
        QMenu *menu = openMenu(block, w.rows());
        QVERIFY(menu);
        action(menu, u"Supprimer"_s)->trigger();
        QVERIFY(caught(ended));
        QCOMPARE(alerts.titles(), QStringList{u"Confirmer la suppression"_s});
        break;
    }
    case Change::creation: {
        // Thursday, 14:00 to 15:00.
        const GridGeometry &g = w.grid()->geometry();
        draw(w.rows(), gridPoint(g, 3, 14 * 60), {gridPoint(g, 3, 14 * 60 + 30), gridPoint(g, 3, 15 * 60)});
        const QPointer<SprintView> sheet = w.grid()->sheet();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), weekWaitMs);
        QLineEdit *title = nullptr;
        for (QLineEdit *field : sheet->findChildren<QLineEdit *>()) {
            if (field->accessibleName() == u"Titre")
                title = field;
        }
        QVERIFY(title);
        QTest::keyClicks(title, u"Atelier"_s);
        // The reads of the opening sheet left their connections idle too.
        QTRY_COMPARE_WITH_TIMEOUT(front->openConnections(), 0, weekWaitMs);
        sheet->footer()->saveButton()->click();
        // Saved: the sheet closes by itself, with no message.
        QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sheet(), weekWaitMs);
        break;
    }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);

    // Each change once at the service; none went into a closed connection.
    const auto done = std::chrono::steady_clock::now();
    QTRY_VERIFY_WITH_TIMEOUT(front->hasReadAllSentBefore(done), weekWaitMs);
    QCOMPARE(front->carriedOut(method, "/sprint/"), 1);
    QCOMPARE(w.fx.requestsTo(u"/sprint/"_s, method).size(), 1);
    for (const IdleClosingServer::Request &r : front->requests())
        QVERIFY2(!r.afterClosing, r.method + ' ' + r.path);
    QCOMPARE(alerts.unexpected(), QStringList());
    if (change != Change::deletion)
        QVERIFY2(alerts.shown().isEmpty(), qPrintable(alerts.titles().join(u", ")));

    QStringList held;
    for (const QJsonValue &v : w.fx.service.records(u"Sprint"_s)) {
        const QJsonObject r = v.toObject();
        held.append(r.value("assigned_people").toString() + u' ' + r.value("title").toString() + u' '
                    + r.value("start_date").toString() + u' ' + r.value("start_hour").toString() + u'-'
                    + r.value("end_hour").toString());
    }
    held.sort();
    records.sort();
    QCOMPARE(held, records);
}

QTEST_MAIN(TstIdleConnections)
#include "tst_idleconnections.moc"
