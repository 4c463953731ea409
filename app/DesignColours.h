#pragma once

class TForm4;

namespace app {

// The design fixes the backgrounds of the window's own areas (silver around the controls and
// behind the menu bar, the keyword list's silver, the address list's white, the log's black);
// the texts on them must read on those backgrounds whatever the desktop's theme, so they take
// the colours a light desktop gives them. Controls on the desktop's own backgrounds (edits,
// buttons, the message memo, selections, open menus) keep the desktop's colours.
void holdDesignColours(TForm4 &window);

} // namespace app
