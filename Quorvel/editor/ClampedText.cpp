/*
 * Lays the text out with QTextLayout at the given width, one QTextLine per shown line, until the
 * line budget is reached. Then the rest of the text becomes the last line, elided.
 */
#include "editor/ClampedText.h"

#include <QFont>
#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

QStringList clampedLines(const QString &text, const QFont &font, int width, int maxLines, const QPaintDevice *device)
{
    QStringList lines;
    // A budget of zero or fewer lines gives an empty list.
    if (maxLines < 1)
        return lines;
    // A zero or negative width is laid out as one pixel wide.
    const int room = std::max(1, width);
    QString laid = text;
    // QTextLayout breaks lines at LineSeparator but not at '\n', so the text's line breaks are
    // swapped for it.
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics metrics = device ? QFontMetrics(font, device) : QFontMetrics(font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        // With maxLines 3, the third line created takes everything from its start onward and ends
        // the loop, so the text beyond it never gets its own lines.
        if (lines.size() == maxLines - 1) {
            QString rest = laid.mid(line.textStart());
            rest.replace(QChar::LineSeparator, u' ');
            lines.append(metrics.elidedText(rest, Qt::ElideRight, room));
            break;
        }
        QStringView shown = QStringView(laid).mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        lines.append(shown.toString());
    }
    layout.endLayout();
    return lines;
}
