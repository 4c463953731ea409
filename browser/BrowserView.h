#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace browser {

// What the program asks of one embedded browser. Everything is asynchronous: calls return at
// once, answers arrive later on the GUI thread. Calls made on one view run in the order made,
// on the document that is current when they run, and are answered in that order.
//
// Every question (links, findForm, setValue, click) is answered exactly once: never twice, never
// after the view is gone. When the page cannot answer, the answer is "nothing" (no links, Missing,
// false): its renderer ended before or while it was asked, the document asked was replaced by one
// in another renderer, or the view is being destroyed. When it comes: within AnswerBoundMs of
// rendererGone(); before the documentComplete() of the page that replaced the document; from
// within the destructor. The view answers these itself: the engine never answers a question to
// a dead page.
class BrowserView : public QObject
{
    Q_OBJECT
public:
    using Found = std::function<void(bool found)>;
    using LinksReady = std::function<void(const QStringList &links)>;

    // A form to fill, and where it may be filled: its elements all belong to one form that posts
    // to one of postHosts, on a page whose own address, after any redirect, is at pageHost over
    // http or https. An element is the first one whose name or id equals the text: the service's
    // form has served both ways over the years.
    struct Form
    {
        QStringList elements;
        QString pageHost;
        QStringList postHosts;
    };
    enum class FormCheck { Found,
                           Missing,
                           Foreign };
    Q_ENUM(FormCheck)
    // load: the identity of the document the form was found in; empty unless Found.
    using Checked = std::function<void(FormCheck check, const QString &load)>;

    // The bound, in milliseconds, from rendererGone() to the "nothing" answer of every question
    // pending then or asked while the page is dead. The answers come in the same turn of the
    // event loop or the next, so the figure is margin for a loaded machine; the engine itself
    // reports a killed renderer within tens of milliseconds. A sign-in press on a dead page
    // must end in its notice before the user wonders: well under a second.
    static constexpr int AnswerBoundMs = 500;

    // Why a load ended without a page: it was stopped before it ended (the page sent itself to a
    // download, say); no server answered (refused, unresolved, reset, the engine's own time-out),
    // so the engine shows a page of its own; the server answered with an error status (4xx,
    // 5xx), whatever its body holds.
    enum class LoadFailure { Stopped,
                             Unreachable,
                             HttpError };
    Q_ENUM(LoadFailure)

    using QObject::QObject;
    ~BrowserView() override = default;

    // The widget to place in the window.
    virtual QWidget *widget() = 0;

    // Starts loading the address; the page arrives later through documentComplete(), or the
    // load ends in loadFailed(): one of the two, once. A load that a later navigate() replaces
    // before it ends has none of its own: the engine tells the two as one, the later one.
    // After rendererGone() this is what brings the page back.
    virtual void navigate(const QString &address) = 0;

    // From the next load on, a page is its own document alone: nothing it pulls in (pictures,
    // frames, scripts, style sheets, fonts) is fetched, so the page completes once its text has
    // arrived, however slow the hosts it names. The engine tells a page's status only when its
    // whole load ends, so this, not an early look at a half-loaded page, is what lets a page
    // count as arrived and still be told from an error page.
    virtual void setDocumentOnly(bool on) = 0;

    // The current document's links (<a href>, <area href>), absolute, in document order.
    virtual void links(LinksReady done) = 0;

    // Looks for the form and checks where it is and where it posts, in one run in the page, so
    // that the page cannot change one between the two: an element not there (or no page at all)
    // is Missing, all there but not where the form may be filled is Foreign. A document keeps
    // its identity; any other document, the same address loaded again included, has another.
    virtual void findForm(const Form &form, Checked done) = 0;
    // Set an element's value, or click it, in the form findForm found: only in the document load
    // names, and only while the form still passes findForm's checks there; false otherwise, and
    // the page is not touched.
    virtual void setValue(const Form &form, const QString &load, const QString &name, const QString &value,
                          Found done) = 0;
    virtual void click(const Form &form, const QString &load, const QString &name, Found done) = 0;

Q_SIGNALS:
    // A page completed: its document and everything it pulled in arrived, and the server
    // answered with a status below 400. The address as the engine encodes it (percent-encoded,
    // never decoded), so it compares exactly with the built-in addresses; after a redirect, the
    // last address. A stopped load, the engine's own error page and a server's error page are
    // never a completed page: they end in loadFailed().
    void documentComplete(const QString &address);

    // A load ended without a page, and why. The address is the one the load was at (asked for,
    // or redirected to).
    void loadFailed(const QString &address, browser::BrowserView::LoadFailure why);

    // The page's renderer ended, whatever the reason (crashed, killed, out of memory): the
    // document is gone, questions get "nothing" until the next navigate(). Emitted before the
    // questions that were pending are answered, so a page that is brought back at once is on
    // its way before any caller hears its question was lost.
    void rendererGone();
};

// Creates the browser named objectName, its widget a child of parent.
using BrowserFactory = std::function<BrowserView *(QWidget *parent, const QString &objectName)>;

} // namespace browser
