#pragma once

#include "browser/BrowserView.h"

// The engine's browsers, for the tests that link it (set by their main, see TestMain.h); empty
// in the tests that do not.
inline browser::BrowserFactory realBrowsers;
