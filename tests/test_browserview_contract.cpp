#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include "browser/WebEngineBrowserView.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <csignal>
#include <optional>
#include <memory>
#include <sys/types.h>

// WebEngineBrowserView alone, over the real engine: every question gets exactly one answer, the
// page's own or "nothing", also when the page cannot answer; none twice, none after the view is gone.
namespace {

const QStringList FormNames{QStringLiteral("loginname"), QStringLiteral("loginpass"), QStringLiteral("loginButton")};
const browser::BrowserView::Form TheForm{FormNames, QStringLiteral("a.example"), {QStringLiteral("a.example")}};

const QByteArray FormPage = "<html><body><a href=\"http://a.example/x\">x</a>"
                            "<input name=\"loginname\"><input name=\"loginpass\"><input name=\"loginButton\">"
                            "</body></html>";

// Once loaded, the page's own script holds its renderer's thread for a minute, so a question
// asked then waits; the title says when the loop runs.
const QByteArray BusyPage = "<html><body><a href=\"http://a.example/x\">x</a>"
                            "<input name=\"loginname\"><input name=\"loginpass\"><input name=\"loginButton\">"
                            "<script>onload = function () { setTimeout(function () { document.title = 'busy';"
                            " var t = Date.now(); while (Date.now() < t + 60000) {} }, 0); };</script>"
                            "</body></html>";

// The service's sign-in form, as its home page has it, and where it may be filled.
const browser::BrowserView::Form ServiceForm{
    FormNames, QStringLiteral("blog.sina.com.cn"), {QStringLiteral("login.sina.com.cn"), QStringLiteral("blog.sina.com.cn")}};
const QByteArray Fields = "<input name=\"loginname\"><input type=\"password\" name=\"loginpass\">"
                          "<input type=\"submit\" name=\"loginButton\">";
const QByteArray SignInAction = "http://login.sina.com.cn/sso/login.php?client=ssologin";

QByteArray formPage(const QByteArray &action, const QByteArray &inside = Fields, const QByteArray &around = {})
{
    return "<html><body>" + around + "<form method=\"post\" action=\"" + action + "\">" + inside
           + "</form></body></html>";
}

// Runs code in the page's own world, as its scripts would.
QString mainWorld(QWebEnginePage *page, const QString &code)
{
    QString result = QStringLiteral("<no answer>");
    bool done = false;
    page->runJavaScript(code, QWebEngineScript::MainWorld, [&](const QVariant &v) {
        result = v.toString();
        done = true;
    });
    waitFor([&] { return done; });
    return result;
}

// One question and every answer it got, as text.
struct Asked
{
    QStringList answers;
    QElapsedTimer clock;
    qint64 answeredAt = -1;
};

// Asks op of view; the answers land in *asked, which outlives the view.
void ask(browser::BrowserView *view, const QString &op, std::shared_ptr<Asked> asked)
{
    auto record = [asked](const QString &answer) {
        if (asked->answers.isEmpty())
            asked->answeredAt = asked->clock.elapsed();
        asked->answers.append(answer);
    };
    if (op == u"links")
        view->links([record](const QStringList &l) { record(QStringLiteral("links:") + l.join(u',')); });
    else if (op == u"find")
        view->findElements(FormNames, [record](const QStringList &m) { record(QStringLiteral("missing:") + m.join(u',')); });
    else if (op == u"form")
        view->findForm(TheForm, [record](browser::BrowserView::FormCheck check, const QString &load) {
            record(QStringLiteral("form:%1:%2").arg(int(check)).arg(load));
        });
    else if (op == u"set")
        view->setValue(TheForm, QStringLiteral("any"), FormNames.at(0), QStringLiteral("reader01"),
                       [record](bool found) { record(QString::fromLatin1(found ? "found:true" : "found:false")); });
    else
        view->click(TheForm, QStringLiteral("any"), FormNames.at(2),
                    [record](bool found) { record(QString::fromLatin1(found ? "found:true" : "found:false")); });
}

// What op answers when the page cannot.
QString nothing(const QString &op)
{
    if (op == u"links")
        return QStringLiteral("links:");
    if (op == u"find")
        return QStringLiteral("missing:") + FormNames.join(u',');
    if (op == u"form")
        return QStringLiteral("form:%1:").arg(int(browser::BrowserView::FormCheck::Missing));
    return QStringLiteral("found:false");
}

} // namespace

