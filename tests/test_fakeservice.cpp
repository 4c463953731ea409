#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>

#include <memory>

using Fields = QMap<QByteArray, QByteArray>;

namespace {

constexpr int kWait = 30000;

// One response as a raw client sees it.
struct RawResponse
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-cased names
    QByteArray body;
};

// Takes one whole response off the front of buf; false while it is incomplete.
bool takeResponse(QByteArray &buf, RawResponse &out)
{
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    RawResponse r;
    r.status = lines.constFirst().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        r.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                         lines.at(i).mid(colon + 1).trimmed());
    }
    const qsizetype length = r.headers.value("content-length", "0").toLongLong();
    if (buf.size() < end + 4 + length)
        return false;
    r.body = buf.mid(end + 4, length);
    buf.remove(0, end + 4 + length);
    out = r;
    return true;
}

// A client that sends byte by byte, letting the server read after each one, so the server sees
// requests in many small pieces.
struct RawClient
{
    QTcpSocket socket;
    QByteArray received;

    bool connectTo(quint16 port)
    {
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(kWait))
            return false;
        // Without this, Nagle's algorithm holds single bytes back until the server's delayed
        // acknowledgement, and the pieces arrive together.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    void sendInPieces(const QByteArray &bytes)
    {
        for (char c : bytes) {
            socket.write(&c, 1);
            socket.flush();
            QCoreApplication::processEvents();
        }
    }
    // Side-effect free apart from reading, so it can sit inside QM_TRY_*, which evaluates it
    // more than once.
    bool hasResponse()
    {
        received += socket.readAll();
        QByteArray copy = received;
        RawResponse unused;
        return takeResponse(copy, unused);
    }
    RawResponse take()
    {
        RawResponse r;
        takeResponse(received, r);
        return r;
    }
};

} // namespace

class TestFakeService : public QObject
{
    Q_OBJECT

    FakeService *m_browserService = nullptr;
    QByteArray m_flagsBefore;

    static std::unique_ptr<FakeService> started()
    {
        auto s = std::make_unique<FakeService>();
        if (!s->start())
            qFatal("FakeService did not start");
        return s;
    }

