#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "app/AddressListModel.h"
#include "collector/Collector.h"
#include "resources/DesignedLists.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTableView>
#include <QTimer>

namespace {

const QString Base = QStringLiteral("http://blogsearch.baidu.com/s?wd=");
const QString Tail = QStringLiteral("&tn=baidublog&pba=5%3D2&sst=5");

// The address the window must request for keyword at offset, written out by hand.
QString page(const QString &keyword, int offset)
{
    return Base + keyword + QStringLiteral(" blog.sina.com.cn&pn=") + QString::number(offset) + Tail;
}

QRadioButton *speedButton(TForm4 *w, const QString &speed)
{
    return speed == u"1" ? w->manrb : speed == u"2" ? w->yibanrb
                                                    : w->kuairb;
}

// The collector over a fake search browser and a keyword list of the test's own, its timer
// wired to its tick as the window wires it.
struct CollectorRig
{
    QWidget parent;
    FakeBrowserView web2{&parent, QStringLiteral("web2")};
    QStringListModel keywords{resources::designedKeywords()};
    collector::Collector c;
    QSignalSpy harvested{&c, &collector::Collector::harvested};
    QSignalSpy noKeywords{&c, &collector::Collector::noKeywords};
    QTimer *timer = c.timer();

    CollectorRig()
    {
        c.attach(&web2, &keywords);
        // As the window wires them.
        QObject::connect(timer, &QTimer::timeout, &c, &collector::Collector::tick);
        QObject::connect(&web2, &browser::BrowserView::documentComplete, &c, &collector::Collector::harvest);
        QObject::connect(&web2, &browser::BrowserView::loadFailed, &c,
                         [this](const QString &, browser::BrowserView::LoadFailure why) { c.pageFailed(why); });
    }

    // The page asked for last completes (before the tick that comes after it, on a fast link).
    void completeLast()
    {
        if (!web2.navigations.isEmpty())
            web2.complete(web2.navigations.constLast());
    }
    void pageThenTick()
    {
        completeLast();
        c.tick();
    }

    void removeFirstKeyword() { keywords.removeRows(0, 1); }
    void addKeyword(const QString &k)
    {
        keywords.insertRows(keywords.rowCount(), 1);
        keywords.setData(keywords.index(keywords.rowCount() - 1), k);
    }

    // Every address handed out so far, in order.
    QStringList addresses() const
    {
        QStringList all;
        for (const QList<QVariant> &signal : harvested)
            all += signal.at(0).toStringList();
        return all;
    }
};

// A timer's countdown may be up to 5% long: Qt's coarse timers round their deadline.
int longestCountdown(int interval) { return interval + interval / 20 + 1; }

} // namespace

