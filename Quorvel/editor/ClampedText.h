#pragma once

#include <QString>
#include <QStringList>

class QFont;
class QPaintDevice;

// A text of any length shown on a few lines of a given width: the chooser's
// rows and the sheet's message line. Lines break where QPainter's word wrap
// breaks them (at spaces, or anywhere in a word wider than the width); a line
// break of the text starts a new line. The last line allowed takes the rest
// of the text, its line breaks as spaces, cut with "…" when it is wider.
//
// Each line comes without the spaces or the line break it ends with. The
// fonts are measured for `device` (a widget), as it draws them.
QStringList clampedLines(const QString &text, const QFont &font, int width, int maxLines,
                         const QPaintDevice *device = nullptr);
