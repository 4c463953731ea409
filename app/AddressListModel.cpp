#include "app/AddressListModel.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Whether the address holds only characters that an encoded address carries as they are.
bool isEncoded(QStringView address)
{
    static const auto allowed = [] {
        std::array<bool, 128> a{};
        for (char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=%"))
            a[uchar(c)] = true;
        return a;
    }();
    for (QChar c : address)
        if (c.unicode() >= 128 || !allowed[c.unicode()])
            return false;
    return !address.isEmpty();
}

// Appends the address as a link and a line end. The engine hands over addresses already
// encoded; only an odd one goes through QUrl, as a drag of a million rows would otherwise parse
// a million addresses (a second's freeze).
void appendUriLine(QByteArray &out, const QString &address)
{
    if (isEncoded(address)) {
        const qsizetype at = out.size();
        out.resize(at + address.size());
        char *to = out.data() + at;
        for (QChar c : address)
            *to++ = char(c.unicode());
    } else {
        const QUrl url(address);
        if (!url.isValid())
            return;
        out += url.toEncoded();
    }
    out += "\r\n"; // the lines of an address list end so on every platform
}

// Holds the address list as the bytes a drop target reads. QMimeData itself would parse every
// line into a QUrl when given them; they are parsed only if someone asks for urls().
class AddressMimeData : public QMimeData
{
public:
    explicit AddressMimeData(QByteArray uriList) : m_uriList(std::move(uriList)) {}

    QStringList formats() const override { return QMimeData::formats() << UriList; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == UriList)
            return m_uriList;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    static inline const QString UriList = QStringLiteral("text/uri-list");
    QByteArray m_uriList;
};

} // namespace

namespace app {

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

} // namespace app

QStringList AddressListModel::mimeTypes() const
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/uri-list")};
}

QMimeData *AddressListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<app::RowSpan> spans;
    spans.reserve(indexes.size());
    for (const QModelIndex &i : indexes)
        if (i.isValid() && i.model() == this)
            spans.append({i.row(), i.row()});
    return mimeDataForSpans(spans);
}

QMimeData *AddressListModel::mimeDataForSpans(const QList<app::RowSpan> &spans) const
{
    const QList<app::RowSpan> runs = app::normalized(spans, m_rows.size());
    if (runs.isEmpty())
        return nullptr;
    QByteArray uris;
    qsizetype size = 0;
    for (const app::RowSpan &r : runs)
        size += (r.last - r.first + 1) * 40;
    uris.reserve(size);
    for (const app::RowSpan &r : runs)
        for (int i = r.first; i <= r.last; ++i)
            appendUriLine(uris, m_rows.at(i));
    auto *data = new AddressMimeData(std::move(uris));
    data->setText(app::lines(m_rows, runs, app::LineEnd));
    return data;
}
