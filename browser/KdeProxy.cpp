/*
 * Reads the proxy setting from KDE's kioslaverc files into a DesktopProxy. kdeProxy() merges the
 * files' groups into one, the least important file first, then lets ProxyType decide which keys
 * matter, and server() takes each proxy's text apart. The merged keys and the locks are carried
 * from one readGroup() call to the next, so the order of those calls decides which value wins.
 */
#include "browser/DesktopProxy.h"

#include <QFile>
#include <QHash>

namespace browser {
namespace {

using Group = QHash<QString, QString>;

// Undoes the escapes in a value: "a\sb" becomes "a b" and a doubled backslash a single one. An
// unknown escape keeps its letter, and a lone backslash at the end stays.
QString unescape(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) != u'\\' || i + 1 == value.size()) {
            out += value.at(i);
            continue;
        }
        const QChar c = value.at(++i);
        out += c == u's' ? QChar(u' ') : c == u't' ? QChar(u'\t')
                                     : c == u'n'   ? QChar(u'\n')
                                                   : c;
    }
    return out;
}

// Reads [Proxy Settings] of one file over what the files before it gave: a later file's keys
// replace the earlier ones' but for those an earlier file locked with [$i].
void readGroup(const QString &path, Group &group, QSet<QString> &locked, bool &groupLocked)
{
    QFile file(path);
    // A file that cannot be opened changes nothing; a group locked by an earlier file shuts out
    // the whole file.
    if (groupLocked || !file.open(QIODevice::ReadOnly))
        return;
    bool inGroup = false;
    bool lockingGroup = false;
    bool lockedHere = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Matching the start only lets "[Proxy Settings][$i]" through as well.
            inGroup = line.startsWith(QStringLiteral("[Proxy Settings]"));
            lockingGroup = inGroup && line.endsWith(QStringLiteral("[$i]"));
            lockedHere = lockedHere || lockingGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inGroup || eq <= 0)
            continue;
        QString key = line.left(eq).trimmed();
        bool lockKey = false;
        if (key.endsWith(u']')) {
            const qsizetype open = key.lastIndexOf(u'[');
            // For "httpProxy[$i]" open is 9, so options is "$i" and the key is cut back to
            // "httpProxy".
            const QString options = key.mid(open + 1, key.size() - open - 2);
            if (!options.startsWith(u'$'))
                continue; // a translation
            lockKey = options.contains(u'i');
            key = key.left(open).trimmed();
        }
        // This comes before the insert and the locking after it, so the value of the file that
        // sets the lock is the one that stays.
        if (locked.contains(key))
            continue;
        group.insert(key, unescape(line.mid(eq + 1).trimmed()));
        if (lockKey || lockingGroup)
            locked.insert(key);
    }
    // Set only at the end, so that the locking file itself is read to its last line.
    groupLocked = lockedHere;
}

// "http://host 8080", "http://host:8080", "host 8080", "socks://host 1080", "http://user:pw@host 3128".
DesktopProxy::Server server(QString value)
{
    value = value.trimmed();
    if (value.isEmpty() || value.startsWith(QStringLiteral("//:")))
        return {};
    const qsizetype space = value.indexOf(u' ');
    if (space > 0)
        value = value.left(space) + u':' + value.mid(space + 1).trimmed();
    // QUrl would otherwise take "host" in "host:8080" for the scheme.
    if (!value.contains(QStringLiteral("://")))
        value.prepend(QStringLiteral("http://"));
    const QUrl url(value);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QString scheme = url.scheme().toLower();
    if (scheme == u"socks")
        scheme = QStringLiteral("socks5");
    // QUrl gives -1 where no port is written; 0 stands for that in a Server.
    return {scheme, url.host(), std::max(url.port(), 0), url.userName(), url.password()};
}

} // namespace

DesktopProxy kdeProxy(const QProcessEnvironment &env)
{
    QString home = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (home.isEmpty())
        home = env.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
    QStringList dirs = env.value(QStringLiteral("XDG_CONFIG_DIRS")).split(u':', Qt::SkipEmptyParts);
    if (dirs.isEmpty())
        dirs = {QStringLiteral("/etc/xdg")};

    // The first of XDG_CONFIG_DIRS matters most, the user's own file more than any.
    Group group;
    QSet<QString> locked;
    bool groupLocked = false;
    // Walks the list backwards: for "/a:/b" it reads /b, then /a, and the user's file comes last,
    // each replacing keys not locked before.
    for (auto it = dirs.crbegin(); it != dirs.crend(); ++it)
        readGroup(*it + QStringLiteral("/kioslaverc"), group, locked, groupLocked);
    readGroup(home + QStringLiteral("/kioslaverc"), group, locked, groupLocked);

    DesktopProxy proxy;
    // A missing or unreadable number gives 0, which ends below with no proxy.
    const int type = group.value(QStringLiteral("ProxyType")).toInt();
    if (type == 2 || type == 3) {
        proxy.mode = DesktopProxy::Mode::Auto;
        // Type 3 leaves pacUrl empty, which engineProxy() passes on as an empty auto_proxy: find
        // the script on the network.
        if (type == 2) {
            proxy.pacUrl = group.value(QStringLiteral("Proxy Config Script")).trimmed();
            if (proxy.pacUrl.startsWith(u'/'))
                proxy.pacUrl = QUrl::fromLocalFile(proxy.pacUrl).toString(QUrl::FullyEncoded);
        }
        return proxy;
    }
    if (type != 1 && type != 4)
        return proxy;
    // 4: the keys name the environment variables that hold the values.
    auto value = [&](const char *key) {
        // With type 4, httpProxy=MY_PROXY yields what MY_PROXY holds; an unset variable yields an
        // empty text and so no server.
        const QString v = group.value(QString::fromLatin1(key));
        return type == 4 ? env.value(v.trimmed()) : v;
    };
    if (group.value(QStringLiteral("ReversedException")).trimmed().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) {
        // A proxy for the listed hosts only has no form among the engine's variables; the
        // program's own sites are not such hosts.
        qWarning("KDE's proxy for listed hosts only is not used; the program connects directly");
        // The mode is still None here, so engineProxy() adds no variables.
        return proxy;
    }
    proxy.mode = DesktopProxy::Mode::Manual;
    proxy.http = server(value("httpProxy"));
    proxy.https = server(value("httpsProxy"));
    proxy.socks = server(value("socksProxy"));
    // server() gives "host 1080" the scheme http, as none is written; in this key it means a SOCKS
    // proxy. A written socks4 is kept.
    if (proxy.socks.valid() && !proxy.socks.scheme.startsWith(QStringLiteral("socks")))
        proxy.socks.scheme = QStringLiteral("socks5");
    for (const QString &entry : value("NoProxyFor").split(u',', Qt::SkipEmptyParts))
        if (!entry.trimmed().isEmpty())
            proxy.ignoreHosts.append(entry.trimmed());
    return proxy;
}

} // namespace browser
