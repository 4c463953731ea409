#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

namespace browser {

// What every page of the program shares, whatever its view: the text of its scripts, the 2x
// pictures, what a page may do, and the one profile.

// The text of resources/scripts/<name>.js, read once.
const QString &pageScript(const QString &name);

// The program's pictures that have a 2x variant beside them (Qt's NAME@2x.EXT), by address.
QJsonObject pictureVariants();

// The one off-the-record profile of the process: cookies and cache in memory only, nothing a
// page offers saved.
QWebEngineProfile *quietProfile();

// A page that nobody watches: it shows no dialogs, opens no windows, is granted nothing, and
// navigates only to the schemes it was given.
class QuietPage : public QWebEnginePage
{
public:
    QuietPage(QWebEngineProfile *profile, const QStringList &schemes, QObject *parent);

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override;

private:
    QStringList m_schemes;
};

// Lets a page's own document through and refuses everything it would pull in. Asked on the GUI
// thread, for this page's requests only.
class DocumentOnly : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

} // namespace browser
