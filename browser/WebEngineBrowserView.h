#pragma once

#include "browser/BrowserView.h"

#include <QPointer>
#include <QVariant>
#include <map>

class QWebEnginePage;
class QWebEngineLoadingInfo;
class QWindow;
class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;
class QWebEngineView;

namespace browser {

// A BrowserView over a Qt WebEngine view. The program's scripts run in their own script world, so
// a page's scripts can neither see nor change them, and take their values as JSON.
//
// The engine is the slowest thing a start does, and nothing of it is seen before a page paints:
// a view in a window being shown starts it only once that window has shown its first frame. Until
// then its widget is an empty place, a navigation waits for the engine, and a question finds no
// page (as before the first page has come).
class WebEngineBrowserView : public BrowserView
{
    Q_OBJECT
public:
    // pageSchemes: the address schemes the page may navigate its frames to.
    WebEngineBrowserView(QWidget *parent, const QString &name, const QStringList &pageSchemes);
    ~WebEngineBrowserView() override;

    QWidget *widget() override;
    void navigate(const QString &address) override;
    void links(LinksReady done) override;
    void findForm(const Form &form, Checked done) override;
    void setValue(const Form &form, const QString &load, const QString &name, const QString &value,
                  Found done) override;
    void click(const Form &form, const QString &load, const QString &name, Found done) override;
    void setDocumentOnly(bool on) override;

    // Starts the engine for this view if it has not started.
    QWebEnginePage *page();

    // The longest a view in a window being shown waits for that window's first frame.
    static constexpr int FirstFrameBoundMs = 1000;

    // The one off-the-record profile of the process: cookies and cache in memory only.
    static QWebEngineProfile *sharedProfile();

private:
    // One question to the page, until its caller has the answer.
    struct Question
    {
        std::function<void(const QVariant &)> answer; // an invalid value: the page cannot answer
        qint64 renderer;                              // the one asked; 0 for the one to come
        quint64 navigation;                           // navigations started before it was asked
        bool ready = false;
        QVariant result;
    };

    // Runs resources/scripts/<name>.js, a function of one JSON argument, on the current document.
    void runScript(const QString &name, const QVariantMap &args, std::function<void(const QVariant &)> done);
    void answered(quint64 id, const QVariant &result);
    void loseWaiting(const std::function<bool(quint64 id, const Question &)> &lost);
    void deliver();
    void rendererEnded();
    void documentLoaded(const QWebEngineLoadingInfo &load);
    void startEngine();
    void startWhenShown();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::map<quint64, Question> m_questions;
    quint64 m_lastQuestion = 0;
    quint64 m_navigations = 0;
    // No renderer until the next navigate(): questions get nothing.
    bool m_dead = false;
    QStringList m_schemes;
    // The place in the window; the engine's view fills it once made. The window may delete it first.
    QPointer<QWidget> m_host;
    QPointer<QWebEngineView> m_view;
    QWebEnginePage *m_page = nullptr;
    // The first frame of this window is awaited before the engine starts.
    QPointer<QWindow> m_awaitedWindow;
    QString m_firstAddress;
    // Loads documents alone (setDocumentOnly).
    QWebEngineUrlRequestInterceptor *m_documentOnly = nullptr;
};

// Makes the program's browsers: the banner may show the program's own pictures; the two hidden
// browsers reach the web only.
BrowserFactory webEngineBrowserFactory();

} // namespace browser
