#pragma once

#include "browser/BrowserView.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

// A browser without an engine: the test sets the current document and raises page-complete
// events itself; every request the program makes is recorded.
class FakeBrowserView : public browser::BrowserView
{
    Q_OBJECT
public:
    explicit FakeBrowserView(QWidget *parent, const QString &name);
    ~FakeBrowserView() override;

    QWidget *widget() override { return m_widget; }
    void navigate(const QString &address) override;
    void links(LinksReady done) override;
    void findForm(const Form &form, Checked done) override;
    void setValue(const Form &form, const QString &load, const QString &name, const QString &value,
                  Found done) override;
    void click(const Form &form, const QString &load, const QString &name, Found done) override;
    void setDocumentOnly(bool on) override { documentOnly = on; }

    // The current document.
    QStringList documentLinks;
    QHash<QString, QString> fields; // element name -> value; only these exist
    QStringList clickable;          // names of elements that can be clicked
    // Where the document is, where the form holding fields and clickable posts, and which of
    // them belong to another form instead.
    QString address = QStringLiteral("http://blog.sina.com.cn/");
    QString formAction = QStringLiteral("http://login.sina.com.cn/sso/login.php?client=ssologin");
    QStringList otherForm;
    // The page moves on to another document, the same form in it: what the last one was asked
    // is not done in this one.
    void replaceDocument() { ++m_document; }

    // What the program did.
    QStringList navigations;
    QStringList clicks;
    // Every question, as asked: "links", "form", "set <name>", "click <name>".
    QStringList questions;
    bool documentOnly = false;

    // How the load at address ends, as the engine tells it.
    void complete(const QString &address) { Q_EMIT documentComplete(address); }
    void fail(const QString &address, LoadFailure why) { Q_EMIT loadFailed(address, why); }

    // Answers arrive at once, unless deferred: then each waits, in order, for answerNext(), as
    // the engine's do until the page has run the call. Those still waiting when the view goes
    // are answered with nothing.
    bool deferAnswers = false;
    qsizetype pendingAnswers() const { return m_pending.size(); }
    void answerNext();

    // The page's renderer ends, as the engine tells it: the document is gone, rendererGone(),
    // then every question still waiting is answered with nothing, and so is every later one
    // until the next navigate() (at once, or deferred like any other answer).
    void killRenderer();
    bool rendererAlive() const { return !m_dead; }

private:
    // run(live): live is false when the document asked of is gone.
    void answer(std::function<void(bool live)> run);
    FormCheck check(const Form &form) const;
    QString load() const;

    struct Pending
    {
        int renderer;
        std::function<void()> run;
    };

    QPointer<QWidget> m_widget;
    QList<Pending> m_pending;
    int m_renderer = 0; // the renderers ended so far
    int m_document = 0;
    bool m_dead = false;
};

// Factory for windows under test; remembers what it made.
struct FakeBrowsers
{
    QHash<QString, FakeBrowserView *> made;
    browser::BrowserFactory factory();
    FakeBrowserView *operator[](const QString &name) const { return made.value(name); }
};
