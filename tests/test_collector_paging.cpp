// Which result page the collector asks for next: the keyword and offset of each request, the
// list as it is at the tick, a page that comes late, one that fails.

#include "support/CollectorRig.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

class TestCollectorPaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchPage_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("address");
        QTest::newRow("designed first keyword") << QStringLiteral("忐忑") << qint64(0)
                                                << QStringLiteral("http://blogsearch.baidu.com/s?wd=忐忑 blog.sina.com.cn&pn=0&tn=baidublog&pba=5%3D2&sst=5");
        QTest::newRow("space and offset 30") << QStringLiteral("hello world") << qint64(30)
                                             << QStringLiteral("http://blogsearch.baidu.com/s?wd=hello world blog.sina.com.cn&pn=30&tn=baidublog&pba=5%3D2&sst=5");
        QTest::newRow("left unencoded") << QStringLiteral("a&b=%20") << qint64(1230)
                                        << QStringLiteral("http://blogsearch.baidu.com/s?wd=a&b=%20 blog.sina.com.cn&pn=1230&tn=baidublog&pba=5%3D2&sst=5");
        QTest::newRow("past 32 bits") << QStringLiteral("x") << qint64(10000000000)
                                      << QStringLiteral("http://blogsearch.baidu.com/s?wd=x blog.sina.com.cn&pn=10000000000&tn=baidublog&pba=5%3D2&sst=5");
    }

    void searchPage()
    {
        QFETCH(QString, keyword);
        QFETCH(qint64, offset);
        QFETCH(QString, address);
        QCOMPARE(collector::searchPageUrl(keyword, offset), address);
    }

    void startThenTicks()
    {
        CollectorRig r;
        QVERIFY(r.web2.navigations.isEmpty());
        QVERIFY(!r.timer->isActive());

        r.c.start(storage::SpeedCode::Normal);
        QCOMPARE(r.web2.navigations, QStringList{expectedPage(QStringLiteral("忐忑"), 0)});
        QCOMPARE(r.c.keywordIndex(), 0);
        QCOMPARE(r.c.pageOffset(), 0);
        QVERIFY(r.timer->isActive());

        r.timer->stop(); // the test keeps the clock from here on
        r.pageThenTick();
        r.pageThenTick();
        QCOMPARE(r.web2.navigations, (QStringList{expectedPage(QStringLiteral("忐忑"), 0), expectedPage(QStringLiteral("忐忑"), 10),
                                                  expectedPage(QStringLiteral("忐忑"), 20)}));
        QCOMPARE(r.c.pageOffset(), 20);

        // A further start goes back to the first page.
        r.web2.navigations.clear();
        r.c.start(storage::SpeedCode::Normal);
        r.timer->stop();
        QCOMPARE(r.c.pageOffset(), 0);
        r.pageThenTick();
        QCOMPARE(r.web2.navigations, (QStringList{expectedPage(QStringLiteral("忐忑"), 0), expectedPage(QStringLiteral("忐忑"), 10)}));
        QCOMPARE(r.noKeywords.size(), 0);
    }

    // The window's part: 开始 starts at the chosen speed, Timer1 is the paging timer, and its
    // ticks reach the collector.
    void windowStartsAndTicks()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        FakeBrowserView *web2 = f.fake(QStringLiteral("web2"));
        QVERIFY(!w->Timer1->isActive());
        w->kuairb->click();
        QTest::mouseClick(w->cjbtn, Qt::LeftButton);
        QTest::mouseClick(w->cjstart, Qt::LeftButton);
        QCOMPARE(web2->navigations, QStringList{expectedPage(QStringLiteral("忐忑"), 0)});
        QCOMPARE(w->Timer1->interval(), 3000);
        QCOMPARE(f.collector().pageOffset(), 0);
        // The page came; then one real tick, without waiting its seconds.
        web2->complete(web2->navigations.constLast());
        connect(w->Timer1, &QTimer::timeout, w->Timer1, &QTimer::stop);
        w->Timer1->start(1);
        QM_TRY_VERIFY_WITH_TIMEOUT(!w->Timer1->isActive(), 30000);
        QCOMPARE(web2->navigations.size(), 2);
        QCOMPARE(web2->navigations.constLast(), expectedPage(QStringLiteral("忐忑"), 10));
        QCOMPARE(f.collector().pageOffset(), 10);
        QCOMPARE(f.collector().keywordIndex(), 0);
        // The list the collector reads is the window's keyword list as it is now.
        w->gjzlistbox->setCurrentRow(0);
        w->Button4->click();
        web2->complete(web2->navigations.constLast());
        w->Timer1Timer();
        QCOMPARE(web2->navigations.constLast(), expectedPage(QStringLiteral("杨幂"), 20));
    }

    void tickReadsTheListAsItIsNow()
    {
        CollectorRig r;
        r.c.start(storage::SpeedCode::Normal);
        r.timer->stop();
        r.pageThenTick();
        r.pageThenTick();

        r.removeFirstKeyword();
        r.pageThenTick();
        QCOMPARE(r.web2.navigations.constLast(), expectedPage(QStringLiteral("杨幂"), 30));
        QCOMPARE(r.c.keywordIndex(), 0);

        // Emptied while running: the tick still counts but asks for nothing.
        r.keywords.setStringList({});
        const qsizetype before = r.web2.navigations.size();
        r.pageThenTick();
        QCOMPARE(r.c.pageOffset(), 40);
        QCOMPARE(r.web2.navigations.size(), before);
        // A start now is refused and changes nothing: the paging goes on where it was.
        r.c.start(storage::SpeedCode::Normal);
        QCOMPARE(r.noKeywords.size(), 1);
        QCOMPARE(r.c.pageOffset(), 40);
        QCOMPARE(r.web2.navigations.size(), before);

        // A keyword added again is picked up by the next tick, at the offset reached.
        r.addKeyword(QStringLiteral("新词"));
        r.pageThenTick();
        QCOMPARE(r.web2.navigations.constLast(), expectedPage(QStringLiteral("新词"), 50));
    }

    void startWithEmptyList()
    {
        CollectorRig r;
        r.keywords.setStringList({});
        r.c.start(storage::SpeedCode::Normal);
        QCOMPARE(r.noKeywords.size(), 1);
        QVERIFY(r.web2.navigations.isEmpty());
        // Still idle: a zero-interval timer must not have been started either.
        QVERIFY(!r.timer->isActive());

        // A tick that arrives anyway fails nothing.
        r.c.tick();
        QCOMPARE(r.c.pageOffset(), 10);
        QVERIFY(r.web2.navigations.isEmpty());

        // Once there is a keyword, a start works as usual.
        r.addKeyword(QStringLiteral("天天"));
        r.c.start(storage::SpeedCode::Normal);
        QCOMPARE(r.web2.navigations, QStringList{expectedPage(QStringLiteral("天天"), 0)});
        QCOMPARE(r.c.pageOffset(), 0);
        QVERIFY(r.timer->isActive());
        QCOMPARE(r.noKeywords.size(), 1);
    }

    // The window tells the user why nothing happens.
    void windowWithEmptyList()
    {
        WindowFixture f;
        f.writeConfig(QStringLiteral("words.dic"), "");
        TForm4 *w = f.open();
        FakeBrowserView *web2 = f.fake(QStringLiteral("web2"));
        QCOMPARE(w->gjzlistbox->count(), 0);

        Notice notice;
        answerNextNotice(&notice);
        QTest::mouseClick(w->cjbtn, Qt::LeftButton);
        QTest::mouseClick(w->cjstart, Qt::LeftButton);
        QVERIFY(notice.shown);
        QCOMPARE(notice.title, QStringLiteral("提示"));
        QCOMPARE(notice.text, QStringLiteral("请先添加关键字"));
        QCOMPARE(TipTitle, QStringLiteral("提示"));
        QVERIFY(web2->navigations.isEmpty());
        QVERIFY(!w->Timer1->isActive());

        w->gjzlistbox->addItem(QStringLiteral("天天"));
        w->cjstartClick();
        QCOMPARE(web2->navigations, QStringList{expectedPage(QStringLiteral("天天"), 0)});
        QVERIFY(w->Timer1->isActive());
        QVERIFY(!app::hasPendingAnswer());
    }

    // A page that takes longer than a tick: the tick lets it come, and the next page is asked for
    // once it has ended; one still on its way at the fourth tick is given up. Only a completed
    // page gives addresses; a stopped load is no end. Events: t a tick, c the page asked for
    // last completes, h it comes with an error status, u no server answers, s its load stops.
    void slowPages_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QList<int>>("requests");  // pages asked for so far, after each event
        QTest::addColumn<QList<int>>("harvested"); // offsets whose addresses were handed out
        QTest::newRow("on time") << QStringLiteral("ctctc") << QList<int>{1, 2, 2, 3, 3} << QList<int>{0, 10, 20};
        QTest::newRow("a tick waits") << QStringLiteral("tctc") << QList<int>{1, 2, 2, 3} << QList<int>{0, 10};
        QTest::newRow("2.5 ticks a page") << QStringLiteral("ttcttc") << QList<int>{1, 1, 2, 2, 2, 3} << QList<int>{0, 10};
        QTest::newRow("given up at the fourth tick") << QStringLiteral("ttttc") << QList<int>{1, 1, 1, 2, 2} << QList<int>{10};
        QTest::newRow("given up, twice") << QStringLiteral("tttttttt") << QList<int>{1, 1, 1, 2, 2, 2, 2, 3} << QList<int>{};
        QTest::newRow("error status while waited for") << QStringLiteral("thc") << QList<int>{1, 2, 2} << QList<int>{10};
        QTest::newRow("error status on time") << QStringLiteral("htc") << QList<int>{1, 2, 2} << QList<int>{10};
        QTest::newRow("unreachable") << QStringLiteral("tutc") << QList<int>{1, 2, 2, 3} << QList<int>{10};
        QTest::newRow("stopped is no end") << QStringLiteral("tsc") << QList<int>{1, 1, 2} << QList<int>{0};
    }

    void slowPages()
    {
        QFETCH(QString, events);
        QFETCH(QList<int>, requests);
        QFETCH(QList<int>, harvested);
        CollectorRig r;
        r.c.start(storage::SpeedCode::Fast);
        r.timer->stop(); // the test gives the ticks
        auto blog = [](int offset) { return QStringLiteral("http://blog.sina.com.cn/u/1000000") + QString::number(offset); };
        QList<int> seen;
        for (const QChar e : events) {
            const QString last = r.web2.navigations.constLast();
            // The document of the page asked for last, whatever its status.
            r.web2.documentLinks = {blog(int(r.c.pageOffset()))};
            if (e == u't')
                r.c.tick();
            else if (e == u'c')
                r.web2.complete(last);
            else if (e == u'h')
                r.web2.fail(last, browser::BrowserView::LoadFailure::HttpError);
            else if (e == u'u')
                r.web2.fail(last, browser::BrowserView::LoadFailure::Unreachable);
            else
                r.web2.fail(last, browser::BrowserView::LoadFailure::Stopped);
            seen << int(r.web2.navigations.size());
        }
        QCOMPARE(seen, requests);
        // In page order, none twice, none skipped.
        for (int i = 0; i < r.web2.navigations.size(); ++i)
            QCOMPARE(r.web2.navigations.at(i), expectedPage(QStringLiteral("忐忑"), i * 10));
        QStringList expected;
        for (int offset : harvested)
            expected << blog(offset);
        QCOMPARE(r.addresses(), expected);
        QVERIFY(r.web2.documentOnly);
    }
};

QUILLMERE_TEST_MAIN(TestCollectorPaging)
#include "test_collector_paging.moc"
