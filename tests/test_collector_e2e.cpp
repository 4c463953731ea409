#include "support/FakeService.h"
#include "support/SearchService.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "app/AddressListModel.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QTableView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

const QByteArray Tante = "%E5%BF%90%E5%BF%91"; // 忐忑

// Offset 0: every kind of link a result page carries.
const QByteArray MixedPage = R"html(<!DOCTYPE html><html><head><title>r0</title></head><body>
<a href="http://blog.sina.com.cn/u/1650518645">blog</a>
<a href="http://blog.sina.com.cn/s/blog_625f8f750100abcd.html">article</a>
<a href="http://blog.sina.com.cn/lm/ruiblog/">channel</a>
<a href="http://blog.sina.com.cn/a">25 characters</a>
<a href="http://blog.sina.com.cn/ab">26 characters</a>
<a href="http://news.sina.com.cn/c/2011-01-01/1234567">other sina site</a>
<a href="http://www.example.com/go?to=http://blog.sina.com.cn/u/1234567">another site's query</a>
<a href="http://blog.sina.com.cn/u/1650518645">duplicate</a>
<a href="/s?wd=next&amp;pn=10">relative, stays on the search engine</a>
<a href="/link?url=http://blog.sina.com.cn/u/2233445566">relative, the address in its query</a>
<a href="//blog.sina.com.cn/u/3344556677">scheme-relative</a>
<a href="HTTP://BLOG.SINA.COM.CN/u/4455667788">upper case</a>
<a href="http://blog.sina.com.cn:80/u/5566778899">default port</a>
<a href="http://blog.sina.com.cn/u/77 88">space</a>
<a href="https://blog.sina.com.cn/u/6655443322">https</a>
<a name="anchor-without-href">no href</a>
<a href="javascript:void(0)">script</a>
<map name="m"><area href="http://blog.sina.com.cn/u/6677889900" shape="rect" coords="0,0,1,1"></map>
<iframe src="http://blogsearch.baidu.com/inner"></iframe>
<svg><a href="http://blog.sina.com.cn/u/svg0000000"><text>svg</text></a></svg>
</body></html>)html";

// What the harvest of MixedPage appends, in order.
const QStringList MixedPageBlogs{
    QStringLiteral("http://blog.sina.com.cn/u/1650518645"),
    QStringLiteral("http://blog.sina.com.cn/ab"),
    QStringLiteral("http://www.example.com/go?to=http://blog.sina.com.cn/u/1234567"),
    QStringLiteral("http://blog.sina.com.cn/u/1650518645"),
    QStringLiteral("http://blogsearch.baidu.com/link?url=http://blog.sina.com.cn/u/2233445566"),
    QStringLiteral("http://blog.sina.com.cn/u/3344556677"),
    QStringLiteral("http://blog.sina.com.cn/u/4455667788"),
    QStringLiteral("http://blog.sina.com.cn/u/5566778899"),
    QStringLiteral("http://blog.sina.com.cn/u/77%2088"),
    QStringLiteral("http://blog.sina.com.cn/u/6677889900"),
};

// The inline frame's links belong to the frame's own document, not to the page's.
const QByteArray InnerFrame = R"html(<html><body>
<a href="http://blog.sina.com.cn/u/inner000001">in the inline frame</a></body></html>)html";

// Offset 10: a base address that makes relative links blog addresses, and an address that was
// already on offset 0.
const QByteArray BasePage = R"html(<html><head><base href="http://blog.sina.com.cn/"></head><body>
<a href="u/9988776655">relative to the base</a>
<a href="s/blog_1.html">relative article</a>
<a href="http://blog.sina.com.cn/u/1650518645">seen on the first page</a>
</body></html>)html";

// Offset 20: a frameset; each frame holds blog links.
const QByteArray FramesetPage = R"html(<html><head><title>frames</title></head>
<frameset cols="50%,50%">
<frame src="http://blogsearch.baidu.com/frame-left">
<frame src="http://blog.sina.com.cn/frame-right">
<noframes><a href="http://blog.sina.com.cn/u/noframes01">no frames</a></noframes>
</frameset></html>)html";
const QByteArray LeftFrame = R"html(<html><body>
<a href="http://blog.sina.com.cn/u/leftframe01">left</a></body></html>)html";
const QByteArray RightFrame = R"html(<html><body>
<a href="http://blog.sina.com.cn/u/rightframe1">right</a></body></html>)html";

// Later offsets: a plain page of three results.
QByteArray plainPage(int offset)
{
    QByteArray body = "<html><body>";
    for (int i = 1; i <= 3; ++i)
        body += "<a href=\"http://blog.sina.com.cn/u/" + QByteArray::number(offset * 100 + i)
                + "00000\">r</a><a href=\"http://blog.sina.com.cn/s/blog_" + QByteArray::number(i) + ".html\">a</a>";
    return body + "</body></html>";
}
} // namespace

// The real window and browser engine against a local server playing the search engine: the
// result pages as the engine reads them, page by page.
class TestCollectorEndToEnd : public QObject
{
    Q_OBJECT
    FakeService m_service;