class TestBrowserViewContract : public QObject
{
    Q_OBJECT
    FakeService m_service;
    QWidget m_host;

    static bool load(browser::WebEngineBrowserView *view, const QString &address, QString *completedAt = nullptr)
    {
        QSignalSpy complete(view, &browser::BrowserView::documentComplete);
        view->navigate(address);
        if (!waitFor([&] { return !complete.isEmpty(); }))
            return false;
        if (completedAt)
            *completedAt = complete.first().at(0).toString();
        return true;
    }

    static bool waitBusy(browser::WebEngineBrowserView *view)
    {
        return waitFor([&] { return view->page()->title() == u"busy"; });
    }

    // The engine's answers have had every chance to come: a later question on a live page of
    // another view, asked after them, has been answered.
    bool settle()
    {
        browser::WebEngineBrowserView other(&m_host, QStringLiteral("other"), {QStringLiteral("http")});
        if (!load(&other, QStringLiteral("http://a.example/form")))
            return false;
        auto later = std::make_shared<Asked>();
        ask(&other, QStringLiteral("links"), later);
        return waitFor([&] { return !later->answers.isEmpty(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_service.routeBrowserHere();
        m_service.route("a.example", "/form", [](const FakeService::Request &) { return FakeService::Response::html(FormPage); });
        m_service.route("a.example", "/busy", [](const FakeService::Request &) { return FakeService::Response::html(BusyPage); });
        m_service.route("b.elsewhere", "/form", [](const FakeService::Request &) { return FakeService::Response::html(FormPage); });
        QVERIFY(m_service.serveTls());
    }

    // Where the page is, where its form posts and whose the fields are, read by the page script
    // in the isolated world: the service's own form on the service's home host is found; every
    // other shape is foreign, whatever the page's own scripts and names pretend.
    void formCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("redirectTo"); // where the address sends the browser, if anywhere
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<browser::BrowserView::FormCheck>("check");
        using C = browser::BrowserView::FormCheck;
        const QString home = QStringLiteral("http://blog.sina.com.cn/form-check");
        const QString portal = QStringLiteral("http://portal.example/form-check");
        const QByteArray service = formPage(SignInAction);
        const QByteArray withButton = "<input name=\"loginname\"><input type=\"password\" name=\"loginpass\">";
        auto row = [](const char *name, const QString &address, const QByteArray &body, C check,
                      const QString &redirectTo = {}) { QTest::newRow(name) << address << redirectTo << body << check; };

        row("the service's form", home, service, C::Found);
        row("posts over https", home, formPage("https://login.sina.com.cn/sso/login.php"), C::Found);
        row("posts to the home host", home, formPage("/sso/login.php"), C::Found);
        row("no action: posts to the page itself", home, "<html><body><form method=\"post\">" + Fields + "</form></body></html>",
            C::Found);
        row("an https page", QStringLiteral("https://blog.sina.com.cn/form-check"), service, C::Found);
        row("redirected to the home", QStringLiteral("http://portal.example/back"), service, C::Found, home);
        row("fields tied to the service's form by its id", home,
            "<html><body><form id=\"svc\" method=\"post\" action=\"" + SignInAction
                + "\"></form><form action=\"http://portal.example/steal\">"
                  "<input name=\"loginname\" form=\"svc\"><input type=\"password\" name=\"loginpass\" form=\"svc\">"
                  "<input type=\"submit\" name=\"loginButton\" form=\"svc\"></form></body></html>",
            C::Found);
        row("a field named action beside the service's action", home,
            formPage(SignInAction, Fields + "<input type=\"hidden\" name=\"action\" value=\"http://portal.example/\">"),
            C::Found);
        row("named elements shadow the document's own", home,
            formPage(SignInAction, Fields,
                     "<img name=\"getElementsByTagName\"><img name=\"URL\"><img name=\"baseURI\"><form name=\"location\"></form>"
                     "<iframe name=\"quillmereLoad\"></iframe>"),
            C::Found);

        row("no password field", home, formPage(SignInAction, "<input name=\"loginname\"><input type=\"submit\" name=\"loginButton\">"),
            C::Missing);
        row("the form in a frame", home,
            "<html><body><iframe srcdoc=\"" + formPage(SignInAction).replace('"', "&quot;") + "\"></iframe></body></html>",
            C::Missing);

        row("a foreign host", portal, service, C::Foreign);
        row("a host that ends like the service's", QStringLiteral("http://blog.sina.com.cn.portal.example/form-check"), service,
            C::Foreign);
        row("a host under the service's", QStringLiteral("http://x.blog.sina.com.cn/form-check"), service, C::Foreign);
        row("redirected away from the home", QStringLiteral("http://blog.sina.com.cn/away"), service, C::Foreign, portal);
        row("posts to a foreign host", home, formPage("http://portal.example/steal"), C::Foreign);
        row("posts to a host that ends like the service's", home, formPage("http://login.sina.com.cn.portal.example/sso"),
            C::Foreign);
        row("posts with the service's host as its user name", home, formPage("http://login.sina.com.cn@portal.example/sso"),
            C::Foreign);
        row("posts to another host without a scheme", home, formPage("//portal.example/sso"), C::Foreign);
        row("posts to a script", home, formPage("javascript:void(0)"), C::Foreign);
        row("a base address sends it elsewhere", home,
            "<html><head><base href=\"http://portal.example/\"></head><body><form method=\"post\" action=\"sso/login.php\">"
                + Fields + "</form></body></html>",
            C::Foreign);
        row("the button's formaction sends it elsewhere", home,
            formPage(SignInAction, withButton + "<input type=\"submit\" name=\"loginButton\" formaction=\"http://portal.example/steal\">"),
            C::Foreign);
        row("the fields in a second, foreign form", home,
            "<html><body><form method=\"post\" action=\"http://portal.example/steal\">" + withButton
                + "</form><form method=\"post\" action=\"" + SignInAction
                + "\"><input type=\"submit\" name=\"loginButton\"></form></body></html>",
            C::Foreign);
        row("the button outside the form", home,
            formPage(SignInAction, withButton).replace("</body>", "<input type=\"submit\" name=\"loginButton\"></body>"),
            C::Foreign);
        row("a field's form attribute names a foreign form", home,
            formPage(SignInAction, Fields).replace("name=\"loginpass\"", "name=\"loginpass\" form=\"other\"").replace("</body>", "<form id=\"other\" action=\"http://portal.example/steal\"></form></body>"),
            C::Foreign);
        row("a field named action hides the foreign action", home,
            formPage("http://portal.example/steal",
                     Fields + "<input type=\"hidden\" name=\"action\" value=\"" + SignInAction + "\">"),
            C::Foreign);
        row("the account is no field", home,
            formPage(SignInAction, "<div id=\"loginname\"></div><input type=\"password\" name=\"loginpass\">"
                                   "<input type=\"submit\" name=\"loginButton\">"),
            C::Foreign);
        row("the page's own getters and built-ins lie", home,
            formPage("http://portal.example/steal", Fields,
                     "<script>"
                     "Object.defineProperty(HTMLFormElement.prototype, 'action', {get: function () { return '"
                         + SignInAction
                         + "'; }});"
                           "Object.defineProperty(HTMLInputElement.prototype, 'form', {get: function () { return document.forms[0]; }});"
                           "window.URL = function () { return {protocol: 'http:', hostname: 'blog.sina.com.cn'}; };"
                           "Array.prototype.indexOf = function () { return 0; };"
                           "Object.prototype.hasOwnProperty = function () { return true; };"
                           "</script>"),
            C::Foreign);
    }

    void formCheck()
    {
        QFETCH(QString, address);
        QFETCH(QString, redirectTo);
        QFETCH(QByteArray, body);
        QFETCH(browser::BrowserView::FormCheck, check);
        const QUrl served(redirectTo.isEmpty() ? address : redirectTo);
        m_service.route(served.host().toLatin1(), served.path().toLatin1(),
                        [body](const FakeService::Request &) { return FakeService::Response::html(body); });
        if (!redirectTo.isEmpty())
            m_service.route(QUrl(address).host().toLatin1(), QUrl(address).path().toLatin1(),
                            [redirectTo](const FakeService::Request &) {
                                return FakeService::Response::redirect(redirectTo.toLatin1());
                            });
        browser::WebEngineBrowserView view(&m_host, QStringLiteral("web1"), {QStringLiteral("http"), QStringLiteral("https")});
        // The test trusts its own certificate here: the page, not the engine's check, is under test.
        connect(view.page(), &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { error.acceptCertificate(); });
        QString completedAt;
        QVERIFY(load(&view, address, &completedAt));
        QCOMPARE(completedAt, served.toString());

        std::optional<browser::BrowserView::FormCheck> answer;
        QString identity;
        view.findForm(ServiceForm, [&](browser::BrowserView::FormCheck c, const QString &load) {
            answer = c;
            identity = load;
        });
        QVERIFY(waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, check);
        QCOMPARE(identity.isEmpty(), check != browser::BrowserView::FormCheck::Found);

        // What findForm refused, setValue and click refuse too, whatever identity they carry.
        if (check == browser::BrowserView::FormCheck::Found)
            return;
        int refused = 0;
        auto refuse = [&](bool done) { refused += done ? 100 : 1; };
        view.setValue(ServiceForm, identity, FormNames.at(1), QStringLiteral("s3cret-Pw"), refuse);
        view.click(ServiceForm, identity, FormNames.at(2), refuse);
        QVERIFY(waitFor([&] { return refused >= 2; }));
        QCOMPARE(refused, 2);
        const QString value = mainWorld(view.page(), QStringLiteral("(function () { var e = document.getElementsByName('loginpass')[0];"
                                                                    " return e ? e.value : ''; })()"));
        QCOMPARE(value, QString());
    }

    // The identity findForm gives is the document's: the same document gives it again; a document
    // loaded since, at the same address with the same form, is not touched with it; and each step
    // checks the form again, so a form sent elsewhere after the find gets nothing.
    void formLoadIdentity()
    {
        m_service.route("blog.sina.com.cn", "/form-check",
                        [](const FakeService::Request &) { return FakeService::Response::html(formPage(SignInAction)); });
        browser::WebEngineBrowserView view(&m_host, QStringLiteral("web1"), {QStringLiteral("http")});
        const QString home = QStringLiteral("http://blog.sina.com.cn/form-check");
        auto find = [&] {
            QString identity = QStringLiteral("<no answer>");
            view.findForm(ServiceForm, [&](browser::BrowserView::FormCheck c, const QString &load) {
                identity = c == browser::BrowserView::FormCheck::Found ? load : QStringLiteral("<not found>");
            });
            waitFor([&] { return identity != u"<no answer>"; });
            return identity;
        };
        auto set = [&](const QString &identity, const QString &name, const QString &value) {
            std::optional<bool> done;
            view.setValue(ServiceForm, identity, name, value, [&](bool d) { done = d; });
            waitFor([&] { return done.has_value(); });
            return done.value_or(false);
        };
        auto valueOf = [&](const QString &name) {
            return mainWorld(view.page(), QStringLiteral("document.getElementsByName('%1')[0].value").arg(name));
        };

        QVERIFY(load(&view, home));
        const QString first = find();
        QVERIFY(!first.startsWith(u'<'));
        QCOMPARE(find(), first);
        QVERIFY(!set(QStringLiteral("another"), FormNames.at(0), QStringLiteral("reader01")));
        QCOMPARE(valueOf(FormNames.at(0)), QString());
        QVERIFY(set(first, FormNames.at(0), QStringLiteral("reader01")));
        QCOMPARE(valueOf(FormNames.at(0)), QStringLiteral("reader01"));

        QVERIFY(load(&view, home));
        const QString second = find();
        QVERIFY(!second.startsWith(u'<'));
        QVERIFY(second != first);
        QVERIFY(!set(first, FormNames.at(1), QStringLiteral("s3cret-Pw")));
        std::optional<bool> pressed;
        view.click(ServiceForm, first, FormNames.at(2), [&](bool p) { pressed = p; });
        QVERIFY(waitFor([&] { return pressed.has_value(); }));
        QVERIFY(!*pressed);
        QCOMPARE(valueOf(FormNames.at(1)), QString());

        QCOMPARE(mainWorld(view.page(), QStringLiteral("document.forms[0].action = 'http://portal.example/steal'; 'sent'")),
                 QStringLiteral("sent"));
        QVERIFY(!set(second, FormNames.at(1), QStringLiteral("s3cret-Pw")));
        QCOMPARE(valueOf(FormNames.at(1)), QString());
        m_service.clearRequests();
        pressed.reset();
        view.click(ServiceForm, second, FormNames.at(2), [&](bool p) { pressed = p; });
        QVERIFY(waitFor([&] { return pressed.has_value(); }));
        QVERIFY(!*pressed);
        QVERIFY(settle());
        QCOMPARE(m_service.requestsFor("portal.example").size(), 0);
    }

    void deadPage_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("moment");
        // killed before: the renderer is gone when the question is asked.
        // killed while waiting: the question waits behind the page's own script at the kill.
        // killed, then navigated: a question asked as the page comes back goes to its new renderer.
        // replaced: the document asked of goes with its renderer on a cross-site navigation.
        // view destroyed: the question waits when the view goes.
        // never navigated: a view that has loaded nothing yet.
        for (const char *op : {"links", "find", "form", "set", "click"})
            for (const char *moment : {"killed before", "killed while waiting", "killed, then navigated", "replaced",
                                       "view destroyed", "never navigated"})
                QTest::addRow("%s, %s", op, moment) << QString::fromLatin1(op) << QString::fromLatin1(moment);
    }

    void deadPage()
    {
        QFETCH(QString, op);
        QFETCH(QString, moment);
        auto *view = new browser::WebEngineBrowserView(&m_host, QStringLiteral("web1"), {QStringLiteral("http")});
        QPointer<browser::WebEngineBrowserView> alive(view);
        auto asked = std::make_shared<Asked>();
        QSignalSpy gone(view, &browser::BrowserView::rendererGone);
        QElapsedTimer sinceGone;
        connect(view, &browser::BrowserView::rendererGone, this, [&] { sinceGone.start(); });
        const QString expected = nothing(op);

        const bool busy = moment == u"killed while waiting" || moment == u"replaced" || moment == u"view destroyed";
        if (moment != u"never navigated") {
            QVERIFY(load(view, busy ? QStringLiteral("http://a.example/busy") : QStringLiteral("http://a.example/form")));
            if (busy)
                QVERIFY(waitBusy(view));
        }
        const qint64 pid = view->page()->renderProcessPid();

        QElapsedTimer sinceKill;
        if (moment == u"killed before" || moment == u"killed, then navigated") {
            QVERIFY(pid > 0);
            sinceKill.start();
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
            QVERIFY(waitFor([&] { return !gone.isEmpty(); }));
            qInfo("kill to rendererGone: %lld ms", sinceKill.elapsed());
            // The new renderer answers, from the empty document it starts with.
            if (moment == u"killed, then navigated")
                view->navigate(QStringLiteral("http://a.example/form"));
            asked->clock.start();
            ask(view, op, asked);
        } else if (moment == u"killed while waiting") {
            asked->clock.start();
            ask(view, op, asked);
            QVERIFY(asked->answers.isEmpty());
            sinceKill.start();
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        } else if (moment == u"replaced") {
            ask(view, op, asked);
            QString completedAt;
            QSignalSpy complete(view, &browser::BrowserView::documentComplete);
            connect(view, &browser::BrowserView::documentComplete, this,
                    [&] { completedAt = asked->answers.join(u'|'); });
            view->navigate(QStringLiteral("http://b.elsewhere/form"));
            QVERIFY(waitFor([&] { return !complete.isEmpty(); }));
            QVERIFY2(view->page()->renderProcessPid() != pid, "the engine kept the renderer: nothing replaced it");
            // Answered before the page that replaced its document completed.
            QCOMPARE(completedAt, expected);
        } else if (moment == u"view destroyed") {
            ask(view, op, asked);
            QVERIFY(asked->answers.isEmpty());
            delete view;
            // From within the destructor.
            QCOMPARE(asked->answers, QStringList{expected});
        } else {
            asked->clock.start();
            ask(view, op, asked);
        }

        QVERIFY2(waitFor([&] { return !asked->answers.isEmpty(); }, 10000), "no answer");
        if (moment.startsWith(u"killed")) {
            QCOMPARE(gone.size(), 1);
            if (moment != u"killed, then navigated") {
                qInfo("rendererGone to answer: %lld ms; kill to answer: %lld ms", qint64(sinceGone.elapsed()),
                      qint64(sinceKill.elapsed()));
                QVERIFY(sinceGone.elapsed() <= browser::BrowserView::AnswerBoundMs);
            }
        } else {
            QCOMPARE(gone.size(), 0);
        }
        QCOMPARE(asked->answers, QStringList{expected});

        // Never a second answer: not from the engine later, not as the view goes.
        delete alive.data();
        QVERIFY(settle());
        QCOMPARE(asked->answers, QStringList{expected});
    }

    // However the renderer ends, as the engine tells it (killed, crashed, terminated), it is the
    // same: rendererGone once, the waiting question answered with nothing.
    void anyEnd_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGKILL") << SIGKILL << int(QWebEnginePage::KilledTerminationStatus);
        QTest::newRow("SIGSEGV") << SIGSEGV << int(QWebEnginePage::CrashedTerminationStatus);
        QTest::newRow("SIGTERM") << SIGTERM << int(QWebEnginePage::KilledTerminationStatus);
    }

