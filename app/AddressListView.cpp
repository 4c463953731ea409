#include "app/AddressListView.h"

#include "app/AddressListModel.h"

#include <QEvent>
#include <QHeaderView>

AddressListView::AddressListView(QWidget *parent)
    : QTableView(parent), m_addresses(new AddressListModel(this))
{
    setModel(m_addresses);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    fitRows();
}

void AddressListView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitRows();
}

// One line of the list's font a row, whatever font the window gives it.
void AddressListView::fitRows() { verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2); }
