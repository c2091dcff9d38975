// Texts of megabytes from the service in the editor: a refusal of a save or
// of a booking, a project's identifier. The message line under the sheet's
// header, its accessible name and the console lines show their start only,
// marked "…"; the item the sheet edits stays as it was.
#include "HugeText.h"
#include "SheetFixture.h"

#include <QAccessible>

using namespace Qt::StringLiterals;
using namespace editortest;
using namespace hugetext;

namespace {

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TstEditorTexts : public QObject, public SheetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void messageLineBounded_data();
    void messageLineBounded();
};

enum class Source { refusedSave, refusedBooking, projectIdentifier };
Q_DECLARE_METATYPE(Source)

void TstEditorTexts::messageLineBounded_data()
{
    QTest::addColumn<Source>("source");
    QTest::newRow("save refused in the service's words") << Source::refusedSave;
    QTest::newRow("booking refused in the service's words") << Source::refusedBooking;
    QTest::newRow("project's identifier unusable") << Source::projectIdentifier;
}

void TstEditorTexts::messageLineBounded()
{
    QFETCH(Source, source);
    const QString words = wordsOf(2 << 20, u"Refus"_s);
    const Sprint drawn = drawnItem(u"Revue"_s);
    switch (source) {
    case Source::refusedSave: {
        SprintView &sheet = open(SprintViewType::creation, drawn);
        m_world->fx.service.answerNext(
            "POST", u"/sprint/"_s,
            compact({{"success", false}, {"message", QJsonObject{{"error", words}}}}));
        click(sheet.footer()->saveButton());
        break;
    }
    case Source::refusedBooking: {
        SprintView &sheet = open(SprintViewType::reservation, drawn);
        m_world->fx.service.answerNext("POST", u"/equipment-room-booking/"_s,
                                       compact({{"success", false}, {"message", words}}));
        click(sheet.footerResa()->addButton());
        break;
    }
    case Source::projectIdentifier: {
        // A rate-card project of the service's list whose identifier is no number.
        Caches::storeProjects(m_world->fx.cache, {project(words, u"Étrange"_s, u"tessaro"_s, u"0"_s, u"1"_s)});
        SprintView &sheet = open(SprintViewType::creation, drawn);
        click(sheet.evenementSection()->searchButton());
        QTRY_COMPARE(sheet.changeProjectSection()->projectRows().size(), 1);
        click(sheet.changeProjectSection()->projectRows().first());
        break;
    }
    }

    QLabel *message = m_sheet->header()->messageLabel();
    QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), 30000);
    QVERIFY2(showsStartOf(message->text(), words),
             qPrintable(sizeAndStart(message->text())));
    QAccessibleInterface *line = QAccessible::queryAccessibleInterface(message);
    QVERIFY(line);
    QVERIFY(showsStartOf(line->text(QAccessible::Name), words));
    for (const QString &printed : m_world->console.lines())
        QVERIFY2(printed.size() <= bound, qPrintable(sizeAndStart(printed)));
    // Nothing of the refusal went into the item.
    QCOMPARE(m_item.title, drawn.title);
    QCOMPARE(m_item.id, drawn.id);
    QCOMPARE(m_results, 0);
}

QTEST_MAIN(TstEditorTexts)
#include "tst_editortexts.moc"
