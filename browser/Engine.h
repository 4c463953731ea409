#pragma once

namespace browser {

// Call before QApplication exists: settles what the browser engine reads once at start-up.
void prepareEngine();

} // namespace browser
