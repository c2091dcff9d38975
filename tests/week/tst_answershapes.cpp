// Answers of another shape than the client reads (a service of another
// version, a proxy's page): the week's veil, the alert after a write and the
// editor's message line tell it in the program's French, naming the member at
// fault; the console line keeps the decoder's own detail.
#include "WeekTestSupport.h"

#include "editor/SprintView.h"
#include "editor/footerView.h"
#include "editor/headerView.h"
#include "editor/sectionDescriptionView.h"
#include "editor/DescriptionEdit.h"
#include "week/BusyOverlay.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace weektest;

namespace {

const QString shapeLead = u"La réponse du service n'a pas la forme attendue"_s;

// What a window says of an answer whose `member` is not as expected.
QString shownShape(const QString &member)
{
    return member.isEmpty() ? shapeLead + u'.' : shapeLead + u", au membre « "_s + member + u" »."_s;
}

// Whether no console line tells the failure in the window's words.
bool consoleKeepsTheDetail(const QStringList &lines)
{
    return std::none_of(lines.cbegin(), lines.cend(), [](const QString &line) { return line.contains(shapeLead); });
}

// The last console line that starts with `lead`, without it.
QString lineAfter(const QStringList &lines, const QString &lead)
{
    QString found;
    for (const QString &line : lines) {
        if (line.startsWith(lead))
            found = line.mid(lead.size());
    }
    return found;
}

// One stored item of the week, as the service would send it, with `title`
// in place of its text.
QJsonObject itemWithTitle(const QJsonValue &title)
{
    QJsonObject item = copy(u"11"_s, u"a"_s, u"Revue"_s, 1);
    item.insert("title", title);
    return item;
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TstAnswerShapes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weekAnswerOfAnotherShape_data();
    void weekAnswerOfAnotherShape();
    void writeAnswerOfAnotherShape_data();
    void writeAnswerOfAnotherShape();
};

// The week's read answered with status 200 and a body of another shape: the
// veil stays over the week and gives the reason in French, with the member
// the client could not read; the console line tells the decoder's detail.
void TstAnswerShapes::weekAnswerOfAnotherShape_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("member");  // named in the veil; none for a body that is no JSON object
    QTest::addColumn<QString>("detail");  // the decoder's words in the console line
    QTest::newRow("empty object") << QByteArray("{}") << u"data"_s << uR"(decoding failed at "data": missing member)"_s;
    QTest::newRow("data of another type") << QByteArray(R"({"data":[],"success":true})") << u"data"_s
                                          << uR"(decoding failed at "data": expected an object)"_s;
    QTest::newRow("member missing deeper") << QByteArray(R"({"data":{},"success":true})") << u"Sprint"_s
                                           << uR"(decoding failed at "Sprint": missing member)"_s;
    QTest::newRow("an item's title a number")
        << compact({{"data", QJsonObject{{"Sprint", QJsonArray{itemWithTitle(5)}}}}, {"success", true}})
        << u"title"_s << uR"(decoding failed at "title": expected a text)"_s;
    QTest::newRow("success a text") << QByteArray(R"({"data":{"Sprint":[]},"success":"oui"})") << u"success"_s
                                    << uR"(decoding failed at "success": expected a boolean)"_s;
    QTest::newRow("no JSON at all") << QByteArray("<html>Proxy</html>") << QString()
                                    << uR"(decoding failed at "<body>": )"_s;
}

void TstAnswerShapes::weekAnswerOfAnotherShape()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, member);
    QFETCH(QString, detail);
    WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, u"Revue"_s, 1)});
    QVERIFY(w.reload());
    ConsoleCapture console;
    w.fx.service.failNext("GET", u"/sprint/"_s, 200, answer);
    w.state->toggleReload();
    BusyOverlay *veil = w.view->overlay();
    QTRY_VERIFY_WITH_TIMEOUT(veil->veil().kind == WeekVeil::Kind::failed, weekWaitMs);

    QCOMPARE(veil->lines().value(0), u"La semaine n'a pas pu être chargée."_s);
    QCOMPARE(veil->lines().value(1), u"Raison : "_s + shownShape(member));
    QVERIFY(veil->lines().value(2).contains(u"Recharger"_s));
    QVERIFY(veil->reloadButton()->isVisible());
    const QString printed = lineAfter(console.lines(), u"❌ reloadData : "_s);
    QVERIFY2(printed.startsWith(detail), qPrintable(console.lines().join(u'\n')));
    QVERIFY2(consoleKeepsTheDetail(console.lines()), qPrintable(console.lines().join(u'\n')));
}

