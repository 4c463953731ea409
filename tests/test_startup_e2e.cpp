#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "resources/ServiceUrls.h"
#include "browser/BrowserView.h"

#include <QSignalSpy>

// The real window with the real browser engine, every remote site played by a local server.
class TestStartupEndToEnd : public QObject
{
    Q_OBJECT
    FakeService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_service.routeBrowserHere();
        m_service.route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html("<html><body><form><input name=loginname>"
                                               "<input name=loginpass type=password>"
                                               "<input type=submit name=loginButton></form></body></html>");
        });
    }

    void showLoadsHomeAndBanner()
    {
        WindowFixture f;
        TForm4 *w = f.open(true, false);
        QSignalSpy home(w->web1, &browser::BrowserView::documentComplete);
        QSignalSpy banner(w->webad, &browser::BrowserView::documentComplete);
        w->show();
        QM_TRY_COMPARE_WITH_TIMEOUT(home.size(), 1, 30000);
        QCOMPARE(home.at(0).at(0).toString(), QStringLiteral("http://blog.sina.com.cn/"));
        QM_TRY_COMPARE_WITH_TIMEOUT(banner.size(), 1, 30000);
        QCOMPARE(banner.at(0).at(0).toString(), resources::BannerImageUrl);

        const QList<FakeService::Request> seen = m_service.requests();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).host, QByteArray("blog.sina.com.cn"));
        QCOMPARE(seen.at(0).target, QByteArray("/"));

        // The banner is on screen: our blue band, not a blank or an error page.
        QImage shot;
        QM_TRY_VERIFY_WITH_TIMEOUT((shot = w->webad->widget()->grab().toImage(),
                                    shot.pixelColor(700, 60).blue() > shot.pixelColor(700, 60).red() + 40),
                                   30000);
    }
};

QUILLMERE_TEST_MAIN(TestStartupEndToEnd)
#include "test_startup_e2e.moc"
