// Texts of megabytes from the service in the editor: a refusal of a save or
// of a booking, a project's identifier. The message line under the sheet's
// header, its accessible name and the console lines show their start only,
// marked "…"; the item the sheet edits stays as it was. Long titles in the
// project chooser take a few lines of their row, the cut shown.
#include "DrawnText.h"
#include "HugeText.h"
#include "SheetFixture.h"

#include "editor/ProjectChooser.h"

#include <QAccessible>
#include <QScreen>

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
    void chooserRowsShowTheirCut_data();
    void chooserRowsShowTheirCut();
};

enum class Source { refusedSave, refusedBooking, projectIdentifier };
Q_DECLARE_METATYPE(Source)
enum class ChooserList { projects, rateCards };
Q_DECLARE_METATYPE(ChooserList)
// Titles that fill whole lines are made of one letter repeated, so many to a
// line as fit the room for text of a long title's row.
enum class TitleKind { given, oneLineAndOneMore, twoFullLines, threeFullLines, threeFullLinesAndOneMore };
Q_DECLARE_METATYPE(TitleKind)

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

void TstEditorTexts::chooserRowsShowTheirCut_data()
{
    // Which list's row; its title, given or made of whole lines of a letter
    // at the row's width; the least and the most lines it takes; whether it
    // is cut.
    QTest::addColumn<ChooserList>("list");
    QTest::addColumn<TitleKind>("kind");
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("fewest");
    QTest::addColumn<int>("most");
    QTest::addColumn<bool>("cut");
    const QString spaced = wordsOf(2000, u"Audit qualité"_s).leftJustified(2000, u'x', true);
    const QString unbroken = u"Réseau"_s.repeated(334).left(2000);
    const auto add = [](const char *name, ChooserList list, TitleKind kind, const QString &given, int fewest, int most,
                        bool cut) { QTest::newRow(name) << list << kind << given << fewest << most << cut; };
    const auto projects = ChooserList::projects;
    const auto cards = ChooserList::rateCards;
    add("short project title", projects, TitleKind::given, u"Site vitrine"_s, 1, 1, false);
    add("project title of a line break", projects, TitleKind::given, u"Audit qualité\nsite vitrine"_s, 2, 2, false);
    // Wider than a line of a long title's row: its row, as wide as the title
    // asks, may be given less and take a second line.
    add("project title a letter wider than a line", projects, TitleKind::oneLineAndOneMore, QString(), 1, 2, false);
    add("project title filling two lines", projects, TitleKind::twoFullLines, QString(), 2, 2, false);
    add("project title filling three lines", projects, TitleKind::threeFullLines, QString(), 3, 3, false);
    add("project title a letter past three lines", projects, TitleKind::threeFullLinesAndOneMore, QString(), 3, 3, true);
    add("project title of 2,000 characters", projects, TitleKind::given, spaced, 3, 3, true);
    add("project title without spaces", projects, TitleKind::given, unbroken, 3, 3, true);
    add("short rate card", cards, TitleKind::given, u"Atelier"_s, 1, 1, false);
    add("rate card filling three lines", cards, TitleKind::threeFullLines, QString(), 3, 3, false);
    add("rate card of 2,000 characters", cards, TitleKind::given, spaced, 3, 3, true);
    add("rate card without spaces", cards, TitleKind::given, unbroken, 3, 3, true);
}

