// What an item block looks like, without widgets: its colours, fill and texts,
// and the plus-darker composition pinned pixel by pixel.
#include "kit/Palette.h"
#include "kit/StripedRectangleAscending.h"
#include "week/BlockAppearance.h"
#include "week/PlusDarker.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace BlockAppearance;

// Checks the block's look through the pure functions of BlockAppearance, then pins PlusDarker
// composition by comparing its own pixel writes with what QPainter produces for the same shapes.
class TstBlockAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkColor_data();
    void checkColor();
    void peopleColors_data();
    void peopleColors();
    void fill_data();
    void fill();
    void secondLine_data();
    void secondLine();
    void timeLabel();
    void plusDarkerPixels_data();
    void plusDarkerPixels();
    void roundedCornersLeaveTheGrid();
    void stripesMatchTheStripedFill_data();
    void stripesMatchTheStripedFill();
    void directBlendIsThePaintersOwn_data();
    void directBlendIsThePaintersOwn();
    void directBlendPaintsOnlyWhereAsked_data();
    void directBlendPaintsOnlyWhereAsked();
};

namespace {

// Builds one item with fixed hours and people, where only project and proposal vary. Its time of
// 0.125 is twice the half-hour value used in secondLine_data, so time never hides the second line
// here.
Sprint item(std::optional<QString> project, std::optional<QString> proposal)
{
    Sprint s;
    s.id = u"1"_s;
    s.title = u"Revue"_s;
    s.time = 0.125f;
    s.project_id = project;
    s.proposal_id = proposal;
    s.assigned_people = u"a"_s;
    s.start_hour = u"09:00"_s;
    s.end_hour = u"10:30"_s;
    return s;
}

// Two projects share id "10", and the rows depend on which one wins. "client project: blue" and
// "first project of that id" only pass if the first ("Client", is_internal "0") is kept. The later
// "Doublon" is internal and would give orange.
ProjectsById projects()
{
    // Every project has is_rate_card_project "0", so none of the colour or text rows depend on it.
    const auto project = [](const QString &id, const QString &title, std::optional<QString> internal) {
        Project p;
        p.id = id;
        p.title = title;
        p.is_internal = internal;
        p.is_rate_card_project = u"0"_s;
        return p;
    };
    return projectsById({project(u"10"_s, u"Client"_s, u"0"_s), project(u"11"_s, u"Interne"_s, u"1"_s),
                         project(u"144"_s, u"Défaut Tessaro"_s, u"1"_s), project(u"147"_s, u"Défaut Selvane"_s, u"1"_s),
                         project(u"12"_s, u"Sans genre"_s, std::nullopt), project(u"10"_s, u"Doublon"_s, u"1"_s)});
}

} // namespace

// The colour follows the project's is_internal flag ("0" blue, "1" orange). Projects 144 and 147
// stay gray although they are internal, and a project with no flag is gray. An id missing from the
// table falls back to the proposal: "0" gives pink, any other value or none gives green.
void TstBlockAppearance::checkColor_data()
{
    QTest::addColumn<Sprint>("item");
    QTest::addColumn<QColor>("color");
    QTest::newRow("client project: blue") << item(u"10"_s, std::nullopt) << Palette::blue();
    QTest::newRow("internal project: orange") << item(u"11"_s, std::nullopt) << Palette::orange();
    QTest::newRow("default project 144 stays gray") << item(u"144"_s, std::nullopt) << Palette::gray();
    QTest::newRow("default project 147 stays gray") << item(u"147"_s, std::nullopt) << Palette::gray();
    QTest::newRow("project saying nothing: gray") << item(u"12"_s, std::nullopt) << Palette::gray();
    QTest::newRow("unknown project, proposal 0: pink") << item(u"99"_s, u"0"_s) << Palette::pink();
    QTest::newRow("unknown project, no proposal: green") << item(u"99"_s, std::nullopt) << Palette::green();
    QTest::newRow("unknown project, a proposal: green") << item(u"99"_s, u"501"_s) << Palette::green();
    QTest::newRow("no project at all: green") << item(std::nullopt, std::nullopt) << Palette::green();
}

