/*
 * Feeds completed page addresses to the sign-in rule, first alone and then inside the window, and
 * checks the state, the outcome and the navigations that follow. The first page after a submit
 * moves Submitted to ProfileRequested and asks for the profile page; that page or a later one
 * gives an outcome if its address matches exactly, and either outcome sends web1 home. The window
 * tests also watch the notice and the button. Dialog answers wait in a queue that outlives a
 * single test, so each is queued before the page that may open the notice completes.
 */
#include "support/SignInRig.h"
#include "support/TestMain.h"
#include "support/Wait.h"

// The pages after the press, to the notice: which page asks for the profile page, which tells
// 已登录~！ or 登录失败, what the window shows for each, and a later visit of either page.
class TestSignInOutcome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each data row. Some rows queue an answer for a notice that must not
    // come, such as "other" in windowTellsOutcome; left in the queue, it would be taken by the
    // first box of a later test.
    void cleanup() { app::clearPendingAnswers(); }

    void follow_data()
    {
        // The columns must keep the order in which the rows below stream their values, and each
        // name and type must match a QFETCH in follow(). The first two are the input, the other
        // three what is expected.
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("requestProfile");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<State>("stateAfter");
        const struct
        {
            const char *name;
            QString address;
        } pages[] = {
            {"home", HomeAsLoaded},
            {"home unslashed", Home},
            {"profile", Profile},
            {"redirect", Redirect},
            {"other", AfterPost},
            {"empty", QString()},
        };
        // Any page after the submit asks for the profile page; from then on the two addresses tell.
        for (const auto &p : pages) {
            // Only these two addresses carry an outcome, so AfterPost, both home forms and the
            // empty address expect None.
            const bool profile = p.address == Profile;
            const bool redirect = p.address == Redirect;
            const Outcome told = profile ? Outcome::SignedIn : redirect ? Outcome::Failed
                                                                        : Outcome::None;
            // The leading digit of a row name is the starting state. Without a submit even the
            // exact profile address asks for nothing and tells nothing, so browsing there by hand
            // is no sign-in.
            QTest::addRow("0 %s", p.name) << State::NoAttempt << p.address << false << Outcome::None
                                          << State::NoAttempt;
            // The request and the outcome are independent: the profile address as the first page
            // after the submit both asks for the profile page and tells SignedIn in one call.
            QTest::addRow("1 %s", p.name) << State::Submitted << p.address << true << told
                                          << State::ProfileRequested;
            // The profile page is not asked for a second time, and the state does not move on
            // after an outcome, so a repeated visit tells it again.
            QTest::addRow("2 %s", p.name) << State::ProfileRequested << p.address << false << told
                                          << State::ProfileRequested;
        }
        // Near misses compare unequal: whole, exact, case-sensitive.
        const struct
        {
            const char *name;
            QString address;
        } nearMisses[] = {
            {"profile trailing slash", Profile + u'/'},
            {"profile slash before query",
             QStringLiteral("http://control.blog.sina.com.cn/blogprofile/index.php/?com=1")},
            {"profile upper-case host", QStringLiteral("http://CONTROL.blog.sina.com.cn/blogprofile/index.php?com=1")},
            {"profile upper-case path", QStringLiteral("http://control.blog.sina.com.cn/BlogProfile/index.php?com=1")},
            {"profile https", QStringLiteral("https://control.blog.sina.com.cn/blogprofile/index.php?com=1")},
            {"profile fragment", Profile + QStringLiteral("#top")},
            {"profile other query", QStringLiteral("http://control.blog.sina.com.cn/blogprofile/index.php?com=2")},
            {"profile without query", QStringLiteral("http://control.blog.sina.com.cn/blogprofile/index.php")},
            {"profile with port", QStringLiteral("http://control.blog.sina.com.cn:80/blogprofile/index.php?com=1")},
            {"redirect decoded",
             QStringLiteral("http://login.sina.com.cn/signup/signin.php?entry=blog"
                            "&r=http://control.blog.sina.com.cn/blogprofile/index.php?com=1"
                            "&from=referer:http://control.blog.sina.com.cn/blogprofile/index.php?com=1")},
            {"redirect lower-case escapes",
             QStringLiteral("http://login.sina.com.cn/signup/signin.php?entry=blog"
                            "&r=http%3a%2f%2fcontrol.blog.sina.com.cn%2fblogprofile%2findex.php%3fcom%3d1"
                            "&from=referer:http://control.blog.sina.com.cn/blogprofile/index.php?com=1")},
            {"redirect referer encoded",
             QStringLiteral("http://login.sina.com.cn/signup/signin.php?entry=blog"
                            "&r=http%3A%2F%2Fcontrol.blog.sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1"
                            "&from=referer%3Ahttp%3A%2F%2Fcontrol.blog.sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1")},
            {"redirect upper-case entry", QString(Redirect).replace(QStringLiteral("entry=blog"), QStringLiteral("entry=Blog"))},
            {"redirect truncated", Redirect.chopped(1)},
            {"redirect extra", Redirect + u'&'},
            {"redirect leading blank", u' ' + Redirect},
        };
        // A near miss still counts as a page after the submit, so from Submitted it asks for the
        // profile page though it tells nothing. State NoAttempt is left out because there even the
        // exact addresses have no effect.
        for (const auto &p : nearMisses) {
            QTest::addRow("1 %s", p.name) << State::Submitted << p.address << true << Outcome::None
                                          << State::ProfileRequested;
            QTest::addRow("2 %s", p.name) << State::ProfileRequested << p.address << false << Outcome::None
                                          << State::ProfileRequested;
        }
    }

    // The rule over a fake browser: what each page asks for and tells, from each state.
    void follow()
    {
        QFETCH(State, state);
        QFETCH(QString, address);
        QFETCH(bool, requestProfile);
        QFETCH(Outcome, outcome);
        QFETCH(State, stateAfter);

        SignInRig rig;
        rig.reach(state);
        rig.signIn.follow(address);
        QCOMPARE(rig.signIn.signInState(), stateAfter);
        QCOMPARE(rig.outcome(), outcome);
        // The expected list is built in the order the rule must navigate: the profile request
        // first, then home. Submitted with Profile gives {Profile, Home}, Submitted with AfterPost
        // gives {Profile}, and ProfileRequested with Redirect gives {Home}.
        QStringList navigations;
        if (requestProfile)
            navigations << Profile;
        if (outcome != Outcome::None)
            navigations << Home;
        // The whole list is compared, so an extra or swapped navigation fails, and reach() must
        // leave none of its own behind.
        QCOMPARE(rig.web1.navigations, navigations);
        QCOMPARE(rig.notReady.size(), 0);
    }

    // The window on each outcome: the notice, and the button greyed after success only.
    void windowTellsOutcome_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("profile") << Profile << Outcome::SignedIn;
        QTest::newRow("redirect") << Redirect << Outcome::Failed;
        QTest::newRow("other") << AfterPost << Outcome::None;
    }

    void windowTellsOutcome()
    {
        QFETCH(QString, address);
        QFETCH(Outcome, outcome);
        SignInWindow t;
        t.reachProfileRequested();
        Notice notice;
        // The notice opens and is closed within complete(), which is why its texts can be checked
        // right after that call without waiting.
        answerNextNotice(&notice);
        t.web1->complete(address);
        QCOMPARE(notice.shown, outcome != Outcome::None);
        if (outcome == Outcome::SignedIn) {
            QCOMPARE(notice.title, QStringLiteral("恭喜~"));
            QCOMPARE(notice.text, QStringLiteral("已登录~！"));
        } else if (outcome == Outcome::Failed) {
            QCOMPARE(notice.title, QStringLiteral("提示"));
            QCOMPARE(notice.text, QStringLiteral("登录失败"));
        }
        // A failure and a page without outcome both leave the button usable, so the user can try
        // again.
        QCOMPARE(t.w->Button5->isEnabled(), outcome != Outcome::SignedIn);
        // The one click is the submit made on the way to this state; telling an outcome presses
        // nothing on the page.
        QCOMPARE(t.web1->clicks, QStringList{QStringLiteral("loginButton")});
    }

    // Follows one successful sign-in from the press to later visits, with the state, the button
    // and the navigations checked at each stage.
    void success()
    {
        SignInWindow t;
        t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        // AfterPost must not complete before the press has run on the page: a page that comes
        // earlier is no answer to it and would leave the state at NoAttempt.
        QM_TRY_COMPARE_WITH_TIMEOUT(t.state(), State::Submitted, 30000);
        t.web1->complete(AfterPost);
        // The leading Home was there before the press; the submit adds nothing itself, and
        // AfterPost adds Profile.
        QCOMPARE(t.web1->navigations, (QStringList{Home, Profile}));
        QCOMPARE(t.state(), State::ProfileRequested);

        // What the user sees while the notice is up: the button already greyed, web1 on its way home.
        Notice notice;
        // Starts as true so that the check below fails if the box never opens and the lambda does
        // not run.
        bool enabledWhileShown = true;
        QStringList navigationsWhileShown;
        // The lambda reads the window while the dialog is still open, which shows that greying and
        // going home come before the notice and do not wait for the user to close it. It holds
        // references to the locals above, which must outlive complete().
        app::answerNextBox([&](QDialog *box) {
            notice.shown = true;
            notice.title = t.f.tip()->Label2->text();
            notice.text = t.f.tip()->Label1->text();
            enabledWhileShown = t.w->Button5->isEnabled();
            navigationsWhileShown = t.web1->navigations;
            box->reject();
        });
        t.web1->complete(Profile);
        QVERIFY(notice.shown);
        QCOMPARE(notice.title, QStringLiteral("恭喜~"));
        QCOMPARE(notice.text, QStringLiteral("已登录~！"));
        QVERIFY(!enabledWhileShown);
        QCOMPARE(navigationsWhileShown, (QStringList{Home, Profile, Home}));
        QVERIFY(!t.w->Button5->isEnabled());
        QCOMPARE(t.web1->navigations, (QStringList{Home, Profile, Home}));

        // Home again: nothing. A later visit of the profile page: the notice again.
        Notice quiet;
        // One answer serves both checks: it stays queued while the home page tells nothing, then
        // the notice of the second profile visit takes it.
        answerNextNotice(&quiet);
        t.web1->complete(HomeAsLoaded);
        QVERIFY(!quiet.shown);
        QCOMPARE(t.web1->navigations.size(), 3);
        t.web1->complete(Profile);
        QVERIFY(quiet.shown);
        QCOMPARE(quiet.title, QStringLiteral("恭喜~"));
        QCOMPARE(quiet.text, QStringLiteral("已登录~！"));
        // The second visit adds one more Home but no Profile, since the profile page was already
        // asked for.
        QCOMPARE(t.web1->navigations, (QStringList{Home, Profile, Home, Home}));
        QCOMPARE(t.state(), State::ProfileRequested);
        QVERIFY(!t.w->Button5->isEnabled());
    }

    // A failed attempt must leave the window ready for another, and the second attempt must run
    // through the same states as the first.
    void failureThenRetry()
    {
        SignInWindow t;
        t.submit(QStringLiteral("reader01"), QStringLiteral("wrong"));
        QM_TRY_COMPARE_WITH_TIMEOUT(t.state(), State::Submitted, 30000);
        t.web1->complete(AfterPost);
        Notice failed;
        answerNextNotice(&failed);
        t.web1->complete(Redirect);
        QVERIFY(failed.shown);
        QCOMPARE(failed.title, QStringLiteral("提示"));
        QCOMPARE(failed.text, QStringLiteral("登录失败"));
        QVERIFY(t.w->Button5->isEnabled());
        QCOMPARE(t.web1->navigations, (QStringList{Home, Profile, Home}));
        QCOMPARE(t.state(), State::ProfileRequested);

        // A later visit of the sign-in page repeats the failure.
        Notice again;
        answerNextNotice(&again);
        t.web1->complete(Redirect);
        QVERIFY(again.shown);
        QCOMPARE(again.text, QStringLiteral("登录失败"));
        // The four are Home, Profile and one Home for each of the two failures.
        QCOMPARE(t.web1->navigations.size(), 4);

        // The home page is back with an empty form; the second try goes through it again.
        t.web1->complete(HomeAsLoaded);
        putForm(t.web1);
        t.submit(QStringLiteral("reader01"), QStringLiteral("right"));
        // The fake browser's clicks add up over both attempts, so the second press is the one that
        // makes two.
        QM_TRY_COMPARE_WITH_TIMEOUT(t.web1->clicks.size(), 2, 30000);
        QCOMPARE(t.web1->fields.value(QStringLiteral("loginpass")), QStringLiteral("right"));
        QCOMPARE(t.state(), State::Submitted);
        // Here the home page itself is the first page after the submit. Its address tells no
        // outcome, but it still asks for the profile page again, because the new submit put the
        // state back to Submitted.
        t.web1->complete(HomeAsLoaded);
        QCOMPARE(t.web1->navigations.last(), Profile);
        Notice ok;
        answerNextNotice(&ok);
        t.web1->complete(Profile);
        QVERIFY(ok.shown);
        QCOMPARE(ok.title, QStringLiteral("恭喜~"));
        QVERIFY(!t.w->Button5->isEnabled());
    }

    // The open dialog keeps what it showed; the later notice's texts are only stored.
    void noticeWhileOpen()
    {
        SignInWindow t;
        t.reachProfileRequested();
        int boxes = 0;
        QString titleSeen, textSeen;
        QStringList navigationsAfterSecond;
        // Completes the failure page from inside the success notice, so the second outcome is
        // handled while the first complete() call has not yet returned.
        app::answerNextBox([&](QDialog *box) {
            ++boxes;
            t.web1->complete(Redirect);
            // The labels are read after the failure was handled; they would show its texts if it
            // had rewritten the open dialog.
            titleSeen = t.f.tip()->Label2->text();
            textSeen = t.f.tip()->Label1->text();
            // Copied before the box closes, so the failure's Home is known to have come while the
            // first notice was still up.
            navigationsAfterSecond = t.web1->navigations;
            box->reject();
        });
        // A second answer stays queued unless a second box opens.
        Notice second;
        answerNextNotice(&second);
        t.web1->complete(Profile);
        QCOMPARE(boxes, 1);
        QVERIFY(!second.shown);
        // The unused answer is proof that no second box opened, neither over the first nor after
        // it closed; cleanup() removes it.
        QVERIFY(app::hasPendingAnswer());
        QCOMPARE(titleSeen, QStringLiteral("恭喜~"));
        QCOMPARE(textSeen, QStringLiteral("已登录~！"));
        // The stored texts already belong to the failure although the dialog showed the success,
        // so they do not tell what the user saw.
        QCOMPARE(TipTitle, QStringLiteral("提示"));
        QCOMPARE(TipText, QStringLiteral("登录失败"));
        // The failure's own steps still ran: home again; the button stays as success left it.
        QCOMPARE(navigationsAfterSecond, (QStringList{Home, Profile, Home, Home}));
        // A failure does not enable the button again once a success has greyed it.
        QVERIFY(!t.w->Button5->isEnabled());
        QVERIFY(!t.f.tip()->isVisible());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it; Qt Test finds the private slots through that meta-object.
QUILLMERE_TEST_MAIN(TestSignInOutcome)
#include "test_signin_outcome.moc"
