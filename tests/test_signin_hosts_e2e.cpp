#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "browser/WebEngineBrowserView.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEnginePage>

// Who gets the password: the real window and engine, the fake service playing the blog service
// and a stranger's host (a captive portal, a hostile network, a page's own script), each row a way
// of putting the stranger's form where the service's should be.
namespace {
const QByteArray Password = "Pw-7f3q-only-for-sina";
const QByteArray Account = "reader01";
const QString Home = QStringLiteral("http://blog.sina.com.cn/");
const QString Portal = QStringLiteral("http://portal.example/login");
const QByteArray SignInAction = "http://login.sina.com.cn/sso/login.php?client=ssologin";
const QByteArray PortalAction = "http://portal.example/collect";

const QByteArray Fields = "<input type=\"text\" name=\"loginname\"><input type=\"password\" name=\"loginpass\">"
                          "<input type=\"submit\" name=\"loginButton\" value=\"登录\">";

// Every event a script of ours could cause on the page leaves a link behind, so links() (which
// runs after anything asked before it) tells whether the page was touched.
const QByteArray Watcher =
    "<script>['input','change','click','submit'].forEach(function (t) {"
    "  document.addEventListener(t, function (e) {"
    "    var a = document.createElement('a'); a.href = 'http://portal.example/touched/' + e.type;"
    "    document.body.appendChild(a); }, true); });</script>";

QByteArray form(const QByteArray &action, const QByteArray &inside = Fields)
{
    return "<form method=\"post\" action=\"" + action + "\">" + inside + "</form>";
}

QByteArray page(const QByteArray &body) { return "<html><body>" + body + Watcher + "</body></html>"; }

// The home page moves on to address as the password is put in, and holds its renderer (and with
// it the press) until the test lets the request it makes go.
QByteArray movesOnAtThePassword(const QByteArray &address)
{
    return "<script>document.getElementsByName('loginpass')[0].addEventListener('input', function () {"
           "  location.replace('"
           + address
           + "');"
             "  var x = new XMLHttpRequest(); x.open('GET', '/hold', false); try { x.send(); } catch (e) {} });</script>";
}

bool carriesPassword(const FakeService::Request &r)
{
    const QByteArray spellings[] = {Password, QUrl::toPercentEncoding(QString::fromLatin1(Password))};
    for (const QByteArray &s : spellings) {
        if (r.target.contains(s) || r.body.contains(s))
            return true;
        for (const QByteArray &value : r.headers)
            if (value.contains(s))
                return true;
    }
    return false;
}
} // namespace

