#include "support/SignInRig.h"
#include "support/TestMain.h"
#include "support/Wait.h"

// The press: the form filled and pressed only as the service's own, step after step on the page's
// answers; a form missing, foreign or gone midway; a second press; a renderer or window that goes.
class TestSignInPress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { app::clearPendingAnswers(); }

    void submit_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("reader01") << QStringLiteral("s3cret");
        QTest::newRow("blanks kept") << QStringLiteral("  reader01 ") << QStringLiteral(" s3cret  ");
        QTest::newRow("only blanks") << QStringLiteral(" ") << QStringLiteral("   ");
        QTest::newRow("empty password") << QStringLiteral("reader01") << QString();
        QTest::newRow("empty both") << QString() << QString();
        QTest::newRow("quotes") << QStringLiteral("o'neil") << QStringLiteral("a\"b'c`d");
        QTest::newRow("backslash") << QStringLiteral("dom\\user") << QStringLiteral("C:\\new\\t\\\\x\\u0041");
        QTest::newRow("script end") << QStringLiteral("</script>") << QStringLiteral("x</script><script>alert(1)</script>");
        QTest::newRow("json-like") << QStringLiteral("\"}); alert(1); ({\"") << QStringLiteral("${x}\"+1+\"");
        QTest::newRow("newline") << QStringLiteral("a\nb") << QStringLiteral("line1\nline2\r\n\t");
        QTest::newRow("chinese") << QStringLiteral("博客读者") << QStringLiteral("密码口令~！");
        QTest::newRow("line separator") << QStringLiteral("u\u2028v") << QStringLiteral("p\u2029q\u00a0");
    }

    void submit()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        SignInWindow t;
        Notice notice;
        answerNextNotice(&notice);
        t.submit(account, password);
        QM_TRY_COMPARE_WITH_TIMEOUT(t.web1->clicks, QStringList{QStringLiteral("loginButton")}, 30000);
        QCOMPARE(t.web1->fields.value(QStringLiteral("loginname")), account);
        QCOMPARE(t.web1->fields.value(QStringLiteral("loginpass")), password);
        QCOMPARE(t.state(), State::Submitted);
        // The page is asked for the form once, and each step goes to the form it found.
        QCOMPARE(t.web1->questions, (QStringList{QStringLiteral("form"), QStringLiteral("set loginname"),
                                                 QStringLiteral("set loginpass"), QStringLiteral("click loginButton")}));
        // The submit itself navigates nowhere and tells nothing; the page it loads does.
        QCOMPARE(t.web1->navigations, QStringList{Home});
        QVERIFY(!notice.shown);
        QVERIFY(t.w->Button5->isEnabled());
    }

    void missingElement_data()
    {
        QTest::addColumn<QStringList>("without");
        QTest::addColumn<State>("state");
        QTest::newRow("no account field") << QStringList{QStringLiteral("loginname")} << State::NoAttempt;
        QTest::newRow("no password field") << QStringList{QStringLiteral("loginpass")} << State::NoAttempt;
        QTest::newRow("no button") << QStringList{QStringLiteral("loginButton")} << State::NoAttempt;
        QTest::newRow("empty document")
            << QStringList{QStringLiteral("loginname"), QStringLiteral("loginpass"), QStringLiteral("loginButton")}
            << State::NoAttempt;
        // After a failed attempt the home page came back without its form.
        QTest::newRow("after failure, no button") << QStringList{QStringLiteral("loginButton")}
                                                  << State::ProfileRequested;
    }

    void missingElement()
    {
        QFETCH(QStringList, without);
        QFETCH(State, state);
        SignInWindow t;
        if (state == State::ProfileRequested)
            t.reachFailure();
        putForm(t.web1, without);
        const QHash<QString, QString> before = t.web1->fields;
        const QStringList clicksBefore = t.web1->clicks;
        const QStringList navigationsBefore = t.web1->navigations;
        Notice notice;
        answerNextNotice(&notice);
        t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        QCOMPARE(notice.title, NotReadyTitle);
        QCOMPARE(notice.text, NotReadyText);
        QCOMPARE(t.web1->fields, before);
        QCOMPARE(t.web1->clicks, clicksBefore);
        QCOMPARE(t.state(), state);
        QCOMPARE(t.web1->navigations, navigationsBefore);
        QVERIFY(t.w->Button5->isEnabled());
        // A page completing now is no page after a submit.
        t.web1->complete(HomeAsLoaded);
        QCOMPARE(t.web1->navigations, navigationsBefore);
        QCOMPARE(t.state(), state);
    }

    // A form that is not the service's own, or on a page that is not the service's home: the
    // press tells the notice at once and touches nothing. The service's own, over https, is
    // filled and pressed.
    void onlyTheServicesForm_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("formAction");
        QTest::addColumn<QStringList>("otherForm");
        const QString action = QStringLiteral("http://login.sina.com.cn/sso/login.php?client=ssologin");
        QTest::newRow("a foreign page") << QStringLiteral("http://portal.example/login") << action << QStringList();
        QTest::newRow("a look-alike host") << QStringLiteral("http://blog.sina.com.cn.portal.example/") << action
                                           << QStringList();
        QTest::newRow("not a web page") << QStringLiteral("data:text/html,x") << action << QStringList();
        QTest::newRow("posts to a foreign host") << HomeAsLoaded << QStringLiteral("http://portal.example/steal")
                                                 << QStringList();
        QTest::newRow("the fields of another form")
            << HomeAsLoaded << action << QStringList{QStringLiteral("loginname"), QStringLiteral("loginpass")};
        QTest::newRow("over https, the service's own") << QStringLiteral("https://blog.sina.com.cn/")
                                                       << QStringLiteral("https://login.sina.com.cn/sso/login.php")
                                                       << QStringList();
    }

    void onlyTheServicesForm()
    {
        QFETCH(QString, address);
        QFETCH(QString, formAction);
        QFETCH(QStringList, otherForm);
        const bool ours = QByteArray(QTest::currentDataTag()).startsWith("over https");
        SignInWindow t;
        t.web1->address = address;
        t.web1->formAction = formAction;
        t.web1->otherForm = otherForm;
        const QHash<QString, QString> before = t.web1->fields;
        Notice notice;
        answerNextNotice(&notice);
        t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        if (ours) {
            QCOMPARE(t.web1->clicks, QStringList{QStringLiteral("loginButton")});
            QCOMPARE(t.web1->fields.value(QStringLiteral("loginpass")), QStringLiteral("s3cret"));
            QCOMPARE(t.state(), State::Submitted);
            QVERIFY(!notice.shown);
            return;
        }
        QVERIFY(notice.shown);
        QCOMPARE(notice.title, NotReadyTitle);
        QCOMPARE(notice.text, NotReadyText);
        QCOMPARE(t.web1->fields, before);
        QVERIFY(t.web1->clicks.isEmpty());
        QCOMPARE(t.state(), State::NoAttempt);
        QVERIFY(t.w->Button5->isEnabled());
    }

    // A page that completes while the press is still on its way to the page (the home page
    // finishing its load after an early press) is no answer to it; only once the page has run
    // the press does the next page count.
    void pageBeforeThePressIsRun_data()
    {
        QTest::addColumn<int>("answered"); // of form check, set, set, click: how many before the page
        QTest::newRow("before the form check") << 0;
        QTest::newRow("before the first value") << 1;
        QTest::newRow("before the second value") << 2;
        QTest::newRow("before the press") << 3;
    }

    void pageBeforeThePressIsRun()
    {
        QFETCH(int, answered);
        SignInRig rig;
        rig.submitAnswering(answered);
        QCOMPARE(rig.web1.pendingAnswers(), 1);
        rig.signIn.follow(HomeAsLoaded);
        QCOMPARE(rig.signIn.signInState(), State::NoAttempt);
        QVERIFY(rig.web1.navigations.isEmpty());

        rig.answerAll();
        QCOMPARE(rig.web1.clicks, QStringList{QStringLiteral("loginButton")});
        QCOMPARE(rig.signIn.signInState(), State::Submitted);
        rig.signIn.follow(AfterPost);
        QCOMPARE(rig.web1.navigations, QStringList{Profile});
        QCOMPARE(rig.signIn.signInState(), State::ProfileRequested);
        QCOMPARE(rig.notReady.size(), 0);
    }

    // While a step of the press waits on the page, the form goes away, the page moves on to
    // another document, or what holds the form is no longer the service's: nothing more is
    // filled or pressed, the state stays, and the form counts as not ready.
    void formGoesMidway_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answered"); // of form check, set, set, click before the change
        QTest::addColumn<bool>("accountSet");
        QTest::addColumn<bool>("passwordSet");
        QTest::newRow("account field before the form check") << QStringLiteral("loginname") << 0 << false << false;
        QTest::newRow("account field before its value") << QStringLiteral("loginname") << 1 << false << false;
        QTest::newRow("password field before its value") << QStringLiteral("loginpass") << 2 << true << false;
        QTest::newRow("button before the press") << QStringLiteral("loginButton") << 3 << true << true;
        for (const char *change : {"moved on", "foreign address", "foreign action", "other form"}) {
            // A page that moved on before the form check is simply the page checked.
            if (qstrcmp(change, "moved on") != 0)
                QTest::addRow("%s before the form check", change) << QString::fromLatin1(change) << 0 << false << false;
            QTest::addRow("%s before the account", change) << QString::fromLatin1(change) << 1 << false << false;
            QTest::addRow("%s before the password", change) << QString::fromLatin1(change) << 2 << true << false;
            QTest::addRow("%s before the press", change) << QString::fromLatin1(change) << 3 << true << true;
        }
    }

    void formGoesMidway()
    {
        QFETCH(QString, change);
        QFETCH(int, answered);
        QFETCH(bool, accountSet);
        QFETCH(bool, passwordSet);
        SignInRig rig;
        rig.submitAnswering(answered);
        if (change == u"moved on")
            rig.web1.replaceDocument();
        else if (change == u"foreign address")
            rig.web1.address = QStringLiteral("http://portal.example/login");
        else if (change == u"foreign action")
            rig.web1.formAction = QStringLiteral("http://portal.example/steal");
        else if (change == u"other form")
            rig.web1.otherForm = QStringList{QStringLiteral("loginpass")};
        else {
            rig.web1.fields.remove(change);
            rig.web1.clickable.removeAll(change);
        }
        rig.answerAll();
        QCOMPARE(rig.notReady.size(), 1);
        QVERIFY(rig.web1.clicks.isEmpty());
        QCOMPARE(rig.web1.fields.value(QStringLiteral("loginname")),
                 accountSet ? QStringLiteral("reader01") : change == u"loginname" ? QString()
                                                                                  : QStringLiteral("preset"));
        QCOMPARE(rig.web1.fields.value(QStringLiteral("loginpass")),
                 passwordSet ? QStringLiteral("s3cret") : change == u"loginpass" ? QString()
                                                                                 : QStringLiteral("preset"));
        QCOMPARE(rig.signIn.signInState(), State::NoAttempt);
        rig.signIn.follow(HomeAsLoaded);
        QVERIFY(rig.web1.navigations.isEmpty());
    }

    // A press while a sign-in is in flight starts nothing over it; the one notice of the first
    // answers both.
    void pressWhileInFlight_data()
    {
        QTest::addColumn<int>("answered"); // of form check, set, set, click before the second press; 4: submitted
        QTest::newRow("form check waiting") << 0;
        QTest::newRow("press waiting") << 3;
        QTest::newRow("post on its way") << 4;
        QTest::newRow("profile on its way") << 5;
    }

    void pressWhileInFlight()
    {
        QFETCH(int, answered);
        SignInRig rig;
        rig.submitAnswering(std::min(answered, 4));
        if (answered == 5)
            rig.web1.complete(AfterPost);
        const QStringList navigations = rig.web1.navigations;
        const qsizetype pending = rig.web1.pendingAnswers();
        rig.signIn.submit(QStringLiteral("reader01"), QStringLiteral("other"));
        QCOMPARE(rig.web1.pendingAnswers(), pending);
        QCOMPARE(rig.web1.navigations, navigations);
        QCOMPARE(rig.notices(), 0);
        rig.answerAll();
        QCOMPARE(rig.web1.clicks, QStringList{QStringLiteral("loginButton")});
        QCOMPARE(rig.web1.fields.value(QStringLiteral("loginpass")), QStringLiteral("s3cret"));
        if (answered < 5)
            rig.web1.complete(AfterPost);
        rig.web1.complete(Profile);
        QCOMPARE(rig.signedIn.size(), 1);
        QCOMPARE(rig.notices(), 1);
    }

    // The window lets go of the browser (it is being destroyed) while a step of the press waits
    // on the page: whatever the page answers then, the sign-in tells nothing and asks nothing
    // more of it.
    void answersAfterDetach_data()
    {
        QTest::addColumn<int>("answered"); // of form check, set, set, click before the window lets go
        QTest::addColumn<QString>("page"); // what the page then answers
        for (const auto &[step, answered] :
             {std::pair{"form check", 0}, std::pair{"account", 1}, std::pair{"password", 2}, std::pair{"press", 3}})
            for (const char *page : {"form there", "form gone", "renderer gone"})
                QTest::addRow("%s waiting, %s", step, page) << answered << QString::fromLatin1(page);
    }

    void answersAfterDetach()
    {
        QFETCH(int, answered);
        QFETCH(QString, page);
        SignInRig rig;
        rig.submitAnswering(answered);
        QCOMPARE(rig.web1.pendingAnswers(), 1);
        rig.signIn.attach(nullptr);
        if (page == u"form gone")
            putForm(&rig.web1, formElementsAll());
        if (page == u"renderer gone")
            rig.web1.killRenderer(); // answers the waiting step with nothing
        else
            rig.web1.answerNext();
        QCOMPARE(rig.notReady.size(), 0);
        QCOMPARE(rig.outcome(), Outcome::None);
        // No next step asked.
        QCOMPARE(rig.web1.pendingAnswers(), 0);
        if (page == u"form there")
            QCOMPARE(rig.web1.fields.value(QStringLiteral("loginpass")),
                     answered >= 2 ? QStringLiteral("s3cret") : QStringLiteral("preset"));
        QCOMPARE(rig.web1.clicks, answered == 3 && page == u"form there" ? QStringList{QStringLiteral("loginButton")}
                                                                         : QStringList());
        QVERIFY(rig.web1.navigations.isEmpty());
    }

    // The window goes while a press waits on the page: the answer, nothing, comes as the browser
    // goes, and reaches no notice of a window that is being destroyed.
    void windowGoesWhilePressWaits()
    {
        SignInWindow t;
        t.web1->deferAnswers = true;
        t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        QCOMPARE(t.web1->pendingAnswers(), 1);
        int told = 0;
        QObject counter;
        connect(&t.f.signIn(), &signin::SignIn::formNotReady, &counter, [&] { ++told; });
        QSignalSpy gone(t.web1, &QObject::destroyed);
        // A new start of the program: the window, its browsers and the sign-in go.
        t.f.open();
        QCOMPARE(gone.size(), 1);
        QCOMPARE(told, 0);
    }

    // web1's renderer ends before the press or while the press is on its way: the press ends in
    // the notice at once, nothing is filled or pressed, the state stays; web1 goes home by itself,
    // and once the home page is there again a press signs in.
    void rendererGone_data()
    {
        QTest::addColumn<int>("answered"); // of form check, set, set, click before the renderer ends; -1: before the press
        QTest::addColumn<State>("state");
        QTest::newRow("before the press") << -1 << State::NoAttempt;
        QTest::newRow("form check waiting") << 0 << State::NoAttempt;
        QTest::newRow("account waiting") << 1 << State::NoAttempt;
        QTest::newRow("password waiting") << 2 << State::NoAttempt;
        QTest::newRow("press waiting") << 3 << State::NoAttempt;
        QTest::newRow("after a failure, before the press") << -1 << State::ProfileRequested;
        QTest::newRow("after a failure, form check waiting") << 0 << State::ProfileRequested;
    }

    void rendererGone()
    {
        QFETCH(int, answered);
        QFETCH(State, state);
        SignInWindow t;
        if (state == State::ProfileRequested)
            t.reachFailure();
        t.web1->navigations.clear();
        const QStringList clicksBefore = t.web1->clicks;
        Notice notice;
        answerNextNotice(&notice);
        if (answered < 0) {
            t.web1->killRenderer();
            // Back home at once, but the press comes before the new page has loaded.
            t.web1->killRenderer();
            t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        } else {
            t.web1->deferAnswers = true;
            t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
            for (int i = 0; i < answered; ++i)
                t.web1->answerNext();
            QVERIFY(!notice.shown);
            t.web1->killRenderer();
        }
        QVERIFY(notice.shown);
        QCOMPARE(notice.title, NotReadyTitle);
        QCOMPARE(notice.text, NotReadyText);
        QCOMPARE(t.web1->pendingAnswers(), 0);
        QCOMPARE(t.web1->clicks, clicksBefore);
        QCOMPARE(t.state(), state);
        QVERIFY(t.w->Button5->isEnabled());
        QCOMPARE(t.web1->navigations, QStringList(answered < 0 ? 2 : 1, Home));

        // The home page is back: it completes (no answer to anything), then a press signs in.
        t.web1->deferAnswers = false;
        putForm(t.web1);
        t.web1->complete(HomeAsLoaded);
        QCOMPARE(t.state(), state);
        t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        QCOMPARE(t.web1->clicks, clicksBefore + QStringList{QStringLiteral("loginButton")});
        QCOMPARE(t.state(), State::Submitted);
        t.web1->complete(AfterPost);
        QCOMPARE(t.state(), State::ProfileRequested);
        Notice ok;
        answerNextNotice(&ok);
        t.web1->complete(Profile);
        QVERIFY(ok.shown);
        QCOMPARE(ok.title, QStringLiteral("恭喜~"));
    }
};

QUILLMERE_TEST_MAIN(TestSignInPress)
#include "test_signin_press.moc"
