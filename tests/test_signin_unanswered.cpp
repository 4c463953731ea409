#include "support/SignInRig.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>

// The service not there, slow, or answering with no page: the home page asked for again once,
// each step within its bound, and the notice that says so.
class TestSignInUnanswered : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { app::clearPendingAnswers(); }

    // web1 holds no sign-in page because its last load failed, or none has ended yet (the
    // service held it): a press asks for the home page once more and goes on with the page that
    // comes; when none comes, or it comes without the form, 登录表单未就绪.
    void homeAskedAgain_data()
    {
        QTest::addColumn<QString>("before"); // how web1's last load ended before the press
        QTest::addColumn<QString>("then");   // what the home page asked for again does
        QTest::addColumn<bool>("pressed");
        const char *befores[] = {"refused", "error status", "none ended"};
        for (const char *b : befores) {
            QTest::addRow("%s, then the form", b) << QString::fromLatin1(b) << QStringLiteral("form") << true;
            QTest::addRow("%s, then no form", b) << QString::fromLatin1(b) << QStringLiteral("no form") << false;
            QTest::addRow("%s, then refused", b) << QString::fromLatin1(b) << QStringLiteral("refused") << false;
            QTest::addRow("%s, then nothing", b) << QString::fromLatin1(b) << QStringLiteral("nothing") << false;
        }
        // A stopped load is no answer: the one that replaced it is awaited.
        QTest::newRow("refused, then stopped, then the form") << QStringLiteral("refused") << QStringLiteral("stopped, form") << true;
        // Told 登录失败, web1 on its way home: the old page's form is not filled as the new one
        // replaces it.
        QTest::newRow("going home, then the form") << QStringLiteral("going home") << QStringLiteral("form") << true;
        QTest::newRow("going home, then nothing") << QStringLiteral("going home") << QStringLiteral("nothing") << false;
    }

    void homeAskedAgain()
    {
        QFETCH(QString, before);
        QFETCH(QString, then);
        QFETCH(bool, pressed);
        SignInRig rig(before != u"none ended");
        rig.signIn.setBounds(5000, 150);
        if (before == u"going home") {
            rig.reach(State::ProfileRequested);
            rig.web1.complete(Redirect);
            QCOMPARE(rig.failed.size(), 1);
            rig.failed.clear();
            rig.web1.navigations.clear();
            rig.web1.clicks.clear();
        } else {
            rig.web1.fields.clear();
            rig.web1.clickable.clear();
        }
        if (before == u"refused")
            rig.web1.fail(Home, browser::BrowserView::LoadFailure::Unreachable);
        else if (before == u"error status")
            rig.web1.fail(HomeAsLoaded, browser::BrowserView::LoadFailure::HttpError);
        QElapsedTimer clock;
        clock.start();
        rig.signIn.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        QCOMPARE(rig.web1.navigations, QStringList{Home});
        QCOMPARE(rig.notices(), 0);
        QVERIFY(rig.signIn.pressInFlight());

        if (then == u"form" || then == u"stopped, form") {
            if (then.startsWith(u"stopped"))
                rig.web1.fail(Home, browser::BrowserView::LoadFailure::Stopped);
            QCOMPARE(rig.notices(), 0);
            putForm(&rig.web1);
            rig.web1.complete(HomeAsLoaded);
        } else if (then == u"no form") {
            rig.web1.complete(HomeAsLoaded);
        } else if (then == u"refused") {
            rig.web1.fail(Home, browser::BrowserView::LoadFailure::Unreachable);
        } else {
            QVERIFY(waitFor([&] { return rig.notices() > 0; }));
            // Coarse timers may end up to 5% early.
            QVERIFY2(clock.elapsed() >= 150 - 150 / 20 - 1, qPrintable(QString::number(clock.elapsed())));
        }
        if (pressed) {
            QCOMPARE(rig.web1.clicks, QStringList{QStringLiteral("loginButton")});
            QCOMPARE(rig.web1.fields.value(QStringLiteral("loginpass")), QStringLiteral("s3cret"));
            QCOMPARE(rig.signIn.signInState(), State::Submitted);
            QCOMPARE(rig.notices(), 0);
        } else {
            QCOMPARE(rig.notReady.size(), 1);
            QCOMPARE(rig.notices(), 1);
            QVERIFY(rig.web1.clicks.isEmpty());
            QCOMPARE(rig.signIn.signInState(), before == u"going home" ? State::ProfileRequested : State::NoAttempt);
            QVERIFY(!rig.signIn.pressInFlight());
        }
        // Asked once, on the press: no loop.
        QCOMPARE(rig.web1.navigations, QStringList{Home});
        // A home page that comes late finds no press waiting for it.
        rig.web1.complete(HomeAsLoaded);
        QCOMPARE(rig.notices(), pressed ? 0 : 1);
    }

    // A step the service does not answer in time, or answers with no page: the press is told
    // 登录服务未响应, SignInState is back at rest and web1 goes home; a late page of that
    // step then answers nothing. A stopped load is no answer either way.
    void stepNotAnswered_data()
    {
        QTest::addColumn<bool>("atProfile"); // the step: the form's post, or the profile page
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("atOnce");
        for (bool atProfile : {false, true}) {
            const char *step = atProfile ? "profile" : "post";
            QTest::addRow("%s held", step) << atProfile << QStringLiteral("held") << false;
            QTest::addRow("%s stopped, then held", step) << atProfile << QStringLiteral("stopped") << false;
            QTest::addRow("%s refused", step) << atProfile << QStringLiteral("refused") << true;
            QTest::addRow("%s error status", step) << atProfile << QStringLiteral("error status") << true;
        }
    }

    void stepNotAnswered()
    {
        QFETCH(bool, atProfile);
        QFETCH(QString, end);
        QFETCH(bool, atOnce);
        SignInRig rig;
        rig.signIn.setBounds(300, 150);
        QElapsedTimer clock;
        clock.start();
        rig.signIn.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        QCOMPARE(rig.signIn.signInState(), State::Submitted);
        const QString step = atProfile ? Profile : AfterPost;
        if (atProfile) {
            rig.web1.complete(AfterPost);
            QCOMPARE(rig.web1.navigations, QStringList{Profile});
        }
        if (end == u"stopped")
            rig.web1.fail(step, browser::BrowserView::LoadFailure::Stopped);
        else if (end == u"refused")
            rig.web1.fail(step, browser::BrowserView::LoadFailure::Unreachable);
        else if (end == u"error status")
            rig.web1.fail(step, browser::BrowserView::LoadFailure::HttpError);
        if (!atOnce) {
            QCOMPARE(rig.notices(), 0);
            QVERIFY(waitFor([&] { return rig.notices() > 0; }));
            QVERIFY2(clock.elapsed() >= 300 - 300 / 20 - 1, qPrintable(QString::number(clock.elapsed())));
        }
        QCOMPARE(rig.noAnswer.size(), 1);
        QCOMPARE(rig.notices(), 1);
        QCOMPARE(rig.signIn.signInState(), State::NoAttempt);
        QVERIFY(!rig.signIn.pressInFlight());
        QCOMPARE(rig.web1.navigations, (atProfile ? QStringList{Profile, Home} : QStringList{Home}));

        // The abandoned step's page, late: nothing asked, nothing told.
        rig.web1.complete(step);
        rig.web1.complete(Profile);
        QCOMPARE(rig.notices(), 1);
        QCOMPARE(rig.web1.navigations, (atProfile ? QStringList{Profile, Home} : QStringList{Home}));
        // The next press starts afresh.
        rig.signIn.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        QCOMPARE(rig.web1.clicks.size(), 2);
        QCOMPARE(rig.signIn.signInState(), State::Submitted);
    }

    // The window tells a step without an answer in one line that fits the tip dialog, and the
    // button stays usable.
    void windowTellsNoAnswer()
    {
        SignInWindow t;
        t.f.signIn().setBounds(200, 100);
        Notice notice;
        answerNextNotice(&notice);
        t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        QCOMPARE(t.state(), State::Submitted);
        QM_TRY_VERIFY_WITH_TIMEOUT(notice.shown, 30000);
        QCOMPARE(notice.title, QStringLiteral("提示"));
        QCOMPARE(notice.text, QStringLiteral("登录服务未响应"));
        const QLabel *label = t.f.tip()->Label1;
        qInfo("%s: %d of %d px", qPrintable(notice.text), QFontMetrics(label->font()).horizontalAdvance(notice.text),
              label->width());
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(notice.text) <= label->width(),
                 qPrintable(QString::number(QFontMetrics(label->font()).horizontalAdvance(notice.text))));
        QCOMPARE(t.state(), State::NoAttempt);
        QVERIFY(t.w->Button5->isEnabled());
        QCOMPARE(t.web1->navigations, (QStringList{Home, Home}));
    }
};

QUILLMERE_TEST_MAIN(TestSignInUnanswered)
#include "test_signin_unanswered.moc"
