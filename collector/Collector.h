#pragma once

#include "storage/SpeedCode.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "browser/BrowserView.h"

class QAbstractItemModel;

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
// hands out the blog addresses of every page that completes there. A tick that finds the page
// it asked for still on its way lets it come: the next page is asked for once it has ended, and
// the countdown starts again from there, so requests are never closer than the interval. A page
// still on its way at the GiveUpTicks-th tick after it was asked for is given up.
class Collector : public QObject
{
    Q_OBJECT
public:
    static constexpr int GiveUpTicks = 4;

    explicit Collector(QObject *parent = nullptr);

    // The browser the result pages load in, and the keywords to search for: the first column of
    // keywords, read afresh at every start and tick. The browser loads result pages as their
    // documents alone: what they pull in from other hosts carries no result.
    void attach(browser::BrowserView *searchBrowser, const QAbstractItemModel *keywords);

    // The paging timer: idle until the first start. Its owner connects timeout() to tick().
    QTimer *timer() { return &m_timer; }

    int keywordIndex() const { return KeywordIndex; }
    qint64 pageOffset() const { return PageOffset; }

    // Starts, or starts again from the first page, at the interval of collectSpeed. The same
    // interval as the running one leaves its countdown alone. With no keyword it changes nothing
    // and tells noKeywords().
    void start(storage::SpeedCode collectSpeed);
    // Asks for the next result page, unless the last one is still on its way.
    void tick();
    // A page completed: takes the blog addresses of the document now in the search browser.
    void harvest();
    // The page ended without completing (an error page, no server): it gives no addresses.
    void pageFailed(browser::BrowserView::LoadFailure why);

Q_SIGNALS:
    void harvested(const QStringList &addresses);
    void noKeywords();

private:
    int keywordCount() const;
    void nextPage();
    void pageEnded();

    QPointer<browser::BrowserView> m_browser;
    QPointer<const QAbstractItemModel> m_keywords;
    QTimer m_timer;
    int KeywordIndex = 0;
    qint64 PageOffset = 0;
    bool m_loading = false; // the page asked for last has not ended
    int m_ticksWaited = 0;  // ticks that found it on its way
    bool m_tickOwed = false;
};

} // namespace collector
