#include "browser/WebEngineBrowserView.h"

#include "browser/Engine.h"
#include "browser/QuietPage.h"

#include <algorithm>
#include <utility>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QWindow>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace browser {
namespace {

QVariantMap formArgument(const BrowserView::Form &form)
{
    return {{QStringLiteral("names"), form.elements},
            {QStringLiteral("pageHost"), form.pageHost},
            {QStringLiteral("postHosts"), form.postHosts}};
}

} // namespace

QWebEngineProfile *WebEngineBrowserView::sharedProfile() { return quietProfile(); }

WebEngineBrowserView::WebEngineBrowserView(QWidget *parent, const QString &name, const QStringList &pageSchemes)
    : BrowserView(parent), m_schemes(pageSchemes), m_host(new QWidget(parent))
{
    setObjectName(name);
    m_host->setObjectName(name);
    auto *layout = new QVBoxLayout(m_host);
    layout->setContentsMargins(0, 0, 0, 0);
    // The engine's view draws through OpenGL, and a window that meets such a child only once it
    // is on screen replaces its native window (an unmap, a new map, a blank moment). A child of the
    // same kind, never shown, sets the window up for it from the start. Where OpenGL cannot run (the
    // application's shared context failed), the engine draws without it and nothing is replaced.
    const QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    if (shared && shared->isValid()) {
        auto *composition = new QOpenGLWidget(m_host);
        composition->setObjectName(QStringLiteral("composition"));
        composition->hide();
    }
}

WebEngineBrowserView::~WebEngineBrowserView()
{
    // Every question still open is answered now, while its callers can still be told.
    m_dead = true;
    loseWaiting([](quint64, const Question &) { return true; });
    deliver();
    if (!m_page)
        return;
    disconnect(m_page, nullptr, this, nullptr);
    // The page goes before its view, and before the profile.
    if (m_view)
        m_view->setPage(nullptr);
    delete m_page;
}

QWidget *WebEngineBrowserView::widget() { return m_host; }

QWebEnginePage *WebEngineBrowserView::page()
{
    startEngine();
    return m_page;
}

void WebEngineBrowserView::startEngine()
{
    if (m_page)
        return;
    if (m_awaitedWindow)
        m_awaitedWindow->removeEventFilter(this);
    m_awaitedWindow = nullptr;
    m_page = new QuietPage(sharedProfile(), m_schemes, this);
    if (m_schemes.contains(QStringLiteral("qrc"))) {
        // At 2x the program's own pictures are drawn from 2x pixels, as the windows' are.
        QWebEngineScript sharp;
        sharp.setName(QStringLiteral("sharp"));
        sharp.setWorldId(QWebEngineScript::ApplicationWorld);
        sharp.setInjectionPoint(QWebEngineScript::DocumentReady);
        sharp.setRunsOnSubFrames(false);
        sharp.setSourceCode(QStringLiteral("(") + pageScript(QStringLiteral("sharp")) + QStringLiteral(")(")
                            + QString::fromUtf8(QJsonDocument(pictureVariants()).toJson(QJsonDocument::Compact))
                            + QStringLiteral(")"));
        m_page->scripts().insert(sharp);
    }
    if (m_documentOnly)
        m_page->setUrlRequestInterceptor(m_documentOnly);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEngineBrowserView::documentLoaded);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &WebEngineBrowserView::rendererEnded);
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this, &answerProxy);
    if (!m_host)
        return;
    m_view = new QWebEngineView(m_host);
    m_view->setObjectName(objectName());
    m_view->setAccessibleName(m_host->accessibleName());
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setPage(m_page);
    m_host->layout()->addWidget(m_view);
    m_view->show();
    if (!m_firstAddress.isEmpty())
        m_page->load(QUrl(std::exchange(m_firstAddress, QString())));
}

