/*
 * Named colours, built fresh as opaque QColor values on each call, plus an opacity helper.
 * withOpacity multiplies the colour's existing alpha by the opacity clamped to 0..1. An opaque
 * colour at 0.5 gets alpha 0.5, an opacity of 2 leaves it unchanged, and -1 makes it fully
 * transparent.
 */
#include "kit/Palette.h"

namespace Palette {

QColor blue() { return QColor(0x00, 0x7A, 0xFF); }
QColor orange() { return QColor(0xFF, 0x95, 0x00); }
QColor red() { return QColor(0xFF, 0x3B, 0x30); }
QColor green() { return QColor(0x34, 0xC7, 0x59); }
QColor yellow() { return QColor(0xFF, 0xCC, 0x00); }
QColor purple() { return QColor(0xAF, 0x52, 0xDE); }
QColor pink() { return QColor(0xFF, 0x2D, 0x55); }
QColor teal() { return QColor(0x30, 0xB0, 0xC7); }
QColor indigo() { return QColor(0x58, 0x56, 0xD6); }
QColor brown() { return QColor(0xA2, 0x84, 0x5E); }
QColor gray() { return QColor(0x8E, 0x8E, 0x93); }
QColor white() { return QColor(0xFF, 0xFF, 0xFF); }
QColor black() { return QColor(0x00, 0x00, 0x00); }

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * qBound(0.0, opacity, 1.0)));
    return color;
}

} // namespace Palette
