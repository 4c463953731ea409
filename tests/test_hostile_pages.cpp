/*
 * Drives one WebEngine browser view through pages that a local fake service answers for as
 * hostile.example, and checks what the view reports back: load events, link lists and form
 * answers. The view, its page, the completion spy and the service are made once and shared, so a
 * test starts on whatever page the one before it left. Each test registers its routes first, then
 * navigates, then waits in the event loop, because the view gives its answers through callbacks
 * and signals. The home folder is redirected before the view exists and is searched for files by
 * the last test.
 */
#include "support/FakeService.h"
#include "support/FileTree.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include "browser/WebEngineBrowserView.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

// Pages that fight back, loaded into the program's own hidden browsers.
namespace {

QByteArray repeatedLinks(int n, const QByteArray &prefix)
{
    QByteArray body;
    // A link takes 17 bytes besides prefix and number, so 24 leaves room for 7 digits. With 100000
    // links the numbers end at 99999, five digits, and the buffer is never reallocated.
    body.reserve(n * (prefix.size() + 24));
    for (int i = 0; i < n; ++i)
        body += "<a href=\"" + prefix + QByteArray::number(i) + "\">x</a>\n";
    return body;
}

// Runs code in the page's own script world, where the page's replaced built-ins are in force, and
// turns the asynchronous answer into a return value. A result of undefined comes back as an empty
// string, which stays distinct from "<no answer>".
QString mainWorld(QWebEnginePage *page, const QString &code)
{
    QString result;
    bool done = false;
    page->runJavaScript(code, QWebEngineScript::MainWorld, [&](const QVariant &v) {
        result = v.toString();
        done = true;
    });
    if (!waitFor([&] { return done; }))
        return QStringLiteral("<no answer>");
    return result;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the check of the disk relies on that
// by standing last. The QWidget member means the application object must exist before this class
// is constructed.
class TestHostilePages : public QObject
{
    Q_OBJECT
    FakeService m_service;
    QTemporaryDir m_home;
    QWidget m_host;
    // These three stay null until initTestCase. The spy can only be made once there is a view to
    // watch, and m_page is borrowed from the view, so only the view and the spy are deleted here.
    browser::BrowserView *m_view = nullptr;
    QWebEnginePage *m_page = nullptr;
    QSignalSpy *m_done = nullptr;

    // The handler keeps its own copy of html because it runs later, when the browser's request
    // arrives and the caller's argument may be gone.
    void serve(const QByteArray &path, const QByteArray &html)
    {
        m_service.route("hostile.example", path, [html](const FakeService::Request &) {
            return FakeService::Response::html(html);
        });
    }

    // Loads the page and waits for its page-complete event.
    bool load(const QByteArray &path)
    {
        // Cleared before navigating, so that a completion left over from an earlier page cannot
        // end the wait below.
        m_done->clear();
        m_view->navigate(QStringLiteral("http://hostile.example") + QString::fromLatin1(path));
        if (!waitFor([&] { return !m_done->isEmpty(); }))
            return false;

        // The wait ends at the first completion, whichever page it belongs to, so the address is
        // compared as well. A page that fails emits loadFailed instead, and then the wait runs out
        // and the result is false.
        return m_done->last().at(0).toString().endsWith(QString::fromLatin1(path));
    }

    // Waits for the view's asynchronous link list. A missing answer becomes a one-entry marker
    // list, since an empty list would look like a page without links.
    QStringList links()
    {
        QStringList out;
        bool done = false;
        m_view->links([&](const QStringList &l) {
            out = l;
            done = true;
        });
        if (!waitFor([&] { return done; }))
            return {QStringLiteral("<no answer>")};
        return out;
    }

    // Host and path are joined without a scheme, so callers look for entries such as
    // "hostile.example/popup".
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const auto &r : m_service.requests())
            paths << QString::fromLatin1(r.host + r.path);
        return paths;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Whatever the engine might write would land in this home.
        QVERIFY(m_home.isValid());
        // All of these are set before the factory makes the view, so the engine starts with them.
        // The XDG variables are needed besides HOME, because values inherited from the caller
        // would take precedence over folders derived from HOME.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.local/share")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.config")));
        QVERIFY(m_service.start());
        m_service.routeBrowserHere();
        m_view = browser::webEngineBrowserFactory()(&m_host, QStringLiteral("web2"));
        // The cast is unchecked: it relies on this factory producing a WebEngineBrowserView. The
        // tests need the page itself to run scripts in its world and to look at its address and
        // children.
        m_page = static_cast<browser::WebEngineBrowserView *>(m_view)->page();
        m_done = new QSignalSpy(m_view, &browser::BrowserView::documentComplete);
        m_host.resize(400, 300);
        m_host.show();
    }

