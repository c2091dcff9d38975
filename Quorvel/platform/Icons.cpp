/*
 * Icons::symbol turns a symbol name into an icon by trying, in order, the freedesktop names that
 * table() lists for it. A name ending in "-symbolic" is first looked for as a tinted
 * ".symbolic.png" glyph in the theme folders, and any name is then tried through Qt's theme
 * lookup. When every name fails, or the table lists none, drawn() paints the icon at 16, 24, 32
 * and 48 pixels. It draws a car, one of the line drawings, or else a boxed initial. The ink()
 * colour is shared by the tinted glyphs and every drawing, so all of them follow the window's text
 * colour.
 */
#include "platform/Icons.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace {

// Symbol name → freedesktop names. The filled and outlined variants of a
// toggle share a theme icon: the button's checked state shows which one is on.
const QHash<QString, QStringList> &table()
{
    // Built once, on the first call. A symbol with an empty list has no theme name for symbol() to
    // try, so it goes straight to the drawing.
    static const QHash<QString, QStringList> names{
        {QStringLiteral("chevron.left"), {QStringLiteral("go-previous-symbolic"), QStringLiteral("go-previous")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("go-next-symbolic"), QStringLiteral("go-next")}},
        // The themes' nearest square is the filled "stop" glyph, which reads as a
        // media control: the drawn outline stands in.
        {QStringLiteral("square"), {}},
        {QStringLiteral("calendar"), {QStringLiteral("x-office-calendar-symbolic"), QStringLiteral("x-office-calendar")}},
        {QStringLiteral("arrow.counterclockwise"), {QStringLiteral("view-refresh-symbolic"), QStringLiteral("view-refresh")}},
        {QStringLiteral("book.pages"), {QStringLiteral("x-office-document-symbolic"), QStringLiteral("x-office-document")}},
        {QStringLiteral("book.pages.fill"), {QStringLiteral("x-office-document-symbolic"), QStringLiteral("x-office-document")}},
        // No theme draws a car: the drawn icon stands in.
        {QStringLiteral("car.side"), {}},
        {QStringLiteral("car.side.fill"), {}},
        {QStringLiteral("checkmark.rectangle.stack"), {QStringLiteral("object-select-symbolic"), QStringLiteral("object-select")}},
        {QStringLiteral("checkmark.rectangle.stack.fill"), {QStringLiteral("object-select-symbolic"), QStringLiteral("object-select")}},
        {QStringLiteral("video"), {QStringLiteral("camera-video-symbolic"), QStringLiteral("camera-video")}},
        {QStringLiteral("line.3.horizontal"), {QStringLiteral("open-menu-symbolic"), QStringLiteral("open-menu")}},
        {QStringLiteral("sidebar.left"), {QStringLiteral("sidebar-show-symbolic"), QStringLiteral("view-list-symbolic")}},
        {QStringLiteral("gearshape"), {QStringLiteral("emblem-system-symbolic"), QStringLiteral("emblem-system")}},
        {QStringLiteral("person"), {QStringLiteral("avatar-default-symbolic"), QStringLiteral("avatar-default")}},
        {QStringLiteral("person.2"), {QStringLiteral("system-users-symbolic"), QStringLiteral("system-users")}},
        {QStringLiteral("globe"), {QStringLiteral("web-browser-symbolic"), QStringLiteral("web-browser")}},
        {QStringLiteral("trash"), {QStringLiteral("user-trash-symbolic"), QStringLiteral("user-trash")}},
        {QStringLiteral("xmark"), {QStringLiteral("window-close-symbolic"), QStringLiteral("window-close")}},
    };
    return names;
}

// QGuiApplication::palette() needs a GUI application. Under a plain QCoreApplication, or before
// any application exists, the cast yields null and the ink is black.
QColor ink()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::WindowText);
    return Qt::black;
}

