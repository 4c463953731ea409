/*
 * Checks the fake service's HTTP reading at two levels. The cookie and form tests fill in a
 * Request by hand and call its helpers, with no socket involved. The others start a service of
 * their own, connect a RawClient, wait for a reply and take it, then compare it with what the
 * service recorded in requests(). Methods ending in _data supply the rows, and the method of the
 * same name without the suffix runs once for each row.
 */
#include "support/ServiceClient.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QTest>

using Fields = QMap<QByteArray, QByteArray>;

// What the fake service reads of HTTP: the cookie and form helpers, requests sent in pieces, one
// connection kept for several, and the requests it takes or refuses as they come off the wire.
class TestFakeServiceHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cookieHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("only") << QByteArray("sid=abc") << QByteArray("sid") << QByteArray("abc");
        // The pair is cut at its first '=' only, so "sid=x=y==" gives "x=y==".
        QTest::newRow("middle, '=' in value")
            << QByteArray("a=1; sid=x=y==; b=2") << QByteArray("sid") << QByteArray("x=y==");
        QTest::newRow("loose spaces")
            << QByteArray("  a = 1 ;sid=  v  ") << QByteArray("sid") << QByteArray("v");
        // Names are compared whole: a plain search for "sid=" would stop inside "asid=1" and
        // return 1.
        QTest::newRow("name is not a suffix match")
            << QByteArray("asid=1; sid=2") << QByteArray("sid") << QByteArray("2");
        // A cookie that is not found compares equal to an empty one here, since QByteArray's ==
        // does not tell null from empty.
        QTest::newRow("names are case-sensitive")
            << QByteArray("SID=1") << QByteArray("sid") << QByteArray();
        QTest::newRow("no header") << QByteArray() << QByteArray("sid") << QByteArray();
        // Cookie values come back undecoded, unlike form values, which are percent-decoded.
        QTest::newRow("percent kept raw")
            << QByteArray("SUE=es%3D1%26x") << QByteArray("SUE") << QByteArray("es%3D1%26x");
    }
    void cookieHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, expected);
        FakeService::Request r;
        // A null header leaves the field out altogether, so the "no header" row tests a missing
        // field, not an empty one.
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
        // '+' has to become a space before the escapes are decoded, otherwise the plus from
        // "a%2Bb" would turn into a space as well. The escapes yield plain bytes: %E5%BC%A0 is
        // three bytes of one character.
        QTest::newRow("plus and UTF-8 escapes")
            << form << QByteArray("name=%E5%BC%A0+san&x=a%2Bb")
            << Fields{{"name", "\xE5\xBC\xA0 san"}, {"x", "a+b"}};
        // The body has to be split at '&' and '=' before decoding; the other way round, "%26d%3D2"
        // would become a second field, d=2.
        QTest::newRow("escaped delimiters")
            << form << QByteArray("r=http%3A%2F%2Fa%2Fb%3Fc%3D1%26d%3D2")
            << Fields{{"r", "http://a/b?c=1&d=2"}};
        // "a=" and the bare "b" both give an empty value, while the empty part between "&&" adds
        // no entry at all.
        QTest::newRow("empty value, bare name, empty parts")
            << form << QByteArray("a=&b&&c=1") << Fields{{"a", ""}, {"b", ""}, {"c", "1"}};
        QTest::newRow("escaped name") << form << QByteArray("a%5B%5D=1") << Fields{{"a[]", "1"}};
        // The type is matched regardless of case and without its parameters.
        QTest::newRow("charset parameter, upper case")
            << QByteArray("Application/X-WWW-Form-Urlencoded; charset=UTF-8")
            << QByteArray("k=v") << Fields{{"k", "v"}};
        QTest::newRow("no content type") << QByteArray() << QByteArray("k=v")
                                         << Fields{{"k", "v"}};
        // The body would parse as a form, so the empty result can only come from the content type.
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

    // Three requests go over one connection in turn, each reply taken before the next request is
    // sent. A request that left bytes unread, or a parser that kept old state, would spoil the one
    // after it.
    void keepAliveAndPieces()
    {
        auto s = startedService();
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
        // The handler puts "a:" before the request's body, which is empty here, so the reply is 2
        // bytes long.
        QCOMPARE(r.headers.value("content-length"), QByteArray("2"));

        // The declared length, 7, is exactly "x=1&y=2".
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
        // The POST carried no content type, yet is still read as a form. The extra parentheses
        // keep the commas inside the braces from splitting the macro's arguments.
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
        // The port is dropped from the host, and spaces around a field's value are trimmed, but
        // the one inside "v w" stays.
        QTest::newRow("loose spacing, case of names")
            << QByteArray("GET  /p  HTTP/1.1\r\nhOsT:blog.sina.com.cn:81  \r\nx-H:   v w  \r\n\r\n")
            << QByteArray("blog.sina.com.cn") << QByteArray("/p") << QByteArray()
            << QByteArray() << QByteArray("v w");
        QTest::newRow("blank line before request")
            << QByteArray("\r\nGET /p HTTP/1.1\r\nHost: blog.sina.com.cn\r\n\r\n")
            << QByteArray("blog.sina.com.cn") << QByteArray("/p") << QByteArray()
            << QByteArray() << QByteArray();
        // Repeated fields are joined with ", " and a folded line with one space: "a", then "b"
        // continued by "c", gives "a, b c".
        QTest::newRow("repeated and folded field")
            << QByteArray("GET /p HTTP/1.1\r\nHost: h\r\nX-H: a\r\nX-H: b\r\n c\r\n\r\n")
            << QByteArray("h") << QByteArray("/p") << QByteArray() << QByteArray()
            << QByteArray("a, b c");
        // The host in the target wins over the Host field, and the query keeps its escapes.
        QTest::newRow("absolute target names the host")
            << QByteArray("GET http://blog.sina.com.cn:80/p?a=%2F HTTP/1.1\r\nHost: x\r\n\r\n")
            << QByteArray("blog.sina.com.cn") << QByteArray("/p") << QByteArray("a=%2F")
            << QByteArray() << QByteArray();
        // Chunks of 3 and 4 bytes, "abc" and "=def", make up the 7-byte body; the chunk extension
        // and the trailer stay out of it.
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
        auto s = startedService();
        RawClient c;
        QVERIFY(c.connectTo(s->port()));
        c.sendInPieces(raw);
        RawResponse r;
        QM_TRY_VERIFY_WITH_TIMEOUT(c.hasResponse(), kWait);
        r = c.take();
        // No route is set up, so a request that was read properly gets 404, and it is recorded all
        // the same.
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
        // Two body bytes are sent, enough for either length, so the refusal is due to the conflict
        // and not to missing data.
        QTest::newRow("two different lengths")
            << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
            << 400;
        // The blank line that ends a header never comes, so the service has to answer on size
        // alone, without waiting for the end.
        QTest::newRow("endless header")
            << "GET / HTTP/1.1\r\nHost: h\r\nX: " + QByteArray(70000, 'a') << 431;
        // Refused on the declared length, as no body follows. The number does not fit in 32 bits,
        // yet must count as too large (413), not as malformed (400).
        QTest::newRow("huge body")
            << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999\r\n\r\n")
            << 413;
    }
    void badRequests()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        auto s = startedService();
        RawClient c;
        QVERIFY(c.connectTo(s->port()));
        c.socket.write(raw);
        RawResponse r;
        QM_TRY_VERIFY_WITH_TIMEOUT(c.hasResponse(), kWait);
        r = c.take();
        QCOMPARE(r.status, status);
        QCOMPARE(r.headers.value("connection"), QByteArray("close"));
        // Unlike a request that ends in 404, a refused one is not recorded.
        QVERIFY(s->requests().isEmpty());
        // Nothing more is answered on that connection.
        c.socket.write("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        // Qt sends what is still waiting to be written before it closes the socket.
        c.socket.disconnectFromHost();
        QM_TRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, kWait);
        // Checked only after the socket is unconnected, when no late reply can still come in.
        QVERIFY(!c.hasResponse());
        QVERIFY(s->requests().isEmpty());
    }
};

// The Q_OBJECT class is declared in a .cpp file, so its moc output has to be included after it.
QUILLMERE_TEST_MAIN(TestFakeServiceHttp)
#include "test_fakeservice_http.moc"
