#include "collector/Collector.h"

#include "browser/BrowserView.h"
#include "resources/ServiceUrls.h"

#include <QAbstractItemModel>

namespace collector {

QString searchPageUrl(const QString &keyword, qint64 offset)
{
    return resources::BlogSearchBase + keyword + u' ' + resources::BlogHost + QStringLiteral("&pn=")
           + QString::number(offset) + QStringLiteral("&tn=baidublog&pba=5%3D2&sst=5");
}

bool isBlogAddress(const QString &link)
{
    return link.contains(resources::BlogHomeUrl) && !link.contains(u"htm") && link.size() > 25
           && !link.contains(u"lm");
}

QStringList blogAddresses(const QStringList &links)
{
    QStringList kept;
    for (const QString &link : links)
        if (isBlogAddress(link))
            kept.append(link);
    return kept;
}

int pagingInterval(storage::SpeedCode collectSpeed)
{
    switch (collectSpeed) {
    case storage::SpeedCode::Slow:
        return 6000;
    case storage::SpeedCode::Normal:
        return 4000;
    case storage::SpeedCode::Fast:
        break;
    }
    return 3000;
}

Collector::Collector(QObject *parent) : QObject(parent)
{
    // A running zero-interval timer would fire at every turn of the event loop: it stays
    // stopped until a start gives it an interval.
    m_timer.setObjectName(QStringLiteral("Timer1"));
}

void Collector::attach(browser::BrowserView *searchBrowser, const QAbstractItemModel *keywords)
{
    m_browser = searchBrowser;
    m_keywords = keywords;
    if (m_browser)
        m_browser->setDocumentOnly(true);
}

int Collector::keywordCount() const { return m_keywords ? m_keywords->rowCount() : 0; }

void Collector::start(storage::SpeedCode collectSpeed)
{
    // Nothing to search for: say so rather than page through nothing.
    if (keywordCount() == 0) {
        Q_EMIT noKeywords();
        return;
    }
    if (!m_browser)
        return;
    const int interval = pagingInterval(collectSpeed);
    if (!m_timer.isActive() || m_timer.interval() != interval)
        m_timer.start(interval);
    KeywordIndex = 0;
    PageOffset = 0;
    m_loading = true;
    m_ticksWaited = 0;
    m_tickOwed = false;
    m_browser->navigate(searchPageUrl(m_keywords->index(0, 0).data().toString(), 0));
}

void Collector::tick()
{
    if (m_loading && ++m_ticksWaited < GiveUpTicks) {
        m_tickOwed = true;
        return;
    }
    nextPage();
}

void Collector::nextPage()
{
    m_tickOwed = false;
    m_ticksWaited = 0;
    PageOffset += 10;
    // The list may have been emptied since the start: the count goes on, nothing is asked.
    if (KeywordIndex >= keywordCount() || !m_browser) {
        m_loading = false;
        return;
    }
    m_loading = true;
    m_browser->navigate(searchPageUrl(m_keywords->index(KeywordIndex, 0).data().toString(), PageOffset));
}

// The tick that waited for this page is owed now, and the countdown starts from it.
void Collector::pageEnded()
{
    m_loading = false;
    if (!m_tickOwed)
        return;
    if (m_timer.isActive())
        m_timer.start();
    nextPage();
}

void Collector::pageFailed(browser::BrowserView::LoadFailure why)
{
    // A page given up, or replaced by a start: the page asked for since is still on its way.
    if (why != browser::BrowserView::LoadFailure::Stopped)
        pageEnded();
}

void Collector::harvest()
{
    if (!m_browser)
        return;
    QPointer<Collector> self(this);
    m_browser->links([self](const QStringList &links) {
        if (!self)
            return;
        const QStringList addresses = blogAddresses(links);
        if (!addresses.isEmpty())
            Q_EMIT self->harvested(addresses);
    });
    pageEnded();
}

} // namespace collector