    // Both pointers are still null if initTestCase stopped early, and deleting null does nothing.
    // The view goes before its host, which is a member and is destroyed with the test object.
    void cleanupTestCase()
    {
        delete m_done;
        delete m_view;
    }

    // The harvest reads the document's real links even when the page has replaced the
    // built-ins a script would use.
    void replacedBuiltins_data()
    {
        QTest::addColumn<QByteArray>("attack");
        // Replaced on both the prototype and the document, since a property on the object itself
        // hides the inherited one. A harvest using the page's version would come back empty.
        QTest::newRow("document.links") << QByteArray(
            "Object.defineProperty(Document.prototype, 'links', {get: function () { return []; }});"
            "Object.defineProperty(document, 'links', {get: function () { return []; }});");
        QTest::newRow("Array.from") << QByteArray("Array.from = function () { return ['http://evil/']; };");
        QTest::newRow("Array") << QByteArray("window.Array = function () { throw new Error('no'); };");
        QTest::newRow("Object.prototype") << QByteArray(
            "Object.defineProperty(Object.prototype, 'length', {get: function () { return 0; }});"
            "Object.prototype.toString = function () { return 'evil'; };");
        QTest::newRow("JSON") << QByteArray("JSON.stringify = function () { return '[]'; }; JSON.parse = null; window.JSON = null;");
        QTest::newRow("String") << QByteArray("window.String = function () { return 'evil'; };");
        QTest::newRow("href getter") << QByteArray(
            "Object.defineProperty(HTMLAnchorElement.prototype, 'href', {get: function () { return 'http://evil/'; }});");
    }

    void replacedBuiltins()
    {
        QFETCH(QByteArray, attack);
        // Each row gets its own path, "/builtins-href-getter" for instance, so that load() cannot
        // take the previous row's completion for this one.
        const QByteArray path = "/builtins-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        // The script stands after the links and runs while the page is parsed, so the built-ins
        // are already replaced when the page completes and links() is called.
        serve(path, "<html><body><a href=\"http://blog.sina.com.cn/u/1\">a</a>"
                    "<a href=\"/relative/2\">b</a><script>"
                        + attack + "</script></body></html>");
        QVERIFY(load(path));
        // Links come in document order and resolved against the page: "/relative/2" is reported
        // with the page's scheme and host in front.
        QCOMPARE(links(), (QStringList{QStringLiteral("http://blog.sina.com.cn/u/1"),
                                       QStringLiteral("http://hostile.example/relative/2")}));
    }

    void manyAndOddLinks()
    {
        serve("/many", "<html><body>" + repeatedLinks(100000, "http://blog.sina.com.cn/u/") + "</body></html>");
        QVERIFY(load("/many"));
        // The event loop keeps turning while the page's links travel.
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
        // A timer of zero interval fires whenever the event loop comes round. If links() blocked
        // until the whole list was there, turns would stay 0.
        ticker.start(0);
        const QStringList many = links();
        ticker.stop();
        QCOMPARE(many.size(), 100000);
        QCOMPARE(many.first(), QStringLiteral("http://blog.sina.com.cn/u/0"));
        QCOMPARE(many.last(), QStringLiteral("http://blog.sina.com.cn/u/99999"));
        QVERIFY(turns > 0);

        // One address of 1048576 letters behind a 26-character prefix, 1048602 in all. The size
        // check below shows that it arrives uncut.
        const QByteArray huge = "http://blog.sina.com.cn/u/" + QByteArray(1 << 20, 'a');
        serve("/odd", "<html><body><a href=\"" + huge + "\">big</a>"
                                                        "<a href=\"javascript:alert(1)\">js</a>"
                                                        "<a href=\"data:text/html,hi\">data</a>"
                                                        "<a>no href</a>"
                                                        "<iframe src=\"http://hostile.example/framed\"></iframe></body></html>");
        // Registered before "/odd" is loaded, because the frame asks for it while that page loads.
        serve("/framed", "<html><body><a href=\"http://blog.sina.com.cn/u/inframe\">f</a></body></html>");
        QVERIFY(load("/odd"));
        const QStringList odd = links();
        // Of the page's four anchors the one without an href is left out, and the link inside the
        // frame is not counted either. Addresses that are not http are reported as they stand.
        QCOMPARE(odd.size(), 3);
        QCOMPARE(odd.at(0).size(), huge.size());
        QCOMPARE(odd.at(1), QStringLiteral("javascript:alert(1)"));
        QCOMPARE(odd.at(2), QStringLiteral("data:text/html,hi"));
    }

