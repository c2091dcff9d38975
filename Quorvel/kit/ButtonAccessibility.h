#pragma once

// Screen readers (and scripts that drive the window through the desktop's
// accessibility bus) "toggle" a checkable button. Qt answers that by flipping
// the button's checked look alone: nothing that listens for a click hears it,
// so a toolbar toggle, a person chip or a preference switch would change its
// look and not what it stands for. Once installed, pressing or toggling a
// button through accessibility clicks it, as the mouse does; its name, role,
// states and menu stay as Qt gives them.
namespace ButtonAccessibility {

// Installs the accessibility factory for buttons (once; later calls do
// nothing). It must come before the buttons are made: Qt settles a button's
// accessibility as the button is built. Check boxes and radio buttons keep
// Qt's own handling.
void install();

} // namespace ButtonAccessibility
