#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

// The browser engine sent to the fake service: the engine's flags, and a page loaded from it.
class TestFakeServiceEngine : public QObject
{
    Q_OBJECT

    static constexpr int kWait = 30000;

    FakeService *m_browserService = nullptr;
    QByteArray m_flagsBefore;

private Q_SLOTS:
    void initTestCase()
    {
        // The browser engine's flags must be in place before its first page exists.
        m_browserService = new FakeService(this);
        QVERIFY(m_browserService->start());
        // An unknown switch, which the engine ignores: shows that earlier flags are kept.
        m_flagsBefore = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --quillmere-test-marker";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", m_flagsBefore);
        m_browserService->routeBrowserHere();
    }

    void routeBrowserHereAppends()
    {
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                 m_flagsBefore.trimmed() + " --host-resolver-rules=\"MAP * 127.0.0.1:"
                     + QByteArray::number(m_browserService->port()) + '"');
    }

    void browserReachesService()
    {
        m_browserService->route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html(
                "<html><head><title>Fake blog</title></head><body>hi</body></html>");
        });
        QWebEnginePage page;
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(QStringLiteral("http://blog.sina.com.cn/")));
        QM_TRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWait);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(page.title(), QStringLiteral("Fake blog"));

        const QList<FakeService::Request> seen = m_browserService->requestsFor("blog.sina.com.cn");
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.constFirst().method, QByteArray("GET"));
        QCOMPARE(seen.constFirst().path, QByteArray("/"));
        QCOMPARE(seen.constFirst().headers.value("host"), QByteArray("blog.sina.com.cn"));
    }
};

QUILLMERE_TEST_MAIN(TestFakeServiceEngine)
#include "test_fakeservice_engine.moc"
