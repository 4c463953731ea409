#pragma once

#include "browser/DesktopProxy.h"

class QAuthenticator;
class QUrl;

namespace browser {

// Call before QApplication exists: settles what the browser engine reads once at start-up.
void prepareEngine();

// Call before the first browser: the engine reads its proxy variables once, when it starts.
// The environment's own values stay.
void useProxy(const EngineProxy &proxy);

// A proxy asks the browser for a login: the one the setting holds, once for each address;
// without one the request is refused and its page fails.
void answerProxy(const QUrl &address, QAuthenticator *authenticator, const QString &proxyHost);

} // namespace browser
