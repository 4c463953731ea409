#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace browser {

// The user name and password for the proxy at host.
struct ProxyLogin
{
    QString host;
    QString user;
    QString password;
    bool operator==(const ProxyLogin &) const = default;
};

// The desktop's own proxy setting, as GNOME or KDE keeps it.
struct DesktopProxy
{
    enum class Mode { None,
                      Manual,
                      Auto };
    struct Server
    {
        QString scheme; // "http", "https", "socks5", "socks4"
        QString host;
        int port = 0; // 0: the scheme's own
        QString user;
        QString password;
        bool valid() const { return !host.isEmpty(); }
    };

    Mode mode = Mode::None;
    Server http, https, socks;
    QStringList ignoreHosts;
    QString pacUrl; // Auto; empty: found on the network (WPAD)
};

// What the engine is told before it starts: the variables its network code reads at start, and
// the logins for the proxies that ask for one. The variables never carry a password.
struct EngineProxy
{
    QList<QPair<QByteArray, QByteArray>> variables;
    QList<ProxyLogin> logins;
};

// The environment's own proxy variables where it has any, as the engine reads them (they win);
// otherwise the setting of the desktop XDG_CURRENT_DESKTOP names. Needs no application and may
// run on any thread.
EngineProxy engineProxy(const QProcessEnvironment &env);

// The desktop's setting in the engine's terms.
EngineProxy engineProxy(const DesktopProxy &desktop);

// org.gnome.system.proxy through GSettings; None where the schema is not installed.
DesktopProxy gnomeProxy();

// KDE's kioslaverc: XDG_CONFIG_DIRS' files, then XDG_CONFIG_HOME's over them.
DesktopProxy kdeProxy(const QProcessEnvironment &env);

// Answers a proxy's request for a login once for each proxy and address: the engine asks again
// when the proxy refuses it, and would keep asking.
class ProxyAnswers
{
public:
    explicit ProxyAnswers(QList<ProxyLogin> logins = {}) : m_logins(std::move(logins)) {}
    std::optional<ProxyLogin> answer(const QString &proxyHost, const QUrl &address);

private:
    QList<ProxyLogin> m_logins;
    QSet<QString> m_answered;
};

} // namespace browser
