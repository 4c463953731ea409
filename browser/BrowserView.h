#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace browser {

// What the program asks of one embedded browser. Everything is asynchronous: calls return at
// once, answers arrive later on the GUI thread. Calls made on one view run in the order made,
// on the document that is current when they run.
class BrowserView : public QObject
{
    Q_OBJECT
public:
    using Found = std::function<void(bool found)>;
    using LinksReady = std::function<void(const QStringList &links)>;
    using Missing = std::function<void(const QStringList &missing)>;

    using QObject::QObject;
    ~BrowserView() override = default;

    // The widget to place in the window.
    virtual QWidget *widget() = 0;

    // Starts loading the address; the page arrives later through documentComplete().
    virtual void navigate(const QString &address) = 0;

    // The current document's links (<a href>, <area href>), absolute, in document order.
    virtual void links(LinksReady done) = 0;

    // An element is the first one whose name or id equals the text: the service's form has
    // served both ways over the years.
    virtual void findElements(const QStringList &names, Missing done) = 0;
    virtual void setValue(const QString &name, const QString &value, Found done) = 0;
    virtual void click(const QString &name, Found done) = 0;

Q_SIGNALS:
    // A document finished loading; address as the engine encodes it (percent-encoded, never
    // decoded), so it compares exactly with the built-in addresses. A server's error page comes
    // at its own address; when no server answered, the address is that of the engine's own
    // error page, never the one asked for.
    void documentComplete(const QString &address);
};

// Creates the browser named objectName, its widget a child of parent.
using BrowserFactory = std::function<BrowserView *(QWidget *parent, const QString &objectName)>;

} // namespace browser