// The table is rebuilt for every row, so no row can depend on an earlier one.
void TstBlockAppearance::checkColor()
{
    QFETCH(Sprint, item);
    QFETCH(QColor, color);
    QCOMPARE(BlockAppearance::checkColor(item, projects()), color);
}

// Without a user list the single assigned person is coloured ("b" gives blue). With a list, the
// assigned person is not used: the empty list with "a" assigned still gives gray. Known colours
// come out in name order, with unknown names dropped. If nothing is left, the result is one gray,
// never an empty list.
void TstBlockAppearance::peopleColors_data()
{
    QTest::addColumn<std::optional<QStringList>>("users");
    QTest::addColumn<QString>("assigned");
    QTest::addColumn<QList<QColor>>("colors");
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    QTest::newRow("one person") << std::optional<QStringList>() << u"b"_s << QList<QColor>{blue};
    QTest::newRow("one person without colour: gray") << std::optional<QStringList>() << u"z"_s
                                                     << QList<QColor>{Palette::gray()};
    QTest::newRow("three people, one without colour, sorted")
        << std::optional(QStringList{u"z"_s, u"b"_s, u"a"_s}) << u"z"_s << QList<QColor>{red, blue};
    QTest::newRow("nobody with a colour: gray, never empty")
        << std::optional(QStringList{u"y"_s, u"z"_s}) << u"z"_s << QList<QColor>{Palette::gray()};
    QTest::newRow("empty people list") << std::optional(QStringList{}) << u"a"_s << QList<QColor>{Palette::gray()};
}

// Only "a" (red) and "b" (blue) have colours; every other name in the rows is unknown on purpose.
void TstBlockAppearance::peopleColors()
{
    QFETCH(std::optional<QStringList>, users);
    QFETCH(QString, assigned);
    QFETCH(QList<QColor>, colors);
    Sprint s = item(std::nullopt, std::nullopt);
    s._users = users;
    s.assigned_people = assigned;
    const QHash<QString, QColor> known{{u"a"_s, QColor(255, 0, 0)}, {u"b"_s, QColor(0, 0, 255)}};
    QCOMPARE(BlockAppearance::peopleColors(s, known), colors);
}

// The check flag wins over stripes and gives a plain fill. Otherwise stripped selects stripes, and
// without it the fill is a gradient. Hover dims to 0.8, except for an absence drawn in stripes,
// which stays at 1.0. A gradient absence is still dimmed.
void TstBlockAppearance::fill_data()
{
    QTest::addColumn<bool>("stripped");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("absence");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<int>("fill");
    QTest::addColumn<double>("opacity");
    QTest::newRow("stripes") << true << false << false << false << int(Fill::stripes) << 1.0;
    QTest::newRow("stripes, hovered") << true << false << false << true << int(Fill::stripes) << 0.8;
    QTest::newRow("stripes, hovered absence") << true << false << true << true << int(Fill::stripes) << 1.0;
    QTest::newRow("gradient, hovered absence") << false << false << true << true << int(Fill::gradient) << 0.8;
    QTest::newRow("check, stripes on") << true << true << false << false << int(Fill::plain) << 1.0;
    QTest::newRow("check, stripes off") << false << true << false << true << int(Fill::plain) << 0.8;
}

// Users are listed as b, a, yet the expected colours are red then blue. This shows the sorting by
// name seen in peopleColors. With check, the colours are just the given check colour.
void TstBlockAppearance::fill()
{
    QFETCH(bool, stripped);
    QFETCH(bool, check);
    QFETCH(bool, absence);
    QFETCH(bool, hovered);
    QFETCH(int, fill);
    QFETCH(double, opacity);
    Sprint s = item(std::nullopt, std::nullopt);
    s._users = QStringList{u"b"_s, u"a"_s};
    if (absence)
        s.isAbsence = AbsenceStatus::accepted;
    const QHash<QString, QColor> known{{u"a"_s, QColor(255, 0, 0)}, {u"b"_s, QColor(0, 0, 255)}};
    const FillStyle style = fillStyle(s, stripped, check, hovered, Palette::orange(), known);
    QCOMPARE(int(style.fill), fill);
    QCOMPARE(style.opacity, opacity);
    QCOMPARE(style.colors, check ? QList<QColor>{Palette::orange()} : (QList<QColor>{QColor(255, 0, 0), QColor(0, 0, 255)}));
}

