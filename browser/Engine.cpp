#include "browser/Engine.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QWebEngineUrlScheme>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace browser {
namespace {

ProxyAnswers &proxyAnswers()
{
    static ProxyAnswers answers;
    return answers;
}

} // namespace

void prepareEngine()
{
#ifdef Q_OS_UNIX
    // The engine refuses to run as root with its sandbox on; an ordinary user keeps it.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    // The window's own OpenGL composition and the engine's must share: the window meets the
    // engine's views only after its first frame.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static bool registered = false;
    if (!registered) {
        registered = true;
        // As a local scheme, the program's own pictures stay out of reach of pages from the web.
        QWebEngineUrlScheme qrc("qrc");
        qrc.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed
                     | QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(qrc);
    }
}

void useProxy(const EngineProxy &proxy)
{
    for (const auto &[name, value] : proxy.variables)
        if (!qEnvironmentVariableIsSet(name.constData()))
            qputenv(name.constData(), value);
    proxyAnswers() = ProxyAnswers(proxy.logins);
}

void answerProxy(const QUrl &address, QAuthenticator *authenticator, const QString &proxyHost)
{
    if (const std::optional<ProxyLogin> login = proxyAnswers().answer(proxyHost, address)) {
        authenticator->setUser(login->user);
        authenticator->setPassword(login->password);
    } else {
        // The engine takes an authenticator left as it came for an empty login.
        *authenticator = QAuthenticator();
    }
}

} // namespace browser
