/*
 * Runs the real window against a fake service and checks three records of each sign-in: the notice
 * told, the ordered list of requests the service saw, and the pages web1 completed. One
 * SignInService is shared by all tests and reset before each row, so a test sets its home page and
 * account after that reset and before the window opens. A sign-in that succeeds goes home page,
 * post, home again, profile, home. The tests compare that whole order and then use positions in it
 * to pick out single requests.
 */
#include "support/SignInService.h"
#include "support/TestMain.h"

using namespace signin_e2e;

// The sign-in through the real window and engine: the right and the wrong account, a form
// that comes before its page completes, a home page without the service's form.
class TestSignInEndToEnd : public QObject
{
    Q_OBJECT
    SignInService m_s;

private Q_SLOTS:
    // If this fails, Qt Test runs none of the test functions, so they don't check for themselves
    // that the service is up.
    void initTestCase() { QVERIFY(m_s.start()); }
    // Qt Test calls this before each data row, not just each function. The rows compare seen()
    // from its first entry, so requests left from an earlier row would break them.
    void init() { QVERIFY(m_s.reset()); }
    // This runs after a failed row too, when an answer set up for a notice that never came may
    // still be waiting.
    void cleanup() { app::clearPendingAnswers(); }

    void rightAccount_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        // Differs from the typed password only in the "newline" row; every other row expects the
        // text to arrive unchanged.
        QTest::addColumn<QString>("arrives");         // the password as the service receives it
        QTest::addColumn<QByteArray>("fields");       // of the home page's form
        QTest::addColumn<QByteArray>("accountField"); // the names the form posts them under
        QTest::addColumn<QByteArray>("passwordField");
        // The defaults belong to the ordinary form. A row that brings its own fields must also
        // give the names they post under, where these differ from loginname and loginpass.
        auto addRow = [](const char *name, const QString &account, const QString &password, const QString &arrives,
                         const QByteArray &fields = FormFields, const QByteArray &accountField = "loginname",
                         const QByteArray &passwordField = "loginpass") {
            QTest::newRow(name) << account << password << arrives << fields << accountField << passwordField;
        };
        addRow("plain", QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"), QStringLiteral("s3cret-Pw"));
        // Each piece breaks a different careless step: quotes, backslashes, backtick and ${y} a
        // script string, </script> an inline script, U+2028 and U+2029 older script line rules, &
        // and = the posted form. With one decoding too many, %41 would arrive as A and + as a
        // space.
        const QString odd = QStringLiteral("a\"b'c\\d\\\\</script><script>alert(1)</script>&x=1+2%41 ?#`${y}\u2028\u2029");
        addRow("quotes, backslash, script end, separators", QStringLiteral("  读者 \"01\\ "), odd, odd);
        addRow("chinese", QStringLiteral("博客读者"), QStringLiteral("密码口令~！"), QStringLiteral("密码口令~！"));
        // A password field drops line breaks from any value it is given (HTML's value
        // sanitisation), as it does from pasted text: the rest arrives as typed.
        addRow("newline", QStringLiteral("reader01"), QStringLiteral("li\"ne1\nli\\ne2\r\nend"),
               QStringLiteral("li\"ne1li\\ne2end"));
        // The field must still be posted, only empty; the contains() check in rightAccount() tells
        // that from a field left out.
        addRow("empty password", QStringLiteral("reader01"), QString(), QString());
        // An element is found by its name or its id, as the old document model found it.
        addRow("account and button by id", QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"),
               QStringLiteral("s3cret-Pw"),
               "<input type=\"text\" id=\"loginname\" name=\"username\">"
               "<input type=\"password\" name=\"loginpass\">"
               "<input type=\"submit\" id=\"loginButton\" value=\"登录\">",
               "username");
        // The ids find the elements but a browser posts under the names, so the values are looked
        // up as u and p.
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
        m_s.account.name = account.toUtf8();
        // The service is given the password as it arrives, not as typed. In the "newline" row it
        // therefore expects li"ne1li\ne2end, and the press still counts as the right account.
        m_s.account.password = arrives.toUtf8();
        m_s.account.nameField = accountField;
        m_s.account.passwordField = passwordField;
        m_s.service.serveSignIn(m_s.account);
        m_s.homeBody = formPage(fields);

        WindowFixture f;
        std::unique_ptr<QSignalSpy> pages;
        QVERIFY(SignInService::openAtHome(f, pages));
        TForm4 *w = f.window();
        Notice notice;
        SignInService::submit(w, &notice, account, password);

        // First the notice: a form not found is told at once.
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        QCOMPARE(notice.text, QStringLiteral("已登录~！"));
        QCOMPARE(notice.title, QStringLiteral("恭喜~"));
        // In order: the window's first home page, the post, the home page that follows it, the
        // profile page, and home again. The indexes below rest on this order: 0 and 1 come before
        // the cookie, 2 to 4 after it.
        const QStringList flow{HomeGet, LoginPost, HomeGet, ProfileGet, HomeGet};
        QM_TRY_COMPARE_WITH_TIMEOUT(m_s.seen(), flow, 30000);
        QVERIFY(!w->Button5->isEnabled());
        // The state stays at ProfileRequested after a success, even once web1 has gone back home.
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::ProfileRequested);
        QM_TRY_COMPARE_WITH_TIMEOUT(pages->last().at(0).toString(), Home, 30000);