// For an absence, project_id holds the absence type, followed by its status in parentheses.
// Without a type, only the status remains, with its leading space. An absence shared by two
// people, or a quarter-hour item, gets no second line. Otherwise a known project's title is shown,
// then the proposal title, else nothing.
void TstBlockAppearance::secondLine_data()
{
    QTest::addColumn<Sprint>("item");
    QTest::addColumn<std::optional<QString>>("proposalTitle");
    QTest::addColumn<std::optional<QString>>("line");
    Sprint absence = item(u"Congés spéciaux"_s, std::nullopt);
    absence.isAbsence = AbsenceStatus::accepted;
    QTest::newRow("accepted absence") << absence << std::optional<QString>() << std::optional(u"Congés spéciaux (accepté)"_s);
    Sprint waiting = absence;
    waiting.isAbsence = AbsenceStatus::waiting;
    waiting.project_id.reset();
    QTest::newRow("waiting absence without type") << waiting << std::optional<QString>() << std::optional(u" (en attente)"_s);
    Sprint refused = absence;
    refused.isAbsence = AbsenceStatus::refused;
    QTest::newRow("refused absence") << refused << std::optional<QString>() << std::optional(u"Congés spéciaux (refusé)"_s);
    Sprint shared = absence;
    shared._users = QStringList{u"a"_s, u"b"_s};
    QTest::newRow("absence of two people: none") << shared << std::optional<QString>() << std::optional<QString>();
    Sprint quarter = item(u"10"_s, std::nullopt);
    quarter.time = 0.03125f;
    QTest::newRow("a quarter hour: none") << quarter << std::optional<QString>() << std::optional<QString>();
    Sprint more = quarter;
    more.time = 0.0625f;
    QTest::newRow("half an hour: its project") << more << std::optional<QString>() << std::optional(u"Client"_s);
    QTest::newRow("first project of that id") << item(u"10"_s, u"501"_s) << std::optional(u"Offre"_s)
                                              << std::optional(u"Client"_s);
    QTest::newRow("no project: the proposal") << item(u"99"_s, u"501"_s) << std::optional(u"Offre"_s)
                                              << std::optional(u"Offre"_s);
    QTest::newRow("nothing known") << item(u"99"_s, u"501"_s) << std::optional<QString>() << std::optional<QString>();
}

// Each row passes the proposal title separately from the item, as secondLine receives it beside
// the projects table.
void TstBlockAppearance::secondLine()
{
    QFETCH(Sprint, item);
    QFETCH(std::optional<QString>, proposalTitle);
    QFETCH(std::optional<QString>, line);
    QCOMPARE(BlockAppearance::secondLine(item, projects(), proposalTitle), line);
}

// Missing hours are not replaced. Both sides are left empty around the separator.
void TstBlockAppearance::timeLabel()
{
    QCOMPARE(BlockAppearance::timeLabel(item(std::nullopt, std::nullopt)), u"09:00 - 10:30"_s);
    Sprint none = item(std::nullopt, std::nullopt);
    none.start_hour.reset();
    none.end_hour.reset();
    QCOMPARE(BlockAppearance::timeLabel(none), u" - "_s);
}

// Each case runs on an opaque and on a premultiplied-alpha image, so both destination formats go
// through the same arithmetic. The last case uses the 0.8 hover opacity.
void TstBlockAppearance::plusDarkerPixels_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QColor>("below");
    QTest::addColumn<QColor>("source");
    QTest::addColumn<double>("opacity");
    for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        const char *name = format == QImage::Format_RGB32 ? "rgb32" : "argb32pm";
        QTest::addRow("%s: on white, the colour itself", name) << int(format) << QColor(Qt::white)
                                                              << QColor(100, 150, 200) << 1.0;
        QTest::addRow("%s: on gray, darker", name) << int(format) << QColor(200, 180, 160) << QColor(100, 150, 200)
                                                  << 1.0;
        QTest::addRow("%s: dark on dark, black", name) << int(format) << QColor(60, 40, 20) << QColor(50, 50, 50)
                                                      << 1.0;
        QTest::addRow("%s: dimmed under the pointer", name) << int(format) << QColor(230, 230, 230)
                                                           << QColor(100, 150, 200) << 0.8;
    }
}

