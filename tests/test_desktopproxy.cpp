#include "browser/DesktopProxy.h"

#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gio/gio.h>

using browser::EngineProxy;
using browser::ProxyLogin;

namespace {

const char *const Schemas[] = {"org.gnome.system.proxy", "org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
                               "org.gnome.system.proxy.ftp", "org.gnome.system.proxy.socks"};

// Back to the schema's defaults, then the row's "schema key value" lines (GVariant text) on top.
void setGnome(const QStringList &lines)
{
    for (const char *id : Schemas) {
        GSettings *s = g_settings_new(id);
        GSettingsSchema *schema = nullptr;
        g_object_get(s, "settings-schema", &schema, nullptr);
        gchar **keys = g_settings_schema_list_keys(schema);
        for (gchar **k = keys; *k; ++k)
            g_settings_reset(s, *k);
        g_strfreev(keys);
        g_settings_schema_unref(schema);
        g_object_unref(s);
    }
    for (const QString &line : lines) {
        const QStringList parts = line.split(u' ');
        const QByteArray id = "org.gnome.system." + parts.at(0).toUtf8();
        GSettings *s = g_settings_new(id.constData());
        GVariant *value = g_variant_parse(nullptr, parts.mid(2).join(u' ').toUtf8().constData(), nullptr, nullptr, nullptr);
        QVERIFY2(value, qPrintable(line));
        QVERIFY2(g_settings_set_value(s, parts.at(1).toUtf8().constData(), value), qPrintable(line));
        g_object_unref(s);
    }
}

QStringList variables(const EngineProxy &p)
{
    QStringList out;
    for (const auto &[name, value] : p.variables)
        out << QString::fromUtf8(name + '=' + value);
    return out;
}

QStringList logins(const QList<ProxyLogin> &list)
{
    QStringList out;
    for (const ProxyLogin &l : list)
        out << l.host + u' ' + l.user + u' ' + l.password;
    return out;
}

} // namespace

