#pragma once

#include <QMargins>
#include <QRect>

// Where the editor sheet goes and how tall it is, as it grows and shrinks with
// its sections: never past the screen's available area, so that its header
// (the close button) and its footer ("Ajouter", "Modifier", "Supprimer") stay
// in sight while the sections scroll between them.
namespace SheetFit {

struct Input {
    QRect area;          // the screen's available geometry
    QMargins frame;      // the window frame drawn around the sheet
    int frameTop = 0;    // where the frame's top is now
    int wanted = 0;      // the sheet's height with every section shown whole
    int chrome = 0;      // the sheet's least height without its sections' list
    int listMinimum = 0; // the least height the list asks for
};

struct Result {
    int height = 0;      // the sheet's height, frame excluded
    int listMinimum = 0; // the list's least height, less on a small screen
    int frameTop = 0;    // where the frame's top goes
};

// The sheet takes what it wants up to nine tenths of the available height,
// frame included; the list gives up some of its least height when the screen
// is too small for it. A sheet that would cross the bottom of the area moves
// up, never above the top.
Result fit(const Input &input);

} // namespace SheetFit