// The block is filled with the inverted source colour. Each channel at the centre must then be
// within 1 of PlusDarker::channel for the colour below, the source and the opacity. This tolerance
// allows for rounding in the painter. The result must be fully opaque.
void TstBlockAppearance::plusDarkerPixels()
{
    QFETCH(int, format);
    QFETCH(QColor, below);
    QFETCH(QColor, source);
    QFETCH(double, opacity);
    QImage image(60, 60, QImage::Format(format));
    image.fill(below);
    {
        QPainter p(&image);
        PlusDarker::fillRoundedRect(p, QRect(10, 10, 40, 40), 5, QBrush(PlusDarker::inverted(source)), opacity);
    }
    const QColor inside = image.pixelColor(30, 30);
    QVERIFY2(qAbs(inside.red() - PlusDarker::channel(below.red(), source.red(), opacity)) <= 1,
             qPrintable(inside.name()));
    QVERIFY2(qAbs(inside.green() - PlusDarker::channel(below.green(), source.green(), opacity)) <= 1,
             qPrintable(inside.name()));
    QVERIFY2(qAbs(inside.blue() - PlusDarker::channel(below.blue(), source.blue(), opacity)) <= 1,
             qPrintable(inside.name()));
    QCOMPARE(inside.alpha(), 255);
    // Outside the block, and in its cut corner, the grid is untouched.
    QCOMPARE(image.pixelColor(5, 5), below);
    // (10,10) is the block's own top-left pixel, yet it keeps the grid colour because the radius-5
    // corner cuts 3 pixels from the first row. (49,49) is the same at the bottom right.
    QCOMPARE(image.pixelColor(10, 10), below);
    QCOMPARE(image.pixelColor(49, 49), below);
    QCOMPARE(image.pixelColor(55, 30), below);
    // The whole edge of the straight part is the block's.
    QCOMPARE(image.pixelColor(10, 30), inside);
    // The rect of width 40 from x 10 ends at x 49. Both straight edges match the centre exactly,
    // so the sides are not softened.
    QCOMPARE(image.pixelColor(49, 30), inside);
}

// cornerInset gives how many pixels a row loses at each end for a radius, counted from the
// outermost row.
void TstBlockAppearance::roundedCornersLeaveTheGrid()
{
    // Radius 5: the outermost rows are cut by 3, 1, 1 pixels, then none.
    QCOMPARE(PlusDarker::cornerInset(5, 0), 3);
    QCOMPARE(PlusDarker::cornerInset(5, 1), 1);
    QCOMPARE(PlusDarker::cornerInset(5, 2), 1);
    QCOMPARE(PlusDarker::cornerInset(5, 3), 0);
    QCOMPARE(PlusDarker::cornerInset(5, 4), 0);
    QCOMPARE(PlusDarker::cornerInset(5, 5), 0);
    // A block of 10 × 4 keeps a radius it can hold.
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        // The block is only 4 high, less than twice the radius of 5, so the corner must shrink to
        // fit. The corner pixel stays white while the middle of the second row turns black.
        PlusDarker::fillRoundedRect(p, QRect(5, 5, 10, 4), 5, QBrush(PlusDarker::inverted(Qt::black)));
    }
    QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
    QCOMPARE(image.pixelColor(10, 6), QColor(Qt::black));
}

// The clip forces PlusDarker off its direct path, which stripesMatchTheStripedFill checks with
// QCOMPARE(direct, !passes).
void TstBlockAppearance::stripesMatchTheStripedFill_data()
{
    // A clip of the whole image keeps the painter to its own passes.
    QTest::addColumn<bool>("passes");
    QTest::newRow("written straight into the image") << false;
    QTest::newRow("by the painter's passes") << true;
}