        const QList<FakeService::Request> r = m_s.service.requests();
        const QMap<QByteArray, QByteArray> form = r.at(1).form();
        QCOMPARE(QString::fromUtf8(form.value(accountField)), account);
        QVERIFY(form.contains(passwordField));
        QCOMPARE(QString::fromUtf8(form.value(passwordField)), arrives);
        // The first two requests must carry no cookie: one here would be left from an earlier row,
        // and the post is what earns it.
        QVERIFY(!m_s.signedIn(r.at(0)));
        QVERIFY(!m_s.signedIn(r.at(1)));
        // The cookie set by the sign-in goes with every later page.
        for (int i = 2; i < r.size(); ++i)
            QVERIFY2(m_s.signedIn(r.at(i)), qPrintable(m_s.seen().at(i)));

        // A later visit of the profile page, still signed in, tells the success again.
        Notice again;
        // Set up before navigate(), since the notice can come as soon as the profile page is
        // there.
        answerNextNotice(&again);
        w->web1->navigate(Profile);
        // No button is pressed, so no second post appears. The two new requests are numbers 5 and
        // 6, checked for the cookie below.
        QM_TRY_COMPARE_WITH_TIMEOUT(m_s.seen(), (flow + QStringList{ProfileGet, HomeGet}), 30000);
        QM_TRY_VERIFY_WITH_TIMEOUT(again.shown, 30000);
        QCOMPARE(again.title, QStringLiteral("恭喜~"));
        QVERIFY(m_s.signedIn(m_s.service.requests().at(5)));
        QVERIFY(m_s.signedIn(m_s.service.requests().at(6)));
        QM_TRY_COMPARE_WITH_TIMEOUT(pages->last().at(0).toString(), Home, 30000);
        m_s.verifyNotInAddresses(password);
        m_s.verifyNotInAddresses(arrives);
    }

    void wrongAccountThenRight()
    {
        WindowFixture f;
        std::unique_ptr<QSignalSpy> pages;
        QVERIFY(SignInService::openAtHome(f, pages));
        TForm4 *w = f.window();
        Notice failed;
        SignInService::submit(w, &failed, QStringLiteral("reader01"), QStringLiteral("wrong-Pw"));

        // After a wrong password the profile page comes straight after the post and leads to the
        // sign-in page, then home. These five entries put the second attempt's post at index 5,
        // its profile at 7 and its last home page at 8.
        const QStringList first{HomeGet, LoginPost, ProfileGet, SignInGet, HomeGet};
        QM_TRY_COMPARE_WITH_TIMEOUT(m_s.seen(), first, 30000);
        QM_TRY_VERIFY_WITH_TIMEOUT(failed.shown, 30000);
        QCOMPARE(failed.title, QStringLiteral("提示"));
        QCOMPARE(failed.text, QStringLiteral("登录失败"));
        QVERIFY(w->Button5->isEnabled());
        // The second press needs the form, so web1 must have completed the home page again, not
        // merely asked for it.
        QM_TRY_COMPARE_WITH_TIMEOUT(pages->last().at(0).toString(), Home, 30000);
        for (const FakeService::Request &r : m_s.service.requests())
            QVERIFY(r.cookie(m_s.account.cookie).isEmpty());

        Notice ok;
        answerNextNotice(&ok);
        // Only the password is typed again; the account stays as the first press left it.
        w->pwd->setText(QStringLiteral("s3cret-Pw"));
        w->Button5->click();
        QM_TRY_COMPARE_WITH_TIMEOUT(m_s.seen(), (first + QStringList{LoginPost, HomeGet, ProfileGet, HomeGet}), 30000);
        QM_TRY_VERIFY_WITH_TIMEOUT(ok.shown, 30000);
        QCOMPARE(ok.title, QStringLiteral("恭喜~"));
        QCOMPARE(ok.text, QStringLiteral("已登录~！"));
        QVERIFY(!w->Button5->isEnabled());
        const QList<FakeService::Request> r = m_s.service.requests();
        QCOMPARE(r.at(5).form().value("loginpass"), QByteArray("s3cret-Pw"));
        QVERIFY(m_s.signedIn(r.at(7)));
        QVERIFY(m_s.signedIn(r.at(8)));
        QM_TRY_COMPARE_WITH_TIMEOUT(pages->last().at(0).toString(), Home, 30000);
        m_s.verifyNotInAddresses(QStringLiteral("wrong-Pw"));
        m_s.verifyNotInAddresses(QStringLiteral("s3cret-Pw"));
    }

    // The form is there but the page has not completed (a picture still loading): the submit
    // replaces that load, which completes no page of its own, so the first page after the submit
    // is still the sign-in's answer.
    void formBeforePageComplete()
    {
        m_s.homeBody = QByteArray(FormPage).replace("</form>", "</form><img src=\"/slow.gif\">");
        WindowFixture f;
        TForm4 *w = f.open(true, false);
        // The spy is attached before show() so that no completion is missed. The home page can't
        // be waited for here, so the test follows the requests instead.
        QSignalSpy pages(w->web1, &browser::BrowserView::documentComplete);
        w->show();
        const QString Picture = QStringLiteral("GET blog.sina.com.cn/slow.gif");
        QM_TRY_COMPARE_WITH_TIMEOUT(m_s.seen(), (QStringList{HomeGet, Picture}), 30000);
        bool formThere = false;
        const browser::BrowserView::Form form{
            {QStringLiteral("loginname"), QStringLiteral("loginpass"), QStringLiteral("loginButton")},
            QStringLiteral("blog.sina.com.cn"),
            {QStringLiteral("login.sina.com.cn")}};
        // The macro evaluates this expression again on each poll: it starts a new search, then
        // reads formThere as the latest answer left it. A search made before the form was parsed
        // is thus simply repeated.
        QM_TRY_VERIFY_WITH_TIMEOUT((w->web1->findForm(form,
                                                      [&](browser::BrowserView::FormCheck check, const QString &) {
                                                          formThere = check == browser::BrowserView::FormCheck::Found;
                                                      }),
                                    formThere),
                                   30000);
        // Guards the premise: had the page already completed, the press below would no longer test
        // an unfinished load.
        QCOMPARE(pages.size(), 0);

        Notice notice;
        SignInService::submit(w, &notice, QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"));
        // Every home page brings its picture along, so the usual five requests become eight.
        QM_TRY_COMPARE_WITH_TIMEOUT(m_s.seen(), (QStringList{HomeGet, Picture, LoginPost, HomeGet, Picture, ProfileGet, HomeGet, Picture}),
                                    30000);
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        QCOMPARE(notice.title, QStringLiteral("恭喜~"));
        QVERIFY(!w->Button5->isEnabled());
        // Three pages complete for three home loads and one profile load, because the load that
        // the submit replaced counts for none.
        QM_TRY_COMPARE_WITH_TIMEOUT(pages.size(), 3, 30000);
        QCOMPARE(pages.at(0).at(0).toString(), Home);
        QCOMPARE(pages.at(1).at(0).toString(), Profile);
        QCOMPARE(pages.at(2).at(0).toString(), Home);
    }

    // The last two rows each leave out one of the three elements, so finding the other two must
    // not be enough. In "no button" there is a submit button, but under another name.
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
        m_s.homeBody = body;
        WindowFixture f;
        std::unique_ptr<QSignalSpy> pages;
        QVERIFY(SignInService::openAtHome(f, pages));
        TForm4 *w = f.window();
        Notice notice;
        SignInService::submit(w, &notice, QStringLiteral("reader01"), QStringLiteral("s3cret-Pw"));
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        QCOMPARE(notice.title, QStringLiteral("提示"));
        QCOMPARE(notice.text, QStringLiteral("登录表单未就绪"));
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::NoAttempt);
        QVERIFY(w->Button5->isEnabled());

        // Runs after anything the program asked of the page: nothing typed, clicked or submitted.
        bool answered = false;
        // links starts out empty, which is also the expected result, so answered is what shows
        // that the callback really ran.
        QStringList links;
        w->web1->links([&](const QStringList &l) {
            links = l;
            answered = true;
        });
        QM_TRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QCOMPARE(links, QStringList());
        QCOMPARE(m_s.seen(), QStringList{HomeGet});
        // One request and one completed page: the press neither reloaded the home page nor led
        // away from it.
        QCOMPARE(pages->size(), 1);
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so its moc output has to be included after
// it.
QUILLMERE_TEST_MAIN(TestSignInEndToEnd)
#include "test_signin_e2e.moc"