class TestCollector : public QObject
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
        QCOMPARE(r.web2.navigations, QStringList{page(QStringLiteral("忐忑"), 0)});
        QCOMPARE(r.c.keywordIndex(), 0);
        QCOMPARE(r.c.pageOffset(), 0);
        QVERIFY(r.timer->isActive());

        r.timer->stop(); // the test keeps the clock from here on
        r.pageThenTick();
        r.pageThenTick();
        QCOMPARE(r.web2.navigations, (QStringList{page(QStringLiteral("忐忑"), 0), page(QStringLiteral("忐忑"), 10),
                                                  page(QStringLiteral("忐忑"), 20)}));
        QCOMPARE(r.c.pageOffset(), 20);

        // A further start goes back to the first page.
        r.web2.navigations.clear();
        r.c.start(storage::SpeedCode::Normal);
        r.timer->stop();
        QCOMPARE(r.c.pageOffset(), 0);
        r.pageThenTick();
        QCOMPARE(r.web2.navigations, (QStringList{page(QStringLiteral("忐忑"), 0), page(QStringLiteral("忐忑"), 10)}));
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
        QCOMPARE(web2->navigations, QStringList{page(QStringLiteral("忐忑"), 0)});
        QCOMPARE(w->Timer1->interval(), 3000);
        QCOMPARE(f.collector().pageOffset(), 0);
        // The page came; then one real tick, without waiting its seconds.
        web2->complete(web2->navigations.constLast());
        connect(w->Timer1, &QTimer::timeout, w->Timer1, &QTimer::stop);
        w->Timer1->start(1);
        QM_TRY_VERIFY_WITH_TIMEOUT(!w->Timer1->isActive(), 30000);
        QCOMPARE(web2->navigations.size(), 2);
        QCOMPARE(web2->navigations.constLast(), page(QStringLiteral("忐忑"), 10));
        QCOMPARE(f.collector().pageOffset(), 10);
        QCOMPARE(f.collector().keywordIndex(), 0);
        // The list the collector reads is the window's keyword list as it is now.
        w->gjzlistbox->setCurrentRow(0);
        w->Button4->click();
        web2->complete(web2->navigations.constLast());
        w->Timer1Timer();
        QCOMPARE(web2->navigations.constLast(), page(QStringLiteral("杨幂"), 20));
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
        QCOMPARE(r.web2.navigations.constLast(), page(QStringLiteral("杨幂"), 30));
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
        QCOMPARE(r.web2.navigations.constLast(), page(QStringLiteral("新词"), 50));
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
        QCOMPARE(r.web2.navigations, QStringList{page(QStringLiteral("天天"), 0)});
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
        QCOMPARE(web2->navigations, QStringList{page(QStringLiteral("天天"), 0)});
        QVERIFY(w->Timer1->isActive());
        QVERIFY(!app::hasPendingAnswer());
    }

    void interval_data()
    {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<int>("interval");
        QTest::newRow("slow") << QStringLiteral("1") << 6000;
        QTest::newRow("normal") << QStringLiteral("2") << 4000;
        QTest::newRow("fast") << QStringLiteral("3") << 3000;
    }

    void interval()
    {
        QFETCH(QString, speed);
        QFETCH(int, interval);
        QCOMPARE(collector::pagingInterval(storage::speedCode(speed)), interval);
        CollectorRig r;
        r.c.start(storage::speedCode(speed));
        QVERIFY(r.timer->isActive());
        QVERIFY(!r.timer->isSingleShot());
        QCOMPARE(r.timer->interval(), interval);
        const int remaining = r.timer->remainingTime();
        QVERIFY2(remaining > 0 && remaining <= longestCountdown(interval), qPrintable(QString::number(remaining)));

        // Through the window: the speed button sets what 开始 passes on.
        WindowFixture f;
        TForm4 *w = f.open();
        speedButton(w, speed)->click();
        QCOMPARE(w->SessionSettings.collectSpeed, speed);
        w->cjstartClick();
        QCOMPARE(w->Timer1->interval(), interval);
    }

    // A second start while the countdown runs: a new interval starts it afresh, the same one
    // leaves it alone. Waits a second or so of real time for the countdown to move.
    void secondStart_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("same speed") << QStringLiteral("2") << QStringLiteral("2");
        QTest::newRow("slow then fast") << QStringLiteral("1") << QStringLiteral("3");
        QTest::newRow("fast then slow") << QStringLiteral("3") << QStringLiteral("1");
        QTest::newRow("normal then fast") << QStringLiteral("2") << QStringLiteral("3");
    }

    void secondStart()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        CollectorRig r;
        const int firstInterval = collector::pagingInterval(storage::speedCode(first));
        const int secondInterval = collector::pagingInterval(storage::speedCode(second));

        r.c.start(storage::speedCode(first));
        // Well below where any fresh countdown of the first interval could start.
        const int moved = firstInterval - firstInterval / 4;
        QM_TRY_VERIFY_WITH_TIMEOUT(r.timer->remainingTime() < moved, 30000);

        // Nothing between these lines returns to the event loop, so no tick can come between.
        const int before = r.timer->remainingTime();
        r.c.start(storage::speedCode(second));
        const int after = r.timer->remainingTime();

        QVERIFY(r.timer->isActive());
        QCOMPARE(r.timer->interval(), secondInterval);
        QCOMPARE(r.c.pageOffset(), 0);
        QCOMPARE(r.web2.navigations.constLast(), page(QStringLiteral("忐忑"), 0));
        const QByteArray seen = QByteArray::number(before) + " -> " + QByteArray::number(after);
        if (firstInterval == secondInterval) {
            QVERIFY2(after <= before, seen.constData());
        } else {
            // Afresh: the whole new interval lies ahead, which no leftover of the old one does.
            QVERIFY2(after <= longestCountdown(secondInterval), seen.constData());
            if (secondInterval > firstInterval)
                QVERIFY2(after > before, seen.constData());
        }
    }

    // A speed change alone does not reach the running timer: only the next start does.
    void speedChangeWaitsForStart()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        w->manrb->click();
        w->cjstartClick();
        w->kuairb->click();
        QCOMPARE(w->Timer1->interval(), 6000);
        w->cjstartClick();
        QCOMPARE(w->Timer1->interval(), 3000);
    }

    // The designed sequences on a clock of the test's own: the test calls the tick handler when a
    // countdown runs out, and learns from the window's real timer, at every start, whether the
    // countdown began afresh. A few tens of milliseconds of real time let a countdown that goes
    // on be told from a fresh one.
    void timingSequences_data()
    {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QList<int>>("starts");    // seconds at which "开始" is pressed
        QTest::addColumn<int>("until");            // seconds the run lasts
        QTest::addColumn<QStringList>("expected"); // "second:offset" for every request
        QTest::newRow("speed 2") << QStringLiteral("2") << QList<int>{0} << 12
                                 << QStringList{QStringLiteral("0:0"), QStringLiteral("4:10"),
                                                QStringLiteral("8:20"), QStringLiteral("12:30")};
        QTest::newRow("speed 2, second start at 3 s")
            << QStringLiteral("2") << QList<int>{0, 3} << 8
            << QStringList{QStringLiteral("0:0"), QStringLiteral("3:0"), QStringLiteral("4:10"),
                           QStringLiteral("8:20")};
        QTest::newRow("speed 1") << QStringLiteral("1") << QList<int>{0} << 12
                                 << QStringList{QStringLiteral("0:0"), QStringLiteral("6:10"), QStringLiteral("12:20")};
        QTest::newRow("speed 3, starts at 4 s and 5 s")
            << QStringLiteral("3") << QList<int>{0, 4, 5} << 9
            << QStringList{QStringLiteral("0:0"), QStringLiteral("3:10"), QStringLiteral("4:0"),
                           QStringLiteral("5:0"), QStringLiteral("6:10"), QStringLiteral("9:20")};
    }

    void timingSequences()
    {
        QFETCH(QString, speed);
        QFETCH(QList<int>, starts);
        QFETCH(int, until);
        QFETCH(QStringList, expected);
        CollectorRig r;
        // The real timer keeps counting, exactly, but its ticks do not reach the collector.
        r.timer->setTimerType(Qt::PreciseTimer);
        r.timer->blockSignals(true);

        QStringList seen;
        auto record = [&](int second) {
            for (qsizetype i = seen.size(); i < r.web2.navigations.size(); ++i) {
                const QString address = r.web2.navigations.at(i);
                const QString offset = address.section(QStringLiteral("&pn="), 1).section(u'&', 0, 0);
                QCOMPARE(address, page(QStringLiteral("忐忑"), offset.toInt()));
                seen.append(QString::number(second) + u':' + offset);
            }
        };

        int nextTick = -1; // the second at which the running countdown runs out
        for (int second = 0; second <= until; ++second) {
            if (second == nextTick) {
                r.pageThenTick();
                nextTick += r.timer->interval() / 1000;
                record(second);
            }
            if (starts.contains(second)) {
                const bool wasActive = r.timer->isActive();
                if (wasActive)
                    QM_TRY_VERIFY_WITH_TIMEOUT(r.timer->remainingTime() <= r.timer->interval() - 50, 30000);
                const int before = r.timer->remainingTime();
                r.c.start(storage::speedCode(speed));
                const int after = r.timer->remainingTime();
                QVERIFY(r.timer->isActive());
                if (!wasActive || after > before)
                    nextTick = second + r.timer->interval() / 1000;
                record(second);
            }
        }
        QCOMPARE(seen, expected);
    }

    void realTick()
    {
        CollectorRig r;
        QElapsedTimer clock;
        clock.start();
        r.c.start(storage::SpeedCode::Fast);
        QM_TRY_COMPARE_WITH_TIMEOUT(r.web2.navigations.size(), 2, 30000);
        // Never early (coarse timers may round the deadline by up to 5%).
        QVERIFY2(clock.elapsed() >= 3000 - 150 - 1, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(r.web2.navigations.at(1), page(QStringLiteral("忐忑"), 10));
        QCOMPARE(r.c.pageOffset(), 10);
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
            QCOMPARE(r.web2.navigations.at(i), page(QStringLiteral("忐忑"), i * 10));
        QStringList expected;
        for (int offset : harvested)
            expected << blog(offset);
        QCOMPARE(r.addresses(), expected);
        QVERIFY(r.web2.documentOnly);
    }

    // The page a tick waited for ends: the next request goes at once and the countdown starts
    // again from it, so two requests are never closer than the interval. Waits a few tenths of
    // a second of real time for the countdown to move.
    void waitedTickRestartsCountdown()
    {
        CollectorRig r;
        r.c.start(storage::SpeedCode::Fast);
        r.c.tick(); // as if the countdown had run out with the page still on its way
        QCOMPARE(r.web2.navigations.size(), 1);
        QM_TRY_VERIFY_WITH_TIMEOUT(r.timer->remainingTime() < 3000 - 300, 30000);
        const int before = r.timer->remainingTime();
        r.completeLast();
        const int after = r.timer->remainingTime();
        QCOMPARE(r.web2.navigations.size(), 2);
        QVERIFY2(after > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY(after <= longestCountdown(3000));
        // A page that came before its tick leaves the countdown alone.
        QM_TRY_VERIFY_WITH_TIMEOUT(r.timer->remainingTime() < after - 300, 30000);
        const int running = r.timer->remainingTime();
        r.completeLast();
        QVERIFY(r.timer->remainingTime() <= running);
        QCOMPARE(r.web2.navigations.size(), 2);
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
        web2->complete(page(QStringLiteral("忐忑"), 10));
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

QUILLMERE_TEST_MAIN(TestCollector)
#include "test_collector.moc"
