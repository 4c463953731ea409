#include "browser/BrowserView.h"

// The interface's signals live in this target, so that its users need no engine to link.
