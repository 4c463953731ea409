#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "browser/BrowserView.h"
#include "signin/SignIn.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>

// The real window and browser engine against a local stand-in for the blog service: a home page
// with the sign-in form, a sign-in handler that sets a session cookie for the right account only,
// and a profile page that sends visitors without the cookie to the sign-in page.
namespace {
// As the service sends them; the program's own copies are not used here.
const QString Home = QStringLiteral("http://blog.sina.com.cn/");
const QString Profile = QStringLiteral("http://control.blog.sina.com.cn/blogprofile/index.php?com=1");
const QByteArray SignInPage =
    "http://login.sina.com.cn/signup/signin.php?entry=blog"
    "&r=http%3A%2F%2Fcontrol.blog.sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1"
    "&from=referer:http://control.blog.sina.com.cn/blogprofile/index.php?com=1";

const QString HomeGet = QStringLiteral("GET blog.sina.com.cn/");
const QString LoginPost = QStringLiteral("POST login.sina.com.cn/sso/login.php?client=ssologin");
const QString ProfileGet = QStringLiteral("GET control.blog.sina.com.cn/blogprofile/index.php?com=1");
const QString SignInGet = QStringLiteral("GET login.sina.com.cn") + QString::fromLatin1(SignInPage.mid(SignInPage.indexOf("/signup")));

QByteArray formPage(const QByteArray &fields)
{
    return "<html><head><title>新浪博客</title></head><body>"
           "<form method=\"post\" action=\"http://login.sina.com.cn/sso/login.php?client=ssologin\">"
           + fields + "</form></body></html>";
}

const QByteArray FormFields = "<input type=\"text\" name=\"loginname\">"
                              "<input type=\"password\" name=\"loginpass\">"
                              "<input type=\"submit\" name=\"loginButton\" value=\"登录\">";
const QByteArray FormPage = formPage(FormFields);

// Every event a script of ours could cause on the page leaves a link behind, so links() (which
// runs after anything asked before it) tells whether the page was touched.
const QByteArray Watcher =
    "<script>['input','change','click','submit'].forEach(function (t) {"
    "  document.addEventListener(t, function (e) {"
    "    var a = document.createElement('a'); a.href = 'http://blog.sina.com.cn/touched/' + e.type;"
    "    document.body.appendChild(a); }, true); });</script>";

QByteArray page(const QByteArray &body) { return "<html><body>" + body + Watcher + "</body></html>"; }

} // namespace

class TestSignInEndToEnd : public QObject
{
    Q_OBJECT
    FakeService m_service;
    QByteArray m_homeBody;
    FakeService::Account m_account; // the one the service signs in
    int m_run = 0;
    int m_pictures = 0; // requests for the home page's picture in this test

    QStringList seen() const
    {
        QStringList s;
        for (const FakeService::Request &r : m_service.requests())
            s << QString::fromLatin1(r.method + ' ' + r.host + r.target);
        return s;
    }

    bool signedIn(const FakeService::Request &r) const { return m_account.signedIn(r); }

    // The window shown, its blog browser at the home page.
    bool openAtHome(WindowFixture &f, std::unique_ptr<QSignalSpy> &pages)
    {
        TForm4 *w = f.open(true, false);
        pages = std::make_unique<QSignalSpy>(w->web1, &browser::BrowserView::documentComplete);
        w->show();
        return waitFor([&] { return !pages->isEmpty() && pages->last().at(0).toString() == Home; },
                       30000);
    }

    // Types the account, presses 登录, and has the notice it brings answered into *notice.
    static void submit(TForm4 *w, Notice *notice, const QString &account, const QString &password)
    {
        answerNextNotice(notice);
        w->user->setText(account);
        w->pwd->setText(password);
        w->Button5->click();
    }