// The expected image comes from the striped shell painter, and the block image comes from the
// inverted stripes composed with fillBlock at opacity 1. Both must agree pixel for pixel on the
// inside.
void TstBlockAppearance::stripesMatchTheStripedFill()
{
    // The block's stripes, inverted then composed on white, are the striped
    // fill of the shell drawn on white.
    QFETCH(bool, passes);
    const QList<QColor> colors{QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255)};
    const QRect rect(7, 3, 180, 140);
    QImage expected(200, 150, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        StripedRectangleAscending::paint(p, rect, colors, 50);
    }
    FillStyle style;
    style.fill = Fill::stripes;
    style.colors = colors;
    const InvertedFill fill = invertedFill(style, rect);
    QVERIFY(fill.stripes);
    QImage block(200, 150, QImage::Format_RGB32);
    block.fill(Qt::white);
    bool direct = false;
    {
        QPainter p(&block);
        if (passes)
            p.setClipRect(block.rect());
        // This is asked before painting, with the same painter state fillBlock will see.
        direct = PlusDarker::writesDirectly(p, *fill.stripes);
        fillBlock(p, rect, 0, fill, 1.0);
    }
    QCOMPARE(direct, !passes);
    int differing = 0;
    int compared = 0;
    // The outer ring of one pixel is left out. Pixels whose diagonal position x+y from the corner
    // lies within one of a multiple of 49 are skipped (along 97, 98 or 99, for example). For 178 ×
    // 138 inner pixels, about 22,500 remain, above the 20,000 floor.
    for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
        for (int x = rect.left() + 1; x < rect.right(); ++x) {
            // Stripe edges are smoothed on one side only: skip them.
            const int along = (x - rect.left()) + (y - rect.top());
            if (along % 49 <= 1 || along % 49 >= 48)
                continue;
            ++compared;
            if (expected.pixel(x, y) != block.pixel(x, y))
                ++differing;
        }
    }
    QVERIFY(compared > 20000);
    QCOMPARE(differing, 0);
}

namespace {

// A destination with every channel varying across it; translucent, the
// alpha varies too.
QImage patterned(QImage::Format format, bool translucent)
{
    // Writes through scanLine as QRgb, which holds only for the 32-bit formats used here. The
    // channels use different steps in x and y, so a wrong offset or channel swap shows up. Colours
    // are premultiplied because that is how both formats store them.
    QImage image(90, 70, format);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = translucent ? (x * 9 + y * 5) % 256 : 255;
            line[x] = qPremultiply(qRgba((x * 7 + y * 3) % 256, (x * 5 + y * 11) % 256, (x * 13 + y * 2) % 256, alpha));
        }
    }
    return image;
}

// What a block of the fixture is filled with.
enum class Source { plain, translucent, stripes, handle };

// A block's stripes of three people, as the block fills them.
InvertedFill stripesOf(const QRect &rect)
{
    FillStyle style;
    style.fill = Fill::stripes;
    style.colors = {QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255)};
    return invertedFill(style, rect);
}

// Stripes have no brush and yield an empty QBrush. The translucent colour has alpha 120, which is
// the one source the painter premultiplies itself.
QBrush brushOf(Source source)
{
    switch (source) {
    case Source::plain:
        return QBrush(PlusDarker::inverted(QColor(100, 150, 200)));
    case Source::translucent:
        return QBrush(PlusDarker::inverted(QColor(100, 150, 200, 120)));
    case Source::stripes:
        break; // diagonals, no brush
    case Source::handle:
        return QBrush(Palette::withOpacity(Qt::white, 0.3));
    }
    return {};
}

// The handle uses coversDirectly, because it is laid over the block rather than composed with
// plus-darker. The other sources ask writesDirectly of their brush or stripes.
bool writesDirectly(QPainter &p, Source source, const QRect &rect)
{
    switch (source) {
    case Source::stripes: {
        const InvertedFill fill = stripesOf(rect);
        return fill.stripes && PlusDarker::writesDirectly(p, *fill.stripes);
    }
    case Source::handle:
        return PlusDarker::coversDirectly(p, brushOf(source));
    case Source::plain:
    case Source::translucent:
        return PlusDarker::writesDirectly(p, brushOf(source));
    }
    return false;
}