    QList<QByteArray> searchTargets() const { return ::searchTargets(m_service); }

    // Waits for web2's completeCount-th page-complete, then until its harvest has reached the
    // list: the view's calls run in order, so an answer to a later call comes after it.
    // A wait that runs out fails the test; the caller stops at its next check (SETTLED).
    static QStringList settle(TForm4 *w, QSignalSpy &complete, int completeCount)
    {
        if (!waitFor([&] { return int(complete.size()) == completeCount; })) {
            QTest::qFail(qPrintable(QStringLiteral("web2 completed %1 pages, not %2")
                                        .arg(complete.size())
                                        .arg(completeCount)),
                         __FILE__, __LINE__);
            return {};
        }
        bool answered = false;
        QStringList links;
        w->web2->links([&](const QStringList &l) {
            links = l;
            answered = true;
        });
        if (!waitFor([&] { return answered; }))
            QTest::qFail("web2 never answered for its links", __FILE__, __LINE__);
        return links;
    }

    void pressStart(TForm4 *w)
    {
        QTest::mouseClick(w->cjbtn, Qt::LeftButton);
        QVERIFY(w->cjpl->isVisible());
        QTest::mouseClick(w->cjstart, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startSearchService(m_service, [](int pn) {
            switch (pn) {
            case 0: return FakeService::Response::html(MixedPage);
            case 10: return FakeService::Response::html(BasePage);
            case 20: return FakeService::Response::html(FramesetPage);
            default: return FakeService::Response::html(plainPage(pn));
            }
        }));
        m_service.route(Search, "/inner", [](const FakeService::Request &) { return FakeService::Response::html(InnerFrame); });
        m_service.route(Search, "/frame-left", [](const FakeService::Request &) { return FakeService::Response::html(LeftFrame); });
        m_service.route(Blog, "/frame-right", [](const FakeService::Request &) { return FakeService::Response::html(RightFrame); });
    }

    void init()
    {
        QVERIFY(m_service.setHostMode(Search, FakeService::HostMode::Serve));
        m_service.clearRequests();
    }

