#include "support/FakeService.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include "browser/WebEngineBrowserView.h"

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <csignal>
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
        QVERIFY(m_service.ownPort("refused.example"));
        QVERIFY(m_service.setHostMode("refused.example", FakeService::HostMode::Refuse));
        QVERIFY(m_service.setHostMode("pics.example", FakeService::HostMode::Hold));
        m_service.routeBrowserHere();
        m_service.route("a.example", "/held", [](const FakeService::Request &) {
            FakeService::Response r;
            r.mode = FakeService::Response::Mode::Hang;
            return r;
        });
        for (const int status : {200, 404, 500, 503})
            m_service.route("a.example", "/status" + QByteArray::number(status), [status](const FakeService::Request &) {
                FakeService::Response r = FakeService::Response::html(
                    "<html><body><a href=\"http://a.example/x\">x</a><img src=\"http://pics.example/p.gif\"></body></html>");
                r.status = status;
                return r;
            });
        m_service.route("a.example", "/moved", [](const FakeService::Request &) {
            return FakeService::Response::redirect("http://a.example/status503");
        });
        m_service.route("a.example", "/form", [](const FakeService::Request &) { return FakeService::Response::html(FormPage); });
        m_service.route("a.example", "/busy", [](const FakeService::Request &) { return FakeService::Response::html(BusyPage); });
        m_service.route("b.elsewhere", "/form", [](const FakeService::Request &) { return FakeService::Response::html(FormPage); });
    }

    // Every load ends in one outcome: a completed page, or a failure and why; one replaced by a
    // navigation before it ends has none of its own. A page that pulls in a picture from a host
    // that never answers never completes, unless the view loads documents alone; then it
    // completes with its document, and an error status still tells.
    void loadOutcome_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("documentOnly");
        QTest::addColumn<bool>("replaced"); // by a navigation once the service has the request
        QTest::addColumn<QString>("outcome");
        auto a = [](const char *path) { return QStringLiteral("http://a.example") + QString::fromLatin1(path); };
        auto is = [](const char *why, const QString &at) { return QString::fromLatin1(why) + u' ' + at; };
        QTest::newRow("page, document only") << a("/status200") << true << false << is("complete", a("/status200"));
        QTest::newRow("404, document only") << a("/status404") << true << false << is("HttpError", a("/status404"));
        QTest::newRow("500, document only") << a("/status500") << true << false << is("HttpError", a("/status500"));
        QTest::newRow("redirect to 503") << a("/moved") << true << false << is("HttpError", a("/status503"));
        QTest::newRow("refused") << QStringLiteral("http://refused.example/") << false << false
                                 << QStringLiteral("Unreachable http://refused.example/");
        QTest::newRow("held, replaced") << a("/held") << false << true << QString();
        QTest::newRow("picture held, replaced") << a("/status200") << false << true << QString();
    }

    void loadOutcome()
    {
        QFETCH(QString, address);
        QFETCH(bool, documentOnly);
        QFETCH(bool, replaced);
        QFETCH(QString, outcome);
        browser::WebEngineBrowserView view(&m_host, QStringLiteral("outcome"), {QStringLiteral("http")});
        view.setDocumentOnly(documentOnly);
        QStringList outcomes;
        connect(&view, &browser::BrowserView::documentComplete, this,
                [&](const QString &at) { outcomes << QStringLiteral("complete ") + at; });
        connect(&view, &browser::BrowserView::loadFailed, this, [&](const QString &at, browser::BrowserView::LoadFailure why) {
            outcomes << QString::fromLatin1(QMetaEnum::fromType<browser::BrowserView::LoadFailure>().valueToKey(int(why)))
                            + u' ' + at;
        });
        m_service.clearRequests();
        view.navigate(address);
        if (replaced) {
            QVERIFY(waitFor([&] { return !m_service.requests().isEmpty(); }));
            if (address.endsWith(u"/status200"))
                QVERIFY(waitFor([&] { return !m_service.requestsFor("pics.example").isEmpty(); }));
            QVERIFY(outcomes.isEmpty());
        } else {
            QVERIFY(waitFor([&] { return !outcomes.isEmpty(); }));
        }
        // The next load's outcome comes after anything more of this one's.
        view.navigate(QStringLiteral("http://a.example/form"));
        const QStringList expected = (outcome.isEmpty() ? QStringList() : QStringList{outcome})
                                     + QStringList{QStringLiteral("complete http://a.example/form")};
        QVERIFY2(waitFor([&] { return outcomes.size() >= expected.size(); }), qPrintable(outcomes.join(u" | ")));
        QVERIFY(settle());
        QCOMPARE(outcomes, expected);
        if (documentOnly)
            QVERIFY(m_service.requestsFor("pics.example").isEmpty());
    }

    void deadPage_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("moment");
        // killed before: the renderer is gone when the question is asked.
        // killed while waiting: the question waits behind the page's own script at the kill.
        // killed, then navigated: a question asked as the page comes back goes to its new renderer.
        // killed, then loading: asked once the new page's load has started, before its renderer
        // is there to be named.
        // replaced: the document asked of goes with its renderer on a cross-site navigation.
        // view destroyed: the question waits when the view goes.
        // never navigated: a view that has loaded nothing yet.
        for (const char *op : {"links", "form", "set", "click"})
            for (const char *moment : {"killed before", "killed while waiting", "killed, then navigated",
                                       "killed, then loading", "replaced", "view destroyed", "never navigated"})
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
        // What had been answered when the page that came back completed.
        QStringList answeredAtComplete{QStringLiteral("not completed")};
        if (moment == u"killed before" || moment.startsWith(u"killed, then")) {
            QVERIFY(pid > 0);
            sinceKill.start();
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
            QVERIFY(waitFor([&] { return !gone.isEmpty(); }));
            qInfo("kill to rendererGone: %lld ms", sinceKill.elapsed());
            connect(view, &browser::BrowserView::documentComplete, this,
                    [&] { answeredAtComplete = asked->answers; });
            // The new renderer answers, from the empty document it starts with, before the new
            // page has come.
            if (moment == u"killed, then navigated") {
                view->navigate(QStringLiteral("http://a.example/form"));
            } else if (moment == u"killed, then loading") {
                QSignalSpy started(view->page(), &QWebEnginePage::loadStarted);
                view->navigate(QStringLiteral("http://a.example/form"));
                QVERIFY(waitFor([&] { return !started.isEmpty(); }));
                QVERIFY(answeredAtComplete.contains(QStringLiteral("not completed")));
            }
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
        if (moment.startsWith(u"killed, then")) {
            QVERIFY(waitFor([&] { return !answeredAtComplete.contains(QStringLiteral("not completed")); }));
            QCOMPARE(answeredAtComplete, QStringList{expected});
        }
        if (moment.startsWith(u"killed")) {
            QCOMPARE(gone.size(), 1);
            if (!moment.startsWith(u"killed, then")) {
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
        ask(&view, QStringLiteral("form"), asked);
        QCOMPARE(::kill(pid_t(view.page()->renderProcessPid()), signal), 0);
        QVERIFY(waitFor([&] { return !asked->answers.isEmpty(); }, 10000));
        QCOMPARE(asked->answers, QStringList{nothing(QStringLiteral("form"))});
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toInt(), status);
        QCOMPARE(gone.size(), 1);
    }

    // Questions asked of a dead page are answered in the order asked, each once, and a caller
    // that asks again or deletes the view from an answer is safe.
    // A view in a window being shown starts the engine once that window has shown its first
    // frame: a navigation asked meanwhile loads then; a question asked meanwhile finds no page.
    void engineAfterFirstFrame()
    {
        QWidget window;
        window.resize(300, 200);
        auto *view = new browser::WebEngineBrowserView(&window, QStringLiteral("web1"), {QStringLiteral("http")});
        QSignalSpy complete(view, &browser::BrowserView::documentComplete);
        window.show();
        QVERIFY(!window.windowHandle()->isExposed());
        view->navigate(QStringLiteral("http://a.example/form"));
        QVERIFY2(!window.findChild<QWebEngineView *>(), "the engine's view was made before the window's first frame");
        auto early = std::make_shared<Asked>();
        ask(view, QStringLiteral("links"), early);

        QVERIFY(waitFor([&] { return !complete.isEmpty(); }));
        QCOMPARE(complete.first().at(0).toString(), QStringLiteral("http://a.example/form"));
        QVERIFY(window.windowHandle()->isExposed());
        QCOMPARE(early->answers, QStringList{nothing(QStringLiteral("links"))});
        QVERIFY(window.findChild<QWebEngineView *>());
        auto later = std::make_shared<Asked>();
        ask(view, QStringLiteral("links"), later);
        QVERIFY(waitFor([&] { return !later->answers.isEmpty(); }));
        QCOMPARE(later->answers, QStringList{QStringLiteral("links:http://a.example/x")});
    }

    void answersInOrder()
    {
        auto *view = new browser::WebEngineBrowserView(&m_host, QStringLiteral("web1"), {QStringLiteral("http")});
        QPointer<browser::WebEngineBrowserView> alive(view);
        QVERIFY(load(view, QStringLiteral("http://a.example/busy")));
        QVERIFY(waitBusy(view));
        QStringList order;
        view->findForm(TheForm, [&](browser::BrowserView::FormCheck, const QString &) {
            order << QStringLiteral("form");
            // Asked from an answer, of the dead page: answered too.
            view->links([&](const QStringList &) { order << QStringLiteral("links from form"); });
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
        QCOMPARE(order, (QStringList{QStringLiteral("form"), QStringLiteral("set"), QStringLiteral("click"),
                                     QStringLiteral("links, asked last"), QStringLiteral("links from form")}));
    }
};

QUILLMERE_TEST_MAIN(TestBrowserViewContract)
#include "test_browserview_contract.moc"
