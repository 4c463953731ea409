#pragma once

#include "support/FakeService.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "app/Unit4.h"
#include "browser/BrowserView.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>

// The real window and browser engine against a local stand-in for the blog service: a home page
// with the sign-in form, a sign-in handler that sets a session cookie for the right account only,
// and a profile page that sends visitors without the cookie to the sign-in page.
namespace signin_e2e {
// As the service sends them; the program's own copies are not used here.
inline const QString Home = QStringLiteral("http://blog.sina.com.cn/");
inline const QString Profile = QStringLiteral("http://control.blog.sina.com.cn/blogprofile/index.php?com=1");
inline const QByteArray SignInPage =
    "http://login.sina.com.cn/signup/signin.php?entry=blog"
    "&r=http%3A%2F%2Fcontrol.blog.sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1"
    "&from=referer:http://control.blog.sina.com.cn/blogprofile/index.php?com=1";

inline const QString HomeGet = QStringLiteral("GET blog.sina.com.cn/");
inline const QString LoginPost = QStringLiteral("POST login.sina.com.cn/sso/login.php?client=ssologin");
inline const QString ProfileGet = QStringLiteral("GET control.blog.sina.com.cn/blogprofile/index.php?com=1");
inline const QString SignInGet = QStringLiteral("GET login.sina.com.cn") + QString::fromLatin1(SignInPage.mid(SignInPage.indexOf("/signup")));

inline QByteArray formPage(const QByteArray &fields)
{
    return "<html><head><title>新浪博客</title></head><body>"
           "<form method=\"post\" action=\"http://login.sina.com.cn/sso/login.php?client=ssologin\">"
           + fields + "</form></body></html>";
}

inline const QByteArray FormFields = "<input type=\"text\" name=\"loginname\">"
                                     "<input type=\"password\" name=\"loginpass\">"
                                     "<input type=\"submit\" name=\"loginButton\" value=\"登录\">";
inline const QByteArray FormPage = formPage(FormFields);

// Every event a script of ours could cause on the page leaves a link behind, so links() (which
// runs after anything asked before it) tells whether the page was touched.
inline const QByteArray Watcher =
    "<script>['input','change','click','submit'].forEach(function (t) {"
    "  document.addEventListener(t, function (e) {"
    "    var a = document.createElement('a'); a.href = 'http://blog.sina.com.cn/touched/' + e.type;"
    "    document.body.appendChild(a); }, true); });</script>";

inline QByteArray page(const QByteArray &body) { return "<html><body>" + body + Watcher + "</body></html>"; }

} // namespace signin_e2e

// The stand-in service, a new account for each test, and what the tests ask of it.
class SignInService
{
public:
    FakeService service;
    QByteArray homeBody;
    FakeService::Account account; // the one the service signs in
    int pictures = 0;             // requests for the home page's picture in this test

    // The home page as homeBody has it; its picture /slow.gif never answers the first time.
    bool start()
    {
        if (!service.start() || !service.ownPort("blog.sina.com.cn"))
            return false;
        service.routeBrowserHere();
        service.route("blog.sina.com.cn", "/", [this](const FakeService::Request &) {
            return FakeService::Response::html(homeBody).notStored();
        });
        // The first request for it never gets an answer: the home page stays loading.
        service.route("blog.sina.com.cn", "/slow.gif", [this](const FakeService::Request &) {
            FakeService::Response r;
            r.status = 404;
            if (pictures++ == 0)
                r.mode = FakeService::Response::Mode::Hang;
            return r;
        });
        return true;
    }

    // A new account, the form's home page, every host answering, no request seen.
    bool reset()
    {
        ++m_run;
        account = {};
        account.name = "reader01";
        account.password = "s3cret-Pw";
        account.cookie = "SUP" + QByteArray::number(m_run);
        account.token = "t" + QByteArray::number(m_run) + "x7Qz";
        homeBody = signin_e2e::FormPage;
        pictures = 0;
        // A test may route the profile page its own way; the next starts from the service's.
        service.serveSignIn(account);
        for (const QByteArray host : {"blog.sina.com.cn", "login.sina.com.cn", "control.blog.sina.com.cn"})
            if (!service.setHostMode(host, FakeService::HostMode::Serve))
                return false;
        service.clearRequests();
        return true;
    }

    QStringList seen() const
    {
        QStringList s;
        for (const FakeService::Request &r : service.requests())
            s << QString::fromLatin1(r.method + ' ' + r.host + r.target);
        return s;
    }

    bool signedIn(const FakeService::Request &r) const { return account.signedIn(r); }

    // The window shown, its blog browser at the home page.
    static bool openAtHome(WindowFixture &f, std::unique_ptr<QSignalSpy> &pages)
    {
        TForm4 *w = f.open(true, false);
        pages = std::make_unique<QSignalSpy>(w->web1, &browser::BrowserView::documentComplete);
        w->show();
        return waitFor([&] { return !pages->isEmpty() && pages->last().at(0).toString() == signin_e2e::Home; },
                       30000);
    }

    // Types the account, presses 登录, and has the notice it brings answered into *notice.
    static void submit(TForm4 *w, Notice *notice, const QString &accountName, const QString &password)
    {
        answerNextNotice(notice);
        w->user->setText(accountName);
        w->pwd->setText(password);
        w->Button5->click();
    }

    // No address or referrer the engine sent carries the password, in any spelling.
    void verifyNotInAddresses(const QString &password) const
    {
        if (password.isEmpty())
            return;
        const QByteArray raw = password.toUtf8();
        const QByteArray spellings[] = {raw, QUrl::toPercentEncoding(password),
                                        QUrl::toPercentEncoding(password).replace("%20", "+")};
        for (const FakeService::Request &r : service.requests())
            for (const QByteArray &s : spellings) {
                QVERIFY2(!r.target.contains(s), r.target.constData());
                QVERIFY2(!r.headers.value("referer").contains(s), r.headers.value("referer").constData());
            }
    }

private:
    int m_run = 0;
};
