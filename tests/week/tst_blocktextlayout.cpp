// Where a block's texts and meeting button go, without widgets: which parts
// a block of a given size shows, how they are cut, and that no two of them
// ever cover each other, with measured fonts as with real ones.
#include "week/BlockTextLayout.h"

#include <QFont>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace BlockTextLayout;

Q_DECLARE_METATYPE(QSizeF)

class TstBlockTextLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void partsBySize_data();
    void partsBySize();
    void cornersOfARoomyBlock();
    void noOverlapWithRealFonts_data();
    void noOverlapWithRealFonts();
};

namespace {

// Every character (the "…" too) `advance` wide, lines `height` high.
class EvenMeasure final : public Measure
{
public:
    // Every glyph, the "…" included, is advance wide, so the widths and cuts in the rows can be
    // counted by hand.
    EvenMeasure(double advance, double height)
        : m_advance(advance)
        , m_height(height)
    {
    }
    double lineHeight() const override { return m_height; }
    // "10:00 - 11:00" is 13 characters × 4 = 52 in the hours measure.
    double width(const QString &text) const override { return m_advance * double(text.size()); }
    QString elided(const QString &text, double width) const override
    {
        // A text that fits comes back whole, and wholeOrCut accepts it unchanged.
        if (this->width(text) <= width)
            return text;
        // Under one character's width not even the "…" fits, so the text comes back empty.
        if (width < m_advance)
            return {};
        // The "…" is reserved first, then whole characters are kept: 30 wide at 6 keeps floor(24 /
        // 6) = 4, so "Revue de code" becomes "Revu…", exactly 30 wide.
        const qsizetype kept = qsizetype(std::floor((width - m_advance) / m_advance));
        return text.left(kept) + u"…"_s;
    }

private:
    double m_advance;
    double m_height;
};

const EvenMeasure titleMeasure(6, 15);
const EvenMeasure secondMeasure(5, 12);
const EvenMeasure hoursMeasure(4, 10);
const Fonts evenFonts{titleMeasure, secondMeasure, hoursMeasure};

// What every layout must hold, whatever the size: nothing shown covers
// anything else shown, everything but the title stays inside the block (a
// title may hang below a block lower than its line, clipped there), and a
// text is either whole or cut with "…".
void checkLayout(const Layout &layout, QSizeF size, const Texts &texts)
{
    // shownRects holds only the parts shown, and every pair is tested once.
    const QList<QRectF> rects = layout.shownRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        for (qsizetype j = i + 1; j < rects.size(); ++j) {
            QVERIFY2(!rects.at(i).intersects(rects.at(j)),
                     qPrintable(u"parts %1 and %2 overlap"_s.arg(i).arg(j)));
        }
    }
    const QRectF block(QPointF(0, 0), size);
    if (layout.title.shown) {
        // Only the sides and top bind the title, since its foot may pass a block lower than its
        // line.
        QVERIFY(layout.title.rect.left() >= 0 && layout.title.rect.right() <= size.width());
        QVERIFY(layout.title.rect.top() >= 0);
    }
    // A null rectangle stands for a part not placed and is skipped.
    for (const QRectF &r : {layout.second.rect, layout.hours.rect, layout.buttonRect}) {
        if (!r.isNull())
            QVERIFY2(block.contains(r), qPrintable(u"%1,%2 %3×%4 leaves the block"_s.arg(r.x()).arg(r.y())
                                                       .arg(r.width()).arg(r.height())));
    }
    // A cut text is the start of the full text plus "…": the shown text minus its last character
    // must begin the one-line original.
    const auto wholeOrCut = [](const Part &part, const QString &text) {
        return !part.shown || part.text == text
            || (part.text.endsWith(u"…"_s) && text.startsWith(part.text.chopped(1)));
    };
    // Texts are compared after oneLine; as the line-break row shows, "\n" becomes a space.
    QVERIFY(wholeOrCut(layout.title, oneLine(texts.title)));
    QVERIFY(wholeOrCut(layout.second, oneLine(texts.second.value_or(QString()))));
    // The hours are either shown whole or not at all.
    QVERIFY(!layout.hours.shown || layout.hours.text == texts.hours); // never cut
    // A button may only appear when the texts carry a link.
    QVERIFY(!layout.button || texts.hasLink);
}

} // namespace

