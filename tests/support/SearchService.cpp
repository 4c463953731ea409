/*
 * Builds the request addresses expected of the collector, and sets up a FakeService that answers
 * for the search engine and the blog.
 */
#include "SearchService.h"

#include <QUrlQuery>

QByteArray target(const QByteArray &encodedKeyword, int offset)
{
    // The keyword must arrive already encoded: "abc" at offset 10 gives
    // "/s?wd=abc%20blog.sina.com.cn&pn=10" and then the fixed tail.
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

bool startSearchService(FakeService &service, std::function<FakeService::Response(int pn)> pages)
{
    if (!service.start() || !service.ownPort(Search))
        return false;
    service.routeBrowserHere();
    service.route(Search, "/s", [pages](const FakeService::Request &r) {
        // A missing or non-numeric pn becomes 0, so pages is asked for offset 0.
        return pages(QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(QStringLiteral("pn")).toInt());
    });
    service.route(Blog, "/", [](const FakeService::Request &) { return FakeService::Response::html("<html><body>home</body></html>"); });
    return true;
}