// At once where no window waits to be shown; otherwise in the turn after its first frame, or after
// a bound where the window system never shows it.
void WebEngineBrowserView::startWhenShown()
{
    if (m_page || m_awaitedWindow)
        return;
    QWidget *top = m_host ? m_host->window() : nullptr;
    QWindow *window = top ? top->windowHandle() : nullptr;
    if (!window || !top->isVisible() || window->isExposed()) {
        startEngine();
        return;
    }
    m_awaitedWindow = window;
    window->installEventFilter(this);
    QTimer::singleShot(FirstFrameBoundMs, this, &WebEngineBrowserView::startEngine);
}

bool WebEngineBrowserView::eventFilter(QObject *watched, QEvent *event)
{
    // The window paints and flushes its first frame while it handles this event.
    if (watched == m_awaitedWindow && event->type() == QEvent::Expose && m_awaitedWindow->isExposed())
        QTimer::singleShot(0, this, &WebEngineBrowserView::startEngine);
    return BrowserView::eventFilter(watched, event);
}

void WebEngineBrowserView::navigate(const QString &address)
{
    // A load makes a new renderer when the last one is gone.
    m_dead = false;
    if (!m_page) {
        m_firstAddress = address;
        startWhenShown();
        return;
    }
    m_page->load(QUrl(address));
}

void WebEngineBrowserView::setDocumentOnly(bool on)
{
    if (on && !m_documentOnly)
        m_documentOnly = new DocumentOnly(this);
    // A page still to be made takes it when it is.
    if (m_page)
        m_page->setUrlRequestInterceptor(on ? m_documentOnly : nullptr);
    if (!on)
        delete std::exchange(m_documentOnly, nullptr);
}

void WebEngineBrowserView::documentLoaded(const QWebEngineLoadingInfo &load)
{
    if (load.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        ++m_navigations;
        return;
    }
    // The engine answers a question before the page that replaces the document it was asked of
    // completes, unless that document went with its renderer: such answers never come.
    const qint64 renderer = m_page->renderProcessPid();
    const bool finished = load.status() != QWebEngineLoadingInfo::LoadStoppedStatus;
    for (auto &[id, q] : m_questions)
        if (q.renderer == 0 && renderer != 0)
            q.renderer = renderer;
    loseWaiting([&](quint64, const Question &q) {
        return (renderer != 0 && q.renderer != renderer) || (finished && q.navigation < m_navigations);
    });
    QPointer<WebEngineBrowserView> self(this);
    deliver();
    if (!self)
        return;
    // Nothing goes back: keeping no history keeps no form data (a password) in memory.
    m_page->history()->clear();
    // The engine reports the address asked for, also when it shows a page of its own.
    const QString address = QString::fromLatin1(
        (load.status() == QWebEngineLoadingInfo::LoadSucceededStatus ? m_page->url() : load.url()).toEncoded());
    switch (load.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        Q_EMIT documentComplete(address);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        Q_EMIT loadFailed(address, LoadFailure::Stopped);
        break;
    default:
        Q_EMIT loadFailed(address, load.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
                                       ? LoadFailure::HttpError
                                       : LoadFailure::Unreachable);
        break;
    }
}

// Whatever the engine says of why: the page is gone until the next navigate().
void WebEngineBrowserView::rendererEnded()
{
    m_dead = true;
    loseWaiting([](quint64, const Question &) { return true; });
    QPointer<WebEngineBrowserView> self(this);
    Q_EMIT rendererGone();
    // Not from within the engine's own report: a caller may open a modal notice.
    if (self)
        QTimer::singleShot(0, this, &WebEngineBrowserView::deliver);
}

void WebEngineBrowserView::runScript(const QString &name, const QVariantMap &args,
                                     std::function<void(const QVariant &)> done)
{
    const quint64 id = ++m_lastQuestion;
    m_questions.emplace(id, Question{std::move(done), m_page ? m_page->renderProcessPid() : 0, m_navigations, false, {}});
    // No engine yet: no page to ask.
    if (m_dead || !m_page) {
        m_questions.at(id).ready = true;
        QTimer::singleShot(0, this, &WebEngineBrowserView::deliver);
        return;
    }
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(args)).toJson(QJsonDocument::Compact);
    const QString call = QStringLiteral("(") + pageScript(name) + QStringLiteral(")(") + QString::fromUtf8(json)
                         + QStringLiteral(")");
    QPointer<WebEngineBrowserView> self(this);
    m_page->runJavaScript(call, QWebEngineScript::ApplicationWorld, [self, id](const QVariant &result) {
        if (self)
            self->answered(id, result);
    });
}