void drawCar(QPainter &p, bool filled)
{
    // A side view on a 24-unit square.
    QPainterPath body;
    // Roof from x 9 to 16 at y 7, sills at y 15; the wheels, centred at y 16 with radius 2.2,
    // straddle the bottom edge.
    body.moveTo(3, 15);
    body.lineTo(3, 12);
    body.lineTo(6, 11);
    body.lineTo(9, 7);
    body.lineTo(16, 7);
    body.lineTo(19, 11);
    body.lineTo(21, 12);
    body.lineTo(21, 15);
    body.closeSubpath();
    p.setPen(QPen(ink(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(ink()) : QBrush(Qt::NoBrush));
    p.drawPath(body);
    // The wheels are always solid, in the pen's colour, even on the outlined variant.
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(7.5, 16), 2.2, 2.2);
    p.drawEllipse(QPointF(16.5, 16), 2.2, 2.2);
}

// Fallback for a symbol with no drawing: its first character, upper-cased, in an 18-unit rounded
// box. An empty name leaves the box empty.
void drawLetter(QPainter &p, const QString &name)
{
    p.setPen(QPen(ink(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, name.left(1).toUpper());
}

// Simple line drawings of the toolbar's symbols, for desktops without an icon
// theme; on a 24-unit square. False for a symbol without a drawing.
bool drawSymbol(QPainter &p, const QString &name)
{
    // ".fill" is five characters: "book.pages.fill" becomes "book.pages", drawn with a filled
    // brush.
    const bool filled = name.endsWith(u".fill");
    const QString base = filled ? name.chopped(5) : name;
    p.setPen(QPen(ink(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(ink()) : QBrush(Qt::NoBrush));
    if (base == u"chevron.left") {
        p.drawPolyline(QPolygonF{{15, 5}, {8, 12}, {15, 19}});
    } else if (base == u"chevron.right") {
        p.drawPolyline(QPolygonF{{9, 5}, {16, 12}, {9, 19}});
    } else if (base == u"square") {
        p.drawRect(QRectF(6, 6, 12, 12));
    } else if (base == u"calendar") {
        p.drawRoundedRect(QRectF(4, 5, 16, 15), 2, 2);
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
    } else if (base == u"arrow.counterclockwise") {
        // Angles are in sixteenths of a degree: the arc starts at the top (90°) and runs 270°
        // counter-clockwise, leaving the top-right quarter open. The hook at (12,5) caps the arc's
        // starting point.
        p.drawArc(QRectF(5, 5, 14, 14), 90 * 16, 270 * 16);
        p.drawPolyline(QPolygonF{{12, 2}, {12, 5}, {15, 5}});
    } else if (base == u"book.pages") {
        p.drawRect(QRectF(6, 4, 12, 16));
        // On a filled page the lines take the window's colour, so they stay visible against the
        // ink fill.
        p.setPen(QPen(filled ? QGuiApplication::palette().color(QPalette::Window) : ink(), 1.5));
        for (const qreal y : {9.0, 12.0, 15.0})
            p.drawLine(QPointF(9, y), QPointF(15, y));
    } else if (base == u"checkmark.rectangle.stack") {
        p.drawRoundedRect(QRectF(4, 7, 16, 13), 2, 2);
        p.drawLine(QPointF(6, 4), QPointF(18, 4));
        // The tick is drawn in the window's colour on the filled variant, for the same reason as
        // the page lines above.
        p.setPen(QPen(filled ? QGuiApplication::palette().color(QPalette::Window) : ink(), 2));
        p.drawPolyline(QPolygonF{{8, 13}, {11, 16}, {16, 10}});
    } else if (base == u"video") {
        p.drawRoundedRect(QRectF(3, 7, 13, 10), 2, 2);
        p.drawPolygon(QPolygonF{{16, 11}, {21, 8}, {21, 16}, {16, 13}});
    } else if (base == u"line.3.horizontal") {
        for (const qreal y : {7.0, 12.0, 17.0})
            p.drawLine(QPointF(4, y), QPointF(20, y));
    } else if (base == u"sidebar.left") {
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawLine(QPointF(9, 5), QPointF(9, 19));
    } else {
        return false;
    }
    return true;
}

// Symbolic icons come as "<name>.symbolic.png" glyphs, which Qt's theme lookup
// does not find: look for them in the theme folders, and tint them in the text
// colour so they suit light and dark windows alike.
QIcon symbolicIcon(const QString &name)
{
    // Empty names are dropped and repeats removed, so no theme folder is searched twice.
    QStringList themes{QIcon::themeName(), QIcon::fallbackThemeName(), QStringLiteral("Adwaita")};
    themes.removeAll(QString());
    themes.removeDuplicates();
    QIcon icon;
    // Search path, then theme, then size. All sizes of one theme are gathered before the check
    // below, so one icon never mixes glyphs from two themes.
    for (const QString &base : QIcon::themeSearchPaths()) {
        for (const QString &theme : std::as_const(themes)) {
            for (const int size : {16, 24, 32, 48, 64}) {
                const QDir sizeDir(QStringLiteral("%1/%2/%3x%3").arg(base, theme).arg(size));
                if (!sizeDir.exists())
                    continue;
                // Within a size folder, the first context folder holding a loadable glyph wins.
                for (const QString &context : sizeDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    const QString file = sizeDir.filePath(context + u'/' + name + QStringLiteral(".symbolic.png"));
                    QPixmap glyph;
                    if (!QFileInfo::exists(file) || !glyph.load(file))
                        continue;
                    QPainter p(&glyph);
                    // SourceIn keeps the glyph's alpha and replaces its colour with ink().
                    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    p.fillRect(glyph.rect(), ink());
                    p.end();
                    icon.addPixmap(glyph);
                    break;
                }
            }
            // The first theme that yields any glyph ends the search; otherwise the null icon is
            // returned, and symbol() moves on.
            if (!icon.isNull())
                return icon;
        }
    }
    return icon;
}

} // namespace

QStringList Icons::knownSymbols()
{
    // QHash keys come in no set order; sorting gives a stable list.
    QStringList names = table().keys();
    names.sort();
    return names;
}

QStringList Icons::themeNames(const QString &name)
{
    // An unknown symbol gives an empty list.
    return table().value(name);
}

// Each pixmap is scaled by size / design. With design 24 and size 48 the factor is 2, so draw()
// always works in design units.
QIcon Icons::painted(qreal design, const QList<int> &sizes, const std::function<void(QPainter &)> &draw)
{
    QIcon icon;
    for (const int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / design, size / design);
        draw(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon Icons::drawn(const QString &name)
{
    // "car.side" and "car.side.fill" are matched by prefix. For example, "trash" has no line
    // drawing and comes out as a boxed "T".
    return painted(24, {16, 24, 32, 48}, [&name](QPainter &p) {
        if (name.startsWith(u"car.side"))
            drawCar(p, name.endsWith(u".fill"));
        else if (!drawSymbol(p, name))
            drawLetter(p, name);
    });
}

QIcon Icons::symbol(const QString &name)
{
    // Outside a full desktop session the theme is often unset or bare hicolor.
    static const bool themed = [] {
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor")
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(themed);
    // An unknown name gives an empty list, so the loop is skipped and the drawn icon is returned.
    for (const QString &themeName : table().value(name)) {
        if (themeName.endsWith(u"-symbolic")) {
            if (const QIcon icon = symbolicIcon(themeName); !icon.isNull())
                return icon;
        }
        // Reached for plain names, and for "-symbolic" names whose PNG glyph was not found.
        if (QIcon::hasThemeIcon(themeName))
            return QIcon::fromTheme(themeName);
    }
    return drawn(name);
}
