#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "collector/Collector.h"

#include "app/AddressListModel.h"
#include "browser/WebEngineBrowserView.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebEnginePage>

#include <csignal>
#include <sys/types.h>

// The real window and engine against the fake service, with a browser's renderer killed (SIGKILL)
// at the moments that matter: the program and window go on, every question gets its answer, the
// sign-in is never stuck, the banner and the sign-in page come back, nothing held is lost, and
// the close stays prompt.
namespace {
const QString Home = QStringLiteral("http://blog.sina.com.cn/");
const QByteArray LoginPost = "/sso/login.php";

const QByteArray FormPage =
    "<html><body><form method=\"post\" action=\"http://login.sina.com.cn/sso/login.php?client=ssologin\">"
    "<input type=\"text\" name=\"loginname\"><input type=\"password\" name=\"loginpass\">"
    "<input type=\"submit\" name=\"loginButton\" value=\"登录\"></form></body></html>";

// The form, and once loaded the page's own script holds its renderer for a minute: a question
// asked then waits. The title says when the loop runs.
const QByteArray BusyFormPage = QByteArray(FormPage).replace(
    "</body>", "<script>onload = function () { setTimeout(function () { document.title = 'busy';"
               " var t = Date.now(); while (Date.now() < t + 60000) {} }, 0); };</script></body>");

QByteArray resultPage(int offset)
{
    return "<html><body><a href=\"http://blog.sina.com.cn/u/" + QByteArray::number(1000000000 + offset)
           + "\">r</a></body></html>";
}

browser::WebEngineBrowserView *engineView(browser::BrowserView *view)
{
    return qobject_cast<browser::WebEngineBrowserView *>(view);
}

// The pid of the view's renderer now: 0 when it has none.
qint64 rendererOf(browser::BrowserView *view) { return engineView(view)->page()->renderProcessPid(); }

// SIGKILL, as the system's out-of-memory killer sends it.
bool killRenderer(browser::BrowserView *view)
{
    const qint64 pid = rendererOf(view);
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}
} // namespace

class TestRendererGoneEndToEnd : public QObject
{
    Q_OBJECT
    FakeService m_service;
    int m_run = 0;
    bool m_busyHome = false;
    int m_hangOffset = -1;

    int posts() const
    {
        int n = 0;
        for (const FakeService::Request &r : m_service.requestsFor("login.sina.com.cn"))
            n += r.path == LoginPost;
        return n;
    }

    // The window shown with the real browsers, web1 at the home page.
    TForm4 *openAtHome(WindowFixture &f, std::unique_ptr<QSignalSpy> &web1Pages)
    {
        TForm4 *w = f.open(true, false);
        web1Pages = std::make_unique<QSignalSpy>(w->web1, &browser::BrowserView::documentComplete);
        w->user->setText(QStringLiteral("reader01"));
        w->pwd->setText(QStringLiteral("s3cret-Pw"));
        w->show();
        if (!waitFor([&] { return !web1Pages->isEmpty() && web1Pages->last().at(0).toString() == Home; }))
            return nullptr;
        return w;
    }

