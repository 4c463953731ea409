#pragma once

#include <QString>
#include <QStringList>

namespace collector {

// The result page of the blog search for keyword at result offset. The keyword goes in as the
// list holds it: the browser engine percent-encodes it on the way out.
QString searchPageUrl(const QString &keyword, qint64 offset);

// Whether a link of a result page is a personal blog's address.
bool isBlogAddress(const QString &link);

// The links of a page that are blog addresses, in page order, duplicates kept.
QStringList blogAddresses(const QStringList &links);

// Paging interval in milliseconds for a collection speed code ("1", "2", "3").
int pagingInterval(const QString &collectSpeed);

} // namespace collector
