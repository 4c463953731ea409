#pragma once

class TForm4;

namespace app {

// Makes the main window usable with a screen reader and with the keyboard alone, beyond what the
// form says (the tab order, the labels' buddies, the fixed names): every control gets a name to
// be read out from its caption, or for edits and lists from the label that is their buddy; a
// row of radio buttons is one tab stop; push buttons (the side panel's headers among them) take
// Enter as well as Space, and F10 opens the menu bar. Called once, when the window is built.
void prepareWindow(TForm4 *window);

} // namespace app