void TstBlockTextLayout::partsBySize_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("second"); // null: none
    QTest::addColumn<QString>("hours");
    QTest::addColumn<bool>("link");
    QTest::addColumn<double>("secondGap");
    QTest::addColumn<QString>("shownTitle"); // empty: left out
    QTest::addColumn<bool>("button");
    QTest::addColumn<bool>("shownHours");
    QTest::addColumn<QString>("shownSecond"); // empty: left out

    // The hours take 13 × 4 = 52 at the block's foot.
    const QString hour = u"10:00 - 11:00"_s; // 52 wide
    const QString half = u"09:00 - 09:30"_s;
    // Title characters are 6 wide, lines 15 high; second line 5 and 12;
    // hours 4 and 10.
    QTest::newRow("an hour: everything")
        << QSizeF(200, 54) << u"Revue de code"_s << u"Projet Alpha"_s << hour << false << 0.0
        << u"Revue de code"_s << false << true << u"Projet Alpha"_s;
    QTest::newRow("an hour with a link: the button too")
        << QSizeF(200, 54) << u"Revue de code"_s << u"Projet Alpha"_s << hour << true << 0.0
        << u"Revue de code"_s << true << true << u"Projet Alpha"_s;
    // A 27-high block fits one title line and the button, so the hours are dropped when there is a
    // link and shown beside the title without one.
    QTest::newRow("half an hour, 27 high, with a link: title and button")
        << QSizeF(230, 27) << u"Point hebdo"_s << u"Interne"_s << half << true << 0.0
        << u"Point hebdo"_s << true << false << QString();
    QTest::newRow("half an hour without a link: the hours beside a short title")
        << QSizeF(230, 27) << u"Point hebdo"_s << u"Interne"_s << half << false << 0.0
        << u"Point hebdo"_s << false << true << QString();
    // 37 characters × 6 = 222 is wider than the 220 between the 5-point sides, so floor((220 − 6)
    // / 6) = 35 are kept, ending in "Del".
    QTest::newRow("half an hour, a title across the block: no hours")
        << QSizeF(230, 27) << u"Comité de pilotage du programme Delta"_s << QString() << half << false << 0.0
        << u"Comité de pilotage du programme Del…"_s << false << false << QString();
    // At 120 wide the title gives way to the button and keeps 13 characters plus the "…".
    QTest::newRow("a long title makes room for the button")
        << QSizeF(120, 27) << u"Comité de pilotage trimestriel"_s << QString() << half << true << 0.0
        << u"Comité de pil…"_s << true << false << QString();
    // 20 high is the least height that still shows the button; at 19 it goes and the hours take
    // its room.
    QTest::newRow("20 high: still the button")
        << QSizeF(150, 20) << u"Visio"_s << QString() << half << true << 0.0 << u"Visio"_s << true << false
        << QString();
    QTest::newRow("19 high: no button, room for the hours")
        << QSizeF(150, 19) << u"Visio"_s << QString() << half << true << 0.0 << u"Visio"_s << false << true
        << QString();
    // 22 wide leaves 12 for text: one character and the "…" at 6 each, with no room for a button.
    QTest::newRow("too narrow for the button")
        << QSizeF(22, 40) << u"Visio"_s << QString() << QString() << true << 0.0 << u"V…"_s << false << false
        << QString();
    // 40 wide leaves 30, giving "Revu…" as in the measure's example; the 52-wide hours do not fit.
    QTest::newRow("narrow column: title cut, no hours")
        << QSizeF(40, 54) << u"Revue de code"_s << u"Projet"_s << hour << false << 0.0 << u"Revu…"_s << false
        << false << u"Projet"_s;
    // 16 wide leaves 6, room only for the "…", and a title that would show nothing else is
    // dropped.
    QTest::newRow("a title cut to … alone is left out")
        << QSizeF(16, 54) << u"Revue"_s << u"P"_s << QString() << false << 0.0 << QString() << false << false
        << QString();
    // Beside the 52-wide hours, the second line keeps 25 characters at 5 each plus the "…".
    QTest::newRow("second line cut beside the hours")
        << QSizeF(200, 40) << u"Revue"_s << u"Projet Alpha Beta Gamma Delta"_s << hour << false << 0.0
        << u"Revue"_s << false << true << u"Projet Alpha Beta Gamma D…"_s;
    // The second line would run from 18 to 30, past the block's 29.
    QTest::newRow("no room under the title: no second line")
        << QSizeF(200, 29) << u"Revue"_s << u"Projet Alpha"_s << hour << false << 0.0 << u"Revue"_s << false
        << true << QString();
    // 10 high is lower than a 15-high title line, yet the title is kept and hangs below the block,
    // as checkLayout allows.
    QTest::newRow("a quarter hour, 10 high: title, hours beside it")
        << QSizeF(185, 10) << u"Court"_s << u"Projet"_s << u"10:00 - 10:15"_s << false << 0.0 << u"Court"_s
        << false << true << QString();
    // secondGap adds 2 between title and second line: 3 + 15 + 2 + 12 = 32 fits in 45 but not in
    // 30.
    QTest::newRow("booking: title and person")
        << QSizeF(185, 45) << u"Kangoo"_s << u"amaury"_s << QString() << false << 2.0 << u"Kangoo"_s << false
        << false << u"amaury"_s;
    QTest::newRow("booking drawn 30 high: no room for the person")
        << QSizeF(185, 30) << u"Kangoo"_s << u"amaury"_s << QString() << false << 2.0 << u"Kangoo"_s << false
        << false << QString();
    QTest::newRow("line breaks in a title: one line")
        << QSizeF(200, 54) << u"Ligne un\nLigne deux"_s << QString() << QString() << false << 0.0
        << u"Ligne un Ligne deux"_s << false << false << QString();
    // With no title, the second line moves up into the title's place.
    QTest::newRow("no title: the second line in its place")
        << QSizeF(200, 54) << QString() << u"Projet"_s << QString() << false << 0.0 << QString() << false
        << false << u"Projet"_s;
    // A block of no size shows nothing, even with a link.
    QTest::newRow("no size") << QSizeF(0, 0) << u"Revue"_s << u"Projet"_s << hour << true << 0.0 << QString()
                             << false << false << QString();
}