// The handle fills only the last 5 rows of the rect, from height − 5 to height, with its rounded
// bottom corners.
void paintSource(QPainter &p, Source source, const QRect &rect)
{
    switch (source) {
    case Source::plain:
    case Source::translucent:
        PlusDarker::fillRoundedRect(p, rect, 5, brushOf(source));
        break;
    case Source::stripes:
        fillBlock(p, rect, 5, stripesOf(rect), 1.0);
        break;
    case Source::handle:
        PlusDarker::fillRoundedRows(p, rect, 5, brushOf(source), rect.height() - 5, rect.height());
        break;
    }
}

} // namespace

// There are 3 destinations, 4 sources, 5 shapes and 2 translations, giving 120 rows. Every source
// is expected to take the direct path except the translucent colour.
void TstBlockAppearance::directBlendIsThePaintersOwn_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<int>("source");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QPoint>("moved");
    // Whether the fill is written straight into the image.
    QTest::addColumn<bool>("direct");
    const struct {
        const char *name;
        QImage::Format format;
        bool translucent;
    } belows[] = {{"rgb32", QImage::Format_RGB32, false},
                  {"argb32pm", QImage::Format_ARGB32_Premultiplied, false},
                  {"argb32pm translucent", QImage::Format_ARGB32_Premultiplied, true}};
    const struct {
        const char *name;
        Source source;
    } sources[] = {{"plain", Source::plain},
                   {"translucent colour", Source::translucent},
                   {"stripes", Source::stripes},
                   {"handle", Source::handle}};
    const struct {
        const char *name;
        QRect rect;
    } shapes[] = {{"block", QRect(10, 8, 60, 50)},       {"smaller than its corners", QRect(3, 4, 9, 4)},
                  {"one pixel wide", QRect(20, 0, 1, 70)}, {"out at the top left", QRect(-10, -5, 40, 30)},
                  {"out at the bottom right", QRect(70, 50, 40, 40)}};
    for (const auto &below : belows) {
        for (const auto &source : sources) {
            for (const auto &shape : shapes) {
                for (const QPoint moved : {QPoint(0, 0), QPoint(7, -3)}) {
                    QTest::addRow("%s, %s, %s, moved by %d,%d", below.name, source.name, shape.name, moved.x(),
                                  moved.y())
                        << int(below.format) << below.translucent << int(source.source) << shape.rect << moved
                        << (source.source != Source::translucent);
                }
            }
        }
    }
}

// Each row paints the same source twice, once directly and once through the painter's passes. The
// two images must be identical, including at clipped edges and under a translation.
void TstBlockAppearance::directBlendIsThePaintersOwn()
{
    QFETCH(int, format);
    QFETCH(bool, translucent);
    QFETCH(int, source);
    QFETCH(QRect, rect);
    QFETCH(QPoint, moved);
    QFETCH(bool, direct);
    const QImage below = patterned(QImage::Format(format), translucent);
    const Source s = Source(source);
    // Written straight into the image (a translucent plain colour, which the
    // painter premultiplies from more precise channels, is not)…
    QImage written = below;
    {
        QPainter p(&written);
        p.translate(moved);
        QCOMPARE(writesDirectly(p, s, rect), direct);
        paintSource(p, s, rect);
    }
    // …and by the painter, kept to its own passes by a clip of the whole image.
    QImage passes = below;
    {
        QPainter p(&passes);
        p.setClipRect(passes.rect());
        p.translate(moved);
        // The whole-image clip must turn the direct path off for every source, or the comparison
        // would test the direct path against itself.
        QVERIFY(!writesDirectly(p, s, rect));
        paintSource(p, s, rect);
    }
    // The fixture paints something wherever its shape meets the image.
    const QRect painted = s == Source::handle ? QRect(rect.left(), rect.bottom() - 4, rect.width(), 5) : rect;
    // The image must change exactly when the painted area, once moved, meets the 90 × 70 image.
    // "Out at the bottom right" at (70,50) still reaches inside, so pixels change there.
    QCOMPARE(written != below, painted.translated(moved).intersects(below.rect()));
    QCOMPARE(written, passes);
}

