#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QStringView>

namespace app {

// Rows first to last, both included.
struct RowSpan
{
    int first = 0;
    int last = -1;
    friend bool operator==(const RowSpan &, const RowSpan &) = default;
};

// The line end of text handed to other programs.
#ifdef Q_OS_WIN
inline constexpr QStringView LineEnd = u"\r\n";
#else
inline constexpr QStringView LineEnd = u"\n";
#endif

// The spans in list order, overlapping and touching ones joined, cut to rows 0..rowCount-1.
QList<RowSpan> normalized(QList<RowSpan> spans, qsizetype rowCount);

// The rows of spans, each followed by lineEnd, in list order and each row once; a row listed
// twice (the same address found twice) is two rows and comes twice.
QString lines(const QStringList &rows, const QList<RowSpan> &spans, QStringView lineEnd);

} // namespace app

// The rows of the collected-address list. Appends arrive a page at a time, so the view hears of
// one insertion per page however many addresses it holds.
class AddressListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
            return {};
        return m_rows.at(index.row());
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    }

    // Dragged out, rows are text for any program and addresses for those that take links.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }

    void append(const QStringList &rows)
    {
        if (rows.isEmpty())
            return;
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
        m_rows.append(rows);
        endInsertRows();
    }

    const QStringList &rows() const { return m_rows; }

private:
    QMimeData *mimeDataForSpans(const QList<app::RowSpan> &spans) const;

    QStringList m_rows;
};
