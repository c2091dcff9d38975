#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The sheet's symbols, drawn in one colour so that they read on the tinted
// buttons they sit on, and the program's logo for the header.
namespace EditorIcons {

// "magnifyingglass", "arrow.counterclockwise.square.fill", "video",
// "video.badge.plus", "link", "xmark". Never null: an unknown name gives an
// empty square frame.
QIcon symbol(const QString &name, const QColor &color);

// The logo ("logo-quorvel"): a week page in its own colours.
QIcon logo();

} // namespace EditorIcons
