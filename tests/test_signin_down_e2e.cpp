#include "support/SignInService.h"
#include "support/TestMain.h"

#include "signin/SignIn.h"

#include <QElapsedTimer>

using namespace signin_e2e;

// The sign-in through the real window and engine with the service down or slow.
class TestSignInDownEndToEnd : public QObject
{
    Q_OBJECT
    SignInService m_s;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_s.start()); }
    void init() { QVERIFY(m_s.reset()); }
    void cleanup() { app::clearPendingAnswers(); }

    // The service down or slow, as a user meets it: what the press tells and when, what reached
    // the service, and that once the service is back the next press signs in. The blog's home
    // page refused (a closed port) or held (never answered) at start and at the press; a step
    // held, reset or answered with an error status.
    void serviceDownOrSlow_data()
    {
        QTest::addColumn<QString>("atStart");  // the blog host when the window shows
        QTest::addColumn<QString>("atPress");  // the blog host when 登录 is pressed
        QTest::addColumn<QString>("step");     // what goes wrong after the home page: "", "post held", "profile held", "profile reset", "profile 500"
        QTest::addColumn<QString>("told");     // the press's notice
        QTest::addColumn<int>("atLeastMs");    // it waits for its bound
        QTest::addColumn<QStringList>("flow"); // what reached the service by the notice
        const int home = signin::SignIn::HomeBoundMs;
        const int answer = signin::SignIn::AnswerBoundMs;
        const QString ok = QStringLiteral("已登录~！");
        const QString notReady = QStringLiteral("登录表单未就绪");
        const QString noAnswer = QStringLiteral("登录服务未响应");
        const QStringList signIn{HomeGet, LoginPost, HomeGet, ProfileGet};
        QTest::newRow("refused at start, back at the press") << QStringLiteral("refuse")
                                                             << QStringLiteral("serve") << QString() << ok << 0 << signIn;
        QTest::newRow("held at start, back at the press")
            << QStringLiteral("hold")
            << QStringLiteral("serve") << QString() << ok << 0 << (QStringList{HomeGet} + signIn);
        QTest::newRow("refused at start and at the press") << QStringLiteral("refuse")
                                                           << QStringLiteral("refuse") << QString() << notReady << 0 << QStringList{};
        QTest::newRow("held at start and at the press")
            << QStringLiteral("hold")
            << QStringLiteral("hold") << QString() << notReady << home - home / 20 << QStringList{HomeGet, HomeGet};
        QTest::newRow("post held") << QStringLiteral("serve")
                                   << QStringLiteral("serve")
                                   << QStringLiteral("post held") << noAnswer << answer - answer / 20
                                   << QStringList{HomeGet, LoginPost};
        QTest::newRow("profile held") << QStringLiteral("serve")
                                      << QStringLiteral("serve")
                                      << QStringLiteral("profile held") << noAnswer << answer - answer / 20 << signIn;
        QTest::newRow("profile reset") << QStringLiteral("serve")
                                       << QStringLiteral("serve")
                                       << QStringLiteral("profile reset") << noAnswer << 0 << signIn;
        QTest::newRow("profile 500") << QStringLiteral("serve")
                                     << QStringLiteral("serve")
                                     << QStringLiteral("profile 500") << noAnswer << 0 << signIn;
    }

    void serviceDownOrSlow()
    {
        QFETCH(QString, atStart);
        QFETCH(QString, atPress);
        QFETCH(QString, step);
        QFETCH(QString, told);
        QFETCH(int, atLeastMs);
        QFETCH(QStringList, flow);
        auto mode = [](const QString &m) {
            return m == u"refuse" ? FakeService::HostMode::Refuse
                   : m == u"hold" ? FakeService::HostMode::Hold
                                  : FakeService::HostMode::Serve;
        };
        if (step == u"post held")
            QVERIFY(m_s.service.setHostMode("login.sina.com.cn", FakeService::HostMode::Hold));
        if (step == u"profile held")
            QVERIFY(m_s.service.setHostMode("control.blog.sina.com.cn", FakeService::HostMode::Hold));
        if (step == u"profile reset" || step == u"profile 500")
            m_s.service.route("control.blog.sina.com.cn", "/blogprofile/index.php", [step](const FakeService::Request &) {
                FakeService::Response r = FakeService::Response::html("<html><body>出错了</body></html>").notStored();
                if (step == u"profile reset")
                    r.mode = FakeService::Response::Mode::Reset;
                else
                    r.status = 500;
                return r;
            });
        QVERIFY(m_s.service.setHostMode("blog.sina.com.cn", mode(atStart)));

        WindowFixture f;
        TForm4 *w = f.open(true, false);
        QSignalSpy pages(w->web1, &browser::BrowserView::documentComplete);
        QSignalSpy failed(w->web1, &browser::BrowserView::loadFailed);
        w->show();
        if (atStart == u"refuse")
            QM_TRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 30000);
        else if (atStart == u"hold")
            QM_TRY_COMPARE_WITH_TIMEOUT(m_s.seen(), QStringList{HomeGet}, 30000);
        else
            QM_TRY_VERIFY_WITH_TIMEOUT(!pages.isEmpty() && pages.last().at(0).toString() == Home, 30000);
        QVERIFY(m_s.service.setHostMode("blog.sina.com.cn", mode(atPress)));

        Notice notice;
        QElapsedTimer clock;
        clock.start();
        SignInService::submit(w, &notice, QString::fromUtf8(m_s.account.name), QString::fromUtf8(m_s.account.password));
        if (step == u"post held") {
            // A second press while the first waits starts no second sign-in.
            QM_TRY_COMPARE_WITH_TIMEOUT(m_s.seen(), flow, 30000);
            w->Button5->click();
        }
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        const qint64 delay = clock.elapsed();
        qInfo("%s: %s after %lld ms", QTest::currentDataTag(), qPrintable(notice.text), delay);
        QCOMPARE(notice.text, told);
        QCOMPARE(notice.title, told == u"已登录~！" ? QStringLiteral("恭喜~") : QStringLiteral("提示"));
        QVERIFY2(delay >= atLeastMs, qPrintable(QString::number(delay)));
        QVERIFY2(delay <= (atLeastMs ? signin::SignIn::AnswerBoundMs + 2000 : 10000), qPrintable(QString::number(delay)));
        QCOMPARE(m_s.seen().mid(0, flow.size()), flow);
        QCOMPARE(m_s.seen().count(LoginPost), flow.count(LoginPost));
        QCOMPARE(w->Button5->isEnabled(), told != u"已登录~！");
        if (told == u"已登录~！") {
            // Back at home before the next row starts, or its request would land there.
            QM_TRY_COMPARE_WITH_TIMEOUT(pages.last().at(0).toString(), Home, 30000);
            return;
        }
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::NoAttempt);

        // The service is back: the next press signs in.
        for (const QByteArray host : {"blog.sina.com.cn", "login.sina.com.cn", "control.blog.sina.com.cn"})
            QVERIFY(m_s.service.setHostMode(host, FakeService::HostMode::Serve));
        QVERIFY(m_s.reset());
        Notice again;
        // What web1 told, for a failure's message.
        QStringList told2;
        auto tell = [&told2, &clock](const char *what, const QString &address) {
            told2 << QStringLiteral("%1 %2 at %3 ms").arg(QLatin1String(what), address).arg(clock.elapsed());
        };
        QObject watch; // goes before what it tells into
        connect(w->web1, &browser::BrowserView::documentComplete, &watch, [&tell](const QString &a) { tell("complete", a); });
        connect(w->web1, &browser::BrowserView::loadFailed, &watch,
                [&tell](const QString &a, browser::BrowserView::LoadFailure) { tell("failed", a); });
        clock.restart();
        SignInService::submit(w, &again, QString::fromUtf8(m_s.account.name), QString::fromUtf8(m_s.account.password));
        QM_TRY_VERIFY_WITH_TIMEOUT(again.shown, 30000);
        QVERIFY2(again.text == QStringLiteral("已登录~！"),
                 qPrintable(QStringLiteral("%1 after %2 ms; requests %3; web1 %4")
                                .arg(again.text)
                                .arg(clock.elapsed())
                                .arg(m_s.seen().join(u" | "), told2.join(u" | "))));
        QVERIFY(!w->Button5->isEnabled());
        QM_TRY_COMPARE_WITH_TIMEOUT(pages.last().at(0).toString(), Home, 30000);
    }
};

QUILLMERE_TEST_MAIN(TestSignInDownEndToEnd)
#include "test_signin_down_e2e.moc"