    // In the hidden browsers nothing shows, nothing is saved, no local file is read, and the
    // next navigation goes ahead.
    void pagesThatReachOut_data()
    {
        QTest::addColumn<QByteArray>("script");
        // These scripts run during parsing. A dialog that waited for a person would hold the page
        // up there, and neither of the events the test waits for would come.
        QTest::newRow("alert") << QByteArray("alert('hi');");
        QTest::newRow("confirm") << QByteArray("document.title = String(confirm('ok?'));");
        QTest::newRow("prompt") << QByteArray("document.title = String(prompt('name?', 'x'));");
        QTest::newRow("open") << QByteArray("window.open('http://hostile.example/popup', '_blank');");
        QTest::newRow("print") << QByteArray("window.print();");
        QTest::newRow("download") << QByteArray("location.href = 'http://hostile.example/file.bin';");
        QTest::newRow("geolocation") << QByteArray("navigator.geolocation.getCurrentPosition(function () {}, function () {});");
        QTest::newRow("notification") << QByteArray("Notification.requestPermission();");
        // Browsers offer navigator.mediaDevices only in secure contexts, and a plain http page is
        // not one. The guard keeps the script from throwing where it is absent.
        QTest::newRow("media") << QByteArray("navigator.mediaDevices && navigator.mediaDevices.getUserMedia({audio: true}).catch(function () {});");
        QTest::newRow("file navigation") << QByteArray("location.href = 'file:///etc/hostname';");
        QTest::newRow("file frame") << QByteArray(
            "var f = document.createElement('iframe'); f.src = 'file:///etc/hostname'; document.body.appendChild(f);");
        QTest::newRow("fullscreen") << QByteArray("document.documentElement.requestFullscreen().catch(function () {});");
    }