    // The close writes what the window holds, and ends at once.
    void verifyClose(WindowFixture &f, const QStringList &listed)
    {
        QCOMPARE(f.window()->ListBox1Items->rows(), listed);
        f.window()->user->setText(QStringLiteral("reader01"));
        f.window()->gjzlistbox->addItem(QStringLiteral("新词"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(f.close());
        qInfo("close: %lld ms", clock.elapsed());
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(f.readConfig(QStringLiteral("config.ini")).contains("reader01"));
        QVERIFY(f.readConfig(QStringLiteral("words.dic")).contains("新词"));
    }

    // A press that signs in: the form sent once, the profile page reached, the notice told.
    void verifySignsIn(WindowFixture &f, TForm4 *w)
    {
        const int before = posts();
        Notice ok;
        answerNextNotice(&ok);
        w->Button5->click();
        QM_TRY_VERIFY_WITH_TIMEOUT(ok.shown, 30000);
        QCOMPARE(ok.title, QStringLiteral("恭喜~"));
        QCOMPARE(ok.text, QStringLiteral("已登录~！"));
        QCOMPARE(posts(), before + 1);
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::ProfileRequested);
        QVERIFY(!w->Button5->isEnabled());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_service.routeBrowserHere();
        m_service.route("blog.sina.com.cn", "/", [this](const FakeService::Request &) {
            return FakeService::Response::html(m_busyHome ? BusyFormPage : FormPage).notStored();
        });
        m_service.route("blogsearch.baidu.com", "/s", [this](const FakeService::Request &r) {
            const int pn = QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(QStringLiteral("pn")).toInt();
            FakeService::Response response = FakeService::Response::html(resultPage(pn)).notStored();
            if (pn == m_hangOffset)
                response.mode = FakeService::Response::Mode::Hang;
            return response;
        });
    }

    void init()
    {
        FakeService::Account account;
        account.name = "reader01";
        account.password = "s3cret-Pw";
        // The engine keeps cookies for the whole process: each test signs in afresh.
        account.cookie = "SUP" + QByteArray::number(++m_run);
        account.cookieFlags = "Domain=.sina.com.cn; Path=/";
        m_service.serveSignIn(account);
        m_busyHome = false;
        m_hangOffset = -1;
        m_service.clearRequests();
    }

    void cleanup() { app::clearPendingAnswers(); }

    // web1's renderer killed: at home and idle, the press coming before the page is back or
    // after; or while the press's first question waits on the page. The press ends in its
    // notice at once, the state stays, web1 comes home by itself, and a press then signs in.
    void web1Killed_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("idle, press at once") << QStringLiteral("idle, press at once");
        QTest::newRow("idle, press once back") << QStringLiteral("idle, press once back");
        QTest::newRow("find waiting") << QStringLiteral("find waiting");
    }

    void web1Killed()
    {
        QFETCH(QString, moment);
        m_busyHome = moment == u"find waiting";
        WindowFixture f;
        std::unique_ptr<QSignalSpy> pages;
        TForm4 *w = openAtHome(f, pages);
        QVERIFY(w);
        QSignalSpy gone(w->web1, &browser::BrowserView::rendererGone);
        const qint64 before = rendererOf(w->web1);
        const qsizetype pagesBefore = pages->size();
        Notice notice;
        QElapsedTimer sinceKill;

        if (moment == u"find waiting") {
            QVERIFY(waitFor([&] { return engineView(w->web1)->page()->title() == u"busy"; }));
            answerNextNotice(&notice);
            w->Button5->click();
            QVERIFY(!notice.shown);
            // The page that comes back lets its renderer go.
            m_busyHome = false;
            sinceKill.start();
            QVERIFY(killRenderer(w->web1));
        } else {
            sinceKill.start();
            QVERIFY(killRenderer(w->web1));
            QVERIFY(waitFor([&] { return !gone.isEmpty(); }));
            qInfo("kill to rendererGone: %lld ms", sinceKill.elapsed());
            if (moment == u"idle, press once back") {
                QM_TRY_VERIFY_WITH_TIMEOUT(pages->size() > pagesBefore, 30000);
                QCOMPARE(pages->last().at(0).toString(), Home);
                QVERIFY(rendererOf(w->web1) != before);
                verifySignsIn(f, w);
                verifyClose(f, {});
                return;
            }
            answerNextNotice(&notice);
            w->Button5->click();
        }
        QVERIFY2(waitFor([&] { return notice.shown; }, 10000), "the press was never answered");
        qInfo("kill to notice: %lld ms", sinceKill.elapsed());
        QCOMPARE(notice.title, QStringLiteral("提示"));
        QCOMPARE(notice.text, QStringLiteral("登录表单未就绪"));
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::NoAttempt);
        QVERIFY(w->Button5->isEnabled());
        QCOMPARE(posts(), 0);

