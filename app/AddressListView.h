#pragma once

#include "app/AddressListModel.h"

#include <QTableView>

// The list of collected addresses: one column, a row per address, selected, copied and dragged
// out as in any desktop list. Harvests append below without moving the selection or the view.
//
// A one-column table, not a list view: a list view lays out every row again at each append,
// which a list of a million addresses cannot afford; a table's rows are fixed-height sections.
class AddressListView : public QTableView
{
    Q_OBJECT
public:
    explicit AddressListView(QWidget *parent = nullptr);

    AddressListModel *addresses() const { return m_addresses; }

    // The selected rows in list order; the current row when none is selected.
    QList<app::RowSpan> chosenRows() const;
    // Puts the chosen rows' addresses on the clipboard, one a line.
    void copy();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitRowsToFont();

    AddressListModel *m_addresses;
};
