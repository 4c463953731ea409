#pragma once

#include <QAbstractListModel>
#include <QStringList>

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
    QStringList m_rows;
};
