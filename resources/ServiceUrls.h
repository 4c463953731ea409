#pragma once

#include <QString>

// The built-in addresses of the blog service and the search engine, compared and sent exactly as
// written here.
namespace resources {

inline const QString BlogHost = QStringLiteral("blog.sina.com.cn");
// The account sign-in host: the home page's form posts there.
inline const QString SignInHost = QStringLiteral("login.sina.com.cn");
inline const QString BlogHomeUrl = QStringLiteral("http://blog.sina.com.cn");
inline const QString BlogProfileUrl =
    QStringLiteral("http://control.blog.sina.com.cn/blogprofile/index.php?com=1");
inline const QString BlogSearchBase = QStringLiteral("http://blogsearch.baidu.com/s?wd=");
inline const QString BannerImageUrl = QStringLiteral("qrc:/resources/banner.gif");

// The sign-in page the service sends a visitor of the profile page to when not signed in.
inline QString signInRedirectUrl()
{
    QString encoded = BlogProfileUrl;
    encoded.replace(QStringLiteral(":"), QStringLiteral("%3A"))
        .replace(QStringLiteral("/"), QStringLiteral("%2F"))
        .replace(QStringLiteral("?"), QStringLiteral("%3F"))
        .replace(QStringLiteral("="), QStringLiteral("%3D"));
    return QStringLiteral("http://") + SignInHost + QStringLiteral("/signup/signin.php?entry=blog&r=") + encoded
           + QStringLiteral("&from=referer:") + BlogProfileUrl;
}
inline const QString BlogSignInRedirectUrl = signInRedirectUrl();

} // namespace resources
