/*
 * Sends real HTTP requests over the loopback interface to a service started inside the test, then
 * checks both ends: the reply the client got and the request the service recorded. A test starts
 * its own service, adds routes, builds a request with requestTo, sends it through a fresh manager
 * and waits for the reply to finish before looking at either side. Client and service are driven
 * by the same event loop, so a handler runs during that wait, not at the call to get or post. No
 * state is shared between tests.
 */
#include "support/ServiceClient.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

using Fields = QMap<QByteArray, QByteArray>;

// What the fake service answers a client: its routes by host and path, redirects, cookies, posted
// forms, a reset.
class TestFakeService : public QObject
{
    Q_OBJECT

    // QNAM goes to 127.0.0.1 but names the host of our choice, as a browser would.
    static QNetworkRequest requestTo(const FakeService &s, const QByteArray &host,
                                     const QByteArray &target)
    {
        // The target is taken as already encoded, so escapes such as %20 go out as written and
        // tests can compare the recorded target byte for byte.
        QNetworkRequest req(
            QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(s.port()) + target));
        req.setRawHeader("Host", host);
        // Redirects must come back as replies. If Qt followed them, the test would lose the 3xx
        // status and the client would leave the loopback address for the real host in Location.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
        return req;
    }

    // A new manager starts with an empty cookie jar and no open connections. It is also the parent
    // of its replies, so callers declare it before the reply's unique_ptr: the reply is then
    // destroyed first and is not deleted twice.
    static std::unique_ptr<QNetworkAccessManager> manager()
    {
        auto nam = std::make_unique<QNetworkAccessManager>();
        // A proxy set for the application or system could otherwise take the request.
        nam->setProxy(QNetworkProxy::NoProxy);
        return nam;
    }