void TstBlockTextLayout::partsBySize()
{
    QFETCH(QSizeF, size);
    QFETCH(QString, title);
    QFETCH(QString, second);
    QFETCH(QString, hours);
    QFETCH(bool, link);
    QFETCH(double, secondGap);
    QFETCH(QString, shownTitle);
    QFETCH(bool, button);
    QFETCH(bool, shownHours);
    QFETCH(QString, shownSecond);

    Texts texts;
    texts.title = title;
    // A null second column leaves the optional unset, which differs from an empty line.
    if (!second.isNull())
        texts.second = second;
    texts.hours = hours;
    texts.hasLink = link;
    texts.secondGap = secondGap;
    const Layout layout = layOut(size, texts, evenFonts);

    // A part not shown compares as a null string, matching the empty expectations in the rows.
    QCOMPARE(layout.title.shown ? layout.title.text : QString(), shownTitle);
    QCOMPARE(layout.button, button);
    QCOMPARE(layout.hours.shown, shownHours);
    QCOMPARE(layout.second.shown ? layout.second.text : QString(), shownSecond);
    checkLayout(layout, size, texts);
    // checkLayout's failed checks return only from the helper, so the slot stops here before
    // comparing again.
    if (QTest::currentTestFailed())
        return;
    // Laid out again from the same input: the same result.
    QCOMPARE(layOut(size, texts, evenFonts), layout);
}

