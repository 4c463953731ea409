#include "support/FakeService.h"
#include "support/SearchService.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "app/AddressListModel.h"
#include "collector/Collector.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>

#include <functional>

// The real window and browser engine against a local server playing a search engine that is
// slow, fails or is away, with the real timer.
class TestCollectorFaultsEndToEnd : public QObject
{
    Q_OBJECT
    FakeService m_service;
    // When set, the search engine's answer for the page at offset pn.
    std::function<FakeService::Response(int pn)> m_results;

    QList<QByteArray> searchTargets() const { return ::searchTargets(m_service); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startSearchService(m_service, [this](int pn) {
            // A late request of a row before finds no page of its own.
            return m_results ? m_results(pn) : FakeService::Response::html("<html><body></body></html>");
        }));
    }

    void init()
    {
        m_results = nullptr;
        QVERIFY(m_service.setHostMode(Search, FakeService::HostMode::Serve));
        m_service.clearRequests();
    }

    // The search engine slow, failing or away, with the real timer at 快 (3 s): the list gets
    // every page that came, in page order, none twice; requests are never closer than a tick;
    // error pages give nothing and the collection goes on; the close is prompt.
    void slowOrFailingResults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("pages");          // result pages to be listed
        QTest::addColumn<int>("leastGapMs");     // between two requests for result pages
        QTest::addColumn<QList<int>>("skipped"); // offsets that give nothing
        // Seen at the service: a timer may end 5% early, and a request reach the service a
        // quarter second later than the one before it did.
        const int late = 250;
        const int tick = 3000 - 3000 / 20 - late;
        QTest::newRow("2.5 ticks a page") << QStringLiteral("trickle") << 3 << 7500 - 7500 / 20 - late << QList<int>{};
        QTest::newRow("a host that never answers for pictures, frames, scripts")
            << QStringLiteral("foreign held") << 2 << tick << QList<int>{};
        QTest::newRow("500 with links") << QStringLiteral("500") << 1 << tick << QList<int>{0};
        QTest::newRow("503 twice, then answers") << QStringLiteral("503") << 1 << tick << QList<int>{0, 10};
        QTest::newRow("refused, then answers") << QStringLiteral("refused") << 2 << tick << QList<int>{};
        QTest::newRow("held, given up") << QStringLiteral("held") << 1 << tick << QList<int>{0};
    }

    void slowOrFailingResults()
    {
        QFETCH(QString, kind);
        QFETCH(int, pages);
        QFETCH(int, leastGapMs);
        QFETCH(QList<int>, skipped);
        // A keyword of the row's own: a request of the row before, still on its way when that
        // window closed, is not this row's.
        static int row = 0;
        const QByteArray keyword = "row" + QByteArray::number(++row);
        const QByteArray foreign = "pics.example";
        QVERIFY(m_service.setHostMode(foreign, FakeService::HostMode::Hold));
        auto links = [](int pn) {
            return QStringList{QStringLiteral("http://blog.sina.com.cn/u/%1").arg(7000000000LL + pn),
                               QStringLiteral("http://blog.sina.com.cn/u/%1").arg(8000000000LL + pn)};
        };
        m_results = [links, kind, skipped](int pn) {
            QByteArray body = "<html><head>";
            if (kind == u"foreign held")
                body += "<script src=\"http://pics.example/s.js\"></script>"
                        "<link rel=\"stylesheet\" href=\"http://pics.example/c.css\">";
            body += "</head><body>";
            for (const QString &l : links(pn))
                body += "<a href=\"" + l.toLatin1() + "\">r</a><img src=\"http://pics.example/" + QByteArray::number(pn) + ".gif\">";
            if (kind == u"foreign held")
                body += "<iframe src=\"http://pics.example/frame\"></iframe>";
            FakeService::Response r = FakeService::Response::html(body + "</body></html>");
            if (kind == u"trickle")
                r.trickleMs = 7500;
            if (skipped.contains(pn)) {
                if (kind == u"held")
                    r.mode = FakeService::Response::Mode::Hang;
                else
                    r.status = kind.toInt();
            }
            return r;
        };
        if (kind == u"refused")
            QVERIFY(m_service.setHostMode(Search, FakeService::HostMode::Refuse));

        QElapsedTimer clock;
        clock.start();
        QList<qint64> asked; // when each result page was asked for
        QObject listening;   // for this row only
        connect(&m_service, &FakeService::requestReceived, &listening, [&](const FakeService::Request &r) {
            if (r.host == Search && r.path == "/s" && r.query.startsWith("wd=" + keyword + "%20"))
                asked << clock.elapsed();
        });
        WindowFixture f;
        f.writeConfig(QStringLiteral("words.dic"), keyword + "\r\n");
        TForm4 *w = f.open(true);
        QSignalSpy failed(w->web2, &browser::BrowserView::loadFailed);
        QTest::mouseClick(w->cjbtn, Qt::LeftButton);
        QTest::mouseClick(w->kuairb, Qt::LeftButton);
        const qint64 pressed = clock.elapsed();
        QTest::mouseClick(w->cjstart, Qt::LeftButton);
        if (kind == u"refused") {
            // Two ticks' pages refused, then the engine answers again: the next tick has it.
            QM_TRY_VERIFY_WITH_TIMEOUT(failed.size() >= 2, 30000);
            QVERIFY(asked.isEmpty());
            QCOMPARE(w->ListBox1Items->rowCount(), 0);
            QVERIFY(m_service.setHostMode(Search, FakeService::HostMode::Serve));
        }
        const int wanted = pages * 2;
        QM_TRY_VERIFY_WITH_TIMEOUT(w->ListBox1Items->rowCount() >= wanted, 90000);
        w->Timer1->stop();
        QList<QByteArray> targets = searchTargets();
        targets.removeIf([&](const QByteArray &t) { return !t.startsWith("/s?wd=" + keyword + "%20"); });
        // Every page asked for came, in order, with no offset left out.
        const int first = QUrlQuery(QString::fromLatin1(targets.constFirst())).queryItemValue(QStringLiteral("pn")).toInt();
        QStringList expected;
        for (int i = 0; i < targets.size(); ++i) {
            const int pn = first + 10 * i;
            QVERIFY2(targets.at(i) == target(keyword, pn), targets.join(' ').constData());
            if (!skipped.contains(pn))
                expected += links(pn);
        }
        QCOMPARE(kind == u"refused", first > 0);
        // The last page asked for may still be on its way.
        const QStringList rows = w->ListBox1Items->rows();
        QVERIFY2(rows == expected || rows == expected.mid(0, expected.size() - 2), qPrintable(rows.join(u' ')));
        QCOMPARE(rows.size(), wanted);
        // The first page goes at the press; the engine's start makes it reach the service late.
        if (kind != u"refused")
            asked.first() = pressed;
        for (int i = 1; i < asked.size(); ++i)
            QVERIFY2(asked.at(i) - asked.at(i - 1) >= leastGapMs,
                     qPrintable(QStringLiteral("request %1 after %2 ms").arg(i).arg(asked.at(i) - asked.at(i - 1))));
        if (kind == u"held")
            QVERIFY2(asked.at(1) - asked.at(0) >= collector::Collector::GiveUpTicks * leastGapMs,
                     qPrintable(QString::number(asked.at(1) - asked.at(0))));
        // The document alone: the other host is never asked.
        QVERIFY(m_service.requestsFor(foreign).isEmpty());
        QElapsedTimer closing;
        closing.start();
        QVERIFY(f.close());
        qInfo("%s: requests at %s ms; close %lld ms", qPrintable(kind),
              qPrintable([&] { QStringList t; for (qint64 a : asked) t << QString::number(a); return t.join(u','); }()),
              closing.elapsed());
        QVERIFY(closing.elapsed() < 5000);
        m_results = nullptr;
    }
};

QUILLMERE_TEST_MAIN(TestCollectorFaultsEndToEnd)
#include "test_collector_faults_e2e.moc"
