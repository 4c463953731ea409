#pragma once

#include <QTableView>

class AddressListModel;

// The list of collected addresses. A one-column table, not a list view: a list view lays out
// every row again at each append, which a list of a million addresses cannot afford; a table's
// rows are fixed-height sections.
class AddressListView : public QTableView
{
    Q_OBJECT
public:
    explicit AddressListView(QWidget *parent = nullptr);

    AddressListModel *addresses() const { return m_addresses; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitRows();

    AddressListModel *m_addresses;
};
