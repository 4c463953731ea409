/*
 * Lets a test drive a collector by hand: the constructor connects timer and fake browser signals
 * to it, then the test completes pages, ticks, edits the keyword model and reads the addresses
 * emitted.
 */
#include "CollectorRig.h"

namespace {

const QString Base = QStringLiteral("http://blogsearch.baidu.com/s?wd=");
const QString Tail = QStringLiteral("&tn=baidublog&pba=5%3D2&sst=5");

} // namespace

QString expectedPage(const QString &keyword, int offset)
{
    // Nothing is escaped here: keyword x at offset 10 gives "wd=x blog.sina.com.cn&pn=10", then
    // Tail.
    return Base + keyword + QStringLiteral(" blog.sina.com.cn&pn=") + QString::number(offset) + Tail;
}

CollectorRig::CollectorRig()
{
    c.attach(&web2, &keywords);
    // As the window wires them.
    QObject::connect(timer, &QTimer::timeout, &c, &collector::Collector::tick);
    QObject::connect(&web2, &browser::BrowserView::documentComplete, &c, &collector::Collector::harvest);
    QObject::connect(&web2, &browser::BrowserView::loadFailed, &c,
                     [this](const QString &, browser::BrowserView::LoadFailure why) { c.pageFailed(why); });
}

void CollectorRig::completeLast()
{
    // constLast() needs a non-empty list, so before the first navigation this does nothing.
    if (!web2.navigations.isEmpty())
        web2.complete(web2.navigations.constLast());
}

void CollectorRig::pageThenTick()
{
    completeLast();
    c.tick();
}

void CollectorRig::removeFirstKeyword() { keywords.removeRows(0, 1); }

void CollectorRig::addKeyword(const QString &k)
{
    keywords.insertRows(keywords.rowCount(), 1);
    // The row just inserted is the last, hence rowCount() - 1.
    keywords.setData(keywords.index(keywords.rowCount() - 1), k);
}

QStringList CollectorRig::addresses() const
{
    QStringList all;
    // Flattens the list each emission carries; repeated addresses stay.
    for (const QList<QVariant> &signal : harvested)
        all += signal.at(0).toStringList();
    return all;
}
