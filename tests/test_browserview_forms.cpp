/*
 * Serves small hand-built pages from a fake service under chosen host names, loads them into a
 * browser view, and compares what the view answers about their form with what the page's own
 * script world shows. One test walks a table of page shapes through find, write and press; the
 * other follows one page through two loads and a change to its action. Answers arrive through
 * callbacks, so the tests wait on captured locals before they compare. The service has to be
 * running and the browser routed to it before the first load, which initTestCase sees to.
 */
#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include "browser/WebEngineBrowserView.h"

#include <QSignalSpy>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <optional>

// WebEngineBrowserView's form questions over the real engine: what findForm finds, and what the
// identity it gives lets setValue and click do.
namespace {

// The order counts: the tests take the account field as at(0), the password field as at(1) and the
// button as at(2). ServiceForm copies this list during static initialization, so it has to stay
// declared above it.
const QStringList FormNames{QStringLiteral("loginname"), QStringLiteral("loginpass"), QStringLiteral("loginButton")};

// The service's sign-in form, as its home page has it, and where it may be filled.
const browser::BrowserView::Form ServiceForm{
    FormNames, QStringLiteral("blog.sina.com.cn"), {QStringLiteral("login.sina.com.cn"), QStringLiteral("blog.sina.com.cn")}};
// The input names repeat FormNames exactly; a name changed in one place and not the other would
// turn the Found rows into something else.
const QByteArray Fields = "<input name=\"loginname\"><input type=\"password\" name=\"loginpass\">"
                          "<input type=\"submit\" name=\"loginButton\">";
// The host is the first of the two ServiceForm lists, so a page on the blog host posts across
// hosts here and still counts as the service's form.
const QByteArray SignInAction = "http://login.sina.com.cn/sso/login.php?client=ssologin";

// The pieces are pasted in without escaping, so a double quote inside action would end the
// attribute. What is given as around lands ahead of the form, so a script there has run before the
// form is parsed.
QByteArray formPage(const QByteArray &action, const QByteArray &inside = Fields, const QByteArray &around = {})
{
    return "<html><body>" + around + "<form method=\"post\" action=\"" + action + "\">" + inside
           + "</form></body></html>";
}

// Runs code in the page's own world, as its scripts would.
QString mainWorld(QWebEnginePage *page, const QString &code)
{
    // The placeholder is what comes back if the wait ends without an answer, so a missing answer
    // can't pass for an empty field value.
    QString result = QStringLiteral("<no answer>");
    bool done = false;
    page->runJavaScript(code, QWebEngineScript::MainWorld, [&](const QVariant &v) {
        result = v.toString();
        done = true;
    });
    // runJavaScript returns at once and the value comes later through the callback, so result may
    // not be read before done is set.
    waitFor([&] { return done; });
    return result;
}

// What the page's own world sees of a press: every click and submit.
const QByteArray PressRecorder = "<script>window.pressed = []; ['click', 'submit'].forEach(function (t) {"
                                 " document.addEventListener(t, function (e) { window.pressed.push(e.type); }, true);"
                                 " });</script>";

} // namespace

class TestBrowserViewForms : public QObject
{
    Q_OBJECT
    FakeService m_service;
    // Parent widget for the view each test builds as a local. As a member that is a widget, it
    // needs the application object to exist before the test object is built.
    QWidget m_host;

    // Loads address and waits for the engine to finish; completedAt: where the page is then.
    static bool load(browser::WebEngineBrowserView *view, const QString &address, QString *completedAt = nullptr)
    {
        // The spy is attached before navigate, so a finish signalled early is still counted. Its
        // success argument isn't looked at: true means the engine finished, not that the page
        // came.
        QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
        view->navigate(address);
        if (!waitFor([&] { return !finished.isEmpty(); }))
            return false;
        // Read after the finish, when redirects have been followed, so it can differ from the
        // address asked for.
        if (completedAt)
            *completedAt = view->page()->url().toString();
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check here makes Qt Test skip the test functions, so none of them runs against
        // a service that isn't up.
        QVERIFY(m_service.start());
        QVERIFY(m_service.serveTls());
        m_service.routeBrowserHere();
    }

