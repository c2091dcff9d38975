#pragma once

#include <QColor>

// The named colours of the program, in one place. The values are the usual
// light-appearance system colours, so that people's default colour and the
// grid's accents look alike on every desktop.
namespace Palette {

QColor blue();
QColor orange();
QColor red();
QColor green();
QColor yellow();
QColor purple();
QColor pink();
QColor teal();
QColor indigo();
QColor brown();
QColor gray();
QColor white();
QColor black();

// `color` at `opacity` (0…1): the colour's own alpha multiplied by it.
QColor withOpacity(QColor color, qreal opacity);

} // namespace Palette
