#pragma once

#include <QColor>
#include <QHash>
#include <QString>

// "#RRGGBB" in upper-case hex, each component cut toward zero; "#000000" for a
// colour without red, green and blue.
QString hexString(const QColor &color);

// Colour texts by pseudo to colours: every "#" is dropped; what is left must be
// six characters whose leading hexadecimal digits give 0xRRGGBB, else black.
QHash<QString, QColor> colorsFromHex(const QHash<QString, QString> &texts);
// Colours by pseudo to their "#RRGGBB" texts.
QHash<QString, QString> colorsToHex(const QHash<QString, QColor> &colors);