    void pageByPage()
    {
        WindowFixture f;
        TForm4 *w = f.open(true);
        QSignalSpy complete(w->web2, &browser::BrowserView::documentComplete);
        QSignalSpy inserted(w->ListBox1->model(), &QAbstractItemModel::rowsInserted);
        pressStart(w);
        // From here the test gives the ticks, each once the page before has been harvested.
        QVERIFY(w->Timer1->isActive());
        QCOMPARE(w->Timer1->interval(), 4000);
        w->Timer1->stop();

        // Offset 0.
        QStringList links = settle(w, complete, 1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(searchTargets(), QList<QByteArray>{target(Tante, 0)});
        QCOMPARE(complete.at(0).at(0).toString(), QString::fromLatin1("http://blogsearch.baidu.com" + target(Tante, 0)));
        // Resolved by the engine: the relative, scheme-relative, upper-case and default-port links
        // arrive as canonical absolute addresses; no href, the inline frame's links and the
        // SVG link are not among the document's links.
        QCOMPARE(links.size(), 17);
        QCOMPARE(links.at(8), QStringLiteral("http://blogsearch.baidu.com/s?wd=next&pn=10"));
        QCOMPARE(w->ListBox1Items->rows(), MixedPageBlogs);
        QCOMPARE(inserted.size(), 1);
        // The page alone: its inline frame is not even asked for.
        QCOMPARE(m_service.requestsFor(Search).size(), 1);

        // Offset 10.
        w->Timer1Timer();
        links = settle(w, complete, 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(searchTargets(), (QList<QByteArray>{target(Tante, 0), target(Tante, 10)}));
        QCOMPARE(links, (QStringList{QStringLiteral("http://blog.sina.com.cn/u/9988776655"),
                                     QStringLiteral("http://blog.sina.com.cn/s/blog_1.html"),
                                     QStringLiteral("http://blog.sina.com.cn/u/1650518645")}));
        QCOMPARE(w->ListBox1Items->rows(),
                 (MixedPageBlogs + QStringList{QStringLiteral("http://blog.sina.com.cn/u/9988776655"), QStringLiteral("http://blog.sina.com.cn/u/1650518645")}));
        QCOMPARE(inserted.size(), 2);

        // Offset 20, the frameset: the page is its document alone, no frame is asked for, and
        // the top document has no links of its own, so nothing is appended.
        const qsizetype listed = w->ListBox1Items->rowCount();
        w->Timer1Timer();
        links = settle(w, complete, 3);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(searchTargets().constLast(), target(Tante, 20));
        QStringList framesLoaded;
        for (const FakeService::Request &r : m_service.requests())
            framesLoaded << QString::fromLatin1(r.host + r.path);
        QVERIFY2(!framesLoaded.contains(u"blogsearch.baidu.com/frame-left"), qPrintable(framesLoaded.join(u' ')));
        QVERIFY2(!framesLoaded.contains(u"blog.sina.com.cn/frame-right"), qPrintable(framesLoaded.join(u' ')));
        QCOMPARE(links, QStringList{});
        QCOMPARE(w->ListBox1Items->rowCount(), listed);
        QCOMPARE(inserted.size(), 2);

        // Offset 30; by the time it completes, any late event of the frameset would be in.
        w->Timer1Timer();
        settle(w, complete, 4);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(searchTargets(), (QList<QByteArray>{target(Tante, 0), target(Tante, 10), target(Tante, 20),
                                                     target(Tante, 30)}));
        int framesetCompletes = 0;
        for (const QList<QVariant> &event : complete)
            framesetCompletes += event.at(0).toString().contains(u"&pn=20&");
        QCOMPARE(framesetCompletes, 1);
        QCOMPARE(w->ListBox1Items->rows().mid(listed),
                 (QStringList{QStringLiteral("http://blog.sina.com.cn/u/300100000"),
                              QStringLiteral("http://blog.sina.com.cn/u/300200000"),
                              QStringLiteral("http://blog.sina.com.cn/u/300300000")}));
        QCOMPARE(complete.size(), 4);
        QCOMPARE(f.collector().pageOffset(), 30);
    }

    void keywordOnTheWire_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("designed first keyword") << QStringLiteral("忐忑") << target(Tante, 0);
        QTest::newRow("space") << QStringLiteral("hello world") << target("hello%20world", 0);
        QTest::newRow("mixed") << QStringLiteral("快乐 大本营")
                               << target("%E5%BF%AB%E4%B9%90%20%E5%A4%A7%E6%9C%AC%E8%90%A5", 0);
        // Characters that mean something in an address keep their meaning, as the keyword goes
        // in unencoded: '+' reads as a space at the server, '#' ends the request.
        QTest::newRow("plus") << QStringLiteral("c++") << target("c++", 0);
        QTest::newRow("hash") << QStringLiteral("C#") << QByteArray("/s?wd=C");
    }

    void keywordOnTheWire()
    {
        QFETCH(QString, keyword);
        QFETCH(QByteArray, sent);
        WindowFixture f;
        f.writeConfig(QStringLiteral("words.dic"), (keyword + QStringLiteral("\r\n忐忑\r\n")).toUtf8());
        TForm4 *w = f.open(true);
        QSignalSpy complete(w->web2, &browser::BrowserView::documentComplete);
        pressStart(w);
        w->Timer1->stop();
        QM_TRY_COMPARE_WITH_TIMEOUT(int(complete.size()), 1, 30000);
        QCOMPARE(searchTargets(), QList<QByteArray>{sent});
        QCOMPARE(m_service.requestsFor(Search).constFirst().host, Search);
    }

    void realTick()
    {
        WindowFixture f;
        TForm4 *w = f.open(true);
        QSignalSpy complete(w->web2, &browser::BrowserView::documentComplete);
        QTest::mouseClick(w->cjbtn, Qt::LeftButton);
        QTest::mouseClick(w->kuairb, Qt::LeftButton);
        QCOMPARE(w->SessionSettings.collectSpeed, QStringLiteral("3"));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(w->cjstart, Qt::LeftButton);
        QM_TRY_COMPARE_WITH_TIMEOUT(searchTargets().size(), 2, 30000);
        QVERIFY2(clock.elapsed() >= 3000 - 150 - 1, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(searchTargets(), (QList<QByteArray>{target(Tante, 0), target(Tante, 10)}));
        w->Timer1->stop();
        settle(w, complete, 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(w->ListBox1Items->rows(),
                 (MixedPageBlogs + QStringList{QStringLiteral("http://blog.sina.com.cn/u/9988776655"), QStringLiteral("http://blog.sina.com.cn/u/1650518645")}));
    }

    // What two collected pages put in the list leaves it with Ctrl+A, Ctrl+C.
    void copyTwoPages()
    {
        WindowFixture f;
        TForm4 *w = f.open(true);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QSignalSpy complete(w->web2, &browser::BrowserView::documentComplete);
        pressStart(w);
        w->Timer1->stop();
        settle(w, complete, 1);
        if (QTest::currentTestFailed())
            return;
        w->Timer1Timer();
        settle(w, complete, 2);
        if (QTest::currentTestFailed())
            return;
        const QStringList collected = MixedPageBlogs + QStringList{QStringLiteral("http://blog.sina.com.cn/u/9988776655"), QStringLiteral("http://blog.sina.com.cn/u/1650518645")};
        QCOMPARE(w->ListBox1Items->rows(), collected);

#ifdef Q_OS_WIN
        const QString eol = QStringLiteral("\r\n");
#else
        const QString eol = QStringLiteral("\n");
#endif
        QString expected;
        for (const QString &address : collected)
            expected += address + eol;
        QGuiApplication::clipboard()->setText(QStringLiteral("nothing copied"));
        w->ListBox1->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), w->ListBox1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QKeySequence::Copy));
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }
};

QUILLMERE_TEST_MAIN(TestCollectorEndToEnd)
#include "test_collector_e2e.moc"
