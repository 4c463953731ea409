#include "FakeService.h"

namespace {
// As the service spells it: the profile page's address, escaped and not, as where to go back to.
const QByteArray SignInPage = "http://login.sina.com.cn/signup/signin.php?entry=blog"
                              "&r=http%3A%2F%2Fcontrol.blog.sina.com.cn%2Fblogprofile%2Findex.php%3Fcom%3D1"
                              "&from=referer:http://control.blog.sina.com.cn/blogprofile/index.php?com=1";
} // namespace

void FakeService::serveSignIn(const Account &account)
{
    route("login.sina.com.cn", "/sso/login.php", [account](const Request &r) {
        const QMap<QByteArray, QByteArray> form = r.form();
        // An empty password is one posted empty, not one left out.
        if (r.method == "POST" && form.value(account.nameField) == account.name && form.contains(account.passwordField)
            && form.value(account.passwordField) == account.password)
            return Response::redirect("http://blog.sina.com.cn/")
                .withCookie(account.cookie + '=' + account.token + "; " + account.cookieFlags)
                .notStored();
        return Response::html("<html><body>登录名或密码错误</body></html>").notStored();
    });
    route("control.blog.sina.com.cn", "/blogprofile/index.php", [account](const Request &r) {
        if (account.signedIn(r) && r.query == "com=1")
            return Response::html("<html><body>个人中心</body></html>").notStored();
        return Response::redirect(SignInPage).notStored();
    });
    route("login.sina.com.cn", "/signup/signin.php",
          [](const Request &) { return Response::html("<html><body>请登录</body></html>").notStored(); });
}