    // QNAM goes to 127.0.0.1 but names the host of our choice, as a browser would.
    static QNetworkRequest requestTo(const FakeService &s, const QByteArray &host,
                                     const QByteArray &target)
    {
        QNetworkRequest req(
            QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(s.port()) + target));
        req.setRawHeader("Host", host);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
        return req;
    }

    static std::unique_ptr<QNetworkAccessManager> manager()
    {
        auto nam = std::make_unique<QNetworkAccessManager>();
        nam->setProxy(QNetworkProxy::NoProxy);
        return nam;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The browser engine's flags must be in place before its first page exists.
        m_browserService = new FakeService(this);
        QVERIFY(m_browserService->start());
        // An unknown switch, which the engine ignores: shows that earlier flags are kept.
        m_flagsBefore = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --quillmere-test-marker";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", m_flagsBefore);
        m_browserService->routeBrowserHere();
    }

    void cookieHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("only") << QByteArray("sid=abc") << QByteArray("sid") << QByteArray("abc");
        QTest::newRow("middle, '=' in value")
            << QByteArray("a=1; sid=x=y==; b=2") << QByteArray("sid") << QByteArray("x=y==");
        QTest::newRow("loose spaces")
            << QByteArray("  a = 1 ;sid=  v  ") << QByteArray("sid") << QByteArray("v");
        QTest::newRow("name is not a suffix match")
            << QByteArray("asid=1; sid=2") << QByteArray("sid") << QByteArray("2");
        QTest::newRow("names are case-sensitive")
            << QByteArray("SID=1") << QByteArray("sid") << QByteArray();
        QTest::newRow("no header") << QByteArray() << QByteArray("sid") << QByteArray();
        QTest::newRow("percent kept raw")
            << QByteArray("SUE=es%3D1%26x") << QByteArray("SUE") << QByteArray("es%3D1%26x");
    }
    void cookieHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, expected);
        FakeService::Request r;
        if (!header.isNull())
            r.headers.insert("cookie", header);
        QCOMPARE(r.cookie(name), expected);
    }

    void formBody_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Fields>("expected");
        const QByteArray form = "application/x-www-form-urlencoded";
        QTest::newRow("plain") << form << QByteArray("user=abc&pw=123")
                               << Fields{{"user", "abc"}, {"pw", "123"}};
        QTest::newRow("plus and UTF-8 escapes")
            << form << QByteArray("name=%E5%BC%A0+san&x=a%2Bb")
            << Fields{{"name", "\xE5\xBC\xA0 san"}, {"x", "a+b"}};
        QTest::newRow("escaped delimiters")
            << form << QByteArray("r=http%3A%2F%2Fa%2Fb%3Fc%3D1%26d%3D2")
            << Fields{{"r", "http://a/b?c=1&d=2"}};
        QTest::newRow("empty value, bare name, empty parts")
            << form << QByteArray("a=&b&&c=1") << Fields{{"a", ""}, {"b", ""}, {"c", "1"}};
        QTest::newRow("escaped name") << form << QByteArray("a%5B%5D=1") << Fields{{"a[]", "1"}};
        QTest::newRow("charset parameter, upper case")
            << QByteArray("Application/X-WWW-Form-Urlencoded; charset=UTF-8")
            << QByteArray("k=v") << Fields{{"k", "v"}};
        QTest::newRow("no content type") << QByteArray() << QByteArray("k=v")
                                         << Fields{{"k", "v"}};
        QTest::newRow("another type")
            << QByteArray("multipart/form-data; boundary=x") << QByteArray("k=v") << Fields{};
    }
    void formBody()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(Fields, expected);
        FakeService::Request r;
        if (!contentType.isEmpty())
            r.headers.insert("content-type", contentType);
        r.body = body;
        QCOMPARE(r.form(), expected);
    }

    void getRoutedPage_data()
    {
        QTest::addColumn<QByteArray>("hostHeader");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("bare") << QByteArray("blog.sina.com.cn") << QByteArray("blog.sina.com.cn");
        QTest::newRow("with port")
            << QByteArray("blog.sina.com.cn:80") << QByteArray("blog.sina.com.cn");
        QTest::newRow("mixed case and port")
            << QByteArray("Blog.Sina.COM.cn:8080") << QByteArray("blog.sina.com.cn");
    }
    void getRoutedPage()
    {
        QFETCH(QByteArray, hostHeader);
        QFETCH(QByteArray, host);
        auto s = started();
        s->route("blog.sina.com.cn", "/s", [](const FakeService::Request &r) {
            return FakeService::Response::html("<p>" + r.query + "</p>");
        });
        QSignalSpy received(s.get(), &FakeService::requestReceived);
        const QByteArray target = "/s?wd=%E5%BF%90%20x&pn=10&kw=a+b";
        auto nam = manager();
        QNetworkRequest req = requestTo(*s, hostHeader, target);
        req.setRawHeader("X-Probe", "Value: 1");
        std::unique_ptr<QNetworkReply> reply(nam->get(req));
        QM_TRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWait);

        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->rawHeader("Content-Type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(reply->readAll(), "<p>wd=%E5%BF%90%20x&pn=10&kw=a+b</p>");

        QCOMPARE(s->requests().size(), 1);
        const FakeService::Request r = s->requests().constFirst();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.host, host);
        QCOMPARE(r.target, target);
        QCOMPARE(r.path, QByteArray("/s"));
        QCOMPARE(r.query, QByteArray("wd=%E5%BF%90%20x&pn=10&kw=a+b"));
        QCOMPARE(r.headers.value("x-probe"), QByteArray("Value: 1"));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).value<FakeService::Request>().target, target);
    }

    void redirect_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("302") << 302;
        QTest::newRow("301") << 301;
        QTest::newRow("303") << 303;
    }
    void redirect()
    {
        QFETCH(int, status);
        const QByteArray location =
            "http://login.sina.com.cn/signup/signin.php?entry=blog&r=http%3A%2F%2Fcontrol.blog."
            "sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1&from=referer:http://control.blog."
            "sina.com.cn/blogprofile/index.php?com=1";
        auto s = started();
        s->route("control.blog.sina.com.cn", "/blogprofile/index.php",
                 [&](const FakeService::Request &) {
                     return FakeService::Response::redirect(location, status);
                 });
        auto nam = manager();
        std::unique_ptr<QNetworkReply> reply(
            nam->get(requestTo(*s, "control.blog.sina.com.cn", "/blogprofile/index.php?com=1")));
        QM_TRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWait);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(reply->rawHeader("Location"), location);
        QCOMPARE(s->requests().size(), 1);
        QCOMPARE(s->requests().constFirst().query, QByteArray("com=1"));
    }

    void cookieSetAndSentBack()
    {
        auto s = started();
        s->route("login.sina.com.cn", "/login", [](const FakeService::Request &) {
            return FakeService::Response::html("ok").withCookie("SUE=es%3D1%26x; Path=/").withCookie("SUP=2; Path=/");
        });
        s->route("login.sina.com.cn", "/home", [](const FakeService::Request &r) {
            return FakeService::Response::html("hello " + r.cookie("SUE"));
        });
        auto nam = manager();
        std::unique_ptr<QNetworkReply> first(nam->get(requestTo(*s, "login.sina.com.cn", "/login")));
        QM_TRY_VERIFY_WITH_TIMEOUT(first->isFinished(), kWait);
        QCOMPARE(first->error(), QNetworkReply::NoError);
        QVERIFY(s->requests().constFirst().cookie("SUE").isEmpty());

        std::unique_ptr<QNetworkReply> second(nam->get(requestTo(*s, "login.sina.com.cn", "/home")));
        QM_TRY_VERIFY_WITH_TIMEOUT(second->isFinished(), kWait);
        QCOMPARE(second->readAll(), QByteArray("hello es%3D1%26x"));
        QCOMPARE(s->requests().size(), 2);
        QCOMPARE(s->requests().at(1).cookie("SUP"), QByteArray("2"));
    }

    void postForm_data()
    {
        QTest::addColumn<int>("padding");
        QTest::newRow("small") << 0;
        QTest::newRow("body larger than one read") << 300000;
    }
    void postForm()
    {
        QFETCH(int, padding);
        auto s = started();
        s->route("login.sina.com.cn", "/sso/login.php", [](const FakeService::Request &r) {
            return FakeService::Response::html(r.form().value("username"));
        });
        const QByteArray body = "username=%E5%BC%A0+san%40sina.com&password=p%26ss%3Dw+rd&pad="
                                + QByteArray(padding, 'x');
        auto nam = manager();
        QNetworkRequest req = requestTo(*s, "login.sina.com.cn", "/sso/login.php");
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("application/x-www-form-urlencoded"));
        std::unique_ptr<QNetworkReply> reply(nam->post(req, body));
        QM_TRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWait);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("\xE5\xBC\xA0 san@sina.com"));

        QCOMPARE(s->requests().size(), 1);
        const FakeService::Request r = s->requests().constFirst();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.body, body);
        const Fields form = r.form();
        QCOMPARE(form.value("password"), QByteArray("p&ss=w rd"));
        QCOMPARE(form.value("pad").size(), padding);
    }

    void routing_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("routed") << QByteArray("blog.sina.com.cn") << QByteArray("/p") << 200 << true;
        QTest::newRow("query does not count")
            << QByteArray("blog.sina.com.cn") << QByteArray("/p?x=1") << 200 << true;
        QTest::newRow("other path") << QByteArray("blog.sina.com.cn") << QByteArray("/q") << 404
                                    << true;
        QTest::newRow("trailing slash") << QByteArray("blog.sina.com.cn") << QByteArray("/p/")
                                        << 404 << true;
        QTest::newRow("other host") << QByteArray("www.baidu.com") << QByteArray("/p") << 404
                                    << true;
        QTest::newRow("favicon, even when routed")
            << QByteArray("blog.sina.com.cn") << QByteArray("/favicon.ico") << 404 << false;
    }
    void routing()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(bool, recorded);
        auto s = started();
        const auto page = [](const FakeService::Request &) {
            return FakeService::Response::html("page");
        };
        s->route("blog.sina.com.cn", "/p", page);
        s->route("blog.sina.com.cn", "/favicon.ico", page);
        QSignalSpy received(s.get(), &FakeService::requestReceived);
        auto nam = manager();
        std::unique_ptr<QNetworkReply> reply(nam->get(requestTo(*s, host, target)));
        QM_TRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWait);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        const QByteArray body = reply->readAll();
        QVERIFY(!body.isEmpty());
        if (status == 404)
            QVERIFY(body.contains("Not Found"));
        QCOMPARE(s->requests().size(), recorded ? 1 : 0);
        QCOMPARE(received.size(), recorded ? 1 : 0);
    }

    void laterRouteReplacesAndRequestsPerHost()
    {
        auto s = started();
        s->route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html("first");
        });
        s->route("BLOG.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html("second");
        });
        auto nam = manager();
        const auto fetch = [&](const QByteArray &host) -> QByteArray {
            std::unique_ptr<QNetworkReply> reply(nam->get(requestTo(*s, host, "/")));
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kWait))
                return "(no answer)";
            return reply->readAll();
        };
        QCOMPARE(fetch("blog.sina.com.cn"), QByteArray("second"));
        QVERIFY(fetch("www.baidu.com").contains("Not Found"));
        QCOMPARE(fetch("blog.sina.com.cn"), QByteArray("second"));
        QCOMPARE(s->requestsFor("blog.sina.com.cn").size(), 2);
        QCOMPARE(s->requestsFor("www.baidu.com").size(), 1);
        QCOMPARE(s->requests().at(1).host, QByteArray("www.baidu.com"));

        s->clearRequests();
        QVERIFY(s->requests().isEmpty());
        QCOMPARE(fetch("blog.sina.com.cn"), QByteArray("second"));
        QCOMPARE(s->requests().size(), 1);
    }

    void resetGivesError()
    {
        auto s = started();
        s->route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            FakeService::Response r = FakeService::Response::html("never sent");
            r.mode = FakeService::Response::Mode::Reset;
            return r;
        });
        auto nam = manager();
        std::unique_ptr<QNetworkReply> reply(nam->get(requestTo(*s, "blog.sina.com.cn", "/")));
        QM_TRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWait);
        QVERIFY(reply->error() != QNetworkReply::NoError);
        QVERIFY(reply->readAll().isEmpty());
        QVERIFY(!s->requests().isEmpty());
    }

    void hangKeepsConnectionOpen()
    {
        auto s = started();
        s->route("blog.sina.com.cn", "/hang", [](const FakeService::Request &) {
            FakeService::Response r = FakeService::Response::html("never sent");
            r.mode = FakeService::Response::Mode::Hang;
            return r;
        });
        s->route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html("ok");
        });
        RawClient hung;
        QVERIFY(hung.connectTo(s->port()));
        hung.socket.write("GET /hang HTTP/1.1\r\nHost: blog.sina.com.cn\r\n\r\n");
        QM_TRY_COMPARE_WITH_TIMEOUT(s->requests().size(), 1, kWait);
        // Further requests on that connection go unanswered too.
        hung.socket.write("GET / HTTP/1.1\r\nHost: blog.sina.com.cn\r\n\r\n");

        // The server answers in the same turn it reads a request, so once a later request on
        // another connection has its answer, anything for the hung one would have arrived.
        RawClient other;
        QVERIFY(other.connectTo(s->port()));
        other.socket.write("GET / HTTP/1.1\r\nHost: blog.sina.com.cn\r\n\r\n");
        RawResponse r;
        QM_TRY_VERIFY_WITH_TIMEOUT(other.hasResponse(), kWait);
        r = other.take();
        QCOMPARE(r.body, QByteArray("ok"));
        QM_TRY_COMPARE_WITH_TIMEOUT(s->requests().size(), 2, kWait);

        QVERIFY(hung.socket.readAll().isEmpty());
        QCOMPARE(hung.socket.state(), QAbstractSocket::ConnectedState);
    }

    void keepAliveAndPieces()
    {
        auto s = started();
        s->route("blog.sina.com.cn", "/a", [](const FakeService::Request &r) {
            return FakeService::Response::html("a:" + r.body);
        });
        RawClient c;
        QVERIFY(c.connectTo(s->port()));
        c.sendInPieces("GET /a?1 HTTP/1.1\r\nHost: blog.sina.com.cn\r\n\r\n");
        RawResponse r;
        QM_TRY_VERIFY_WITH_TIMEOUT(c.hasResponse(), kWait);
        r = c.take();
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("a:"));
        QCOMPARE(r.headers.value("connection"), QByteArray("keep-alive"));
        QCOMPARE(r.headers.value("content-length"), QByteArray("2"));

        c.sendInPieces("POST /a HTTP/1.1\r\nHost: blog.sina.com.cn\r\nContent-Length: 7\r\n\r\nx=1&y=2");
        QM_TRY_VERIFY_WITH_TIMEOUT(c.hasResponse(), kWait);
        r = c.take();
        QCOMPARE(r.body, QByteArray("a:x=1&y=2"));
        QCOMPARE(r.headers.value("connection"), QByteArray("keep-alive"));

        c.sendInPieces("GET /a HTTP/1.1\r\nHost: blog.sina.com.cn\r\nConnection: close\r\n\r\n");
        QM_TRY_VERIFY_WITH_TIMEOUT(c.hasResponse(), kWait);
        r = c.take();
        QCOMPARE(r.body, QByteArray("a:"));
        QCOMPARE(r.headers.value("connection"), QByteArray("close"));
        QM_TRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, kWait);

        QCOMPARE(s->requests().size(), 3);
        QCOMPARE(s->requests().at(0).query, QByteArray("1"));
        QCOMPARE(s->requests().at(1).form(), (Fields{{"x", "1"}, {"y", "2"}}));
    }

    void rawRequests_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("header"); // value of the "x-h" field
        QTest::newRow("bare line feeds")
            << QByteArray("GET /p?q=1 HTTP/1.1\nHost: blog.sina.com.cn\nX-H: v\n\n")
            << QByteArray("blog.sina.com.cn") << QByteArray("/p") << QByteArray("q=1")
            << QByteArray() << QByteArray("v");
        QTest::newRow("loose spacing, case of names")
            << QByteArray("GET  /p  HTTP/1.1\r\nhOsT:blog.sina.com.cn:81  \r\nx-H:   v w  \r\n\r\n")
            << QByteArray("blog.sina.com.cn") << QByteArray("/p") << QByteArray()
            << QByteArray() << QByteArray("v w");
        QTest::newRow("blank line before request")
            << QByteArray("\r\nGET /p HTTP/1.1\r\nHost: blog.sina.com.cn\r\n\r\n")
            << QByteArray("blog.sina.com.cn") << QByteArray("/p") << QByteArray()
            << QByteArray() << QByteArray();
        QTest::newRow("repeated and folded field")
            << QByteArray("GET /p HTTP/1.1\r\nHost: h\r\nX-H: a\r\nX-H: b\r\n c\r\n\r\n")
            << QByteArray("h") << QByteArray("/p") << QByteArray() << QByteArray()
            << QByteArray("a, b c");
        QTest::newRow("absolute target names the host")
            << QByteArray("GET http://blog.sina.com.cn:80/p?a=%2F HTTP/1.1\r\nHost: x\r\n\r\n")
            << QByteArray("blog.sina.com.cn") << QByteArray("/p") << QByteArray("a=%2F")
            << QByteArray() << QByteArray();
        QTest::newRow("chunked body")
            << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3\r\nabc\r\n4;ext=1\r\n=def\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << QByteArray("h") << QByteArray("/p") << QByteArray() << QByteArray("abc=def")
            << QByteArray();
        QTest::newRow("HTTP/1.0 with body")
            << QByteArray("POST /p HTTP/1.0\r\nHost: h\r\nContent-Length: 3\r\n\r\nk=v")
            << QByteArray("h") << QByteArray("/p") << QByteArray() << QByteArray("k=v")
            << QByteArray();
    }
    void rawRequests()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, header);
        auto s = started();
        RawClient c;
        QVERIFY(c.connectTo(s->port()));
        c.sendInPieces(raw);
        RawResponse r;
        QM_TRY_VERIFY_WITH_TIMEOUT(c.hasResponse(), kWait);
        r = c.take();
        QCOMPARE(r.status, 404);
        QCOMPARE(s->requests().size(), 1);
        const FakeService::Request got = s->requests().constFirst();
        QCOMPARE(got.host, host);
        QCOMPARE(got.path, path);
        QCOMPARE(got.query, query);
        QCOMPARE(got.body, body);
        QCOMPARE(got.headers.value("x-h"), header);
        // Keep-alive is the default of 1.1 only.
        const bool http10 = raw.contains("HTTP/1.0");
        QCOMPARE(r.headers.value("connection"), http10 ? QByteArray("close") : QByteArray("keep-alive"));
        if (http10)
            QM_TRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, kWait);
    }

    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << 400;
        QTest::newRow("field without colon")
            << QByteArray("GET / HTTP/1.1\r\nHost h\r\n\r\n") << 400;
        QTest::newRow("negative length")
            << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("two different lengths")
            << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
            << 400;
        QTest::newRow("endless header")
            << "GET / HTTP/1.1\r\nHost: h\r\nX: " + QByteArray(70000, 'a') << 431;
        QTest::newRow("huge body")
            << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999\r\n\r\n")
            << 413;
    }
    void badRequests()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        auto s = started();
        RawClient c;
        QVERIFY(c.connectTo(s->port()));
        c.socket.write(raw);
        RawResponse r;
        QM_TRY_VERIFY_WITH_TIMEOUT(c.hasResponse(), kWait);
        r = c.take();
        QCOMPARE(r.status, status);
        QCOMPARE(r.headers.value("connection"), QByteArray("close"));
        QVERIFY(s->requests().isEmpty());
        // Nothing more is answered on that connection.
        c.socket.write("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        c.socket.disconnectFromHost();
        QM_TRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, kWait);
        QVERIFY(!c.hasResponse());
        QVERIFY(s->requests().isEmpty());
    }

    // A host with a port of its own refuses, holds or serves, and comes back on the same port;
    // other hosts are served throughout. A refusal drops what was open; a held request stays held.
    void hostModes()
    {
        auto s = started();
        QVERIFY(s->ownPort("Blog.sina.com.cn"));
        QVERIFY(!s->setHostMode("search.example", FakeService::HostMode::Refuse)); // no port of its own
        s->route("blog.sina.com.cn", "/", [](const FakeService::Request &) { return FakeService::Response::html("blog"); });
        s->route("search.example", "/", [](const FakeService::Request &) { return FakeService::Response::html("search"); });
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        s->routeBrowserHere();
        const QByteArray rules = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").mid(flags.size());
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        const QList<QByteArray> parts = rules.split('"');
        QCOMPARE(parts.size(), 3);
        const QList<QByteArray> ruleList = parts.at(1).split(',');
        QCOMPARE(ruleList.size(), 2);
        QVERIFY(ruleList.at(0).trimmed().startsWith("MAP blog.sina.com.cn 127.0.0.1:"));
        const quint16 blogPort = ruleList.at(0).split(':').constLast().toUShort();
        QVERIFY(blogPort != 0 && blogPort != s->port());
        QCOMPARE(ruleList.at(1).trimmed(), "MAP * 127.0.0.1:" + QByteArray::number(s->port()));

        auto ask = [](quint16 port, const QByteArray &host, RawClient &c) {
            if (!c.connectTo(port))
                return false;
            c.socket.write("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
            return true;
        };
        auto answered = [&](quint16 port, const QByteArray &host) -> QByteArray {
            RawClient c;
            if (!ask(port, host, c) || !waitFor([&] { return c.hasResponse(); }))
                return "<none>";
            return c.take().body;
        };
        QCOMPARE(answered(blogPort, "blog.sina.com.cn"), QByteArray("blog"));

        RawClient open; // kept alive across the change
        QVERIFY(ask(blogPort, "blog.sina.com.cn", open));
        QVERIFY(waitFor([&] { return open.hasResponse(); }));
        QVERIFY(s->setHostMode("blog.sina.com.cn", FakeService::HostMode::Refuse));
        QVERIFY(waitFor([&] { return open.socket.state() == QAbstractSocket::UnconnectedState; }));
        {
            QTcpSocket refused;
            refused.setProxy(QNetworkProxy::NoProxy);
            refused.connectToHost(QHostAddress::LocalHost, blogPort);
            QVERIFY(!refused.waitForConnected(kWait));
            QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
        }
        QCOMPARE(answered(s->port(), "search.example"), QByteArray("search"));

        QVERIFY(s->setHostMode("blog.sina.com.cn", FakeService::HostMode::Hold));
        RawClient held;
        QVERIFY(ask(blogPort, "blog.sina.com.cn", held));
        const qsizetype before = s->requests().size();
        QM_TRY_COMPARE_WITH_TIMEOUT(s->requests().size(), before + 1, kWait);
        // The service answers in the turn it reads: a later answer elsewhere means none is coming.
        QCOMPARE(answered(s->port(), "search.example"), QByteArray("search"));
        QVERIFY(!held.hasResponse());
        QCOMPARE(held.socket.state(), QAbstractSocket::ConnectedState);

        QVERIFY(s->setHostMode("blog.sina.com.cn", FakeService::HostMode::Serve));
        QCOMPARE(answered(blogPort, "blog.sina.com.cn"), QByteArray("blog"));
        QVERIFY(!held.hasResponse());
        QCOMPARE(held.socket.state(), QAbstractSocket::ConnectedState);
        // A host on the shared port can be held too.
        QVERIFY(s->setHostMode("search.example", FakeService::HostMode::Hold));
        QCOMPARE(answered(blogPort, "blog.sina.com.cn"), QByteArray("blog"));
        RawClient heldSearch;
        QVERIFY(ask(s->port(), "search.example", heldSearch));
        QM_TRY_VERIFY_WITH_TIMEOUT(s->requests().constLast().host == "search.example", kWait);
        QCOMPARE(answered(blogPort, "blog.sina.com.cn"), QByteArray("blog"));
        QVERIFY(!heldSearch.hasResponse());
    }

    // A trickled answer: the head at once, the body over the time asked, then the connection
    // serves its next request.
    void trickle()
    {
        auto s = started();
        const QByteArray body = "<html><body>" + QByteArray(200, 'x') + "</body></html>";
        s->route("slow.example", "/", [&](const FakeService::Request &) {
            FakeService::Response r = FakeService::Response::html(body);
            r.trickleMs = 1000;
            return r;
        });
        s->route("slow.example", "/next", [](const FakeService::Request &) { return FakeService::Response::html("next"); });
        RawClient c;
        QVERIFY(c.connectTo(s->port()));
        QElapsedTimer clock;
        clock.start();
        c.socket.write("GET / HTTP/1.1\r\nHost: slow.example\r\n\r\nGET /next HTTP/1.1\r\nHost: slow.example\r\n\r\n");
        // Part of the body has come, not all of it.
        QVERIFY(waitFor([&] {
            c.received += c.socket.readAll();
            return c.received.contains("\r\n\r\n<html>");
        }));
        QVERIFY(!c.hasResponse());
        QVERIFY(waitFor([&] { return c.hasResponse(); }));
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(c.take().body, body);
        QVERIFY(waitFor([&] { return c.hasResponse(); }));
        QCOMPARE(c.take().body, QByteArray("next"));
    }

    void routeBrowserHereAppends()
    {
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                 m_flagsBefore.trimmed() + " --host-resolver-rules=\"MAP * 127.0.0.1:"
                     + QByteArray::number(m_browserService->port()) + '"');
    }

    void browserReachesService()
    {
        m_browserService->route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html(
                "<html><head><title>Fake blog</title></head><body>hi</body></html>");
        });
        QWebEnginePage page;
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(QStringLiteral("http://blog.sina.com.cn/")));
        QM_TRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWait);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(page.title(), QStringLiteral("Fake blog"));

        const QList<FakeService::Request> seen = m_browserService->requestsFor("blog.sina.com.cn");
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.constFirst().method, QByteArray("GET"));
        QCOMPARE(seen.constFirst().path, QByteArray("/"));
        QCOMPARE(seen.constFirst().headers.value("host"), QByteArray("blog.sina.com.cn"));
    }
};

QUILLMERE_TEST_MAIN(TestFakeService)
#include "test_fakeservice.moc"