    // No address or referrer the engine sent carries the password, in any spelling.
    void verifyNotInAddresses(const QString &password)
    {
        if (password.isEmpty())
            return;
        const QByteArray raw = password.toUtf8();
        const QByteArray spellings[] = {raw, QUrl::toPercentEncoding(password),
                                        QUrl::toPercentEncoding(password).replace("%20", "+")};
        for (const FakeService::Request &r : m_service.requests())
            for (const QByteArray &s : spellings) {
                QVERIFY2(!r.target.contains(s), r.target.constData());
                QVERIFY2(!r.headers.value("referer").contains(s), r.headers.value("referer").constData());
            }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        QVERIFY(m_service.ownPort("blog.sina.com.cn"));
        m_service.routeBrowserHere();
        m_service.route("blog.sina.com.cn", "/", [this](const FakeService::Request &) {
            return FakeService::Response::html(m_homeBody).notStored();
        });
        // The first request for it never gets an answer: the home page stays loading.
        m_service.route("blog.sina.com.cn", "/slow.gif", [this](const FakeService::Request &) {
            FakeService::Response r;
            r.status = 404;
            if (m_pictures++ == 0)
                r.mode = FakeService::Response::Mode::Hang;
            return r;
        });
    }

    void init()
    {
        ++m_run;
        m_account = {};
        m_account.name = "reader01";
        m_account.password = "s3cret-Pw";
        m_account.cookie = "SUP" + QByteArray::number(m_run);
        m_account.token = "t" + QByteArray::number(m_run) + "x7Qz";
        m_homeBody = FormPage;
        m_pictures = 0;
        // A test may route the profile page its own way; the next starts from the service's.
        m_service.serveSignIn(m_account);
        for (const QByteArray host : {"blog.sina.com.cn", "login.sina.com.cn", "control.blog.sina.com.cn"})
            QVERIFY(m_service.setHostMode(host, FakeService::HostMode::Serve));
        m_service.clearRequests();
    }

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
            QVERIFY(m_service.setHostMode("login.sina.com.cn", FakeService::HostMode::Hold));
        if (step == u"profile held")
            QVERIFY(m_service.setHostMode("control.blog.sina.com.cn", FakeService::HostMode::Hold));
        if (step == u"profile reset" || step == u"profile 500")
            m_service.route("control.blog.sina.com.cn", "/blogprofile/index.php", [step](const FakeService::Request &) {
                FakeService::Response r = FakeService::Response::html("<html><body>出错了</body></html>").notStored();
                if (step == u"profile reset")
                    r.mode = FakeService::Response::Mode::Reset;
                else
                    r.status = 500;
                return r;
            });
        QVERIFY(m_service.setHostMode("blog.sina.com.cn", mode(atStart)));

