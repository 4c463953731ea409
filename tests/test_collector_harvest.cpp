// What the collector keeps of a result page: the addresses that pass the filter, handed to the
// window's list a page at a time.

#include "support/CollectorRig.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include "app/AddressListModel.h"

#include <QSignalSpy>
#include <QStringListModel>
#include <QTableView>
#include <QTimer>

class TestCollectorHarvest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filter_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("kept");
        auto row = [](const char *name, const QString &link, bool kept) { QTest::newRow(name) << link << kept; };
        row("personal blog", QStringLiteral("http://blog.sina.com.cn/u/1650518645"), true);
        row("named blog", QStringLiteral("http://blog.sina.com.cn/tiantian"), true);
        row("home with slash", QStringLiteral("http://blog.sina.com.cn/"), false);
        row("exactly 25", QStringLiteral("http://blog.sina.com.cn/a"), false);
        row("exactly 26", QStringLiteral("http://blog.sina.com.cn/ab"), true);
        row("article .html", QStringLiteral("http://blog.sina.com.cn/s/blog_625f8f750100abcd.html"), false);
        row("htm in the query", QStringLiteral("http://blog.sina.com.cn/u/1650518645?from=htm"), false);
        row("htm inside a word", QStringLiteral("http://blog.sina.com.cn/nightmare"), false);
        row("HTM upper case", QStringLiteral("http://blog.sina.com.cn/s/INDEX.HTM"), true);
        row("channel /lm/", QStringLiteral("http://blog.sina.com.cn/lm/ruiblog/index"), false);
        row("lm inside a word", QStringLiteral("http://blog.sina.com.cn/u/filmfan2011"), false);
        row("LM upper case", QStringLiteral("http://blog.sina.com.cn/LM/ruiblog/index"), true);
        row("host upper case", QStringLiteral("http://BLOG.SINA.COM.CN/u/1650518645"), false);
        row("https", QStringLiteral("https://blog.sina.com.cn/u/1650518645"), false);
        row("other sina host", QStringLiteral("http://news.sina.com.cn/c/2011-01-01/123456"), false);
        row("inside another site's query",
            QStringLiteral("http://www.example.com/go?to=http://blog.sina.com.cn/u/1650518645"), true);
        row("inside the search engine's query",
            QStringLiteral("http://blogsearch.baidu.com/link?url=http://blog.sina.com.cn/u/123"), true);
        row("encoded inside a query", QStringLiteral("http://www.example.com/go?to=http%3A%2F%2Fblog.sina.com.cn%2Fu%2F1"),
            false);
        row("longer host", QStringLiteral("http://blog.sina.com.cn.example.com/u/1"), true);
        row("empty", QString(), false);
    }

    void filter()
    {
        QFETCH(QString, link);
        QFETCH(bool, kept);
        QCOMPARE(collector::isBlogAddress(link), kept);
    }

    // The window hands web2's failed loads to the collector: an error page gives no addresses,
    // and the collection goes on.
    void windowSkipsErrorPages()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        FakeBrowserView *web2 = f.fake(QStringLiteral("web2"));
        w->cjstartClick();
        w->Timer1->stop();
        QVERIFY(web2->documentOnly);
        web2->documentLinks = {QStringLiteral("http://blog.sina.com.cn/u/5000000000")};
        w->Timer1Timer();
        web2->fail(web2->navigations.constLast(), browser::BrowserView::LoadFailure::HttpError);
        QCOMPARE(w->ListBox1Items->rowCount(), 0);
        QCOMPARE(web2->navigations.size(), 2);
        web2->complete(web2->navigations.constLast());
        QCOMPARE(w->ListBox1Items->rows(), QStringList{QStringLiteral("http://blog.sina.com.cn/u/5000000000")});
    }

    void harvest_data()
    {
        QTest::addColumn<QStringList>("listed");   // already in ListBox1
        QTest::addColumn<QStringList>("document"); // links of the loaded page, in order
        QTest::addColumn<QStringList>("appended");
        const QString a = QStringLiteral("http://blog.sina.com.cn/u/1650518645");
        const QString b = QStringLiteral("http://blog.sina.com.cn/tiantian2011");
        const QString viaQuery = QStringLiteral("http://blogsearch.baidu.com/link?url=http://blog.sina.com.cn/u/42");
        const QStringList rejects{
            QStringLiteral("http://blog.sina.com.cn/s/blog_625f8f750100abcd.html"),
            QStringLiteral("http://blog.sina.com.cn/lm/ruiblog/index"),
            QStringLiteral("http://blog.sina.com.cn/a"),
            QStringLiteral("http://news.sina.com.cn/c/2011-01-01/1234567"),
            QStringLiteral("http://blogsearch.baidu.com/s?wd=x&pn=10"),
        };
        QTest::newRow("result page") << QStringList{}
                                     << QStringList{rejects[0], a, rejects[1], viaQuery, rejects[2], b, rejects[3], rejects[4]}
                                     << QStringList{a, viaQuery, b};
        QTest::newRow("duplicates on a page") << QStringList{} << QStringList{b, a, b, a, a}
                                              << QStringList{b, a, b, a, a};
        QTest::newRow("after what is listed") << QStringList{a, b} << QStringList{a, rejects[2], b}
                                              << QStringList{a, b};
        QTest::newRow("nothing passes") << QStringList{a} << rejects << QStringList{};
        QTest::newRow("no links") << QStringList{} << QStringList{} << QStringList{};
    }

    void harvest()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, document);
        QFETCH(QStringList, appended);
        CollectorRig r;
        r.web2.documentLinks = document;
        r.c.harvest();
        QCOMPARE(r.addresses(), appended);
        // A page is one hand-out however many it adds, and none when nothing passes.
        QCOMPARE(r.harvested.size(), appended.isEmpty() ? 0 : 1);

        // The window appends a page to what is listed, in one insertion.
        WindowFixture f;
        TForm4 *w = f.open();
        FakeBrowserView *web2 = f.fake(QStringLiteral("web2"));
        w->ListBox1Items->append(listed);
        QCOMPARE(w->ListBox1->model()->rowCount(), listed.size());

        QSignalSpy inserted(w->ListBox1->model(), &QAbstractItemModel::rowsInserted);
        web2->documentLinks = document;
        // The event's address plays no part.
        web2->complete(QStringLiteral("about:blank"));

        QCOMPARE(w->ListBox1Items->rows(), listed + appended);
        if (appended.isEmpty()) {
            QCOMPARE(inserted.size(), 0);
        } else {
            QCOMPARE(inserted.size(), 1);
            QCOMPARE(inserted.at(0).at(1).toInt(), listed.size());
            QCOMPARE(inserted.at(0).at(2).toInt(), listed.size() + appended.size() - 1);
        }
        // What the view shows is what the list holds.
        for (int i = 0; i < w->ListBox1->model()->rowCount(); ++i)
            QCOMPARE(w->ListBox1->model()->index(i, 0).data().toString(), (listed + appended).at(i));
    }

    // Each page-complete event harvests whatever document is loaded when it arrives, so frames
    // completing one after another append the same page again.
    void everyCompleteHarvests()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        FakeBrowserView *web2 = f.fake(QStringLiteral("web2"));
        const QString a = QStringLiteral("http://blog.sina.com.cn/u/1111111111");
        const QString b = QStringLiteral("http://blog.sina.com.cn/u/2222222222");
        QSignalSpy inserted(w->ListBox1Items, &QAbstractItemModel::rowsInserted);

        web2->documentLinks = {a};
        web2->complete(QStringLiteral("http://blogsearch.baidu.com/frame1"));
        web2->complete(QStringLiteral("http://blogsearch.baidu.com/frame2"));
        web2->documentLinks = {b, a};
        web2->complete(expectedPage(QStringLiteral("忐忑"), 10));
        QCOMPARE(w->ListBox1Items->rows(), (QStringList{a, a, b, a}));
        QCOMPARE(inserted.size(), 3);
        // Harvests run without a start too: the collector has no idea of "running" for them.
        QVERIFY(!w->Timer1->isActive());
    }

    // The links arrive after the page has been read: a page read while the next one is asked
    // for still hands out its own links, and none arrives once the collector is gone.
    void linksArriveLater()
    {
        CollectorRig r;
        r.web2.deferAnswers = true;
        const QString a = QStringLiteral("http://blog.sina.com.cn/u/1111111111");
        r.web2.documentLinks = {a};
        r.c.harvest();
        r.c.start(storage::SpeedCode::Normal);
        QCOMPARE(r.harvested.size(), 0);
        r.web2.answerNext();
        QCOMPARE(r.addresses(), QStringList{a});

        QStringListModel keywords{QStringList{QStringLiteral("x")}};
        auto gone = std::make_unique<collector::Collector>();
        gone->attach(&r.web2, &keywords);
        QSignalSpy late(gone.get(), &collector::Collector::harvested);
        gone->harvest();
        gone.reset();
        r.web2.answerNext(); // must reach nothing
        QCOMPARE(late.size(), 0);
        QCOMPARE(r.harvested.size(), 1);
    }
};

QUILLMERE_TEST_MAIN(TestCollectorHarvest)
#include "test_collector_harvest.moc"