namespace {

// Fills its whole area with a block (plain or striped) and its handle;
// remembers whether they were written straight into the image. With
// `passes`, a clip of the whole widget keeps the painter to its own passes.
class BlockWidget : public QWidget
{
public:
    // stripes chooses the block's fill, passes adds the whole-widget clip, and direct is set by
    // every paintEvent.
    bool stripes = false;
    bool passes = false;
    bool direct = false;

protected:
    // Paints a background, a block inset by 4 with radius 5, then a white handle over its last 5
    // rows. The paint counts as direct only if both the block and the handle take the direct path.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (passes)
            p.setClipRect(rect());
        p.fillRect(rect(), QColor(230, 220, 210));
        const QRect block = rect().adjusted(4, 4, -4, -4);
        InvertedFill fill;
        if (stripes)
            fill = stripesOf(block);
        else
            fill.brush = QBrush(PlusDarker::inverted(QColor(40, 90, 160)));
        const QBrush handle(Palette::withOpacity(Qt::white, 0.3));
        const bool blockDirect = fill.stripes ? PlusDarker::writesDirectly(p, *fill.stripes)
                                              : PlusDarker::writesDirectly(p, fill.brush);
        direct = blockDirect && PlusDarker::coversDirectly(p, handle);
        fillBlock(p, block, 5, fill, 1.0);
        PlusDarker::fillRoundedRows(p, block, 5, handle, block.height() - 5, block.height());
    }
};

} // namespace

// An empty QRegion makes QWidget::render draw the whole widget. The other rows ask for two
// separate parts, the same parts at another target offset, and a small area around the block's
// bottom-left corner.
void TstBlockAppearance::directBlendPaintsOnlyWhereAsked_data()
{
    QTest::addColumn<bool>("stripes");
    QTest::addColumn<QRegion>("asked");
    QTest::addColumn<QPoint>("at");
    const QRegion twoParts = QRegion(QRect(2, 3, 20, 12)) + QRegion(QRect(30, 20, 25, 28));
    for (const bool stripes : {false, true}) {
        const char *fill = stripes ? "stripes" : "plain";
        QTest::addRow("%s, all of it", fill) << stripes << QRegion() << QPoint(0, 0);
        QTest::addRow("%s, two parts", fill) << stripes << twoParts << QPoint(0, 0);
        QTest::addRow("%s, two parts, moved", fill) << stripes << twoParts << QPoint(11, 7);
        QTest::addRow("%s, a corner of the block", fill) << stripes << QRegion(QRect(0, 40, 9, 10)) << QPoint(3, 0);
    }
}

// Renders the same widget twice onto white, first allowing direct writes and then through the
// painter's passes. Both results must match, and each run must have taken the path it was meant to
// take.
void TstBlockAppearance::directBlendPaintsOnlyWhereAsked()
{
    // A repaint of part of a widget writes that part only, as the painter
    // does: the rest of the image already holds the composed block, and
    // darkening it again would show.
    QFETCH(bool, stripes);
    QFETCH(QRegion, asked);
    QFETCH(QPoint, at);
    BlockWidget widget;
    widget.stripes = stripes;
    widget.resize(60, 50);
    QImage direct(80, 70, QImage::Format_RGB32);
    direct.fill(Qt::white);
    widget.render(&direct, at, asked);
    // The unclipped run must really have gone direct; otherwise both renders would use the passes
    // and match trivially.
    QVERIFY(widget.direct);

    widget.passes = true;
    QImage passes(80, 70, QImage::Format_RGB32);
    passes.fill(Qt::white);
    widget.render(&passes, at, asked);
    QVERIFY(!widget.direct);
    QCOMPARE(direct, passes);
}

QTEST_MAIN(TstBlockAppearance)
#include "tst_blockappearance.moc"
