#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;

// The program names its icons by symbol names ("chevron.left", "calendar", …)
// and finds them in the desktop's icon theme through one table; a symbol the
// theme lacks is drawn.
namespace Icons {

// The theme icon for the symbol, else the drawn one. Never null.
QIcon symbol(const QString &name);

// Theme names tried for a symbol, best first; empty for an unknown symbol.
QStringList themeNames(const QString &name);

// Every symbol of the table.
QStringList knownSymbols();

// The drawn stand-in for a symbol.
QIcon drawn(const QString &name);

// An icon drawn by `draw` on a `design`-unit square, rendered (antialiased, on
// a transparent ground) at each of `sizes` pixels.
QIcon painted(qreal design, const QList<int> &sizes, const std::function<void(QPainter &)> &draw);

} // namespace Icons