void TstBlockTextLayout::cornersOfARoomyBlock()
{
    Texts texts;
    texts.title = u"Revue"_s;
    texts.second = u"Projet"_s;
    texts.hours = u"10:00 - 11:00"_s;
    texts.hasLink = true;
    // At 80 high there is room for all four parts, each at its own corner.
    const Layout layout = layOut(QSizeF(200, 80), texts, evenFonts);
    // Title at the top left, 5 in and 3 down; the line under it; the button
    // 4 from the top right corner; the hours 9 from the right, 5 from the foot.
    QCOMPARE(layout.title.rect, QRectF(5, 3, 30, 15));
    // 3 + 15 = 18: the second line starts right at the title's foot, with no space between them.
    QCOMPARE(layout.second.rect, QRectF(5, 18, 30, 12));
    // The 20-square button ends 4 from the right and top: 200 − 4 − 20 = 176.
    QCOMPARE(layout.buttonRect, QRectF(176, 4, 20, 20));
    // The 52 × 10 hours end 9 from the right and 5 from the bottom: x 139, y 65.
    QCOMPARE(layout.hours.rect, QRectF(200 - 9 - 52, 80 - 5 - 10, 52, 10));
}

void TstBlockTextLayout::noOverlapWithRealFonts_data()
{
    QTest::addColumn<int>("fontSize");
    // These are pixel sizes for the title; the second line is 2 smaller and the hours stay at 8.
    QTest::newRow("small") << 9;
    QTest::newRow("default") << 12;
    QTest::newRow("large") << 18;
}

void TstBlockTextLayout::noOverlapWithRealFonts()
{
    QFETCH(int, fontSize);
    QFont title;
    title.setPixelSize(fontSize);
    title.setWeight(QFont::Medium);
    QFont second;
    // Held at 1 or more, so the smallest title size still gives a usable pixel size.
    second.setPixelSize(std::max(1, fontSize - 2));
    second.setWeight(QFont::Light);
    second.setItalic(true);
    QFont hours;
    hours.setPixelSize(8);
    // FontMeasure measures with real fonts, and the same checkLayout rules must hold as with the
    // even measures.
    const FontMeasure titleFont(title);
    const FontMeasure secondFont(second);
    const FontMeasure hoursFont(hours);
    const Fonts fonts{titleFont, secondFont, hoursFont};

    Texts texts;
    texts.title = u"Comité de pilotage — revue des jalons"_s;
    texts.second = u"Projet Alpha (client historique)"_s;
    texts.hours = u"14:00 - 14:30"_s;
    int withButton = 0;
    int withHours = 0;
    int withSecond = 0;
    for (const bool link : {false, true}) {
        texts.hasLink = link;
        // 45 widths from 6 to 314 and 39 heights from 6 to 120, for each link state, make 3510
        // layouts.
        for (int w = 6; w <= 320; w += 7) {
            for (int h = 6; h <= 120; h += 3) {
                const QSizeF size(w, h);
                const Layout layout = layOut(size, texts, fonts);
                checkLayout(layout, size, texts);
                // After a failed check, the message names the size and link state that broke it.
                if (QTest::currentTestFailed())
                    QFAIL(qPrintable(u"at %1×%2, link %3"_s.arg(w).arg(h).arg(link)));
                // A block with a link and the height for it always has its button.
                if (link && h >= 20 && w >= 24)
                    QVERIFY2(layout.button, qPrintable(u"no button at %1×%2"_s.arg(w).arg(h)));
                // The counts show the sweep really drew each part, so the checks above were not
                // passed on empty layouts alone.
                withButton += layout.button;
                withHours += layout.hours.shown;
                withSecond += layout.second.shown;
            }
        }
    }
    // The sweep reaches blocks that show each part.
    QVERIFY(withButton > 0 && withHours > 0 && withSecond > 0);
}

// QTEST_MAIN brings up a GUI application, which measuring with QFont needs.
QTEST_MAIN(TstBlockTextLayout)
#include "tst_blocktextlayout.moc"
