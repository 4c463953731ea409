/*
 * Turns the proxy setting of the environment or the desktop into variables and logins for the
 * engine, and hands out those logins when a proxy asks. The environment is looked at first; only
 * when it decides nothing does XDG_CURRENT_DESKTOP pick gnomeProxy() or kdeProxy(), whose result
 * the other engineProxy() translates. Server addresses are written without user or password: these
 * go into the logins, which ProxyAnswers later finds by host.
 */
#include "browser/DesktopProxy.h"

namespace browser {
namespace {

// The engine looks a variable up as named, then in the other case (http_proxy, HTTP_PROXY).
std::optional<QString> engineVariable(const QProcessEnvironment &env, const QString &name)
{
    // Being set is what counts, not having a value: an empty http_proxy hides a filled HTTP_PROXY.
    if (env.contains(name))
        return env.value(name);
    const QString other = name.at(0).isLower() ? name.toUpper() : name.toLower();
    if (env.contains(other))
        return env.value(other);
    return std::nullopt;
}

const QStringList ProxyVariables{QStringLiteral("all_proxy"), QStringLiteral("http_proxy"),
                                 QStringLiteral("https_proxy"), QStringLiteral("ftp_proxy"),
                                 QStringLiteral("SOCKS_SERVER")};

// Whether the engine finds a setting of its own in the environment.
bool environmentDecides(const QProcessEnvironment &env)
{
    if (engineVariable(env, QStringLiteral("auto_proxy")))
        return true; // even empty: find the script on the network
    // A no_proxy alone is enough to keep the desktop's setting out; blank values count as unset.
    for (const QString &name : ProxyVariables + QStringList{QStringLiteral("no_proxy")})
        if (!engineVariable(env, name).value_or(QString()).trimmed().isEmpty())
            return true;
    return false;
}

// Collects the logins written into the variables: "user:pw@host:3128" gives host, user and pw. The
// order matters, as ProxyAnswers takes the first login whose host matches.
QList<ProxyLogin> environmentLogins(const QProcessEnvironment &env)
{
    QList<ProxyLogin> logins;
    for (const QString &name : ProxyVariables) {
        QString value = engineVariable(env, name).value_or(QString()).trimmed();
        if (value.isEmpty())
            continue;
        // Without a scheme QUrl would not find the host in "host:3128".
        if (!value.contains(QStringLiteral("://")))
            value.prepend(QStringLiteral("http://"));
        const QUrl url(value);
        ProxyLogin login{url.host(), url.userName(), url.password()};
        // One proxy often serves several variables, so the same login may turn up again.
        if (!login.user.isEmpty() && !login.host.isEmpty() && !logins.contains(login))
            logins.append(login);
    }
    return logins;
}

// The names are compared in lower case, so entries added here must be lower case too.
bool isGnome(const QString &desktop)
{
    static const QStringList names{QStringLiteral("gnome"), QStringLiteral("unity"), QStringLiteral("x-cinnamon"),
                                   QStringLiteral("cinnamon"), QStringLiteral("pantheon"), QStringLiteral("budgie")};
    return names.contains(desktop.toLower());
}

QByteArray serverAddress(const DesktopProxy::Server &server)
{
    QString host = server.host;
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    QString address = (server.scheme.isEmpty() ? QStringLiteral("http") : server.scheme) + QStringLiteral("://") + host;
    if (server.port > 0)
        address += u':' + QString::number(server.port);
    return address.toUtf8();
}

// GNOME writes "::1" where the engine expects the bracketed form of an address.
QString bypassEntry(QString entry)
{
    entry = entry.trimmed();
    // Two colons or more mean a bare IPv6 address: "host:8080" has one and stays, and so does a
    // range such as "fe80::/10".
    if (entry.count(u':') > 1 && !entry.startsWith(u'[') && !entry.contains(u'/'))
        entry = u'[' + entry + u']';
    return entry;
}

} // namespace

EngineProxy engineProxy(const DesktopProxy &desktop)
{
    EngineProxy engine;
    if (desktop.mode == DesktopProxy::Mode::Auto) {
        engine.variables.append({"auto_proxy", desktop.pacUrl.toUtf8()});
        return engine;
    }
    if (desktop.mode != DesktopProxy::Mode::Manual)
        return engine;
    // As on the desktop: each scheme its own proxy, SOCKS for a scheme without one.
    const DesktopProxy::Server &forHttp = desktop.http.valid() ? desktop.http : desktop.socks;
    // Both are references into desktop and may name the same socks server.
    const DesktopProxy::Server &forHttps = desktop.https.valid() ? desktop.https : desktop.socks;
    if (forHttp.valid())
        engine.variables.append({"http_proxy", serverAddress(forHttp)});
    if (forHttps.valid())
        engine.variables.append({"https_proxy", serverAddress(forHttps)});
    // Without a server to use, a bypass list alone is not passed on.
    if (engine.variables.isEmpty())
        return engine;
    QStringList bypass;
    for (const QString &entry : desktop.ignoreHosts)
        if (!entry.trimmed().isEmpty())
            bypass.append(bypassEntry(entry));
    if (!bypass.isEmpty())
        engine.variables.append({"no_proxy", bypass.join(u',').toUtf8()});
    // When both schemes fell back to socks, the second round finds the login already there.
    for (const DesktopProxy::Server *server : {&forHttp, &forHttps}) {
        const ProxyLogin login{server->host, server->user, server->password};
        if (!login.user.isEmpty() && !engine.logins.contains(login))
            engine.logins.append(login);
    }
    return engine;
}

EngineProxy engineProxy(const QProcessEnvironment &env)
{
    // The variables stay empty, since the engine reads the environment itself; only the logins
    // have to be passed on.
    if (environmentDecides(env))
        return {{}, environmentLogins(env)};
    // The value is a list: in "ubuntu:GNOME" the first name matches nothing and the second
    // decides. The first known desktop ends the search, even when it has no proxy set.
    for (const QString &desktop : env.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts)) {
        if (isGnome(desktop))
            return engineProxy(gnomeProxy());
        if (desktop.compare(QStringLiteral("KDE"), Qt::CaseInsensitive) == 0)
            return engineProxy(kdeProxy(env));
    }
    return {};
}

std::optional<ProxyLogin> ProxyAnswers::answer(const QString &proxyHost, const QUrl &address)
{
    QString host = proxyHost;
    // Lets "[::1]" match a login stored as "::1".
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    for (const ProxyLogin &login : m_logins) {
        if (login.host.compare(host, Qt::CaseInsensitive) != 0)
            continue;
        const QString key = host.toLower() + u' ' + QString::fromLatin1(address.toEncoded());
        // A second request for the same host and address means the login was refused, so the
        // search ends here without trying another.
        if (m_answered.contains(key))
            return std::nullopt;
        m_answered.insert(key);
        return login;
    }
    return std::nullopt;
}

} // namespace browser