        WindowFixture f;
        TForm4 *w = f.open(true, false);
        QSignalSpy pages(w->web1, &browser::BrowserView::documentComplete);
        QSignalSpy failed(w->web1, &browser::BrowserView::loadFailed);
        w->show();
        if (atStart == u"refuse")
            QM_TRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 30000);
        else if (atStart == u"hold")
            QM_TRY_COMPARE_WITH_TIMEOUT(seen(), QStringList{HomeGet}, 30000);
        else
            QM_TRY_VERIFY_WITH_TIMEOUT(!pages.isEmpty() && pages.last().at(0).toString() == Home, 30000);
        QVERIFY(m_service.setHostMode("blog.sina.com.cn", mode(atPress)));

        Notice notice;
        QElapsedTimer clock;
        clock.start();
        submit(w, &notice, QString::fromUtf8(m_account.name), QString::fromUtf8(m_account.password));
        if (step == u"post held") {
            // A second press while the first waits starts no second sign-in.
            QM_TRY_COMPARE_WITH_TIMEOUT(seen(), flow, 30000);
            w->Button5->click();
        }
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        const qint64 delay = clock.elapsed();
        qInfo("%s: %s after %lld ms", QTest::currentDataTag(), qPrintable(notice.text), delay);
        QCOMPARE(notice.text, told);
        QCOMPARE(notice.title, told == u"已登录~！" ? QStringLiteral("恭喜~") : QStringLiteral("提示"));
        QVERIFY2(delay >= atLeastMs, qPrintable(QString::number(delay)));
        QVERIFY2(delay <= (atLeastMs ? signin::SignIn::AnswerBoundMs + 2000 : 10000), qPrintable(QString::number(delay)));
        QCOMPARE(seen().mid(0, flow.size()), flow);
        QCOMPARE(seen().count(LoginPost), flow.count(LoginPost));
        QCOMPARE(w->Button5->isEnabled(), told != u"已登录~！");
        if (told == u"已登录~！") {
            // Back at home before the next row starts, or its request would land there.
            QM_TRY_COMPARE_WITH_TIMEOUT(pages.last().at(0).toString(), Home, 30000);
            return;
        }
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::NoAttempt);

        // The service is back: the next press signs in.
        for (const QByteArray host : {"blog.sina.com.cn", "login.sina.com.cn", "control.blog.sina.com.cn"})
            QVERIFY(m_service.setHostMode(host, FakeService::HostMode::Serve));
        init();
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
        submit(w, &again, QString::fromUtf8(m_account.name), QString::fromUtf8(m_account.password));
        QM_TRY_VERIFY_WITH_TIMEOUT(again.shown, 30000);
        QVERIFY2(again.text == QStringLiteral("已登录~！"),
                 qPrintable(QStringLiteral("%1 after %2 ms; requests %3; web1 %4")
                                .arg(again.text)
                                .arg(clock.elapsed())
                                .arg(seen().join(u" | "), told2.join(u" | "))));
        QVERIFY(!w->Button5->isEnabled());
        QM_TRY_COMPARE_WITH_TIMEOUT(pages.last().at(0).toString(), Home, 30000);
    }

    void rightAccount_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("arrives");         // the password as the service receives it
        QTest::addColumn<QByteArray>("fields");       // of the home page's form
        QTest::addColumn<QByteArray>("accountField"); // the names the form posts them under
        QTest::addColumn<QByteArray>("passwordField");
        auto addRow = [](const char *name, const QString &account, const QString &password, const QString &arrives,
                         const QByteArray &fields = FormFields, const QByteArray &accountField = "loginname",
                         const QByteArray &passwordField = "loginpass") {
            QTest::newRow(name) << account << password << arrives << fields << accountField << passwordField;
        };
        addRow("plain", QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"), QStringLiteral("s3cret-Pw"));
        const QString odd = QStringLiteral("a\"b'c\\d\\\\</script><script>alert(1)</script>&x=1+2%41 ?#`${y}\u2028\u2029");
        addRow("quotes, backslash, script end, separators", QStringLiteral("  读者 \"01\\ "), odd, odd);
        addRow("chinese", QStringLiteral("博客读者"), QStringLiteral("密码口令~！"), QStringLiteral("密码口令~！"));
        // A password field drops line breaks from any value it is given (HTML's value
        // sanitisation), as it does from pasted text: the rest arrives as typed.
        addRow("newline", QStringLiteral("reader01"), QStringLiteral("li\"ne1\nli\\ne2\r\nend"),
               QStringLiteral("li\"ne1li\\ne2end"));
        addRow("empty password", QStringLiteral("reader01"), QString(), QString());
        // An element is found by its name or its id, as the old document model found it.
        addRow("account and button by id", QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"),
               QStringLiteral("s3cret-Pw"),
               "<input type=\"text\" id=\"loginname\" name=\"username\">"
               "<input type=\"password\" name=\"loginpass\">"
               "<input type=\"submit\" id=\"loginButton\" value=\"登录\">",
               "username");
        addRow("all three by id", QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"), QStringLiteral("s3cret-Pw"),
               "<input type=\"text\" id=\"loginname\" name=\"u\">"
               "<input type=\"password\" id=\"loginpass\" name=\"p\">"
               "<button type=\"submit\" id=\"loginButton\">登录</button>",
               "u", "p");
    }

    void rightAccount()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, arrives);
        QFETCH(QByteArray, fields);
        QFETCH(QByteArray, accountField);
        QFETCH(QByteArray, passwordField);
        m_account.name = account.toUtf8();
        m_account.password = arrives.toUtf8();
        m_account.nameField = accountField;
        m_account.passwordField = passwordField;
        m_service.serveSignIn(m_account);
        m_homeBody = formPage(fields);

        WindowFixture f;
        std::unique_ptr<QSignalSpy> pages;
        QVERIFY(openAtHome(f, pages));
        TForm4 *w = f.window();
        Notice notice;
        submit(w, &notice, account, password);

        // First the notice: a form not found is told at once.
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        QCOMPARE(notice.text, QStringLiteral("已登录~！"));
        QCOMPARE(notice.title, QStringLiteral("恭喜~"));
        const QStringList flow{HomeGet, LoginPost, HomeGet, ProfileGet, HomeGet};
        QM_TRY_COMPARE_WITH_TIMEOUT(seen(), flow, 30000);
        QVERIFY(!w->Button5->isEnabled());
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::ProfileRequested);
        QM_TRY_COMPARE_WITH_TIMEOUT(pages->last().at(0).toString(), Home, 30000);

        const QList<FakeService::Request> r = m_service.requests();
        const QMap<QByteArray, QByteArray> form = r.at(1).form();
        QCOMPARE(QString::fromUtf8(form.value(accountField)), account);
        QVERIFY(form.contains(passwordField));
        QCOMPARE(QString::fromUtf8(form.value(passwordField)), arrives);
        QVERIFY(!signedIn(r.at(0)));
        QVERIFY(!signedIn(r.at(1)));
        // The cookie set by the sign-in goes with every later page.
        for (int i = 2; i < r.size(); ++i)
            QVERIFY2(signedIn(r.at(i)), qPrintable(seen().at(i)));

        // A later visit of the profile page, still signed in, tells the success again.
        Notice again;
        answerNextNotice(&again);
        w->web1->navigate(Profile);
        QM_TRY_COMPARE_WITH_TIMEOUT(seen(), (flow + QStringList{ProfileGet, HomeGet}), 30000);
        QM_TRY_VERIFY_WITH_TIMEOUT(again.shown, 30000);
        QCOMPARE(again.title, QStringLiteral("恭喜~"));
        QVERIFY(signedIn(m_service.requests().at(5)));
        QVERIFY(signedIn(m_service.requests().at(6)));
        QM_TRY_COMPARE_WITH_TIMEOUT(pages->last().at(0).toString(), Home, 30000);
        verifyNotInAddresses(password);
        verifyNotInAddresses(arrives);
    }

    void wrongAccountThenRight()
    {
        WindowFixture f;
        std::unique_ptr<QSignalSpy> pages;
        QVERIFY(openAtHome(f, pages));
        TForm4 *w = f.window();
        Notice failed;
        submit(w, &failed, QStringLiteral("reader01"), QStringLiteral("wrong-Pw"));

        const QStringList first{HomeGet, LoginPost, ProfileGet, SignInGet, HomeGet};
        QM_TRY_COMPARE_WITH_TIMEOUT(seen(), first, 30000);
        QM_TRY_VERIFY_WITH_TIMEOUT(failed.shown, 30000);
        QCOMPARE(failed.title, QStringLiteral("提示"));
        QCOMPARE(failed.text, QStringLiteral("登录失败"));
        QVERIFY(w->Button5->isEnabled());
        QM_TRY_COMPARE_WITH_TIMEOUT(pages->last().at(0).toString(), Home, 30000);
        for (const FakeService::Request &r : m_service.requests())
            QVERIFY(r.cookie(m_account.cookie).isEmpty());

        Notice ok;
        answerNextNotice(&ok);
        w->pwd->setText(QStringLiteral("s3cret-Pw"));
        w->Button5->click();
        QM_TRY_COMPARE_WITH_TIMEOUT(seen(), (first + QStringList{LoginPost, HomeGet, ProfileGet, HomeGet}), 30000);
        QM_TRY_VERIFY_WITH_TIMEOUT(ok.shown, 30000);
        QCOMPARE(ok.title, QStringLiteral("恭喜~"));
        QCOMPARE(ok.text, QStringLiteral("已登录~！"));
        QVERIFY(!w->Button5->isEnabled());
        const QList<FakeService::Request> r = m_service.requests();
        QCOMPARE(r.at(5).form().value("loginpass"), QByteArray("s3cret-Pw"));
        QVERIFY(signedIn(r.at(7)));
        QVERIFY(signedIn(r.at(8)));
        QM_TRY_COMPARE_WITH_TIMEOUT(pages->last().at(0).toString(), Home, 30000);
        verifyNotInAddresses(QStringLiteral("wrong-Pw"));
        verifyNotInAddresses(QStringLiteral("s3cret-Pw"));
    }

    // The form is there but the page has not completed (a picture still loading): the submit
    // replaces that load, which completes no page of its own, so the first page after the submit
    // is still the sign-in's answer.
    void formBeforePageComplete()
    {
        m_homeBody = QByteArray(FormPage).replace("</form>", "</form><img src=\"/slow.gif\">");
        WindowFixture f;
        TForm4 *w = f.open(true, false);
        QSignalSpy pages(w->web1, &browser::BrowserView::documentComplete);
        w->show();
        const QString Picture = QStringLiteral("GET blog.sina.com.cn/slow.gif");
        QM_TRY_COMPARE_WITH_TIMEOUT(seen(), (QStringList{HomeGet, Picture}), 30000);
        bool formThere = false;
        const browser::BrowserView::Form form{
            {QStringLiteral("loginname"), QStringLiteral("loginpass"), QStringLiteral("loginButton")},
            QStringLiteral("blog.sina.com.cn"),
            {QStringLiteral("login.sina.com.cn")}};
        QM_TRY_VERIFY_WITH_TIMEOUT((w->web1->findForm(form,
                                                      [&](browser::BrowserView::FormCheck check, const QString &) {
                                                          formThere = check == browser::BrowserView::FormCheck::Found;
                                                      }),
                                    formThere),
                                   30000);
        QCOMPARE(pages.size(), 0);

        Notice notice;
        submit(w, &notice, QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"));
        QM_TRY_COMPARE_WITH_TIMEOUT(seen(), (QStringList{HomeGet, Picture, LoginPost, HomeGet, Picture, ProfileGet, HomeGet, Picture}),
                                    30000);
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        QCOMPARE(notice.title, QStringLiteral("恭喜~"));
        QVERIFY(!w->Button5->isEnabled());
        QM_TRY_COMPARE_WITH_TIMEOUT(pages.size(), 3, 30000);
        QCOMPARE(pages.at(0).at(0).toString(), Home);
        QCOMPARE(pages.at(1).at(0).toString(), Profile);
        QCOMPARE(pages.at(2).at(0).toString(), Home);
    }

    void homeWithoutForm_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no form") << page("<p>新浪博客</p>");
        QTest::newRow("no button")
            << page("<form method=\"post\" action=\"http://login.sina.com.cn/sso/login.php?client=ssologin\">"
                    "<input name=\"loginname\"><input type=\"password\" name=\"loginpass\">"
                    "<input type=\"submit\" name=\"submit\"></form>");
        QTest::newRow("no password field")
            << page("<form method=\"post\" action=\"http://login.sina.com.cn/sso/login.php?client=ssologin\">"
                    "<input name=\"loginname\"><input type=\"submit\" name=\"loginButton\"></form>");
    }

    void homeWithoutForm()
    {
        QFETCH(QByteArray, body);
        m_homeBody = body;
        WindowFixture f;
        std::unique_ptr<QSignalSpy> pages;
        QVERIFY(openAtHome(f, pages));
        TForm4 *w = f.window();
        Notice notice;
        submit(w, &notice, QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"));
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        QCOMPARE(notice.title, QStringLiteral("提示"));
        QCOMPARE(notice.text, QStringLiteral("登录表单未就绪"));
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::NoAttempt);
        QVERIFY(w->Button5->isEnabled());

        // Runs after anything the program asked of the page: nothing typed, clicked or submitted.
        bool answered = false;
        QStringList links;
        w->web1->links([&](const QStringList &l) {
            links = l;
            answered = true;
        });
        QM_TRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QCOMPARE(links, QStringList());
        QCOMPARE(seen(), QStringList{HomeGet});
        QCOMPARE(pages->size(), 1);
    }
};

QUILLMERE_TEST_MAIN(TestSignInEndToEnd)
#include "test_signin_e2e.moc"
