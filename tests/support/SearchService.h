#pragma once

// The search engine as the collector's end-to-end tests play it on a FakeService.
#include "FakeService.h"

#include <QByteArray>
#include <QList>

#include <functional>

inline const QByteArray Search = "blogsearch.baidu.com";
inline const QByteArray Blog = "blog.sina.com.cn";

// The request the engine sends for keyword at offset: the keyword and the space percent-encoded
// as UTF-8, the rest of the address byte for byte.
QByteArray target(const QByteArray &encodedKeyword, int offset);

// The targets of the result pages asked for so far, in order.
QList<QByteArray> searchTargets(const FakeService &service);

// Starts the service in front of the engine: the result page at each offset as pages makes it, the
// blog's home a plain page. Returns whether it listens, on a port of the search engine's own.
bool startSearchService(FakeService &service, std::function<FakeService::Response(int pn)> pages);
