#pragma once

namespace app {

// Call before QApplication exists: picks the window system the windows keep their places and
// fixed frame on, unless the user chose one with QT_QPA_PLATFORM.
void choosePlatform();

} // namespace app