void WebEngineBrowserView::answered(quint64 id, const QVariant &result)
{
    auto it = m_questions.find(id);
    // Already answered: its document was gone.
    if (it == m_questions.end())
        return;
    it->second.ready = true;
    it->second.result = result;
    // The page answers in the order asked: one asked before this and still waiting never will be.
    loseWaiting([id](quint64 earlier, const Question &) { return earlier < id; });
    deliver();
}

void WebEngineBrowserView::loseWaiting(const std::function<bool(quint64 id, const Question &)> &lost)
{
    for (auto &[id, q] : m_questions)
        if (!q.ready && lost(id, q)) {
            q.ready = true;
            q.result = QVariant();
        }
}

// Hands out the answers that are in, in the order asked. A caller may ask again or delete the
// view from its callback: each answer leaves the list before it is handed out.
void WebEngineBrowserView::deliver()
{
    QPointer<WebEngineBrowserView> self(this);
    while (self) {
        auto it = std::find_if(m_questions.begin(), m_questions.end(), [](const auto &e) { return e.second.ready; });
        if (it == m_questions.end())
            return;
        auto answer = std::move(it->second.answer);
        const QVariant result = std::move(it->second.result);
        m_questions.erase(it);
        answer(result);
    }
}

void WebEngineBrowserView::links(LinksReady done)
{
    runScript(QStringLiteral("links"), {}, [done](const QVariant &result) { done(result.toStringList()); });
}

void WebEngineBrowserView::findForm(const Form &form, Checked done)
{
    // Offered to a document that has no identity yet; one that has keeps its own.
    const QString load = QUuid::createUuid().toString(QUuid::WithoutBraces);
    runScript(QStringLiteral("elements"),
              {{QStringLiteral("op"), QStringLiteral("form")}, {QStringLiteral("form"), formArgument(form)}, {QStringLiteral("load"), load}},
              [done](const QVariant &result) {
                  const QString answer = result.typeId() == QMetaType::QString ? result.toString() : QString();
                  if (answer == u"foreign")
                      done(FormCheck::Foreign, QString());
                  else if (answer.isEmpty() || answer == u"missing")
                      done(FormCheck::Missing, QString());
                  else
                      done(FormCheck::Found, answer);
              });
}

void WebEngineBrowserView::setValue(const Form &form, const QString &load, const QString &name, const QString &value,
                                    Found done)
{
    runScript(QStringLiteral("elements"),
              {{QStringLiteral("op"), QStringLiteral("set")},
               {QStringLiteral("form"), formArgument(form)},
               {QStringLiteral("load"), load},
               {QStringLiteral("name"), name},
               {QStringLiteral("value"), value}},
              [done](const QVariant &result) { done(result.typeId() == QMetaType::Bool && result.toBool()); });
}

void WebEngineBrowserView::click(const Form &form, const QString &load, const QString &name, Found done)
{
    runScript(QStringLiteral("elements"),
              {{QStringLiteral("op"), QStringLiteral("click")},
               {QStringLiteral("form"), formArgument(form)},
               {QStringLiteral("load"), load},
               {QStringLiteral("name"), name}},
              [done](const QVariant &result) { done(result.typeId() == QMetaType::Bool && result.toBool()); });
}

BrowserFactory webEngineBrowserFactory()
{
    return [](QWidget *parent, const QString &name) -> BrowserView * {
        const QStringList schemes = name == u"webad"
                                        ? QStringList{QStringLiteral("qrc"), QStringLiteral("about")}
                                        : QStringList{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("about"),
                                                      QStringLiteral("data"), QStringLiteral("blob")};
        return new WebEngineBrowserView(parent, name, schemes);
    };
}

} // namespace browser