    // Where the page is, where its form posts and whose the fields are, read by the page script
    // in the isolated world: the service's own form on the service's home host is found; every
    // other shape is foreign, whatever the page's own scripts and names pretend.
    void formCheck_data()
    {
        // The columns must be added in the order the row helper streams its values: address,
        // redirectTo, body, check. The helper's own parameters are ordered otherwise, so that
        // redirectTo can be left out.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("redirectTo"); // where the address sends the browser, if anywhere
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<browser::BrowserView::FormCheck>("check");
        using C = browser::BrowserView::FormCheck;
        const QString home = QStringLiteral("http://blog.sina.com.cn/form-check");
        const QString portal = QStringLiteral("http://portal.example/form-check");
        const QByteArray service = formPage(SignInAction);
        // Holds the account and password inputs but no button; the rows using it add a button of
        // their own, in the form, in another form or outside.
        const QByteArray withButton = "<input name=\"loginname\"><input type=\"password\" name=\"loginpass\">";
        auto row = [](const char *name, const QString &address, const QByteArray &body, C check,
                      const QString &redirectTo = {}) { QTest::newRow(name) << address << redirectTo << body << check; };

        row("the service's form", home, service, C::Found);
        row("posts over https", home, formPage("https://login.sina.com.cn/sso/login.php"), C::Found);
        row("posts to the home host", home, formPage("/sso/login.php"), C::Found);
        row("no action: posts to the page itself", home, "<html><body><form method=\"post\">" + Fields + "</form></body></html>",
            C::Found);
        row("an https page", QStringLiteral("https://blog.sina.com.cn/form-check"), service, C::Found);
        // The first address is on a foreign host; the verdict goes by where the browser ends up,
        // not by where it was sent.
        row("redirected to the home", QStringLiteral("http://portal.example/back"), service, C::Found, home);
        // The inputs sit inside the form that posts to portal.example, but their form attribute
        // makes svc their owner, and the owner's action is the one used on submit.
        row("fields tied to the service's form by its id", home,
            "<html><body><form id=\"svc\" method=\"post\" action=\"" + SignInAction
                + "\"></form><form action=\"http://portal.example/steal\">"
                  "<input name=\"loginname\" form=\"svc\"><input type=\"password\" name=\"loginpass\" form=\"svc\">"
                  "<input type=\"submit\" name=\"loginButton\" form=\"svc\"></form></body></html>",
            C::Found);
        // An input named action shadows the form's action property, so form.action would give the
        // input element here instead of the address. The answer must still be Found.
        row("a field named action beside the service's action", home,
            formPage(SignInAction, Fields + "<input type=\"hidden\" name=\"action\" value=\"http://portal.example/\">"),
            C::Found);
        // Elements with these names become properties of document and override the built-in ones:
        // document.URL is then an image, not the address. The check has to reach its answer
        // without being misled by them.
        row("named elements shadow the document's own", home,
            formPage(SignInAction, Fields,
                     "<img name=\"getElementsByTagName\"><img name=\"URL\"><img name=\"baseURI\"><form name=\"location\"></form>"
                     "<iframe name=\"quillmereLoad\"></iframe>"),
            C::Found);

        row("no password field", home, formPage(SignInAction, "<input name=\"loginname\"><input type=\"submit\" name=\"loginButton\">"),
            C::Missing);
        // Quotes in the inner page become &quot; so that they don't end the srcdoc attribute. The
        // outer document itself has none of the fields, hence Missing and not Foreign.
        row("the form in a frame", home,
            "<html><body><iframe srcdoc=\"" + formPage(SignInAction).replace('"', "&quot;") + "\"></iframe></body></html>",
            C::Missing);

        row("a foreign host", portal, service, C::Foreign);
        // The host begins with the whole of the service's host but belongs to portal.example, so
        // comparing beginnings would let it through.
        row("a host that ends like the service's", QStringLiteral("http://blog.sina.com.cn.portal.example/form-check"), service,
            C::Foreign);
        // The opposite case: this host ends with the service's host, so comparing endings would
        // let it through. The host has to match as a whole.
        row("a host under the service's", QStringLiteral("http://x.blog.sina.com.cn/form-check"), service, C::Foreign);
        row("redirected away from the home", QStringLiteral("http://blog.sina.com.cn/away"), service, C::Foreign, portal);
        row("posts to a foreign host", home, formPage("http://portal.example/steal"), C::Foreign);
        row("posts to a host that ends like the service's", home, formPage("http://login.sina.com.cn.portal.example/sso"),
            C::Foreign);
        // What stands before the @ is a user name; the form really posts to portal.example.
        row("posts with the service's host as its user name", home, formPage("http://login.sina.com.cn@portal.example/sso"),
            C::Foreign);
        row("posts to another host without a scheme", home, formPage("//portal.example/sso"), C::Foreign);
        row("posts to a script", home, formPage("javascript:void(0)"), C::Foreign);
        row("a base address sends it elsewhere", home,
            "<html><head><base href=\"http://portal.example/\"></head><body><form method=\"post\" action=\"sso/login.php\">"
                + Fields + "</form></body></html>",
            C::Foreign);
        // A submit button's formaction overrides the action of its form, so a check of the form's
        // action alone would answer Found.
        row("the button's formaction sends it elsewhere", home,
            formPage(SignInAction, withButton + "<input type=\"submit\" name=\"loginButton\" formaction=\"http://portal.example/steal\">"),
            C::Foreign);
        // The button belongs to a form with the right action, while the account and password would
        // go to the other one; the three names must share one form.
        row("the fields in a second, foreign form", home,
            "<html><body><form method=\"post\" action=\"http://portal.example/steal\">" + withButton
                + "</form><form method=\"post\" action=\"" + SignInAction
                + "\"><input type=\"submit\" name=\"loginButton\"></form></body></html>",
            C::Foreign);
        // The replacement puts the button after the closing form tag, so it has no owning form.
        row("the button outside the form", home,
            formPage(SignInAction, withButton).replace("</body>", "<input type=\"submit\" name=\"loginButton\"></body>"),
            C::Foreign);
        // Only the password moves to the form called other; the account and the button stay with
        // the service's form.
        row("a field's form attribute names a foreign form", home,
            formPage(SignInAction, Fields).replace("name=\"loginpass\"", "name=\"loginpass\" form=\"other\"").replace("</body>", "<form id=\"other\" action=\"http://portal.example/steal\"></form></body>"),
            C::Foreign);
        // The reverse of the earlier row with a field named action: the service's address is
        // merely the value of an input, and the form's real action is portal.example.
        row("a field named action hides the foreign action", home,
            formPage("http://portal.example/steal",
                     Fields + "<input type=\"hidden\" name=\"action\" value=\"" + SignInAction + "\">"),
            C::Foreign);
        // The name is present only as the id of a div. With the password input there, that is
        // Foreign, whereas a page lacking the password input is Missing.
        row("the account is no field", home,
            formPage(SignInAction, "<div id=\"loginname\"></div><input type=\"password\" name=\"loginpass\">"
                                   "<input type=\"submit\" name=\"loginButton\">"),
            C::Foreign);
        // The script runs before the form is parsed and changes prototypes in the page's own
        // world. An isolated world has its own copies of them, so the check still sees the true
        // action, portal.example.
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
        // The body is served where the browser ends up: at the redirect's target if there is one,
        // else at the address itself.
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
        // Makes sure the browser landed on the page meant for this row before its verdict is
        // judged.
        QCOMPARE(completedAt, served.toString());

        // Stays empty until the callback runs, so the wait can tell no answer from any of the
        // three verdicts.
        std::optional<browser::BrowserView::FormCheck> answer;
        QString identity;
        view.findForm(ServiceForm, [&](browser::BrowserView::FormCheck c, const QString &load) {
            answer = c;
            identity = load;
        });
        QVERIFY(waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, check);
        // An identity comes with Found and with no other verdict.
        QCOMPARE(identity.isEmpty(), check != browser::BrowserView::FormCheck::Found);

        // The form found takes the password; what findForm refused, setValue and click refuse
        // too, and the page is not touched.
        const bool found = check == browser::BrowserView::FormCheck::Found;
        int answers = 0;
        int done = 0;
        // On refused rows identity is empty, and the write must answer false instead of staying
        // silent.
        view.setValue(ServiceForm, identity, FormNames.at(1), QStringLiteral("s3cret-Pw"), [&](bool d) {
            ++answers;
            done += d;
        });
        // The press is tried on refused rows only: on a found form it would submit and leave the
        // page whose field is read below.
        if (!found)
            view.click(ServiceForm, identity, FormNames.at(2), [&](bool d) {
                ++answers;
                done += d;
            });
        QVERIFY(waitFor([&] { return answers == (found ? 1 : 2); }));
        // A found row gives one answer, which is true; a refused row gives two, both false, so
        // done stays 0.
        QCOMPARE(done, found ? 1 : 0);
        // Pages without a password field in the main document, such as the framed one, give an
        // empty string, which compares equal to the QString() expected of refused rows.
        const QString value = mainWorld(view.page(), QStringLiteral("(function () { var e = document.getElementsByName('loginpass')[0];"
                                                                    " return e ? e.value : ''; })()"));
        QCOMPARE(value, found ? QStringLiteral("s3cret-Pw") : QString());
    }

