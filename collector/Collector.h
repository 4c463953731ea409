#pragma once

#include "storage/SpeedCode.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QAbstractItemModel;

namespace browser {
class BrowserView;
}

namespace collector {

// The result page of the blog search for keyword at result offset. The keyword goes in as the
// list holds it: the browser engine percent-encodes it on the way out.
QString searchPageUrl(const QString &keyword, qint64 offset);

// Whether a link of a result page is a personal blog's address.
bool isBlogAddress(const QString &link);

// The links of a page that are blog addresses, in page order, duplicates kept.
QStringList blogAddresses(const QStringList &links);

// Paging interval in milliseconds at a collection speed.
int pagingInterval(storage::SpeedCode collectSpeed);

// Pages through the blog search's results in the search browser, one page a timer tick, and
// hands out the blog addresses of every page that completes there.
class Collector : public QObject
{
    Q_OBJECT
public:
    explicit Collector(QObject *parent = nullptr);

    // The browser the result pages load in, and the keywords to search for: the first column of
    // keywords, read afresh at every start and tick.
    void attach(browser::BrowserView *searchBrowser, const QAbstractItemModel *keywords);

    // The paging timer: idle until the first start. Its owner connects timeout() to tick().
    QTimer *timer() { return &m_timer; }

    int keywordIndex() const { return KeywordIndex; }
    qint64 pageOffset() const { return PageOffset; }

    // Starts, or starts again from the first page, at the interval of collectSpeed. The same
    // interval as the running one leaves its countdown alone. With no keyword it changes nothing
    // and tells noKeywords().
    void start(storage::SpeedCode collectSpeed);
    // Asks for the next result page.
    void tick();
    // Takes the blog addresses of the document now in the search browser.
    void harvest();

Q_SIGNALS:
    void harvested(const QStringList &addresses);
    void noKeywords();

private:
    int keywordCount() const;

    QPointer<browser::BrowserView> m_browser;
    QPointer<const QAbstractItemModel> m_keywords;
    QTimer m_timer;
    int KeywordIndex = 0;
    qint64 PageOffset = 0;
};

} // namespace collector
