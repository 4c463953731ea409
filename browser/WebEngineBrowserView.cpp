#include "browser/WebEngineBrowserView.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace browser {
namespace {

QString script(const QString &resource)
{
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing page script %s", qPrintable(resource));
    return QString::fromUtf8(f.readAll());
}

const QString &linksScript()
{
    static const QString s = script(QStringLiteral(":/resources/scripts/links.js")) + QStringLiteral("()");
    return s;
}

const QString &elementsScript()
{
    static const QString s = script(QStringLiteral(":/resources/scripts/elements.js"));
    return s;
}

// A page that nobody watches: it shows no dialogs, opens no windows, is granted nothing, and
// navigates only to the schemes it was given.
class QuietPage : public QWebEnginePage
{
public:
    QuietPage(QWebEngineProfile *profile, const QStringList &schemes, QObject *parent)
        : QWebEnginePage(profile, parent), m_schemes(schemes)
    {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
    }

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return m_schemes.contains(url.scheme(), Qt::CaseInsensitive);
    }

private:
    QStringList m_schemes;
};

} // namespace

QWebEngineProfile *WebEngineBrowserView::sharedProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Parented to the application: it must outlive every page that uses it.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        // Result pages are new every time: a cache would only grow.
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
        QWebEngineSettings *s = profile->settings();
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
        // Nothing a page offers is saved.
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                         [](QWebEngineDownloadRequest *download) { download->cancel(); });
    }
    return profile;
}

WebEngineBrowserView::WebEngineBrowserView(QWidget *parent, const QString &name, const QStringList &pageSchemes)
    : BrowserView(parent),
      m_view(new QWebEngineView(parent)),
      m_page(new QuietPage(sharedProfile(), pageSchemes, this))
{
    setObjectName(name);
    m_view->setObjectName(name);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &load) {
        if (load.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        // Nothing goes back: keeping no history keeps no form data (a password) in memory.
        m_page->history()->clear();
        // A server's error page is a document at its address. When no server answered, the
        // engine shows a page of its own; the engine still reports the address asked for, which
        // must not pass for the page having come.
        const bool engineErrorPage = load.status() == QWebEngineLoadingInfo::LoadFailedStatus
            && load.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain;
        Q_EMIT documentComplete(engineErrorPage ? ErrorPageAddress
                                                : QString::fromLatin1(m_page->url().toEncoded()));
    });
}

WebEngineBrowserView::~WebEngineBrowserView()
{
    // The engine answers pending script calls as the page goes; their callers may be half gone.
    m_alive.reset();
    disconnect(m_page, nullptr, this, nullptr);
    // The page goes before its view, and before the profile.
    if (m_view)
        m_view->setPage(nullptr);
    delete m_page;
}

QWidget *WebEngineBrowserView::widget() { return m_view; }

void WebEngineBrowserView::navigate(const QString &address)
{
    m_page->load(QUrl(address));
}

void WebEngineBrowserView::links(LinksReady done)
{
    std::weak_ptr<int> alive = m_alive;
    m_page->runJavaScript(linksScript(), QWebEngineScript::ApplicationWorld,
                          [alive, done](const QVariant &result) {
                              if (!alive.expired())
                                  done(result.toStringList());
                          });
}

void WebEngineBrowserView::runElements(const QVariantMap &args, std::function<void(const QVariant &)> done)
{
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(args)).toJson(QJsonDocument::Compact);
    const QString call = QStringLiteral("(") + elementsScript() + QStringLiteral(")(")
        + QString::fromUtf8(json) + QStringLiteral(")");
    std::weak_ptr<int> alive = m_alive;
    m_page->runJavaScript(call, QWebEngineScript::ApplicationWorld, [alive, done](const QVariant &result) {
        if (!alive.expired())
            done(result);
    });
}

void WebEngineBrowserView::findElements(const QStringList &names, Missing done)
{
    runElements({{QStringLiteral("op"), QStringLiteral("find")}, {QStringLiteral("names"), names}},
                [names, done](const QVariant &result) {
                    // No answer (no document, a failed script) finds nothing.
                    done(result.isValid() ? result.toStringList() : names);
                });
}

void WebEngineBrowserView::setValue(const QString &name, const QString &value, Found done)
{
    runElements({{QStringLiteral("op"), QStringLiteral("set")}, {QStringLiteral("name"), name},
                 {QStringLiteral("value"), value}},
                [done](const QVariant &result) { done(result.toBool()); });
}

void WebEngineBrowserView::click(const QString &name, Found done)
{
    runElements({{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("name"), name}},
                [done](const QVariant &result) { done(result.toBool()); });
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