// The desktop's proxy setting as the engine gets it, read from a private GSettings backend (in
// memory) and private kioslaverc files.
class TestDesktopProxy : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("GSETTINGS_BACKEND", "memory");
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
        QVERIFY2(schema, "org.gnome.system.proxy is not installed (gsettings-desktop-schemas)");
        g_settings_schema_unref(schema);
    }

    void engineSetting_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("gnome");
        QTest::addColumn<QByteArray>("kdeUser");   // XDG_CONFIG_HOME/kioslaverc
        QTest::addColumn<QByteArray>("kdeSystem"); // the first of XDG_CONFIG_DIRS
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("logins");

        const QStringList gnome{QStringLiteral("XDG_CURRENT_DESKTOP=GNOME")};
        const QStringList kde{QStringLiteral("XDG_CURRENT_DESKTOP=KDE")};
        const QStringList manual{QStringLiteral("proxy mode 'manual'"), QStringLiteral("proxy.http host 'proxy.example'"),
                                 QStringLiteral("proxy.http port 3128")};
        const QString defaultBypass = QStringLiteral("no_proxy=localhost,127.0.0.0/8,[::1]");
        const QStringList none;

        QTest::newRow("gnome none") << gnome << QStringList{QStringLiteral("proxy mode 'none'"), QStringLiteral("proxy.http host 'proxy.example'")}
                                    << QByteArray() << QByteArray() << none << none;
        QTest::newRow("gnome manual, http only")
            << gnome << manual << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128"), defaultBypass} << none;
        QTest::newRow("gnome manual, http and https")
            << gnome << manual + QStringList{QStringLiteral("proxy.https host 'secure.example'"), QStringLiteral("proxy.https port 8443")}
            << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128"), QStringLiteral("https_proxy=http://secure.example:8443"), defaultBypass}
            << none;
        QTest::newRow("gnome manual, ignore-hosts")
            << gnome << manual + QStringList{QStringLiteral("proxy ignore-hosts ['*.corp.example', '.intra', '10.0.0.0/8', 'fe80::/10', '::1', 'wiki:8080', ' ']")}
            << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128"),
                           QStringLiteral("no_proxy=*.corp.example,.intra,10.0.0.0/8,fe80::/10,[::1],wiki:8080")}
            << none;
        QTest::newRow("gnome manual, no bypass")
            << gnome << manual + QStringList{QStringLiteral("proxy ignore-hosts @as []")} << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128")} << none;
        QTest::newRow("gnome manual, socks only")
            << gnome << QStringList{QStringLiteral("proxy mode 'manual'"), QStringLiteral("proxy.socks host 'socks.example'"), QStringLiteral("proxy.socks port 1080")}
            << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=socks5://socks.example:1080"), QStringLiteral("https_proxy=socks5://socks.example:1080"), defaultBypass}
            << none;
        QTest::newRow("gnome manual, socks for https")
            << gnome << manual + QStringList{QStringLiteral("proxy.socks host 'socks.example'"), QStringLiteral("proxy.socks port 1080")}
            << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128"), QStringLiteral("https_proxy=socks5://socks.example:1080"), defaultBypass}
            << none;
        QTest::newRow("gnome manual, no host") << gnome << QStringList{QStringLiteral("proxy mode 'manual'")}
                                               << QByteArray() << QByteArray() << none << none;
        QTest::newRow("gnome manual, port 0, an address")
            << gnome << QStringList{QStringLiteral("proxy mode 'manual'"), QStringLiteral("proxy.http host '2001:db8::7'"), QStringLiteral("proxy.http port 0")}
            << QByteArray() << QByteArray() << QStringList{QStringLiteral("http_proxy=http://[2001:db8::7]"), defaultBypass} << none;
        QTest::newRow("gnome auto") << gnome << QStringList{QStringLiteral("proxy mode 'auto'"), QStringLiteral("proxy autoconfig-url 'http://wpad.example/proxy.pac'")}
                                    << QByteArray() << QByteArray() << QStringList{QStringLiteral("auto_proxy=http://wpad.example/proxy.pac")} << none;
        QTest::newRow("gnome auto, found on the network") << gnome << QStringList{QStringLiteral("proxy mode 'auto'")} << QByteArray() << QByteArray()
                                                          << QStringList{QStringLiteral("auto_proxy=")} << none;
        QTest::newRow("gnome credentials")
            << gnome << manual + QStringList{QStringLiteral("proxy.http use-authentication true"), QStringLiteral("proxy.http authentication-user 'anna'"), QStringLiteral("proxy.http authentication-password 's3cret:@/x'")}
            << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128"), defaultBypass}
            << QStringList{QStringLiteral("proxy.example anna s3cret:@/x")};
        QTest::newRow("gnome credentials, not used")
            << gnome << manual + QStringList{QStringLiteral("proxy.http authentication-user 'anna'"), QStringLiteral("proxy.http authentication-password 's3cret'")}
            << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128"), defaultBypass} << none;
        QTest::newRow("gnome among desktops") << QStringList{QStringLiteral("XDG_CURRENT_DESKTOP=ubuntu:GNOME")} << manual
                                              << QByteArray() << QByteArray()
                                              << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128"), defaultBypass} << none;
        QTest::newRow("no desktop named") << QStringList{} << manual << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.example 3128\n")
                                          << QByteArray() << none << none;
        QTest::newRow("gnome desktop, kioslaverc unread")
            << gnome << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.example 3128\n") << QByteArray()
            << none << none;

        QTest::newRow("kde manual")
            << kde << manual
            << QByteArray("[General]\nProxyType=0\n\n[Proxy Settings]\nNoProxyFor=localhost, .corp.example,127.0.0.1\nProxyType=1\n"
                          "httpProxy=http://kde.example 3128\nhttpsProxy=http://kde.example:3129\nsocksProxy=\n")
            << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://kde.example:3128"), QStringLiteral("https_proxy=http://kde.example:3129"),
                           QStringLiteral("no_proxy=localhost,.corp.example,127.0.0.1")}
            << none;
        QTest::newRow("kde manual, socks and bare host")
            << kde << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=plain.example 8080\nsocksProxy=socks://socks.example 1080\n")
            << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://plain.example:8080"), QStringLiteral("https_proxy=socks5://socks.example:1080")} << none;
        QTest::newRow("kde none") << kde << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=0\nhttpProxy=http://kde.example 3128\n")
                                  << QByteArray() << none << none;
        QTest::newRow("kde script") << kde << QStringList{}
                                    << QByteArray("[Proxy Settings]\nProxyType=2\nProxy Config Script=http://wpad.example/kde.pac\n")
                                    << QByteArray() << QStringList{QStringLiteral("auto_proxy=http://wpad.example/kde.pac")} << none;
        QTest::newRow("kde script file") << kde << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=2\nProxy Config Script=/etc/my proxy.pac\n")
                                         << QByteArray() << QStringList{QStringLiteral("auto_proxy=file:///etc/my%20proxy.pac")} << none;
        QTest::newRow("kde found on the network") << kde << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=3\n")
                                                  << QByteArray() << QStringList{QStringLiteral("auto_proxy=")} << none;
        QTest::newRow("kde variables named")
            << kde + QStringList{QStringLiteral("CORP_PROXY=http://corp.example:8080"), QStringLiteral("CORP_BYPASS=.corp.example")}
            << QStringList{}
            << QByteArray("[Proxy Settings]\nProxyType=4\nhttpProxy=CORP_PROXY\nhttpsProxy=CORP_PROXY\nNoProxyFor=CORP_BYPASS\n")
            << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://corp.example:8080"), QStringLiteral("https_proxy=http://corp.example:8080"),
                           QStringLiteral("no_proxy=.corp.example")}
            << none;
        QTest::newRow("kde system file") << kde << QStringList{} << QByteArray()
                                         << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=http://site.example 3128\n")
                                         << QStringList{QStringLiteral("http_proxy=http://site.example:3128")} << none;
        QTest::newRow("kde user file over system file")
            << kde << QStringList{} << QByteArray("[Proxy Settings]\nhttpProxy=http://mine.example 3128\n")
            << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=http://site.example 3128\n")
            << QStringList{QStringLiteral("http_proxy=http://mine.example:3128")} << none;
        QTest::newRow("kde locked system key")
            << kde << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=0\nhttpProxy=http://mine.example 3128\n")
            << QByteArray("[Proxy Settings]\nProxyType[$i]=1\nhttpProxy=http://site.example 3128\n")
            << QStringList{QStringLiteral("http_proxy=http://mine.example:3128")} << none;
        QTest::newRow("kde locked system group")
            << kde << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=0\nhttpProxy=http://mine.example 3128\n")
            << QByteArray("[Proxy Settings][$i]\nProxyType=1\nhttpProxy=http://site.example 3128\n")
            << QStringList{QStringLiteral("http_proxy=http://site.example:3128")} << none;
        QTest::newRow("kde credentials")
            << kde << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=http://bo:pa%20ss@kde.example 3128\n") << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://kde.example:3128")} << QStringList{QStringLiteral("kde.example bo pa ss")};
        QTest::newRow("kde proxy for listed hosts only")
            << kde << QStringList{} << QByteArray("[Proxy Settings]\nProxyType=1\nReversedException=true\nhttpProxy=http://kde.example 3128\n")
            << QByteArray() << none << none;

        QTest::newRow("environment wins over gnome") << gnome + QStringList{QStringLiteral("http_proxy=http://env.example:1")} << manual
                                                     << QByteArray() << QByteArray() << none << none;
        QTest::newRow("environment in capitals") << gnome + QStringList{QStringLiteral("HTTPS_PROXY=http://env.example:1")} << manual
                                                 << QByteArray() << QByteArray() << none << none;
        QTest::newRow("environment's bypass alone") << gnome + QStringList{QStringLiteral("no_proxy=.corp.example")} << manual
                                                    << QByteArray() << QByteArray() << none << none;
        QTest::newRow("environment's empty script address") << gnome + QStringList{QStringLiteral("auto_proxy=")} << manual
                                                            << QByteArray() << QByteArray() << none << none;
        QTest::newRow("environment wins over kde")
            << kde + QStringList{QStringLiteral("all_proxy=socks5://env.example:1080")} << QStringList{}
            << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.example 3128\n") << QByteArray() << none << none;
        QTest::newRow("environment's credentials")
            << gnome + QStringList{QStringLiteral("http_proxy=http://eve:p%40ss@env.example:3128"), QStringLiteral("https_proxy=http://eve:p%40ss@env.example:3128"), QStringLiteral("ftp_proxy=other.example:21")}
            << manual << QByteArray() << QByteArray() << none << QStringList{QStringLiteral("env.example eve p@ss")};
        QTest::newRow("environment's empty variable")
            << gnome + QStringList{QStringLiteral("http_proxy="), QStringLiteral("no_proxy= ")} << manual << QByteArray() << QByteArray()
            << QStringList{QStringLiteral("http_proxy=http://proxy.example:3128"), defaultBypass} << none;
    }

    void engineSetting()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, gnome);
        QFETCH(QByteArray, kdeUser);
        QFETCH(QByteArray, kdeSystem);
        QFETCH(QStringList, variables);
        QFETCH(QStringList, logins);

        setGnome(gnome);
        const QString row = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), row + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), row + QStringLiteral("/user"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), row + QStringLiteral("/site:") + row + QStringLiteral("/vendor"));
        for (const auto &[dir, text] : {std::pair{QStringLiteral("/user"), kdeUser}, {QStringLiteral("/site"), kdeSystem}}) {
            QVERIFY(QDir().mkpath(row + dir));
            if (text.isEmpty())
                continue;
            QFile f(row + dir + QStringLiteral("/kioslaverc"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        // What every row's files override: the last of XDG_CONFIG_DIRS matters least.
        QVERIFY(QDir().mkpath(row + QStringLiteral("/vendor")));
        QFile vendor(row + QStringLiteral("/vendor/kioslaverc"));
        QVERIFY(vendor.open(QIODevice::WriteOnly));
        vendor.write("[Proxy Settings]\nProxyType=3\n");
        vendor.close();
        for (const QString &v : environment)
            env.insert(v.section(u'=', 0, 0), v.section(u'=', 1));

        if (kdeUser.contains("ReversedException=true"))
            QTest::ignoreMessage(QtWarningMsg, "KDE's proxy for listed hosts only is not used; the program connects directly");
        const EngineProxy proxy = browser::engineProxy(env);
        QCOMPARE(::variables(proxy), variables);
        QCOMPARE(::logins(proxy.logins), logins);
        for (const ProxyLogin &login : proxy.logins)
            for (const auto &[name, value] : proxy.variables)
                QVERIFY2(!value.contains(login.password.toUtf8()), name.constData());
    }

    void answers_data()
    {
        QTest::addColumn<QStringList>("asks"); // "proxy-host address"
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("once for each address")
            << QStringList{QStringLiteral("proxy.example http://a/"), QStringLiteral("proxy.example http://b/"),
                           QStringLiteral("proxy.example http://a/"), QStringLiteral("PROXY.example http://b/"), QStringLiteral("proxy.example http://c/")}
            << QStringList{QStringLiteral("anna"), QStringLiteral("anna"), QString(), QString(), QStringLiteral("anna")};
        QTest::newRow("another proxy")
            << QStringList{QStringLiteral("other.example http://a/"), QStringLiteral("proxy.example http://a/")}
            << QStringList{QString(), QStringLiteral("anna")};
        QTest::newRow("an address in brackets")
            << QStringList{QStringLiteral("[2001:db8::7] http://a/"), QStringLiteral("2001:db8::7 http://a/")}
            << QStringList{QStringLiteral("v6"), QString()};
    }

    void answers()
    {
        QFETCH(QStringList, asks);
        QFETCH(QStringList, answers);
        browser::ProxyAnswers a({{QStringLiteral("proxy.example"), QStringLiteral("anna"), QStringLiteral("pw")},
                                 {QStringLiteral("2001:db8::7"), QStringLiteral("v6"), QString()}});
        QStringList got;
        for (const QString &ask : asks) {
            const auto login = a.answer(ask.section(u' ', 0, 0), QUrl(ask.section(u' ', 1)));
            got << (login ? login->user : QString());
        }
        QCOMPARE(got, answers);
    }
};

QUILLMERE_TEST_MAIN(TestDesktopProxy)
#include "test_desktopproxy.moc"