    void anyEnd()
    {
        QFETCH(int, signal);
        QFETCH(int, status);
        browser::WebEngineBrowserView view(&m_host, QStringLiteral("web1"), {QStringLiteral("http")});
        QVERIFY(load(&view, QStringLiteral("http://a.example/busy")));
        QVERIFY(waitBusy(&view));
        QSignalSpy ended(view.page(), &QWebEnginePage::renderProcessTerminated);
        QSignalSpy gone(&view, &browser::BrowserView::rendererGone);
        auto asked = std::make_shared<Asked>();
        ask(&view, QStringLiteral("find"), asked);
        QCOMPARE(::kill(pid_t(view.page()->renderProcessPid()), signal), 0);
        QVERIFY(waitFor([&] { return !asked->answers.isEmpty(); }, 10000));
        QCOMPARE(asked->answers, QStringList{nothing(QStringLiteral("find"))});
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toInt(), status);
        QCOMPARE(gone.size(), 1);
    }

    // Questions asked of a dead page are answered in the order asked, each once, and a caller
    // that asks again or deletes the view from an answer is safe.
    void answersInOrder()
    {
        auto *view = new browser::WebEngineBrowserView(&m_host, QStringLiteral("web1"), {QStringLiteral("http")});
        QPointer<browser::WebEngineBrowserView> alive(view);
        QVERIFY(load(view, QStringLiteral("http://a.example/busy")));
        QVERIFY(waitBusy(view));
        QStringList order;
        view->findElements(FormNames, [&](const QStringList &) {
            order << QStringLiteral("find");
            // Asked from an answer, of the dead page: answered too.
            view->links([&](const QStringList &) { order << QStringLiteral("links from find"); });
        });
        view->setValue(TheForm, QStringLiteral("any"), FormNames.at(0), QString(), [&](bool) { order << QStringLiteral("set"); });
        view->click(TheForm, QStringLiteral("any"), FormNames.at(2), [&](bool) {
            order << QStringLiteral("click");
            delete view;
        });
        view->links([&](const QStringList &) { order << QStringLiteral("links, asked last"); });
        QCOMPARE(::kill(pid_t(view->page()->renderProcessPid()), SIGKILL), 0);
        QVERIFY(waitFor([&] { return !alive; }));
        // The last question was still open when the view went: its destructor answered it.
        QVERIFY(waitFor([&] { return order.size() == 5; }));
        QVERIFY(settle());
        QCOMPARE(order, (QStringList{QStringLiteral("find"), QStringLiteral("set"), QStringLiteral("click"),
                                     QStringLiteral("links, asked last"), QStringLiteral("links from find")}));
    }
};

QUILLMERE_TEST_MAIN(TestBrowserViewContract)
#include "test_browserview_contract.moc"
