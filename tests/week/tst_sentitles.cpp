// The title a change sends: a title the service gave goes back exactly as it
// came (typographic quotes, apostrophe, dashes, ellipsis and direction
// controls included) whatever the change, since the service holds it so and
// a rewritten copy would stop merging with the others; a title the user
// types enters the service through the filter of typed titles.
#include "WeekTestSupport.h"

#include "editor/DescriptionEdit.h"
#include "editor/EditorModel.h"
#include "editor/footerView.h"
#include "editor/sectionDescriptionView.h"
#include "editor/sectionEvenementView.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace weektest;

namespace {

// Every character the filter of typed titles drops, and around them what it keeps.
const QString serviceTitle = u"« Audit » réseau – l’équipe… \u2067\u05E9\u05DC\u05D5\u05DD\u2069 (v2)"_s;

enum class Change { move, resize, copy, place, editorSave };

// The titles the writes to the items sent, in order.
QStringList sentTitles(const WeekWorld &w)
{
    QStringList titles;
    for (const PlanningService::Request &r : w.fx.requestsTo(u"/sprint/"_s)) {
        if (r.method == "GET")
            continue;
        const QJsonObject data = QJsonDocument::fromJson(r.body).object().value("data").toObject();
        titles.append(data.value("sprint_name").toString());
    }
    return titles;
}

QStringList storedTitles(const WeekWorld &w)
{
    QStringList titles;
    for (const QJsonValue &v : w.fx.service.records(u"Sprint"_s))
        titles.append(v.toObject().value("title").toString());
    return titles;
}

// The item's sheet, opened by a click on its block.
SprintView *openSheet(WeekWorld &w, const QString &title)
{
    EventView *block = w.block(title);
    if (!block)
        return nullptr;
    click(w.rows(), block);
    SprintView *sheet = w.grid()->sheet();
    if (!sheet || !QTest::qWaitFor([sheet] { return sheet->isVisible(); }))
        return nullptr;
    return sheet;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TstSentTitles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serviceTitleGoesBackWhole_data();
    void serviceTitleGoesBackWhole();
    void typedTitleIsFiltered_data();
    void typedTitleIsFiltered();
};

void TstSentTitles::serviceTitleGoesBackWhole_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("writes");
    QTest::newRow("move") << Change::move << 1;
    QTest::newRow("resize") << Change::resize << 1;
    QTest::newRow("copy") << Change::copy << 1;
    QTest::newRow("Mettre au planning, two people's copies") << Change::place << 2;
    QTest::newRow("editor save of the description") << Change::editorSave << 1;
}

void TstSentTitles::serviceTitleGoesBackWhole()
{
    QFETCH(Change, change);
    QFETCH(int, writes);
    QJsonArray seed;
    if (change == Change::place) {
        seed = {copy(u"61"_s, u"a"_s, serviceTitle, 3, QString(), u""_s, 0.25),
                copy(u"62"_s, u"b"_s, serviceTitle, 3, QString(), u""_s, 0.25)};
    } else {
        seed = {copy(u"12"_s, u"a"_s, serviceTitle, 1, u"10:00"_s, u"11:00"_s)};
    }
    WeekWorld w(seed);
    QVERIFY(w.reload());
    knowTheProject(w);
    ScriptedAlerts alerts;

    switch (change) {
    case Change::move:
    case Change::copy: {
        EventView *block = w.block(serviceTitle);
        QVERIFY(block);
        QSignalSpy ended(block, &EventView::commitEnded);
        const QPoint from = block->rect().center().toPoint();
        drag(w.rows(), from, dayAndHourLater(w, from), change == Change::copy ? Qt::ControlModifier : Qt::NoModifier);
        QVERIFY(caught(ended));
        QVERIFY(ended.first().first().toBool());
        break;
    }
    case Change::resize: {
        EventView *block = w.block(serviceTitle);
        QVERIFY(block);
        QSignalSpy ended(block, &EventView::commitEnded);
        const QPoint edge(int(block->rect().center().x()), int(block->rect().bottom()) - 2);
        const QPoint lower = edge + QPointF(0, w.grid()->geometry().hourHeight() + 2).toPoint();
        drag(w.rows(), edge, lower);
        QVERIFY(caught(ended));
        QVERIFY(ended.first().first().toBool());
        QCOMPARE(w.serviceRecord(u"12"_s).value("end_hour").toString(), u"12:00"_s);
        break;
    }
    case Change::place: {
        const QList<AllDayChip *> chips = w.grid()->band()->chips();
        QCOMPARE(chips.size(), 1);
        QSignalSpy ended(w.grid(), &DaysGrid::moveToPlanningEnded);
        std::unique_ptr<QMenu> menu(chips.first()->makeMenu());
        action(menu.get(), u"Mettre au planning"_s)->trigger();
        QVERIFY(caught(ended));
        QVERIFY(ended.first().first().toBool());
        QCOMPARE(w.serviceRecord(u"61"_s).value("start_hour").toString(), u"09:00"_s);
        break;
    }
    case Change::editorSave: {
        SprintView *sheet = openSheet(w, serviceTitle);
        QVERIFY(sheet);
        QVERIFY(sheet->descriptionSection());
        QTest::keyClicks(sheet->descriptionSection()->editor(), u"Ordre du jour"_s);
        sheet->footer()->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sheet(), weekWaitMs);
        QCOMPARE(w.serviceRecord(u"12"_s).value("description").toString(), u"Ordre du jour"_s);
        break;
    }
    }
    QCOMPARE(alerts.shown().size(), 0);
    QCOMPARE(sentTitles(w), QStringList(writes, serviceTitle));
    for (const QString &stored : storedTitles(w))
        QCOMPARE(stored, serviceTitle);
}

void TstSentTitles::typedTitleIsFiltered_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("typed with typographic punctuation")
        << u"« Bilan » – l’an… fini"_s << u" Bilan   lan fini"_s;
    QTest::newRow("typed with a direction control") << u"Revue \u202Egnp.exe"_s << u"Revue gnp.exe"_s;
    QTest::newRow("typed in ASCII: kept as typed") << u"Bilan : lot - 2 (fin)"_s << u"Bilan : lot - 2 (fin)"_s;
    // Typed back to what it was, the title is the service's still.
    QTest::newRow("typed back to the service's title") << serviceTitle << serviceTitle;
}

void TstSentTitles::typedTitleIsFiltered()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, serviceTitle, 1, u"10:00"_s, u"11:00"_s)});
    QVERIFY(w.reload());
    knowTheProject(w);
    ScriptedAlerts alerts;
    SprintView *sheet = openSheet(w, serviceTitle);
    QVERIFY(sheet);
    QLineEdit *field = sheet->evenementSection()->titleField();
    // Typed over the whole title, as a paste does (the keyboard types no
    // direction control).
    field->setFocus();
    field->selectAll();
    field->insert(typed);
    QCOMPARE(sheet->model().sprint().title, typed);
    // A change of another field too, so that the title typed back still saves.
    QTest::keyClicks(sheet->descriptionSection()->editor(), u"Ordre du jour"_s);
    sheet->footer()->saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sheet(), weekWaitMs);
    QCOMPARE(alerts.shown().size(), 0);
    QCOMPARE(sentTitles(w), QStringList{sent});
    QCOMPARE(storedTitles(w), QStringList{sent});
}

QTEST_MAIN(TstSentTitles)
#include "tst_sentitles.moc"