        // Home again by itself, in a new renderer.
        QM_TRY_VERIFY_WITH_TIMEOUT(pages->size() > pagesBefore && rendererOf(w->web1) > 0, 30000);
        QCOMPARE(pages->last().at(0).toString(), Home);
        QVERIFY(rendererOf(w->web1) != before);
        QCOMPARE(gone.size(), 1);
        verifySignsIn(f, w);
        verifyClose(f, {});
    }

    // The banner's renderer killed: the banner comes back, nothing is told.
    void webadKilled()
    {
        WindowFixture f;
        TForm4 *w = f.open(true, false);
        QSignalSpy banner(w->webad, &browser::BrowserView::documentComplete);
        w->show();
        QM_TRY_VERIFY_WITH_TIMEOUT(!banner.isEmpty(), 30000);
        const QString at = banner.last().at(0).toString();
        const qint64 before = rendererOf(w->webad);
        QVERIFY(killRenderer(w->webad));
        QM_TRY_VERIFY_WITH_TIMEOUT(banner.size() == 2, 30000);
        QCOMPARE(banner.last().at(0).toString(), at);
        QVERIFY(rendererOf(w->webad) != before);
        // The picture is there: the image document has its one image, loaded.
        bool drawn = false;
        engineView(w->webad)->page()->runJavaScript(
            QStringLiteral("document.images.length === 1 && document.images[0].naturalWidth > 0"),
            [&](const QVariant &v) { drawn = v.toBool(); });
        QM_TRY_VERIFY_WITH_TIMEOUT(drawn, 30000);
        verifyClose(f, {});
    }

    // web2's renderer killed between two ticks, or while its page is loading: what is listed
    // stays, the next tick loads its page in a new renderer and harvests it.
    void web2Killed_data()
    {
        QTest::addColumn<bool>("duringLoad");
        QTest::newRow("between ticks") << false;
        QTest::newRow("during a load") << true;
    }

    void web2Killed()
    {
        QFETCH(bool, duringLoad);
        WindowFixture f;
        TForm4 *w = f.open(true);
        QSignalSpy complete(w->web2, &browser::BrowserView::documentComplete);
        QSignalSpy gone(w->web2, &browser::BrowserView::rendererGone);
        w->cjbtnClick();
        w->cjstartClick();
        // The test gives the ticks.
        w->Timer1->stop();
        const QString first = QStringLiteral("http://blog.sina.com.cn/u/1000000000");
        QM_TRY_COMPARE_WITH_TIMEOUT(w->ListBox1Items->rows(), QStringList{first}, 30000);

        if (duringLoad) {
            m_hangOffset = 10;
            w->Timer1Timer();
            QM_TRY_VERIFY_WITH_TIMEOUT(m_service.requestsFor("blogsearch.baidu.com").size() == 2, 30000);
        }
        const qsizetype completed = complete.size();
        const qint64 before = rendererOf(w->web2);
        QVERIFY(killRenderer(w->web2));
        QM_TRY_VERIFY_WITH_TIMEOUT(gone.size() == 1, 30000);
        // Nothing brings it back but the collector.
        QCOMPARE(rendererOf(w->web2), 0);
        QCOMPARE(w->ListBox1Items->rows(), QStringList{first});

        // A page still on its way (held, whatever became of the renderer) is waited for, then
        // given up.
        for (int tick = 0; tick < (duringLoad ? collector::Collector::GiveUpTicks : 1); ++tick)
            w->Timer1Timer();
        QCOMPARE(f.collector().pageOffset(), duringLoad ? 20 : 10);
        const QString next = QStringLiteral("http://blog.sina.com.cn/u/%1").arg(1000000000 + f.collector().pageOffset());
        QM_TRY_COMPARE_WITH_TIMEOUT(w->ListBox1Items->rows(), (QStringList{first, next}), 30000);
        QVERIFY(rendererOf(w->web2) != before);
        QVERIFY(complete.size() > completed);
        QCOMPARE(gone.size(), 1);
        verifyClose(f, {first, next});
    }
};

QUILLMERE_TEST_MAIN(TestRendererGoneEndToEnd)
#include "test_renderer_gone_e2e.moc"
