#pragma once

// The time grid's blocks are drawn by the grid, not widgets of their own;
// this makes them known to screen readers (and to tests that drive the window
// through the desktop's accessibility bus) as buttons named by their title,
// children of the grid, at their place on the screen. Pressing one opens the
// editor on its item, as a click does; its menu action opens its context
// menu. An item block's meeting button is a button of its own inside it.
// The band's all-day chips are buttons too: pressing one opens the editor,
// and their menu can be shown.
namespace GridAccessibility {

// Installs the accessibility factory for the grid and its blocks (once).
void install();

} // namespace GridAccessibility
