/*
 * Draws a person chip as a row of the people sidebar, taking selection, colour and clicks from
 * PersonChip. The row sizes itself to the bold name and paints a capsule no wider than the row,
 * filled with the person's colour at the chip opacity. The name is elided once the row is narrower
 * than that capsule. A right click opens a menu whose only action emits changeColorRequested with
 * the row's user.
 */
#include "shell/PersonRow.h"

#include "kit/Palette.h"
#include "kit/WindowRules.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int verticalPadding = 2;
constexpr int horizontalPadding = 15;
constexpr int rowMargin = 2; // between the capsule and the row's edge

QFont headlineFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

} // namespace

PersonRow::PersonRow(QuorvelAPI &client, const User &user, QWidget *parent)
    : PersonChip(client, user, parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize PersonRow::sizeHint() const
{
    const QFontMetrics metrics(headlineFont(font()));
    // The name's bold advance plus padding and margin on each side: a name 80 pixels wide asks for
    // 80 + 30 + 4 = 114 pixels.
    return QSize(metrics.horizontalAdvance(text()) + 2 * horizontalPadding + 2 * rowMargin,
                 metrics.height() + 2 * verticalPadding + 2 * rowMargin);
}

QSize PersonRow::minimumSizeHint() const
{
    // Only the padding as minimum width, so a layout may make the row narrower than the name;
    // paintEvent then elides it.
    return QSize(2 * horizontalPadding, sizeHint().height());
}

void PersonRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString pseudo = text();
    const QFontMetrics metrics(headlineFont(font()));
    const int textWidth = metrics.horizontalAdvance(pseudo);
    // The capsule never passes the row's margins: in a row 100 wide, a name of 120 gives min(96,
    // 150) = 96, leaving room = 66 for the name, which is elided.
    const int capsuleWidth = qMin(width() - 2 * rowMargin, textWidth + 2 * horizontalPadding);
    const QRectF capsule(rowMargin, rowMargin, capsuleWidth, height() - 2 * rowMargin);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    const bool selected = isSelected();
    // The chip opacity applies to the fill only; the text below is drawn at full opacity.
    p.setOpacity(WindowRules::chipOpacity(selected));
    p.fillPath(path, color());
    // White on a faded capsule cannot be read on a light sidebar: the name of
    // a person not shown is written in the text colour, softened.
    p.setOpacity(1.0);
    p.setFont(headlineFont(font()));
    p.setPen(selected ? Palette::white() : Palette::withOpacity(palette().color(QPalette::WindowText), 0.6));
    const int room = capsuleWidth - 2 * horizontalPadding;
    // The text rectangle is the capsule less its padding; a name that fits the room is drawn whole
    // rather than passed through elision.
    p.drawText(capsule.adjusted(horizontalPadding, 0, -horizontalPadding, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
               textWidth <= room ? pseudo : metrics.elidedText(pseudo, Qt::ElideRight, room));
}

void PersonRow::contextMenuEvent(QContextMenuEvent *event)
{
    // Parented to the row and deleted once closed, so each right click makes a fresh menu that
    // does not pile up.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *change = menu->addAction(QStringLiteral("Changer la couleur"));
    connect(change, &QAction::triggered, this, [this] { Q_EMIT changeColorRequested(user()); });
    menu->popup(event->globalPos());
}
