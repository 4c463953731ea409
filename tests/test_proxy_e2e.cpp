#include "support/FakeService.h"
#include "support/ForwardProxy.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

const QByteArray Blog = "blog.sina.com.cn";
const QByteArray Search = "blogsearch.baidu.com";
const QString Listed = QStringLiteral("listed http://blog.sina.com.cn/u/1650518645");
constexpr int Long = 60000;

const QByteArray HomePage = "<html><body><form><input name=loginname><input name=loginpass type=password>"
                            "<input type=submit name=loginButton></form></body></html>";
const QByteArray ResultPage = "<html><body><a href=\"http://blog.sina.com.cn/u/1650518645\">a blog</a>"
                              "<a href=\"http://news.sina.com.cn/c/1\">not a blog</a></body></html>";

// Where a row puts its setting: GNOME's keyfile backend, or a kioslaverc.
enum class Place { Gnome,
                   KdeUser,
                   KdeSystem };

// What the user gets: the pages, through the proxy; a proxy that refuses the login; no proxy,
// so the program goes to the hosts directly and fails.
enum class Outcome { Through,
                     Refused,
                     Direct };

} // namespace

Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(Outcome)

// The program started with a proxy named only by the desktop's setting: the real hosts are
// reachable only through the proxy (resolved to a port that takes no request), no proxy
// variable is set.
class TestProxyEndToEnd : public QObject
{
    Q_OBJECT
    FakeService m_service;
    ForwardProxy m_proxy;
    QTcpServer m_direct; // where the hosts resolve: a connection here went around the proxy
    int m_directConnections = 0;
    QTemporaryDir m_tmp;

    QByteArray filled(QByteArray text) const
    {
        return text.replace("{P}", QByteArray::number(m_proxy.port()))
            .replace("{S}", QByteArray::number(m_service.port()))
            .replace("{D}", QByteArray::number(m_direct.serverPort()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(m_service.start());
        QVERIFY(m_proxy.start(m_service.port()));
        QVERIFY(m_direct.listen(QHostAddress::LocalHost, 0));
        connect(&m_direct, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_direct.nextPendingConnection()) {
                ++m_directConnections;
                s->abort();
                s->deleteLater();
            }
        });
        m_service.route(Blog, "/", [](const FakeService::Request &) { return FakeService::Response::html(HomePage); });
        m_service.route(Search, "/s", [](const FakeService::Request &) { return FakeService::Response::html(ResultPage); });
        const QByteArray pac = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:"
                               + QByteArray::number(m_proxy.port()) + "\"; }";
        m_service.route("127.0.0.1", "/proxy.pac", [pac](const FakeService::Request &) {
            FakeService::Response r = FakeService::Response::html(pac);
            r.contentType = "application/x-ns-proxy-autoconfig";
            return r;
        });
    }

    void desktopProxy_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<Place>("place");
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QByteArray>("asks"); // the login the proxy wants, "user:password"
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QByteArray>("password"); // never in the program's output

        const QString gnome = QStringLiteral("GNOME");
        const QString kde = QStringLiteral("KDE");
        const QByteArray manual = "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='127.0.0.1'\nport={P}\n";
        const QByteArray login = "use-authentication=true\nauthentication-user='anna'\n";
        const QByteArray kdeManual = "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 {P}\n";