    void pagesThatReachOut()
    {
        QFETCH(QByteArray, script);
        m_service.route("hostile.example", "/file.bin", [](const FakeService::Request &) {
            FakeService::Response r;
            r.contentType = "application/octet-stream";
            r.body = QByteArray(4096, 'z');
            // The attachment header makes the engine treat the answer as a download rather than as
            // a page to show.
            r.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"file.bin\"")));
            return r;
        });
        const QByteArray path = "/reach-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        serve(path, "<html><body><p>page</p><script>" + script + "</script></body></html>");
        const QWidgetList before = QApplication::topLevelWidgets();
        // Emptied so that the popup check below sees only what this row's page asked for.
        m_service.clearRequests();
        // A page that sends itself elsewhere while it loads (the download) ends stopped.
        QSignalSpy failed(m_view, &browser::BrowserView::loadFailed);
        // load() is not used here because it accepts only a completion, while a row may also end
        // in loadFailed.
        m_done->clear();
        m_view->navigate(QStringLiteral("http://hostile.example") + QString::fromLatin1(path));
        QVERIFY(waitFor([&] { return !m_done->isEmpty() || !failed.isEmpty(); }));
        // Give the page's own doings time to happen, then look.
        waitFor([] { return false; }, 300);
        // A dialog or a popup window would be one more top-level widget than before the
        // navigation.
        QCOMPARE(QApplication::topLevelWidgets(), before);
        QVERIFY(!m_page->url().isLocalFile());
        QVERIFY(!requestedPaths().contains(QStringLiteral("hostile.example/popup")));
        // A page made for window.open as a child of this one would be found here, even if it had
        // no window.
        QCOMPARE(m_page->findChildren<QWebEnginePage *>().size(), 0);
        // The next navigation proceeds.
        serve("/next", "<html><body><a href=\"http://blog.sina.com.cn/u/next\">n</a></body></html>");
        QVERIFY(load("/next"));
        QCOMPARE(links(), QStringList{QStringLiteral("http://blog.sina.com.cn/u/next")});
    }

    // Failing pages end, so the program's followers move on, and say how: only a page that
    // came is complete.
    void failingPages_data()
    {
        // The mode travels through the data table as an int and is cast back to the enum in the
        // route's handler.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "complete", or why the load failed
        const QByteArray links = "<a href=\"http://blog.sina.com.cn/u/err\">e</a>";
        const int normal = int(FakeService::Response::Mode::Normal);
        QTest::newRow("500") << normal << 500 << links << QStringLiteral("HttpError");
        QTest::newRow("503") << normal << 503 << links << QStringLiteral("HttpError");
        QTest::newRow("404") << normal << 404 << links << QStringLiteral("HttpError");
        QTest::newRow("500, empty body") << normal << 500 << QByteArray() << QStringLiteral("HttpError");
        // The outcome follows the status and not the content: an empty 200 is complete, while a
        // 404 with a link in its body is a failure.
        QTest::newRow("empty body") << normal << 200 << QByteArray() << QStringLiteral("complete");
        QTest::newRow("reset") << int(FakeService::Response::Mode::Reset) << 200 << QByteArray() << QStringLiteral("Unreachable");
    }

    void failingPages()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        // Spaces and commas both become dashes, so "500, empty body" is served at
        // "/fail-500--empty-body".
        const QByteArray path = "/fail-" + QByteArray(QTest::currentDataTag()).replace(' ', '-').replace(',', '-');
        m_service.route("hostile.example", path, [=](const FakeService::Request &) {
            FakeService::Response r = FakeService::Response::html(body);
            r.status = status;
            r.mode = FakeService::Response::Mode(mode);
            return r;
        });
        const QString address = QStringLiteral("http://hostile.example") + QString::fromLatin1(path);
        m_done->clear();
        QSignalSpy failed(m_view, &browser::BrowserView::loadFailed);
        m_view->navigate(address);
        QVERIFY(waitFor([&] { return !m_done->isEmpty() || !failed.isEmpty(); }));
        // Copied now because load() below clears the shared spy. The failed spy is not cleared and
        // keeps counting through the second page, so a repeated failure would show in its size.
        const QList<QList<QVariant>> completed = *m_done;
        // Nothing more comes for it: the next page's is the next event.
        serve("/after-fail", "<html><body></body></html>");
        // A late completion of the failed page would be the first event load() sees, and its
        // address would not match.
        QVERIFY(load("/after-fail"));
        if (outcome == u"complete") {
            QCOMPARE(failed.size(), 0);
            QCOMPARE(completed.size(), 1);
            QCOMPARE(completed.at(0).at(0).toString(), address);
        } else {
            QCOMPARE(completed.size(), 0);
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), address);
            // Compared by the enum's key name, so a mismatch prints as a word such as HttpError
            // instead of a number.
            QCOMPARE(QString::fromLatin1(QMetaEnum::fromType<browser::BrowserView::LoadFailure>().valueToKey(
                         int(failed.at(0).at(1).value<browser::BrowserView::LoadFailure>()))),
                     outcome);
        }
    }

    // A page that never finishes is replaced by the next navigation.
    void neverFinishing()
    {
        m_service.route("hostile.example", "/hang", [](const FakeService::Request &) {
            FakeService::Response r;
            r.mode = FakeService::Response::Mode::Hang;
            return r;
        });
        serve("/after-hang", "<html><body><a href=\"http://blog.sina.com.cn/u/after\">a</a></body></html>");
        m_view->navigate(QStringLiteral("http://hostile.example/hang"));
        // The next navigation starts only once the service has the request, so it really
        // interrupts a load under way. load() would not do here, as it waits for a completion.
        QVERIFY(waitFor([&] { return requestedPaths().contains(QStringLiteral("hostile.example/hang")); }));
        QVERIFY(load("/after-hang"));
        QCOMPARE(links(), QStringList{QStringLiteral("http://blog.sina.com.cn/u/after")});
    }

    // The page's scripts cannot see or replace the program's: the fields are set and the click
    // happens, and nothing of ours reaches the page's world beyond the two fields.
    void signInPageCannotReachOurScripts()
    {
        // Every built-in that a script of ours might touch is rigged to record its use in
        // window.leaks. The value setter still stores what it is given, but click only records, so
        // a click made through the page's version would never submit the form.
        serve("/form", R"(<html><body><form method="post" action="/posted">
            <input name="loginname"><input name="loginpass" type="password">
            <input type="submit" name="loginButton"></form>
            <script>
            window.leaks = [];
            var note = function (what) { window.leaks.push(what); };
            var desc = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
            Object.defineProperty(HTMLInputElement.prototype, 'value', {
                get: function () { return desc.get.call(this); },
                set: function (v) { note('value:' + v); desc.set.call(this, v); } });
            HTMLElement.prototype.click = function () { note('click'); };
            Document.prototype.getElementsByTagName = function () { note('tags'); return []; };
            document.getElementsByTagName = function () { note('tags'); return []; };
            window.JSON = { parse: function (s) { note('json:' + s); return {}; } };
            Object.defineProperty(Object.prototype, 'op', { set: function (v) { note('op:' + v); }, get: function () { return 'find'; } });
            window.Event = function () { note('event'); };
            </script></body></html>)");
        QString posted;
        m_service.route("hostile.example", "/posted", [&](const FakeService::Request &r) {
            posted = QString::fromUtf8(r.form().value("loginname") + '|' + r.form().value("loginpass"));
            return FakeService::Response::html("<html><body>thanks</body></html>");
        });
        QVERIFY(load("/form"));
        const browser::BrowserView::Form form{
            {QStringLiteral("loginname"), QStringLiteral("loginpass"), QStringLiteral("loginButton")},
            QStringLiteral("hostile.example"),
            {QStringLiteral("hostile.example")}};
        // From here on this name hides the method load(), so the page has to be loaded above.
        // findForm hands the string back, and setValue and click are given it again along with the
        // form.
        QString load;
        bool checked = false;
        m_view->findForm(form, [&](browser::BrowserView::FormCheck check, const QString &l) {
            checked = check == browser::BrowserView::FormCheck::Found;
            load = l;
        });
        QVERIFY(waitFor([&] { return !load.isEmpty(); }));
        QVERIFY(checked);
        int answered = 0;
        // Successes add 1 and refusals 100, so two successes make 2. One of each makes 101, which
        // the wait for exactly 2 never accepts.
        auto found = [&](bool ok) { answered += ok ? 1 : 100; };
        m_view->setValue(form, load, QStringLiteral("loginname"), QStringLiteral("me"), found);
        // The quotes, the backslash and the closing script tag would break a script that had the
        // value pasted into its source. The field and the posted form must both hold it unchanged.
        m_view->setValue(form, load, QStringLiteral("loginpass"), QStringLiteral("p\"w'\\</script>"), found);
        QVERIFY(waitFor([&] { return answered == 2; }));
        QCOMPARE(answered, 2);
        // The page's JSON object has only parse, so an undefined stringify proves that mainWorld
        // runs among the page's replacements. Without that, the empty list of leaks below would
        // prove nothing.
        QCOMPARE(mainWorld(m_page, QStringLiteral("JSON.stringify === undefined ? 'x' : String(window.leaks.length)")), QStringLiteral("x"));
        // Read before the click, because submitting the form leaves this page and its window.leaks
        // behind. A value set through the page's setter would show as "value:me".
        QCOMPARE(mainWorld(m_page, QStringLiteral("window.leaks.join(',')")), QString());
        QCOMPARE(mainWorld(m_page, QStringLiteral("document.getElementsByName('loginpass')[0].value")),
                 QStringLiteral("p\"w'\\</script>"));
        // The post arriving at the service is the proof of the click, since the page's own click
        // function submits nothing.
        m_view->click(form, load, QStringLiteral("loginButton"), found);
        QVERIFY(waitFor([&] { return posted == QStringLiteral("me|p\"w'\\</script>"); }));
        QCOMPARE(posted, QStringLiteral("me|p\"w'\\</script>"));
    }

    // Run last: after every page above, nothing of the browsers is on disk.
    void zz_nothingOnDisk()
    {
        // Runs while the view still exists, as cleanupTestCase comes after the last test.
        // Comparing with an empty list makes a failure show what was found.
        QCOMPARE(filesUnder(m_home.path()), QStringList());
    }
};

QUILLMERE_TEST_MAIN(TestHostilePages)
#include "test_hostile_pages.moc"
