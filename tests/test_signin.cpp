#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "signin/SignIn.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {
using State = signin::SignIn::State;

// The service's addresses, written out as the service uses them: a slip in the program's own
// copies must not be hidden by the test reusing them.
const QString Home = QStringLiteral("http://blog.sina.com.cn");
const QString HomeAsLoaded = QStringLiteral("http://blog.sina.com.cn/");
const QString Profile = QStringLiteral("http://control.blog.sina.com.cn/blogprofile/index.php?com=1");
const QString Redirect = QStringLiteral(
    "http://login.sina.com.cn/signup/signin.php?entry=blog"
    "&r=http%3A%2F%2Fcontrol.blog.sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1"
    "&from=referer:http://control.blog.sina.com.cn/blogprofile/index.php?com=1");
const QString AfterPost = QStringLiteral("http://login.sina.com.cn/sso/login.php?client=ssologin");

const QString NotReadyTitle = QStringLiteral("提示");
const QString NotReadyText = QStringLiteral("登录表单未就绪");

// The home page's sign-in form, as the fake browser holds it.
void putForm(FakeBrowserView *web1, const QStringList &without = {})
{
    web1->fields.clear();
    web1->clickable.clear();
    for (const QString &name : {QStringLiteral("loginname"), QStringLiteral("loginpass")})
        if (!without.contains(name))
            web1->fields.insert(name, QStringLiteral("preset"));
    if (!without.contains(QStringLiteral("loginButton")))
        web1->clickable.append(QStringLiteral("loginButton"));
}

QStringList formElementsAll()
{
    return {QStringLiteral("loginname"), QStringLiteral("loginpass"), QStringLiteral("loginButton")};
}

enum class Outcome { None,
                     SignedIn,
                     Failed };

// The sign-in over a fake blog browser showing the home page, with its outcomes recorded.
struct SignInRig
{
    QWidget parent;
    FakeBrowserView web1{&parent, QStringLiteral("web1")};
    signin::SignIn signIn;
    QSignalSpy signedIn{&signIn, &signin::SignIn::signedIn};
    QSignalSpy failed{&signIn, &signin::SignIn::failed};
    QSignalSpy notReady{&signIn, &signin::SignIn::formNotReady};
    QSignalSpy noAnswer{&signIn, &signin::SignIn::noAnswer};

    // homeLoaded: web1's first load has ended with the home page; else none has ended yet.
    explicit SignInRig(bool homeLoaded = true)
    {
        signIn.attach(&web1);
        // As the window wires them.
        QObject::connect(&web1, &browser::BrowserView::documentComplete, &signIn, &signin::SignIn::follow);
        QObject::connect(&web1, &browser::BrowserView::loadFailed, &signIn, &signin::SignIn::loadFailed);
        putForm(&web1);
        if (homeLoaded)
            signIn.follow(HomeAsLoaded);
    }

    int notices() const { return int(signedIn.size() + failed.size() + notReady.size() + noAnswer.size()); }

    // Brings the sign-in to state the way a user does: a submit, then a page.
    void reach(State state)
    {
        if (state >= State::Submitted)
            signIn.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        if (state >= State::ProfileRequested)
            signIn.follow(AfterPost);
        QCOMPARE(signIn.signInState(), state);
        web1.navigations.clear();
    }

    // A submit whose page answers only the first steps of it; the rest wait for answerAll().
    void submitAnswering(int steps)
    {
        web1.deferAnswers = true;
        signIn.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        for (int i = 0; i < steps; ++i)
            web1.answerNext();
    }
    void answerAll()
    {
        while (web1.pendingAnswers() > 0)
            web1.answerNext();
    }

    Outcome outcome() const
    {
        if (signedIn.size() + failed.size() > 1)
            return Outcome(-1);
        return signedIn.size() ? Outcome::SignedIn : failed.size() ? Outcome::Failed
                                                                   : Outcome::None;
    }
};

// The window with its blog browser showing the home page.
struct SignInWindow
{
    WindowFixture f;
    TForm4 *w;
    FakeBrowserView *web1;

    SignInWindow() : w(f.open()), web1(f.fake(QStringLiteral("web1")))
    {
        putForm(web1);
        web1->complete(HomeAsLoaded);
    }

    State state() { return f.signIn().signInState(); }

    void submit(const QString &account, const QString &password)
    {
        w->user->setText(account);
        w->pwd->setText(password);
        w->Button5->click();
    }

