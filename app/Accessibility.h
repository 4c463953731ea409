#pragma once

class TForm4;

namespace accessibility {

// Makes the main window usable with a screen reader and with the keyboard alone: every control
// gets a name to be read out (its caption, or for edits and lists what they hold), the tab order
// follows the layout, push buttons (the side panel's headers among them) take Enter as well as
// Space, and F10 opens the menu bar. Called once, when the window is built.
void prepareWindow(TForm4 *window);

} // namespace accessibility
