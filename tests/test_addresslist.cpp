/*
 * Checks the address list as a user meets it: rows picked with mouse and keys, copied, dragged out
 * and read by a screen reader, also while new pages arrive. harvest hands a page of links to the
 * fake browser web2, the window puts those that pass its filter into ListBox1Items, and ListBox1
 * shows them. act then plays a script of clicks and keys on the view, and the clipboard or the
 * drag object shows what went out. Only textOfRows works without a window and calls the text
 * builder directly.
 */
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "app/AddressListView.h"

#include <QAccessible>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>

using app::RowSpan;

namespace {

// Lines end as the platform's programs expect them.
#ifdef Q_OS_WIN
const QString Eol = QStringLiteral("\r\n");
#else
const QString Eol = QStringLiteral("\n");
#endif

// Put on the clipboard before each copy, so that a copy which does nothing can be told from one
// that writes an empty text.
const QString Untouched = QStringLiteral("what the clipboard held before");

QString blog(const QString &name) { return QStringLiteral("http://blog.sina.com.cn/u/") + name; }

// n addresses that pass the collector's filter, named prefix0000, prefix0001, ...
QStringList blogs(const QString &prefix, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(blog(prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))));
    return out;
}

// Each row gets a line end, the last one too: rows a and b give "a\nb\n" where Eol is a line feed.
// No rows give an empty string.
QString lines(const QStringList &rows)
{
    QString text;
    for (const QString &r : rows)
        text += r + Eol;
    return text;
}

// A result page arrives in web2 and is harvested.
void harvest(WindowFixture &f, const QStringList &links)
{
    // The links have to be in place before complete() reports the page as loaded. Tests read
    // ListBox1Items right after this returns, without waiting.
    FakeBrowserView *web2 = f.fake(QStringLiteral("web2"));
    web2->documentLinks = links;
    web2->complete(QStringLiteral("http://blogsearch.baidu.com/s"));
}

// The point is in viewport coordinates and nothing is scrolled here, so the row has to be on
// screen to be clicked.
QPoint rowCentre(QTableView *v, int row) { return v->visualRect(v->model()->index(row, 0)).center(); }

void clickRow(QTableView *v, int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mouseClick(v->viewport(), Qt::LeftButton, mods, rowCentre(v, row));
}

QString clipboardAfterCopy(QTableView *v)
{
    // The copy goes through the view's key handling, with the platform's own shortcut, and not
    // through a method call.
    QGuiApplication::clipboard()->setText(Untouched);
    QTest::keySequence(v, QKeySequence(QKeySequence::Copy));
    return QGuiApplication::clipboard()->text();
}

// The result follows the order of which, so an expected selection is written in the order the copy
// should have.
QStringList pick(const QStringList &rows, const QList<int> &which)
{
    QStringList out;
    for (int i : which)
        out.append(rows.at(i));
    return out;
}