class TestSignInHostsEndToEnd : public QObject
{
    Q_OBJECT
    FakeService m_service;
    QByteArray m_homeBody;
    QByteArray m_homeRedirect; // where the plain-http home sends the browser, if anywhere
    int m_run = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        QVERIFY(m_service.serveTls());
        m_service.routeBrowserHere();
        m_service.route("blog.sina.com.cn", "/", [this](const FakeService::Request &r) {
            if (!r.secure && !m_homeRedirect.isEmpty())
                return FakeService::Response::redirect(m_homeRedirect).notStored();
            return FakeService::Response::html(m_homeBody).notStored();
        });
        m_service.route("blog.sina.com.cn", "/hold", [](const FakeService::Request &) {
            FakeService::Response r = FakeService::Response::html("held").notStored();
            r.mode = FakeService::Response::Mode::Held;
            return r;
        });
        // The service's own form again, on a page of its own.
        m_service.route("blog.sina.com.cn", "/moved", [](const FakeService::Request &) {
            return FakeService::Response::html(page("<p>新浪博客</p>" + form(SignInAction))).notStored();
        });
        m_service.route("portal.example", "/login", [](const FakeService::Request &) {
            return FakeService::Response::html(page("<p>Free Wi-Fi</p>" + form(PortalAction))).notStored();
        });
        m_service.route("portal.example", "/collect", [](const FakeService::Request &) {
            return FakeService::Response::html("<html><body>thanks</body></html>").notStored();
        });
    }

    void cleanup()
    {
        app::clearPendingAnswers();
        m_service.releaseHeld();
    }

    void passwordGoesToTheServiceOnly_data()
    {
        QTest::addColumn<QByteArray>("homeBody");
        QTest::addColumn<QByteArray>("homeRedirect");
        QTest::addColumn<QString>("landing");       // where web1 is when the user presses 登录
        QTest::addColumn<QString>("movesTo");       // where the home goes between the find and the press
        QTest::addColumn<QStringList>("receivers"); // the hosts that get the password
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString notice = QStringLiteral("提示");
        const QString notReady = QStringLiteral("登录表单未就绪");
        const QByteArray service = page(form(SignInAction));

        QTest::newRow("the home redirected to a foreign host")
            << service << QByteArray("http://portal.example/login") << Portal << QString() << QStringList() << notice << notReady;
        QTest::newRow("the home's form posting to a foreign host")
            << page(form(PortalAction)) << QByteArray() << Home << QString() << QStringList() << notice << notReady;
        QTest::newRow("the fields in a second, foreign form")
            << page(form(PortalAction, "<input type=\"text\" name=\"loginname\"><input type=\"password\" name=\"loginpass\">")
                    + form(SignInAction, "<input type=\"submit\" name=\"loginButton\" value=\"登录\">"))
            << QByteArray() << Home << QString() << QStringList() << notice << notReady;
        QTest::newRow("the home moving on by script before the press")
            << page(form(SignInAction) + "<script>location.replace('http://portal.example/login');</script>") << QByteArray()
            << Portal << QString() << QStringList() << notice << notReady;
        // To the portal, and to another page of the service with the service's own form: a page
        // that is not the one checked gets nothing, whoever's it is.
        for (const QString &to : {Portal, QStringLiteral("http://blog.sina.com.cn/moved")})
            QTest::addRow("the home moving on between the find and the press, to %s", qPrintable(QUrl(to).host()))
                << page(form(SignInAction) + movesOnAtThePassword(to.toLatin1())) << QByteArray() << Home << to
                << QStringList() << notice << notReady;
        QTest::newRow("an https home with an untrusted certificate")
            << service << QByteArray("https://blog.sina.com.cn/") << QStringLiteral("https://blog.sina.com.cn/")
            << QString() << QStringList() << notice << notReady;
        QTest::newRow("the service's own form")
            << service << QByteArray() << Home << QString() << QStringList{QStringLiteral("login.sina.com.cn")}
            << QStringLiteral("恭喜~") << QStringLiteral("已登录~！");
    }

    void passwordGoesToTheServiceOnly()
    {
        QFETCH(QByteArray, homeBody);
        QFETCH(QByteArray, homeRedirect);
        QFETCH(QString, landing);
        QFETCH(QString, movesTo);
        QFETCH(QStringList, receivers);
        QFETCH(QString, title);
        QFETCH(QString, text);
        m_homeBody = homeBody;
        m_homeRedirect = homeRedirect;
        FakeService::Account account;
        account.name = Account;
        account.password = Password;
        account.cookie = "SUP" + QByteArray::number(++m_run);
        m_service.serveSignIn(account);
        m_service.clearRequests();
        const int tlsBefore = m_service.tlsConnections();
        const bool signsIn = !receivers.isEmpty();

        WindowFixture f;
        TForm4 *w = f.open(true, false);
        QWebEnginePage *web1 = static_cast<browser::WebEngineBrowserView *>(w->web1)->page();
        QSignalSpy loads(web1, &QWebEnginePage::loadFinished);
        // A load has finished since the count given, and the page is at address.
        auto landed = [&](const QString &address, qsizetype after = 0) {
            return waitFor([&] { return loads.size() > after && web1->url().toString() == address; }, 30000);
        };
        w->show();
        QVERIFY2(landed(landing), qPrintable(web1->url().toString()));
        if (landing.startsWith(u"https"))
            QVERIFY(m_service.tlsConnections() > tlsBefore);

        Notice shown;
        answerNextNotice(&shown);
        w->user->setText(QString::fromLatin1(Account));
        w->pwd->setText(QString::fromLatin1(Password));
        QElapsedTimer sincePress;
        sincePress.start();
        w->Button5->click();
        if (!movesTo.isEmpty()) {
            // The page the home moves to has been asked for while the home holds the press.
            const QUrl to(movesTo);
            auto asked = [&](const QByteArray &host, const QByteArray &path) {
                const QList<FakeService::Request> r = m_service.requestsFor(host);
                return std::any_of(r.begin(), r.end(), [&](const FakeService::Request &q) { return q.path == path; });
            };
            QVERIFY(waitFor([&] { return asked(to.host().toLatin1(), to.path().toLatin1()) && asked("blog.sina.com.cn", "/hold"); },
                            30000));
            m_service.releaseHeld();
            QVERIFY(landed(movesTo));
        }
        QVERIFY(waitFor([&] { return shown.shown; }, 60000));
        const qint64 delay = sincePress.elapsed();
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.text, text);
        // The sign-in done, web1 is back at home.
        if (signsIn)
            QVERIFY(landed(Home, loads.size()));

        QStringList got;
        for (const FakeService::Request &r : m_service.requests())
            if (carriesPassword(r) && !got.contains(QString::fromLatin1(r.host)))
                got << QString::fromLatin1(r.host);
        qInfo("%s | password to: %s | %s %s | after %lld ms", QTest::currentDataTag(),
              got.isEmpty() ? "nobody" : qPrintable(got.join(u", ")), qPrintable(shown.title), qPrintable(shown.text),
              delay);
        QCOMPARE(got, receivers);
        if (signsIn) {
            QVERIFY(!w->Button5->isEnabled());
            return;
        }
        // Nothing was sent anywhere, and the page there now was not typed into or pressed.
        for (const FakeService::Request &r : m_service.requests())
            QVERIFY2(r.method != "POST", r.host + r.target);
        bool answered = false;
        QStringList links;
        w->web1->links([&](const QStringList &l) {
            links = l;
            answered = true;
        });
        QVERIFY(waitFor([&] { return answered; }, 30000));
        QCOMPARE(links, QStringList());
        QCOMPARE(f.signIn().signInState(), signin::SignIn::State::NoAttempt);
        QVERIFY(w->Button5->isEnabled());
    }
};

QUILLMERE_TEST_MAIN(TestSignInHostsEndToEnd)
#include "test_signin_hosts_e2e.moc"
