#pragma once

// What the sign-in's tests share: the service's addresses as it writes them, the home page's form
// in a fake blog browser, the sign-in over that browser, and the window with it.

#include "support/WindowFixture.h"

#include "signin/SignIn.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using State = signin::SignIn::State;

// The service's addresses, written out as the service uses them: a slip in the program's own
// copies must not be hidden by the test reusing them.
inline const QString Home = QStringLiteral("http://blog.sina.com.cn");
inline const QString HomeAsLoaded = QStringLiteral("http://blog.sina.com.cn/");
inline const QString Profile = QStringLiteral("http://control.blog.sina.com.cn/blogprofile/index.php?com=1");
inline const QString Redirect = QStringLiteral(
    "http://login.sina.com.cn/signup/signin.php?entry=blog"
    "&r=http%3A%2F%2Fcontrol.blog.sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1"
    "&from=referer:http://control.blog.sina.com.cn/blogprofile/index.php?com=1");
inline const QString AfterPost = QStringLiteral("http://login.sina.com.cn/sso/login.php?client=ssologin");

inline const QString NotReadyTitle = QStringLiteral("提示");
inline const QString NotReadyText = QStringLiteral("登录表单未就绪");

// The home page's sign-in form, as the fake browser holds it.
inline void putForm(FakeBrowserView *web1, const QStringList &without = {})
{
    web1->fields.clear();
    web1->clickable.clear();
    for (const QString &name : {QStringLiteral("loginname"), QStringLiteral("loginpass")})
        if (!without.contains(name))
            web1->fields.insert(name, QStringLiteral("preset"));
    if (!without.contains(QStringLiteral("loginButton")))
        web1->clickable.append(QStringLiteral("loginButton"));
}

inline QStringList formElementsAll()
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

Q_DECLARE_METATYPE(Outcome)