        QTest::newRow("gnome none") << gnome << Place::Gnome << QByteArray("[system/proxy]\nmode='none'\n") << QStringList()
                                    << QByteArray() << Outcome::Direct << QByteArray();
        QTest::newRow("gnome manual") << gnome << Place::Gnome << manual << QStringList() << QByteArray() << Outcome::Through << QByteArray();
        QTest::newRow("gnome manual, login")
            << gnome << Place::Gnome << manual + login + "authentication-password='pw:1 x'\n"
            << QStringList()
            << QByteArray("anna:pw:1 x") << Outcome::Through << QByteArray("pw:1 x");
        QTest::newRow("gnome manual, wrong password")
            << gnome << Place::Gnome << manual + login + "authentication-password='wrong-pw'\n"
            << QStringList()
            << QByteArray("anna:pw:1 x") << Outcome::Refused << QByteArray("wrong-pw");
        QTest::newRow("gnome manual, no login held")
            << gnome << Place::Gnome << manual << QStringList() << QByteArray("anna:pw:1 x") << Outcome::Refused << QByteArray();
        QTest::newRow("gnome auto")
            << gnome << Place::Gnome << QByteArray("[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:{S}/proxy.pac'\n")
            << QStringList() << QByteArray() << Outcome::Through << QByteArray();
        QTest::newRow("kde manual") << kde << Place::KdeUser << kdeManual << QStringList() << QByteArray() << Outcome::Through << QByteArray();
        QTest::newRow("kde manual, system file") << kde << Place::KdeSystem << kdeManual << QStringList() << QByteArray() << Outcome::Through << QByteArray();
        QTest::newRow("kde, login in the address")
            << kde << Place::KdeUser << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=http://anna:kde%3Apw@127.0.0.1 {P}\n")
            << QStringList() << QByteArray("anna:kde:pw") << Outcome::Through << QByteArray("kde:pw");
        QTest::newRow("kde, wrong password")
            << kde << Place::KdeUser << QByteArray("[Proxy Settings]\nProxyType=1\nhttpProxy=http://anna:nope-pw@127.0.0.1 {P}\n")
            << QStringList() << QByteArray("anna:kde:pw") << Outcome::Refused << QByteArray("nope-pw");
        // GNOME's proxy would be the port that takes nothing.
        QTest::newRow("environment wins")
            << gnome << Place::Gnome << QByteArray("[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='127.0.0.1'\nport={D}\n")
            << QStringList{QStringLiteral("http_proxy=http://127.0.0.1:{P}")} << QByteArray() << Outcome::Through << QByteArray();
    }

    void desktopProxy()
    {
        QFETCH(QString, desktop);
        QFETCH(Place, place);
        QFETCH(QByteArray, setting);
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, asks);
        QFETCH(Outcome, outcome);
        const bool through = outcome == Outcome::Through;
        QFETCH(QByteArray, password);

        m_service.clearRequests();
        m_proxy.clearSeen();
        m_directConnections = 0;
        const qsizetype colon = asks.indexOf(':');
        m_proxy.requirePassword(asks.left(colon), asks.mid(colon + 1));

        const QString dir = m_tmp.filePath(QString::fromLatin1(QTest::currentDataTag()));
        const QString folder = dir + QStringLiteral("/folder");
        for (const QString &sub : {QStringLiteral("/folder/config"), QStringLiteral("/home"), QStringLiteral("/config/glib-2.0/settings"),
                                   QStringLiteral("/xdg"), QStringLiteral("/rt")})
            QVERIFY(QDir().mkpath(dir + sub));
        QVERIFY(QFile::setPermissions(dir + QStringLiteral("/rt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::copy(QStringLiteral(PROXIED_START), folder + QStringLiteral("/quillmere")));
        for (const char *list : {"words.dic", "msg.dic"}) {
            QFile f(folder + QStringLiteral("/config/") + QString::fromLatin1(list));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xe5\xbf\x90\xe5\xbf\x91\r\n");
        }
        const QString file = place == Place::Gnome     ? dir + QStringLiteral("/config/glib-2.0/settings/keyfile")
                             : place == Place::KdeUser ? dir + QStringLiteral("/config/kioslaverc")
                                                       : dir + QStringLiteral("/xdg/kioslaverc");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(filled(setting));
        f.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "ftp_proxy", "no_proxy", "auto_proxy", "socks_server", "socks_version"}) {
            env.remove(QString::fromLatin1(name));
            env.remove(QString::fromLatin1(name).toUpper());
        }
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir + QStringLiteral("/xdg"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/rt"));
        // No keyring answers: the password's key goes into the row's own home.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir + QStringLiteral("/no-bus"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QString::fromLatin1(filled("--host-resolver-rules=\"MAP * 127.0.0.1:{D}, EXCLUDE 127.0.0.1\"")));
        for (const QString &v : environment)
            env.insert(v.section(u'=', 0, 0), QString::fromLatin1(filled(v.section(u'=', 1).toLatin1())));

        // Every variable the start adds, told with the threads beside it.
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ENVIRONMENT_WATCH));
        QProcess program;
        QString output;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder);
        program.setProcessChannelMode(QProcess::MergedChannels);
        connect(&program, &QProcess::readyRead, this, [&] { output += QString::fromUtf8(program.readAll()); });
        program.start(folder + QStringLiteral("/quillmere"), {});
        QVERIFY2(program.waitForStarted(Long), qPrintable(program.errorString()));
        auto said = [&](const QString &line) { return output.split(u'\n').contains(line); };
        auto saidStart = [&](const QString &start) {
            return output.split(u'\n').filter(QRegularExpression(u'^' + QRegularExpression::escape(start))).size();
        };

        if (through) {
            QVERIFY2(waitFor([&] { return (said(QStringLiteral("web1 http://blog.sina.com.cn/")) && said(Listed))
                                          || program.state() == QProcess::NotRunning; }, Long),
                     qPrintable(output));
            QVERIFY(!m_service.requestsFor(Blog).isEmpty());
            QCOMPARE(m_service.requestsFor(Blog).constFirst().target, QByteArray("/"));
            QVERIFY(!m_service.requestsFor(Search).isEmpty());
            QVERIFY(m_service.requestsFor(Search).constFirst().target.startsWith("/s?wd=%E5%BF%90%E5%BF%91"));
            bool homeThroughProxy = false;
            for (const ForwardProxy::Seen &s : m_proxy.seen())
                homeThroughProxy = homeThroughProxy || (s.target == "http://blog.sina.com.cn/" && s.passed);
            QVERIFY(homeThroughProxy);
        } else {
            // Both loads end as failed loads: no prompt, no wait.
            QVERIFY2(waitFor([&] { return (saidStart(QStringLiteral("web1 failed ")) && saidStart(QStringLiteral("web2 failed ")))
                                          || program.state() == QProcess::NotRunning; }, Long),
                     qPrintable(output));
            QVERIFY(!said(Listed));
            QCOMPARE(m_service.requests().size(), 0);
        }
        if (outcome == Outcome::Direct) {
            QVERIFY(m_proxy.seen().isEmpty());
            QVERIFY(m_directConnections > 0);
        } else {
            QCOMPARE(m_directConnections, 0);
        }
        if (outcome == Outcome::Refused) {
            // For each address one try without a login (or with the one the engine keeps from
            // another address) and at most one with the one held: the engine asks again after a
            // refusal, and unanswered would try 32 times.
            QMap<QByteArray, int> tries;
            for (const ForwardProxy::Seen &s : m_proxy.seen()) {
                QVERIFY(!s.passed);
                ++tries[s.target];
            }
            QVERIFY(tries.contains("http://blog.sina.com.cn/"));
            for (auto it = tries.cbegin(); it != tries.cend(); ++it)
                QVERIFY2(it.value() <= 3, it.key().constData());
        }
        if (!asks.isEmpty() && through) {
            const QByteArray expected = "Basic " + asks.toBase64();
            for (const ForwardProxy::Seen &s : m_proxy.seen())
                QVERIFY(!s.passed || s.authorization == expected);
        }

        program.write("close\n");
        QVERIFY2(waitFor([&] { return program.state() == QProcess::NotRunning; }, Long), qPrintable(output));
        output += QString::fromUtf8(program.readAll());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFile::exists(folder + QStringLiteral("/config/config.ini")));
        if (!password.isEmpty())
            QVERIFY2(!output.contains(QString::fromLatin1(password)), qPrintable(output));

        // The program's own variables are added while no thread of its own or Qt's runs: setenv
        // may free the table a reader holds. The engine's sandbox switch and the window system
        // come before any other thread; the proxy's only beside GLib's workers, which the read of
        // the desktop's setting starts (one may not have its name yet, and shows the program's).
        static const QRegularExpression added(QStringLiteral("^environment: (\\S+) added beside \\[(.*)\\]$"),
                                              QRegularExpression::MultilineOption);
        static const QStringList first{QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("QT_QPA_PLATFORM")};
        static const QStringList proxy{QStringLiteral("all_proxy"), QStringLiteral("http_proxy"),
                                       QStringLiteral("https_proxy"), QStringLiteral("ftp_proxy"),
                                       QStringLiteral("SOCKS_SERVER"), QStringLiteral("no_proxy"),
                                       QStringLiteral("auto_proxy")};
        static const QStringList glib{QStringLiteral("gmain"), QStringLiteral("gdbus"), QStringLiteral("dconf worker"),
                                      QStringLiteral("quillmere")};
        int told = 0;
        for (auto it = added.globalMatch(output); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QStringList others = m.captured(2).split(u',', Qt::SkipEmptyParts);
            if (first.contains(m.captured(1)))
                QVERIFY2(others.isEmpty(), qPrintable(m.captured(0)));
            if (!proxy.contains(m.captured(1)))
                continue;
            ++told;
            for (const QString &t : others)
                QVERIFY2(glib.contains(t), qPrintable(m.captured(0)));
        }
        // The watch was in the program: a row that sets a proxy adds its variables.
        if (environment.isEmpty() && outcome != Outcome::Direct)
            QVERIFY2(told > 0, qPrintable(output));
    }
};

QUILLMERE_TEST_MAIN(TestProxyEndToEnd)
#include "test_proxy_e2e.moc"
