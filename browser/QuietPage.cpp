#include "browser/QuietPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace browser {

const QString &pageScript(const QString &name)
{
    static QHash<QString, QString> scripts;
    auto it = scripts.find(name);
    if (it == scripts.end()) {
        const QString resource = QStringLiteral(":/resources/scripts/") + name + QStringLiteral(".js");
        QFile f(resource);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("missing page script %s", qPrintable(resource));
        it = scripts.insert(name, QString::fromUtf8(f.readAll()));
    }
    return *it;
}

QJsonObject pictureVariants()
{
    QJsonObject variants;
    const QDir pictures(QStringLiteral(":/resources"));
    for (const QString &name : pictures.entryList({QStringLiteral("*@2x.*")}, QDir::Files)) {
        const QString plain = QString(name).replace(QStringLiteral("@2x."), QStringLiteral("."));
        if (pictures.exists(plain))
            variants.insert(QStringLiteral("qrc:/resources/") + plain, QStringLiteral("qrc:/resources/") + name);
    }
    return variants;
}

QWebEngineProfile *quietProfile()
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

QuietPage::QuietPage(QWebEngineProfile *profile, const QStringList &schemes, QObject *parent)
    : QWebEnginePage(profile, parent), m_schemes(schemes)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
}

bool QuietPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    return m_schemes.contains(url.scheme(), Qt::CaseInsensitive);
}

void DocumentOnly::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        info.block(true);
}

} // namespace browser
