#include "support/ServiceClient.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

// How the fake service holds back: an answer that never comes, a host that refuses or holds, a
// body trickled over a time.
class TestFakeServiceModes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hangKeepsConnectionOpen()
    {
        auto s = startedService();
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

    // A host with a port of its own refuses, holds or serves, and comes back on the same port;
    // other hosts are served throughout. A refusal drops what was open; a held request stays held.
    void hostModes()
    {
        auto s = startedService();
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
        auto s = startedService();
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
};

QUILLMERE_TEST_MAIN(TestFakeServiceModes)
#include "test_fakeservice_modes.moc"