enum class Write { deletion, copy, editorSave };
Q_DECLARE_METATYPE(Write)

// A write answered with an empty object: the service may have carried it out
// all the same, and the user is told so in French, the reason naming the
// member; the console line keeps the decoder's detail.
void TstAnswerShapes::writeAnswerOfAnotherShape_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("consoleLead"); // the console line that reports the failure
    QTest::newRow("all-day item deleted: alert") << Write::deletion << u"Erreur lors de la suppression : "_s;
    QTest::newRow("block copied: alert") << Write::copy << u"❔ Réponse perdue, modification vérifiée : "_s;
    QTest::newRow("editor saved: message line") << Write::editorSave
                                                << u"❔ Réponse perdue, relecture du service : "_s;
}

void TstAnswerShapes::writeAnswerOfAnotherShape()
{
    QFETCH(Write, write);
    QFETCH(QString, consoleLead);
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, u"Revue"_s, 1), copy(u"51"_s, u"a"_s, u"Journée"_s, 2, u"09:00"_s, u""_s)});
    QVERIFY(w.reload());
    knowTheProject(w);
    ScriptedAlerts alerts;
    ConsoleCapture console;
    EventView *block = w.block(u"Revue"_s);
    AllDayChip *chip = onlyChip(w);
    QVERIFY(block && chip);

    QString shown;
    switch (write) {
    case Write::deletion:
        alerts.answer(u"OK"_s);
        w.fx.service.answerNext("DELETE", u"/sprint/"_s, "{}");
        w.grid()->confirmAllDayDelete(chip->item());
        QTRY_VERIFY_WITH_TIMEOUT(!alerts.shown().isEmpty(), weekWaitMs);
        shown = alerts.shown().first().message;
        break;
    case Write::copy: {
        alerts.answer(u"OK"_s);
        w.fx.service.answerNext("POST", u"/sprint/"_s, "{}");
        copyToNextDay(w, block);
        QTRY_VERIFY_WITH_TIMEOUT(!alerts.shown().isEmpty(), weekWaitMs);
        shown = alerts.shown().first().message;
        break;
    }
    case Write::editorSave: {
        click(w.rows(), block);
        SprintView *sheet = w.grid()->sheet();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), weekWaitMs);
        QVERIFY(sheet->descriptionSection());
        QTest::keyClicks(sheet->descriptionSection()->editor(), u"Ordre du jour"_s);
        w.fx.service.answerNext("PUT", u"/sprint/"_s, "{}");
        sheet->footer()->saveButton()->click();
        QLabel *message = sheet->header()->messageLabel();
        QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), weekWaitMs);
        shown = message->text();
        alerts.answer(u"Quitter"_s);
        closeSheet(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sheet(), weekWaitMs);
        break;
    }
    }

    QVERIFY2(shown.contains(u"n'a pas la forme attendue, au membre « success »"_s), qPrintable(shown));
    QVERIFY2(!shown.contains(u"decoding"_s), qPrintable(shown));
    const QString printed = lineAfter(console.lines(), consoleLead);
    QVERIFY2(printed.startsWith(uR"(decoding failed at "success": missing member)"_s),
             qPrintable(console.lines().join(u'\n')));
    QVERIFY2(consoleKeepsTheDetail(console.lines()), qPrintable(console.lines().join(u'\n')));
    QTRY_VERIFY_WITH_TIMEOUT(!w.view->reloader().isReloading(), weekWaitMs);
}

QTEST_MAIN(TstAnswerShapes)
#include "tst_answershapes.moc"
