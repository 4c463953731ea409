#include "app/AddressListModel.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace addresslist {

QList<RowSpan> normalized(QList<RowSpan> spans, qsizetype rowCount)
{
    const int lastRow = int(rowCount) - 1;
    QList<RowSpan> out;
    const auto byFirst = [](const RowSpan &a, const RowSpan &b) { return a.first < b.first; };
    // A drag hands over its rows in order, a million of them after Ctrl+A.
    if (!std::is_sorted(spans.cbegin(), spans.cend(), byFirst))
        std::sort(spans.begin(), spans.end(), byFirst);
    for (RowSpan s : std::as_const(spans)) {
        s.first = std::max(s.first, 0);
        s.last = std::min(s.last, lastRow);
        if (s.first > s.last)
            continue;
        if (!out.isEmpty() && s.first <= out.back().last + 1)
            out.back().last = std::max(out.back().last, s.last);
        else
            out.append(s);
    }
    return out;
}

QString lines(const QStringList &rows, const QList<RowSpan> &spans, QStringView lineEnd)
{
    const QList<RowSpan> runs = normalized(spans, rows.size());
    // One allocation: a million rows appended one by one would grow the text twenty-odd times.
    qsizetype size = 0;
    for (const RowSpan &r : runs)
        for (int i = r.first; i <= r.last; ++i)
            size += rows.at(i).size() + lineEnd.size();
    QString text;
    text.reserve(size);
    for (const RowSpan &r : runs)
        for (int i = r.first; i <= r.last; ++i) {
            text += rows.at(i);
            text += lineEnd;
        }
    return text;
}

} // namespace addresslist

QStringList AddressListModel::mimeTypes() const
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/uri-list")};
}

QMimeData *AddressListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<addresslist::RowSpan> spans;
    spans.reserve(indexes.size());
    for (const QModelIndex &i : indexes)
        if (i.isValid() && i.model() == this)
            spans.append({i.row(), i.row()});
    return mimeDataForSpans(spans);
}

QMimeData *AddressListModel::mimeDataForSpans(const QList<addresslist::RowSpan> &spans) const
{
    const QList<addresslist::RowSpan> runs = addresslist::normalized(spans, m_rows.size());
    if (runs.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(addresslist::lines(m_rows, runs, addresslist::LineEnd));
    QList<QUrl> urls;
    for (const addresslist::RowSpan &r : runs)
        for (int i = r.first; i <= r.last; ++i) {
            const QUrl url(m_rows.at(i));
            if (url.isValid())
                urls.append(url);
        }
    data->setUrls(urls);
    return data;
}
