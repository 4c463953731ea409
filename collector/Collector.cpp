#include "collector/Collector.h"

#include "app/ServiceUrls.h"

namespace collector {

QString searchPageUrl(const QString &keyword, qint64 offset)
{
    return service::BlogSearchBase + keyword + u' ' + service::BlogHost + QStringLiteral("&pn=")
        + QString::number(offset) + QStringLiteral("&tn=baidublog&pba=5%3D2&sst=5");
}

bool isBlogAddress(const QString &link)
{
    return link.contains(service::BlogHomeUrl) && !link.contains(u"htm") && link.size() > 25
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

int pagingInterval(const QString &collectSpeed)
{
    if (collectSpeed == u"1")
        return 6000;
    if (collectSpeed == u"2")
        return 4000;
    return 3000;
}

} // namespace collector
