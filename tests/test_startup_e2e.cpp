#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "resources/ServiceUrls.h"
#include "browser/BrowserView.h"

#include <QSignalSpy>

namespace {

// How far a picture on screen is from a picture of the same size, on average, 0 to 255.
double distance(const QImage &shown, const QImage &picture)
{
    const QImage a = shown.convertToFormat(QImage::Format_Grayscale8);
    const QImage b = picture.convertToFormat(QImage::Format_Grayscale8);
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sum += std::abs(a.pixelColor(x, y).red() - b.pixelColor(x, y).red());
    return w * h > 0 ? sum / (w * h) : 255;
}

} // namespace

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

    // CTest runs this suite at 1x and at 2x: the banner is drawn from the pixels of the screen's
    // own picture, the 2x one at 2x, not from the 1x one enlarged.
    void bannerAtScreenPixels()
    {
        WindowFixture f;
        TForm4 *w = f.open(true, false);
        QSignalSpy banner(w->webad, &browser::BrowserView::documentComplete);
        w->show();
        QM_TRY_COMPARE_WITH_TIMEOUT(banner.size(), 1, 30000);
        const qreal ratio = w->devicePixelRatioF();
        const QImage one(QStringLiteral(":/resources/banner.gif"));
        const QImage own = ratio >= 2 ? QImage(QStringLiteral(":/resources/banner@2x.gif")) : one;
        const QImage enlarged = one.scaled(one.size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage shot;
        QM_TRY_VERIFY_WITH_TIMEOUT((shot = w->webad->widget()->grab().toImage(), distance(shot, own) < 2), 30000);
        QCOMPARE(shot.size(), (QSizeF(800, 120) * ratio).toSize());
        if (ratio >= 2)
            QVERIFY2(distance(shot, enlarged) > 4 * distance(shot, own),
                     qPrintable(QStringLiteral("%1 from the 2x picture, %2 from the 1x enlarged")
                                    .arg(distance(shot, own))
                                    .arg(distance(shot, enlarged))));
    }
};

QUILLMERE_TEST_MAIN(TestStartupEndToEnd)
#include "test_startup_e2e.moc"