QList<int> selectedRows(QTableView *v)
{
    QList<int> rows;
    // The selection model reports rows in the order of its ranges, which depends on how they were
    // picked; sorting makes the result comparable.
    for (const QModelIndex &i : v->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Runs what a user does, e.g. "click 1, shift 4, ctrl 2, ctrl+shift 6, shift+down, ctrl+a, focus".
void act(QTableView *v, const QString &script)
{
    // Steps are split at a comma and a space, then at spaces into an action and a row: "ctrl+shift
    // 6" gives "ctrl+shift" and 6. All steps act on the same view, so the current row and the
    // start of a range carry over from one to the next. An unknown step marks the test as failed
    // but ends only this helper.
    for (const QString &step : script.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QStringList words = step.split(u' ');
        const QString what = words.at(0);
        if (what == u"focus")
            v->setFocus(Qt::TabFocusReason);
        else if (what == u"click")
            clickRow(v, words.at(1).toInt());
        else if (what == u"shift")
            clickRow(v, words.at(1).toInt(), Qt::ShiftModifier);
        else if (what == u"ctrl")
            clickRow(v, words.at(1).toInt(), Qt::ControlModifier);
        else if (what == u"ctrl+shift")
            clickRow(v, words.at(1).toInt(), Qt::ControlModifier | Qt::ShiftModifier);
        else if (what == u"shift+down")
            QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
        else if (what == u"shift+up")
            QTest::keyClick(v, Qt::Key_Up, Qt::ShiftModifier);
        else if (what == u"ctrl+a")
            QTest::keySequence(v, QKeySequence(QKeySequence::SelectAll));
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

class TestAddressList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectAllAndCopyAfterTwoHarvests()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        const QString a = blog(QStringLiteral("1650518645")), b = blog(QStringLiteral("tiantian2011"));
        const QString c = blog(QStringLiteral("2233445566")), d = blog(QStringLiteral("3344556677"));
        harvest(f, {a, QStringLiteral("http://blog.sina.com.cn/s/blog_625f8f750100abcd.html"), b, a});
        harvest(f, {c, b, QStringLiteral("http://blog.sina.com.cn/a"), d});
        // The article link and the one ending in /a are filtered out. Duplicates stay, both within
        // a page (a) and across pages (b), so the first page adds a, b, a and the second c, b, d.
        QCOMPARE(w->ListBox1Items->rows(), (QStringList{a, b, a, c, b, d}));

        w->ListBox1->setFocus(Qt::TabFocusReason);
        QTest::keySequence(w->ListBox1, QKeySequence(QKeySequence::SelectAll));
        QCOMPARE(selectedRows(w->ListBox1), (QList<int>{0, 1, 2, 3, 4, 5}));
        // Every row in one range: a million rows must not become a million ranges.
        QCOMPARE(w->ListBox1->selectionModel()->selection().size(), 1);
        QCOMPARE(clipboardAfterCopy(w->ListBox1), lines({a, b, a, c, b, d}));
    }

    // The scripts run on eight rows, 0 to 7. The second column holds the rows a copy must contain,
    // in list order however they were picked: clicks on 6, 1 and 3 come out as 1, 3, 6.
    void chooseRows_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("copied");
        QTest::newRow("one row") << "click 2" << QList<int>{2};
        QTest::newRow("shift+click range") << "click 1, shift 4" << QList<int>{1, 2, 3, 4};
        QTest::newRow("range upwards") << "click 5, shift 2" << QList<int>{2, 3, 4, 5};
        QTest::newRow("ctrl+click out of order") << "click 6, ctrl 1, ctrl 3" << QList<int>{1, 3, 6};
        QTest::newRow("ctrl+click takes one out") << "click 1, shift 4, ctrl 2" << QList<int>{1, 3, 4};
        // Shift+click stretches the pick that Ctrl+click began; the earlier picks stay.
        QTest::newRow("shift+click after ctrl+click") << "click 0, ctrl 3, shift 5" << QList<int>{0, 3, 4, 5};
        // Ctrl+click on 1 starts the new range, so Ctrl+Shift+click on 3 adds 1 to 3, and row 6
        // from the first click stays.
        QTest::newRow("ctrl+shift+click adds a range") << "click 6, ctrl 1, ctrl+shift 3" << QList<int>{1, 2, 3, 6};
        QTest::newRow("shift+arrows") << "click 2, shift+down, shift+down" << QList<int>{2, 3, 4};
        QTest::newRow("shift+arrow back") << "click 4, shift+up" << QList<int>{3, 4};
        QTest::newRow("click starts over") << "click 1, shift 4, click 6" << QList<int>{6};
        QTest::newRow("all but one") << "focus, ctrl+a, ctrl 0" << QList<int>{1, 2, 3, 4, 5, 6, 7};
        // Rows 2 and 5 hold the same address, found twice: both are copied.
        QTest::newRow("duplicate address") << "click 2, ctrl 5" << QList<int>{2, 5};
        // Nothing selected: the current row.
        QTest::newRow("none selected") << "click 3, ctrl 3" << QList<int>{3};
        // A view without a current row makes its first row current when it gets focus, so row 0 is
        // what gets copied.
        QTest::newRow("focus only") << "focus" << QList<int>{0};
    }
    void chooseRows()
    {
        QFETCH(QString, script);
        QFETCH(QList<int>, copied);
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QStringList page = blogs(QStringLiteral("row"), 8);
        page[5] = page[2];
        harvest(f, page);
        act(w->ListBox1, script);
        // The expected text comes from the page and not from the model, so a row lost or moved on
        // its way into the list fails here as well.
        QCOMPARE(clipboardAfterCopy(w->ListBox1), lines(pick(page, copied)));
    }

    void nothingListedCopiesNothing()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        act(w->ListBox1, QStringLiteral("focus, ctrl+a"));
        // With no rows there is no current row to fall back on, and the clipboard must keep its
        // old text instead of being emptied.
        QCOMPARE(clipboardAfterCopy(w->ListBox1), Untouched);
    }

    // The collection runs on while the user chooses rows: pages land below, the selection and
    // the view stay where they were, and a copy takes what was selected.
    void harvestWhileSelected()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        AddressListView *v = w->ListBox1;
        QScrollBar *bar = v->verticalScrollBar();
        // The collection is really started, so Timer1 runs while the pages are fed in by hand; the
        // last check of this test depends on it.
        w->cjbtnClick();
        w->cjstartClick();
        const QStringList first = blogs(QStringLiteral("first"), 30);
        const QStringList second = blogs(QStringLiteral("second"), 30);
        const QStringList third = blogs(QStringLiteral("third"), 30);
        harvest(f, first);
        // The scroll range is worked out some time after the rows arrive, so it is polled. Thirty
        // rows must overflow the view, or the position checks below would have nothing to hold.
        QM_TRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 10000);

        // Reading at the top.
        act(v, QStringLiteral("click 1, shift 3"));
        QCOMPARE(bar->value(), 0);
        // Remembered before the page lands: once the range has grown, the view has laid out the
        // new rows, and only then does an unmoved position prove anything.
        int maximum = bar->maximum();
        harvest(f, second);
        QM_TRY_VERIFY_WITH_TIMEOUT(bar->maximum() > maximum, 10000);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(selectedRows(v), (QList<int>{1, 2, 3}));
        // The Shift+click on row 3 made it the current row, and the new page must not move that
        // either.
        QCOMPARE(v->currentIndex().row(), 3);
        QCOMPARE(clipboardAfterCopy(v), lines(first.mid(1, 3)));

        // Reading further down, and at the very end: the view is not pulled along.
        for (bool atEnd : {false, true}) {
            // The first pass stands at 12, the second at the very end, where a view that follows
            // new rows would give itself away. The same page lands both times; duplicates are
            // kept, so the range still grows.
            const int at = atEnd ? bar->maximum() : 12;
            bar->setValue(at);
            maximum = bar->maximum();
            harvest(f, third);
            QM_TRY_VERIFY_WITH_TIMEOUT(bar->maximum() > maximum, 10000);
            QCOMPARE(bar->value(), at);
        }

        // All selected, then a page lands: the copy holds what was selected, not the new page.
        const qsizetype listed = w->ListBox1Items->rowCount();
        QTest::keySequence(v, QKeySequence(QKeySequence::SelectAll));
        // Four pages of 30 make 120 selected rows. Five more land below them, and the copy must
        // hold the first 120 of the 125.
        harvest(f, blogs(QStringLiteral("late"), 5));
        QCOMPARE(w->ListBox1Items->rowCount(), listed + 5);
        QCOMPARE(clipboardAfterCopy(v), lines(w->ListBox1Items->rows().mid(0, listed)));
        QVERIFY(w->Timer1->isActive()); // the collection went on throughout
    }

    void textOfRows_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<RowSpan>>("spans");
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<QString>("text");
        // The builder takes rows as they are; short ones keep the expected texts readable.
        const QStringList abcd{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
        // Spans are zero-based and include both ends: {0, 3} is all four rows and {2, 2} only the
        // third.
        QTest::newRow("LF") << abcd << QList<RowSpan>{{0, 3}} << "\n"
                            << "a\nb\nc\nd\n";
        QTest::newRow("CR LF (Windows)") << abcd << QList<RowSpan>{{0, 3}} << "\r\n"
                                         << "a\r\nb\r\nc\r\nd\r\n";
        QTest::newRow("one row") << abcd << QList<RowSpan>{{2, 2}} << "\n"
                                 << "c\n";
        // The spans arrive as 3, then 0 to 1, yet the text follows the list: a, b, d.
        QTest::newRow("gaps, in list order") << abcd << QList<RowSpan>{{3, 3}, {0, 1}} << "\r\n"
                                             << "a\r\nb\r\nd\r\n";
        // Rows 1, 2 and 3 are each covered by two spans and still appear once.
        QTest::newRow("overlapping and touching") << abcd << QList<RowSpan>{{1, 2}, {0, 1}, {3, 3}, {2, 3}} << "\n"
                                                  << "a\nb\nc\nd\n";
        // It is row numbers that are merged, not texts: two rows with the same address both come
        // out.
        QTest::newRow("duplicates kept") << QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")}
                                         << QList<RowSpan>{{0, 2}} << "\n"
                                         << "a\na\nb\n";
        QTest::newRow("nothing") << abcd << QList<RowSpan>{} << "\n"
                                 << "";
        // {2, 9} is cut to rows 2 and 3, and {12, 14} starts after the last row and adds nothing.
        QTest::newRow("past the end") << abcd << QList<RowSpan>{{2, 9}, {12, 14}} << "\n"
                                      << "c\nd\n";
        QTest::newRow("empty list") << QStringList{} << QList<RowSpan>{{0, 0}} << "\r\n"
                                    << "";
    }
    void textOfRows()
    {
        QFETCH(QStringList, rows);
        QFETCH(QList<RowSpan>, spans);
        QFETCH(QString, lineEnd);
        QFETCH(QString, text);
        // The app:: prefix matters: a plain lines would name the helper above, which builds
        // expected texts for the other tests.
        QCOMPARE(app::lines(rows, spans, lineEnd), text);
    }

    // Dragging the selection out: text for any program, addresses for those that take links.
    void dragOut()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        AddressListView *v = w->ListBox1;
        QStringList page = blogs(QStringLiteral("drag"), 6);
        // Already encoded, so it must go out with its %20 as it stands and not be encoded a second
        // time to %2520.
        page[3] = blog(QStringLiteral("77%2088")); // as the engine hands over an address with a space
        // Not as the engine would hand them over: encoded for the link.
        page[4] = blog(QStringLiteral("博客 2011"));
        // A space and a quote as typed: the plain text keeps both, the link carries %20 and %22.
        page[5] = blog(QStringLiteral("a b\"c"));
        harvest(f, page);
        // Picked in the order 4, 1, 3, 5; the dragged data must list them as 1, 3, 4, 5.
        act(v, QStringLiteral("click 4, ctrl 1, ctrl 3, ctrl 5"));

        // Pressed on a selected row and moved: the view starts a drag of the whole selection.
        const QPoint from = rowCentre(v, 3);
        const int distance = QGuiApplication::styleHints()->startDragDistance();
        QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // With a start distance of 10 this move covers 6 pixels and is still too short for a drag;
        // the next one covers 30 and starts it.
        QTest::mouseMove(v->viewport(), from + QPoint(distance / 2 + 1, 0));
        QTest::mouseMove(v->viewport(), from + QPoint(3 * distance, 3));
        // The drag object lives until the event loop deletes it.
        auto *drag = v->findChild<QDrag *>();
        QVERIFY(drag);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(3 * distance, 3));
        const QMimeData *data = drag->mimeData();
        QVERIFY(data);
        QVERIFY(data->hasFormat(QStringLiteral("text/plain")));
        QVERIFY(data->hasFormat(QStringLiteral("text/uri-list")));
        QCOMPARE(data->text(), lines(pick(page, {1, 3, 4, 5})));
        QCOMPARE(data->urls(), (QList<QUrl>{QUrl(page[1]), QUrl(page[3]), QUrl(page[4]), QUrl(page[5])}));
        // This format ends its lines with CR LF on every platform, while the plain text above uses
        // Eol. Rows 1 and 3 go out unchanged; in row 4 the Chinese characters become their UTF-8
        // bytes in percent form.
        QCOMPARE(data->data(QStringLiteral("text/uri-list")),
                 page[1].toLatin1() + "\r\n" + page[3].toLatin1() + "\r\n"
                     + "http://blog.sina.com.cn/u/%E5%8D%9A%E5%AE%A2%202011\r\n"
                     + "http://blog.sina.com.cn/u/a%20b%22c\r\n");
        QCOMPARE(drag->supportedActions(), Qt::CopyAction); // a drop elsewhere never takes rows out
        QCOMPARE(w->ListBox1Items->rows(), page);
    }

    // Nothing is dropped into the list.
    void refusesDrops()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        harvest(f, blogs(QStringLiteral("drop"), 3));
        QMimeData text;
        // An address like those the list holds, so a refusal cannot be put down to unsuitable
        // content.
        text.setText(blog(QStringLiteral("dropped1234")));
        for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction}) {
            // Qt delivers a drop only where the drag was accepted on the way in, so it is enough
            // to check that the enter event is refused, for copying and for moving.
            QDragEnterEvent enter(rowCentre(w->ListBox1, 1), action, &text, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w->ListBox1->viewport(), &enter);
            QVERIFY(!enter.isAccepted());
        }
        QCOMPARE(w->ListBox1Items->rowCount(), 3);
    }

    // A screen reader hears which rows are selected.
    void screenReaderSeesTheSelection()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        harvest(f, blogs(QStringLiteral("reader"), 6));
        // Rows 2 and 3 between the two picks stay unselected, so reporting the whole stretch from
        // 1 to 4 would fail.
        act(w->ListBox1, QStringLiteral("click 1, ctrl 4"));
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w->ListBox1);
        QVERIFY(list);
        QAccessibleTableInterface *table = list->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(table->selectedRowCount(), 2);
        QCOMPARE(table->selectedRows(), (QList<int>{1, 4}));
        QVERIFY(table->isRowSelected(4) && !table->isRowSelected(2));
        // The list is a table to the reader, with the address in column 0. The cell must report
        // both its own selected state and the address as its name.
        QAccessibleInterface *cell = table->cellAt(4, 0);
        QVERIFY(cell && cell->tableCellInterface());
        QVERIFY(cell->tableCellInterface()->isSelected());
        QCOMPARE(cell->text(QAccessible::Name), blog(QStringLiteral("reader0004")));

        // The same interface is asked again after the selection changed: it has to answer from the
        // current selection, not from what it reported before.
        QTest::keySequence(w->ListBox1, QKeySequence(QKeySequence::SelectAll));
        QCOMPARE(table->selectedRowCount(), 6);
    }
};

QUILLMERE_TEST_MAIN(TestAddressList)
#include "test_addresslist.moc"