private Q_SLOTS:
    // The first column is sent, the second is what the service must record:
    // "Blog.Sina.COM.cn:8080" becomes "blog.sina.com.cn", with the port dropped and the letters
    // lowered. The port in the header need not be the one the service listens on.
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
        auto s = startedService();
        // Echoing the raw query shows in the reply what the handler was given, apart from what the
        // request log holds.
        s->route("blog.sina.com.cn", "/s", [](const FakeService::Request &r) {
            return FakeService::Response::html("<p>" + r.query + "</p>");
        });
        QSignalSpy received(s.get(), &FakeService::requestReceived);
        // Mixes UTF-8 escapes, an escaped space and a plain plus. Decoding at any stage would
        // change the bytes and fail the comparisons below.
        const QByteArray target = "/s?wd=%E5%BF%90%20x&pn=10&kw=a+b";
        auto nam = manager();
        QNetworkRequest req = requestTo(*s, hostHeader, target);
        // Looked up below as "x-probe", since recorded header names are in lower case. The colon
        // inside the value checks that only the first colon of the line separates name from value.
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
        // Holds an escaped URL and a second one with bare colons, slashes and a question mark. The
        // raw header is compared, because a parsed URL could be written back differently.
        const QByteArray location =
            "http://login.sina.com.cn/signup/signin.php?entry=blog&r=http%3A%2F%2Fcontrol.blog."
            "sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1&from=referer:http://control.blog."
            "sina.com.cn/blogprofile/index.php?com=1";
        auto s = startedService();
        // The handler holds references to location and status. Both are declared before the
        // service, so they outlive it.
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
        auto s = startedService();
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
        // The cookie value comes back still escaped: neither %3D nor %26 is decoded on the way.
        QCOMPARE(second->readAll(), QByteArray("hello es%3D1%26x"));
        QCOMPARE(s->requests().size(), 2);
        QCOMPARE(s->requests().at(1).cookie("SUP"), QByteArray("2"));
    }

    void postForm_data()
    {
        QTest::addColumn<int>("padding");
        QTest::newRow("small") << 0;
        // A body this long arrives in several pieces, so the handler may run only once the whole
        // of it is there.
        QTest::newRow("body larger than one read") << 300000;
    }
    void postForm()
    {
        QFETCH(int, padding);
        auto s = startedService();
        s->route("login.sina.com.cn", "/sso/login.php", [](const FakeService::Request &r) {
            return FakeService::Response::html(r.form().value("username"));
        });
        // Fields must be split at & and = before they are decoded. "p%26ss%3Dw+rd" then gives
        // "p&ss=w rd"; decoding first would cut the password at its own ampersand. A plus stands
        // for a space, as in the username.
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

    // A route matches on host and exact path: "/p?x=1" finds "/p", but "/p/" does not. Unrouted
    // requests get a 404 and are still recorded, while the favicon, which browsers ask for
    // unprompted, is refused and left out of the record.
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
        auto s = startedService();
        const auto page = [](const FakeService::Request &) {
            return FakeService::Response::html("page");
        };
        s->route("blog.sina.com.cn", "/p", page);
        s->route("blog.sina.com.cn", "/favicon.ico", page);
        // Created before the request goes out, since a spy misses signals emitted earlier.
        QSignalSpy received(s.get(), &FakeService::requestReceived);
        auto nam = manager();
        std::unique_ptr<QNetworkReply> reply(nam->get(requestTo(*s, host, target)));
        QM_TRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWait);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        const QByteArray body = reply->readAll();
        QVERIFY(!body.isEmpty());
        if (status == 404)
            QVERIFY(body.contains("Not Found"));
        // The log and the signal must agree: a request left out of one is left out of the other.
        QCOMPARE(s->requests().size(), recorded ? 1 : 0);
        QCOMPARE(received.size(), recorded ? 1 : 0);
    }

    void laterRouteReplacesAndRequestsPerHost()
    {
        auto s = startedService();
        s->route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html("first");
        });
        // Same host in other letter case, so this replaces the first route instead of adding a
        // second.
        s->route("BLOG.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html("second");
        });
        auto nam = manager();
        // Waits with qWaitFor because the lambda returns a value, which the verify macros' bare
        // return does not allow. On a timeout the placeholder text matches no expected body, so
        // the caller's check fails.
        const auto fetch = [&](const QByteArray &host) -> QByteArray {
            std::unique_ptr<QNetworkReply> reply(nam->get(requestTo(*s, host, "/")));
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kWait))
                return "(no answer)";
            return reply->readAll();
        };
        QCOMPARE(fetch("blog.sina.com.cn"), QByteArray("second"));
        QVERIFY(fetch("www.baidu.com").contains("Not Found"));
        QCOMPARE(fetch("blog.sina.com.cn"), QByteArray("second"));
        // Of the three fetches so far, two named the blog host and one the other host, which sits
        // at index 1 because the log keeps arrival order.
        QCOMPARE(s->requestsFor("blog.sina.com.cn").size(), 2);
        QCOMPARE(s->requestsFor("www.baidu.com").size(), 1);
        QCOMPARE(s->requests().at(1).host, QByteArray("www.baidu.com"));

        // Clearing empties the log only: the route still answers "second", and counting starts
        // again from one.
        s->clearRequests();
        QVERIFY(s->requests().isEmpty());
        QCOMPARE(fetch("blog.sina.com.cn"), QByteArray("second"));
        QCOMPARE(s->requests().size(), 1);
    }

    void resetGivesError()
    {
        auto s = startedService();
        s->route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            FakeService::Response r = FakeService::Response::html("never sent");
            // The mode overrides the page built above: the connection is reset and the client must
            // see an error with no body.
            r.mode = FakeService::Response::Mode::Reset;
            return r;
        });
        auto nam = manager();
        std::unique_ptr<QNetworkReply> reply(nam->get(requestTo(*s, "blog.sina.com.cn", "/")));
        QM_TRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWait);
        QVERIFY(reply->error() != QNetworkReply::NoError);
        QVERIFY(reply->readAll().isEmpty());
        // The request is recorded even though no answer was sent. Only a non-empty log is
        // required, as Qt may resend a request when its connection drops before any reply.
        QVERIFY(!s->requests().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// at the end, after the definition.
QUILLMERE_TEST_MAIN(TestFakeService)
#include "test_fakeservice.moc"
