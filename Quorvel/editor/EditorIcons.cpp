/*
 * Draws the sheet's symbols and the logo as vector paths, which Icons::painted turns into icons.
 * Each symbol is stroked with one round-capped pen in the given colour on a 24-unit square.
 * Cut-outs use Clear composition so that the background shows through. The logo uses fixed colours
 * on a 128-unit square.
 */
#include "editor/EditorIcons.h"

#include "platform/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace EditorIcons {

namespace {

// Draws on a 24-unit square.
void drawSymbol(QPainter &p, const QString &name, const QColor &color)
{
    // Every stroke shares this 2.2-unit round pen; the fills use the same colour.
    const QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == u"magnifyingglass") {
        p.drawEllipse(QRectF(4, 4, 11, 11));
        p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
    } else if (name == u"arrow.counterclockwise.square.fill") {
        QPainterPath square;
        square.addRoundedRect(QRectF(2, 2, 20, 20), 5, 5);
        p.fillPath(square, color);
        // The arrow is cut out of the filled square.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawArc(QRectF(7, 7, 10, 10), 90 * 16, 270 * 16);
        // A short hook at the top of the arc makes the arrowhead.
        p.drawPolyline(QPolygonF{{11, 4.5}, {12, 7}, {9.5, 8.5}});
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (name == u"video" || name == u"video.badge.plus") {
        QPainterPath body;
        body.addRoundedRect(QRectF(2, 7, 13, 10), 2.5, 2.5);
        p.fillPath(body, color);
        p.setBrush(color);
        p.drawPolygon(QPolygonF{{15.5, 11}, {21, 7.5}, {21, 16.5}, {15.5, 13}});
        if (name == u"video.badge.plus") {
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8.5, 9.5), QPointF(8.5, 14.5));
            p.drawLine(QPointF(6, 12), QPointF(11, 12));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    } else if (name == u"link") {
        // Two overlapping rounded links are drawn about the centre, turned by −45°.
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-9.5, -3.2, 10, 6.4), 3.2, 3.2);
        p.drawRoundedRect(QRectF(-0.5, -3.2, 10, 6.4), 3.2, 3.2);
        p.resetTransform();
    } else if (name == u"xmark") {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    } else {
        // Any other name falls through to an empty square frame.
        p.drawRect(QRectF(4, 4, 16, 16));
    }
}

} // namespace

QIcon symbol(const QString &name, const QColor &color)
{
    // A 24-unit design, asked for at 16, 24, 32 and 48 pixels.
    return Icons::painted(24, {16, 24, 32, 48}, [&](QPainter &p) { drawSymbol(p, name, color); });
}

QIcon logo()
{
    return Icons::painted(128, {24, 48, 96}, [](QPainter &p) {
        const QColor ink(0x2b, 0x3a, 0x55);
        p.setPen(QPen(ink, 6));
        p.setBrush(QColor(0xf4, 0xf6, 0xfa));
        p.drawRoundedRect(QRectF(8, 14, 112, 104), 14, 14);
        QPainterPath band;
        // The band traces the page's top edge with its rounded corners down to y = 42 on both
        // sides, then closes straight across.
        band.moveTo(8, 42);
        band.lineTo(8, 28);
        band.arcTo(QRectF(8, 14, 28, 28), 180, -90);
        band.lineTo(106, 14);
        band.arcTo(QRectF(92, 14, 28, 28), 90, -90);
        band.lineTo(120, 42);
        band.closeSubpath();
        p.fillPath(band, QColor(0x00, 0x7a, 0xff));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Two tabs stand from y = 6 across the page's top edge at y = 14.
        p.drawRoundedRect(QRectF(32, 6, 8, 20), 4, 4);
        p.drawRoundedRect(QRectF(88, 6, 8, 20), 4, 4);
        p.setBrush(QColor(0xff, 0x95, 0x00));
        p.drawRoundedRect(QRectF(32, 54, 18, 32), 4, 4);
        p.setBrush(QColor(0x34, 0xc7, 0x59));
        p.drawRoundedRect(QRectF(74, 70, 18, 38), 4, 4);
    });
}

} // namespace EditorIcons