    // The identity findForm gives is the document's: the same document gives it again; a document
    // loaded since, at the same address with the same form, is not touched with it; and each step
    // checks the form again, so a form sent elsewhere after the find gets nothing.
    void formLoadIdentity()
    {
        m_service.route("blog.sina.com.cn", "/form-check", [](const FakeService::Request &) {
            return FakeService::Response::html(formPage(SignInAction, Fields, PressRecorder));
        });
        browser::WebEngineBrowserView view(&m_host, QStringLiteral("web1"), {QStringLiteral("http")});
        const QString home = QStringLiteral("http://blog.sina.com.cn/form-check");
        // Both placeholders begin with <, so one startsWith test afterwards rules out a refusal
        // and a missing answer together.
        auto find = [&] {
            QString identity = QStringLiteral("<no answer>");
            view.findForm(ServiceForm, [&](browser::BrowserView::FormCheck c, const QString &load) {
                identity = c == browser::BrowserView::FormCheck::Found ? load : QStringLiteral("<not found>");
            });
            waitFor([&] { return identity != u"<no answer>"; });
            return identity;
        };
        // False covers a refusal and a wait that ran out alike, so the callers also read the field
        // back.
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
        // Asking twice without a load in between must not change the identity.
        QCOMPARE(find(), first);
        // An identity that findForm didn't give is refused even though the form itself is right.
        QVERIFY(!set(QStringLiteral("another"), FormNames.at(0), QStringLiteral("reader01")));
        QCOMPARE(valueOf(FormNames.at(0)), QString());
        QVERIFY(set(first, FormNames.at(0), QStringLiteral("reader01")));
        QCOMPARE(valueOf(FormNames.at(0)), QStringLiteral("reader01"));

        // The address and the form are the same, but this is a new document, so first is now stale
        // while second is good.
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

        // The closing 'sent' is the script's result, so the comparison shows the assignment ran
        // without an exception.
        QCOMPARE(mainWorld(view.page(), QStringLiteral("document.forms[0].action = 'http://portal.example/steal'; 'sent'")),
                 QStringLiteral("sent"));
        // The identity is still current here; what gets the write refused is the form's new
        // action.
        QVERIFY(!set(second, FormNames.at(1), QStringLiteral("s3cret-Pw")));
        QCOMPARE(valueOf(FormNames.at(1)), QString());
        // Without the reset the wait would be satisfied at once by the answer to the earlier
        // press.
        pressed.reset();
        view.click(ServiceForm, second, FormNames.at(2), [&](bool p) { pressed = p; });
        QVERIFY(waitFor([&] { return pressed.has_value(); }));
        QVERIFY(!*pressed);
        // The recorder started afresh with the second load, so the empty list covers both refused
        // presses: neither reached the page as a click or a submit.
        QCOMPARE(mainWorld(view.page(), QStringLiteral("JSON.stringify(window.pressed)")), QStringLiteral("[]"));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included by hand below
// it.
QUILLMERE_TEST_MAIN(TestBrowserViewForms)
#include "test_browserview_forms.moc"