// What the chooser's row draws of a title, read from its painting in the
// sheet: a few lines, each within the row's width and height, the title's
// start with "…" at the end of the last line when it goes on.
void TstEditorTexts::chooserRowsShowTheirCut()
{
    QFETCH(ChooserList, list);
    QFETCH(TitleKind, kind);
    QFETCH(QString, given);
    QFETCH(int, fewest);
    QFETCH(int, most);
    QFETCH(bool, cut);

    // First a long title of one letter, whose first line tells how many of
    // that letter make a line at the width of a long title's row.
    const QString letter = u"e"_s;
    const auto showProjects = [this](const QString &title) {
        Caches::storeProjects(m_world->fx.cache, {project(u"10"_s, title, u"tessaro"_s, u"0"_s, u"0"_s),
                                                  project(u"11"_s, u"Tarifs"_s, u"tessaro"_s, u"0"_s, u"1"_s)});
    };
    const auto showCard = [this](const QString &label) {
        m_world->fx.service.setRecords(u"ProjectRateCard"_s, QJsonArray{QJsonObject{{"id", "7"},
                                                                                    {"rate_card_row_label", label},
                                                                                    {"category", "Conseil"},
                                                                                    {"project_id", "11"}}});
    };
    showProjects(list == ChooserList::projects ? letter.repeated(1000) : u"Sonde"_s);
    showCard(list == ChooserList::rateCards ? letter.repeated(1000) : u"Sonde"_s);
    SprintView &sheet = open(SprintViewType::creation, drawnItem(QString()));
    click(sheet.evenementSection()->searchButton());
    sectionChangeProjectView *section = sheet.changeProjectSection();
    QVERIFY(section);
    QTRY_COMPARE(section->projectRows().size(), 2);
    const auto row = [section, list]() -> ChoiceRow * {
        return list == ChooserList::projects ? section->projectRows().value(0) : section->rateCardRows().value(0);
    };
    if (list == ChooserList::rateCards) {
        click(section->projectRows().at(1));
        QTRY_COMPARE(section->rateCardRows().size(), 1);
    }
    // Laid out: the sheet has grown with its sections, up to what the screen
    // leaves, and the row is as tall as its lines at its width.
    const int tallest = sheet.screen()->availableGeometry().height() * 9 / 10;
    const auto grown = [&sheet, &row, tallest] {
        const QWidget *sections = sheet.list()->widget();
        return row() && sections->height() >= sections->minimumSizeHint().height()
            && (sheet.list()->height() >= sheet.list()->sizeHint().height() || sheet.frameGeometry().height() == tallest);
    };
    const auto settle = [&grown, &row] {
        QTRY_VERIFY(grown());
        QTRY_VERIFY2(row()->height() == row()->heightForWidth(row()->width()),
                     qPrintable(u"row %1×%2, its lines %3 high"_s.arg(row()->width()).arg(row()->height())
                                    .arg(row()->heightForWidth(row()->width()))));
    };
    settle();
    if (QTest::currentTestFailed())
        return;
    const QList<DrawnLine> probe = drawnLines(row());
    QCOMPARE(probe.size(), 3);
    const qsizetype perLine = probe.first().text.size();
    QCOMPARE(probe.first().text, letter.repeated(perLine));
    const int probeWidth = row()->width();

    QString title = given;
    switch (kind) {
    case TitleKind::given:
        break;
    case TitleKind::oneLineAndOneMore:
        title = letter.repeated(perLine + 1);
        break;
    case TitleKind::twoFullLines:
        title = letter.repeated(2 * perLine);
        break;
    case TitleKind::threeFullLines:
        title = letter.repeated(3 * perLine);
        break;
    case TitleKind::threeFullLinesAndOneMore:
        title = letter.repeated(3 * perLine + 1);
        break;
    }

    // The title shown: rows of the project list come again with a change of
    // firm, rate cards with a choice of their project.
    if (list == ChooserList::projects) {
        showProjects(title);
        section->chooser().setEntity(EntityType::selvane);
        section->chooser().setEntity(EntityType::tessaro);
        QTRY_COMPARE(section->projectRows().size(), 2);
    } else {
        showCard(title);
        click(section->projectRows().at(0));
        click(section->projectRows().at(1));
        QTRY_VERIFY(section->rateCardRows().size() == 1
                    && section->rateCardRows().first()->label() != letter.repeated(1000));
    }
    settle();
    if (QTest::currentTestFailed())
        return;

    ChoiceRow *shown = row();
    const QList<DrawnLine> drawn = drawnLines(shown);
    QStringList texts;
    for (const DrawnLine &line : drawn)
        texts.append(line.text);
    const QString described = u"row %1×%2 (%3 wide for a long title); drawn: %4"_s.arg(shown->width())
                                  .arg(shown->height()).arg(probeWidth).arg(texts.join(u" | "_s).left(1000));
    QVERIFY2(drawn.size() >= fewest && drawn.size() <= most, qPrintable(described));
    // Lines of a letter fill the same width in a row of the same width.
    if (kind != TitleKind::given && kind != TitleKind::oneLineAndOneMore)
        QVERIFY2(shown->width() == probeWidth, qPrintable(described));
    for (const DrawnLine &line : drawn) {
        // Within the row: nothing cut off at its sides, its top or its bottom.
        QVERIFY2(line.left >= probe.first().left && line.right <= shown->width() - probe.first().left,
                 qPrintable(described));
        QVERIFY2(line.top >= 0 && line.bottom <= shown->height(), qPrintable(described));
    }
    // The title's start, whole words or letters; broken lines lose only the spaces they broke at.
    const auto unspaced = [](QString text) { return text.remove(u' ').remove(u'\n'); };
    const QString whole = unspaced(title);
    const QString seen = unspaced(texts.join(QString()));
    QVERIFY2(seen.endsWith(u'…') == cut, qPrintable(described));
    if (cut) {
        QVERIFY2(whole.startsWith(seen.chopped(1)), qPrintable(described));
        // The last line is filled before it is cut.
        QVERIFY2(drawn.last().right - drawn.last().left > (shown->width() - 2 * probe.first().left) * 2 / 3,
                 qPrintable(described));
    } else {
        QCOMPARE(seen, whole);
    }
}

QTEST_MAIN(TstEditorTexts)
#include "tst_editortexts.moc"
