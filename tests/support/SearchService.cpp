#include "SearchService.h"

QByteArray target(const QByteArray &encodedKeyword, int offset)
{
    return "/s?wd=" + encodedKeyword + "%20blog.sina.com.cn&pn=" + QByteArray::number(offset)
           + "&tn=baidublog&pba=5%3D2&sst=5";
}

QList<QByteArray> searchTargets(const FakeService &service)
{
    QList<QByteArray> targets;
    for (const FakeService::Request &r : service.requestsFor(Search))
        if (r.path == "/s")
            targets.append(r.target);
    return targets;
}
