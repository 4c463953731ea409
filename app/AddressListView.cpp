#include "app/AddressListView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>

AddressListView::AddressListView(QWidget *parent)
    : QTableView(parent), m_addresses(new AddressListModel(this))
{
    setModel(m_addresses);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    fitRowsToFont();
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Out to other programs only: the list holds what the collector found, nothing dropped in.
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

QList<app::RowSpan> AddressListView::chosenRows() const
{
    // Ranges, never indexes: after Ctrl+A a million rows are one range.
    QList<app::RowSpan> spans;
    if (selectionModel())
        for (const QItemSelectionRange &r : selectionModel()->selection())
            if (r.isValid() && r.model() == m_addresses && !r.parent().isValid())
                spans.append({r.top(), r.bottom()});
    const QModelIndex current = currentIndex();
    if (spans.isEmpty() && current.isValid())
        spans.append({current.row(), current.row()});
    return app::normalized(spans, m_addresses->rowCount());
}

void AddressListView::copy()
{
    const QList<app::RowSpan> rows = chosenRows();
    if (rows.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(app::lines(m_addresses->rows(), rows, app::LineEnd));
}

bool AddressListView::event(QEvent *event)
{
    // The list's copy wins over any window shortcut on the same keys while the list has focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void AddressListView::keyPressEvent(QKeyEvent *event)
{
    // The view's own copy takes the current row alone.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void AddressListView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        fitRowsToFont();
    QTableView::changeEvent(event);
}

void AddressListView::fitRowsToFont()
{
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
}