    // A submit that went through, then a page: the profile page has been asked for.
    void reachProfileRequested()
    {
        submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        web1->complete(AfterPost);
        QCOMPARE(state(), State::ProfileRequested);
    }

    // A sign-in told 登录失败, web1 back at the home page: the press is over.
    void reachFailure()
    {
        reachProfileRequested();
        Notice failed;
        answerNextNotice(&failed);
        web1->complete(Redirect);
        QVERIFY(failed.shown);
        web1->complete(HomeAsLoaded);
        QVERIFY(!f.signIn().pressInFlight());
    }
};
} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { app::clearPendingAnswers(); }
    void follow_data()
    {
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
            const bool profile = p.address == Profile;
            const bool redirect = p.address == Redirect;
            const Outcome told = profile ? Outcome::SignedIn : redirect ? Outcome::Failed
                                                                        : Outcome::None;
            QTest::addRow("0 %s", p.name) << State::NoAttempt << p.address << false << Outcome::None
                                          << State::NoAttempt;
            QTest::addRow("1 %s", p.name) << State::Submitted << p.address << true << told
                                          << State::ProfileRequested;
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
        QStringList navigations;
        if (requestProfile)
            navigations << Profile;
        if (outcome != Outcome::None)
            navigations << Home;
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
        QCOMPARE(t.w->Button5->isEnabled(), outcome != Outcome::SignedIn);
        QCOMPARE(t.web1->clicks, QStringList{QStringLiteral("loginButton")});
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

    void success()
    {
        SignInWindow t;
        t.submit(QStringLiteral("reader01"), QStringLiteral("s3cret"));
        QM_TRY_COMPARE_WITH_TIMEOUT(t.state(), State::Submitted, 30000);
        t.web1->complete(AfterPost);
        QCOMPARE(t.web1->navigations, (QStringList{Home, Profile}));
        QCOMPARE(t.state(), State::ProfileRequested);

        // What the user sees while the notice is up: the button already greyed, web1 on its way home.
        Notice notice;
        bool enabledWhileShown = true;
        QStringList navigationsWhileShown;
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
        answerNextNotice(&quiet);
        t.web1->complete(HomeAsLoaded);
        QVERIFY(!quiet.shown);
        QCOMPARE(t.web1->navigations.size(), 3);
        t.web1->complete(Profile);
        QVERIFY(quiet.shown);
        QCOMPARE(quiet.title, QStringLiteral("恭喜~"));
        QCOMPARE(quiet.text, QStringLiteral("已登录~！"));
        QCOMPARE(t.web1->navigations, (QStringList{Home, Profile, Home, Home}));
        QCOMPARE(t.state(), State::ProfileRequested);
        QVERIFY(!t.w->Button5->isEnabled());
    }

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
        QCOMPARE(t.web1->navigations.size(), 4);

        // The home page is back with an empty form; the second try goes through it again.
        t.web1->complete(HomeAsLoaded);
        putForm(t.web1);
        t.submit(QStringLiteral("reader01"), QStringLiteral("right"));
        QM_TRY_COMPARE_WITH_TIMEOUT(t.web1->clicks.size(), 2, 30000);
        QCOMPARE(t.web1->fields.value(QStringLiteral("loginpass")), QStringLiteral("right"));
        QCOMPARE(t.state(), State::Submitted);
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
        app::answerNextBox([&](QDialog *box) {
            ++boxes;
            t.web1->complete(Redirect);
            titleSeen = t.f.tip()->Label2->text();
            textSeen = t.f.tip()->Label1->text();
            navigationsAfterSecond = t.web1->navigations;
            box->reject();
        });
        // A second answer stays queued unless a second box opens.
        Notice second;
        answerNextNotice(&second);
        t.web1->complete(Profile);
        QCOMPARE(boxes, 1);
        QVERIFY(!second.shown);
        QVERIFY(app::hasPendingAnswer());
        QCOMPARE(titleSeen, QStringLiteral("恭喜~"));
        QCOMPARE(textSeen, QStringLiteral("已登录~！"));
        QCOMPARE(TipTitle, QStringLiteral("提示"));
        QCOMPARE(TipText, QStringLiteral("登录失败"));
        // The failure's own steps still ran: home again; the button stays as success left it.
        QCOMPARE(navigationsAfterSecond, (QStringList{Home, Profile, Home, Home}));
        QVERIFY(!t.w->Button5->isEnabled());
        QVERIFY(!t.f.tip()->isVisible());
    }
};

QUILLMERE_TEST_MAIN(TestSignIn)
#include "test_signin.moc"
