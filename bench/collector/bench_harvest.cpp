// Harvest benchmarks: the real window and browser engine against a local server playing the
// search engine. One mode per process, so that each starts from a fresh engine:
//   bench_harvest cost     harvest of pages of 10, 1,000 and 10,000 links, page complete to
//                          ListBox1 laid out and painted
//   bench_harvest million  memory that 1,000,000 addresses in ListBox1 add, and a harvest then;
//                          then Ctrl+A, Ctrl+C and a drag of all of them
//   bench_harvest soak [pages]
//                          result pages loaded back to back (2,000 by default): memory of the
//                          program and its browser processes, less the list, sampled as it goes
// Figures come from this run only; bench/run-collector.sh runs the three modes.

#include "HarvestBench.h"

#include "app/AddressListView.h"
#include "browser/Engine.h"
#include "browser/WebEngineBrowserView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QElapsedTimer>
#include <QMimeData>
#include <QStyleHints>
#include <QTableView>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <malloc.h>
#include <unistd.h>

namespace {

int cost(Bench &b)
{
    const int runs = 7;
    g_plan = {10, 1};
    b.open();
    b.next(true);
    say(QStringLiteral("harvest cost, all links blog addresses, %1 pages per size (page complete -> ListBox1):").arg(runs));
    double worst10k = 0;
    for (int links : {10, 1000, 10000}) {
        g_plan = {links, 1};
        QList<double> toList, toView;
        for (int i = 0; i < runs; ++i) {
            const Bench::Harvest h = b.next();
            if (h.added != links)
                qFatal("harvest added %d of %d", h.added, links);
            toList << h.toList;
            toView << h.toView;
        }
        say(QStringLiteral("  %1 links: in the list %2; laid out and painted %3")
                .arg(links, 6)
                .arg(figures(toList), figures(toView)));
        if (links == 10000)
            worst10k = median(toView);
    }
    say(QStringLiteral("  target 10,000 links < 50 ms (median): %1").arg(verdict(worst10k < 50)));
    return 0;
}

// Ctrl+A, harvests, then Ctrl+C, on the listed addresses, each key as the window gets it and the
// repaint that follows: the time each holds up the window, and the memory the copied text adds.
void selectAndCopy(Bench &b)
{
    AddressListView *v = b.w->ListBox1;
    const int rows = b.w->ListBox1Items->rowCount();
    v->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QElapsedTimer t;

    t.start();
    QTest::keySequence(v, QKeySequence(QKeySequence::SelectAll));
    v->viewport()->repaint();
    const double selectMs = double(t.nsecsElapsed()) / 1e6;
    const qsizetype ranges = v->selectionModel()->selection().size();
    QCoreApplication::processEvents();

    // The collection goes on under the selection: pages land below it, outside it.
    g_plan = {10000, 1};
    QList<double> toList, toView;
    for (int i = 0; i < 5; ++i) {
        const Bench::Harvest h = b.next();
        toList << h.toList;
        toView << h.toView;
    }
    const QItemSelection kept = v->selectionModel()->selection();
    if (kept.size() != 1 || kept.constFirst().top() != 0 || kept.constFirst().bottom() != rows - 1)
        qFatal("a harvest changed the selection");

    QGuiApplication::clipboard()->clear();
    ::malloc_trim(0);
    const Memory before = memoryOf(int(::getpid()));
    t.start();
    QTest::keySequence(v, QKeySequence(QKeySequence::Copy));
    v->viewport()->repaint();
    const double copyMs = double(t.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    ::malloc_trim(0);
    const Memory after = memoryOf(int(::getpid()));
    const QString text = QGuiApplication::clipboard()->text();
    const QStringList selected = b.w->ListBox1Items->rows().mid(0, rows);
    qsizetype expected = 0;
    for (const QString &address : selected)
        expected += address.size() + 1;
    if (text.size() != expected || !text.startsWith(selected.constFirst())
        || !text.endsWith(selected.constLast() + u'\n'))
        qFatal("the clipboard does not hold the %d selected addresses", rows);

    say(QStringLiteral("Ctrl+A, Ctrl+C on %1 addresses (each key with the repaint after it):").arg(rows));
    say(QStringLiteral("  select all %1 ms (%2 selection range); copy %3 ms")
            .arg(selectMs, 0, 'f', 1)
            .arg(ranges)
            .arg(copyMs, 0, 'f', 1));
    say(QStringLiteral("  memory the copy adds: RSS %1 MiB, own %2 MiB (the text: %3 MiB of UTF-16)")
            .arg(mib(after.rssKb - before.rssKb), 0, 'f', 1)
            .arg(mib(after.ownKb - before.ownKb), 0, 'f', 1)
            .arg(double(text.size()) * 2 / 1048576.0, 0, 'f', 1));
    say(QStringLiteral("  target each key < 500 ms: %1").arg(verdict(selectMs < 500 && copyMs < 500)));
    say(QStringLiteral("  between the two, harvests of 10000 links below the selection: in the list %1; laid out and painted %2")
            .arg(figures(toList), figures(toView)));

    // A drag of the whole selection: at the first move the view looks at what is selected, at
    // the next it gathers the data and a picture. The platform here ends a drag at once, so the
    // time is the start's alone.
    const QPoint from = v->visualRect(v->model()->index(0, 0)).center();
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    t.start();
    QTest::mouseMove(v->viewport(), from + QPoint(distance / 2 + 1, 0));
    const double firstMoveMs = double(t.nsecsElapsed()) / 1e6;
    t.start();
    QTest::mouseMove(v->viewport(), from + QPoint(3 * distance, 3));
    const double dragMs = double(t.nsecsElapsed()) / 1e6;
    const auto *drag = v->findChild<QDrag *>();
    const qsizetype urls = drag && drag->mimeData() ? drag->mimeData()->urls().size() : -1;
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(3 * distance, 3));
    QCoreApplication::processEvents();
    say(QStringLiteral("  drag of all of them: first move %1 ms, the move that starts it %2 ms (%3 addresses in its data)")
            .arg(firstMoveMs, 0, 'f', 1)
            .arg(dragMs, 0, 'f', 1)
            .arg(urls));

    // What a screen reader that asks for the selected rows costs the window.
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(v)->tableInterface();
    t.start();
    const int count = table ? table->selectedRowCount() : -1;
    say(QStringLiteral("  screen reader's selected-row count (%1): %2 ms").arg(count).arg(double(t.nsecsElapsed()) / 1e6, 0, 'f', 1));
}

int million(Bench &b)
{
    g_plan = {10, 1};
    b.open();
    b.next(true);
    QCoreApplication::processEvents();
    ::malloc_trim(0);
    const Memory before = memoryOf(int(::getpid()));

    // Addresses of the shape the service's blogs have, added as harvests add them: a page's
    // worth at a time, the view laid out after each.
    const int total = 1000000;
    const int batch = 10000;
    QElapsedTimer fill;
    fill.start();
    QList<double> lastAppends;
    for (int done = 0; done < total; done += batch) {
        QStringList page;
        page.reserve(batch);
        for (int i = 0; i < batch; ++i)
            page.append(QStringLiteral("http://blog.sina.com.cn/u/%1").arg(1000000000 + done + i));
        QElapsedTimer t;
        t.start();
        b.w->ListBox1Items->append(page);
        b.w->ListBox1->doItemsLayout();
        if (done + batch >= total - 5 * batch)
            lastAppends << double(t.nsecsElapsed()) / 1e6;
    }
    b.w->ListBox1->viewport()->repaint();
    QCoreApplication::processEvents();
    ::malloc_trim(0);
    const Memory after = memoryOf(int(::getpid()));
    const int rows = b.w->ListBox1Items->rowCount();
    say(QStringLiteral("ListBox1 with %1 addresses (filled in %2 s):").arg(rows).arg(double(fill.elapsed()) / 1000, 0, 'f', 1));
    const qint64 addedKb = qMax(after.rssKb - before.rssKb, after.pssKb - before.pssKb);
    say(QStringLiteral("  memory added: RSS %1 MiB, PSS %2 MiB, own %3 MiB (the strings and array by count: %4 MiB); "
                       "target < 200 MB: %5")
            .arg(mib(after.rssKb - before.rssKb), 0, 'f', 1)
            .arg(mib(after.pssKb - before.pssKb), 0, 'f', 1)
            .arg(mib(after.ownKb - before.ownKb), 0, 'f', 1)
            .arg(double(listBytes(b.w->ListBox1Items)) / 1048576.0, 0, 'f', 1)
            .arg(verdict(addedKb * 1024 < 200000000)));
    say(QStringLiteral("  append of 10,000 with layout, last five batches: %1").arg(figures(lastAppends)));

    double worst = 0;
    for (int links : {10, 10000}) {
        g_plan = {links, 1};
        QList<double> toView;
        for (int i = 0; i < 5; ++i)
            toView << b.next().toView;
        say(QStringLiteral("  one more harvest of %1 links: %2").arg(links, 5).arg(figures(toView)));
        worst = qMax(worst, median(toView));
    }
    say(QStringLiteral("  target harvest < 50 ms (median): %1").arg(verdict(worst < 50)));
    selectAndCopy(b);
    return 0;
}

int soak(Bench &b, int pages)
{
    // A result page as the search engine sends one: 10 results among 40 links.
    g_plan = {40, 4};
    b.open();
    b.next(true);
    QElapsedTimer clock;
    clock.start();
    struct Sample
    {
        int page;
        Memory tree;
        qint64 listKb;
        qint64 programOwnKb;
    };
    QList<Sample> samples;
    auto sample = [&](int page) {
        QCoreApplication::processEvents();
        QStringList byKind;
        Sample s{page, treeMemory(&byKind), listBytes(b.w->ListBox1Items) / 1024,
                 memoryOf(int(::getpid())).ownKb};
        samples << s;
        say(QStringLiteral("  page %1: PSS %2 MiB, own %3 MiB, list %4 MiB; own by process: %5")
                .arg(page, 5)
                .arg(mib(s.tree.pssKb), 0, 'f', 1)
                .arg(mib(s.tree.ownKb), 0, 'f', 1)
                .arg(mib(s.listKb), 0, 'f', 2)
                .arg(byKind.join(QStringLiteral(", "))));
    };
    say(QStringLiteral("soak, %1 result pages back to back; memory summed over the program and its browser "
                       "processes (own: the anonymous and shared-memory part of PSS):")
            .arg(pages));
    sample(1);
    for (int page = 2; page <= pages; ++page) {
        b.next();
        if (page == 100 || page % 250 == 0 || page == pages)
            sample(page);
    }
    const double seconds = double(clock.elapsed()) / 1000;
    const Sample &first = samples.constFirst();
    const Sample &last = samples.constLast();
    const Sample &warm = *std::find_if(samples.begin(), samples.end(), [](const Sample &s) { return s.page >= 100; });
    auto growth = [](const Sample &from, const Sample &to, qint64 Memory::*part) {
        return (double((to.tree.*part) - to.listKb) / double((from.tree.*part) - from.listKb) - 1) * 100;
    };
    say(QStringLiteral("  %1 pages in %2 s (%3 pages/s), %4 addresses listed")
            .arg(pages)
            .arg(seconds, 0, 'f', 1)
            .arg(pages / seconds, 0, 'f', 1)
            .arg(b.w->ListBox1Items->rowCount()));
    say(QStringLiteral("  the program's own process from page %1 to %2: %3 MiB more, %4 MiB of it the list's; "
                       "the rest %5 KiB a page")
            .arg(warm.page)
            .arg(last.page)
            .arg(mib(last.programOwnKb - warm.programOwnKb), 0, 'f', 1)
            .arg(mib(last.listKb - warm.listKb), 0, 'f', 1)
            .arg(double((last.programOwnKb - warm.programOwnKb) - (last.listKb - warm.listKb)) / (last.page - warm.page), 0, 'f', 2));
    for (const Sample *from : {&first, &warm}) {
        const double pss = growth(*from, last, &Memory::pssKb);
        const double own = growth(*from, last, &Memory::ownKb);
        say(QStringLiteral("  growth less the list from page %1 to %2: PSS %3%, own %4%; target < 10%: %5")
                .arg(from->page)
                .arg(last.page)
                .arg(pss, 0, 'f', 1)
                .arg(own, 0, 'f', 1)
                .arg(verdict(pss < 10 && own < 10)));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    browser::prepareEngine();
    QApplication app(argc, argv);
    realBrowsers = browser::webEngineBrowserFactory();
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode != u"cost" && mode != u"million" && mode != u"soak") {
        std::fputs("usage: bench_harvest cost | million | soak [pages]\n", stderr);
        return 2;
    }
    Bench b;
    if (!b.service.start())
        qFatal("cannot listen on 127.0.0.1");
    b.service.routeBrowserHere();
    b.service.route("blogsearch.baidu.com", "/s", [](const FakeService::Request &r) {
        const int pn = QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(QStringLiteral("pn")).toInt();
        return FakeService::Response::html(resultPage(pn));
    });
    b.service.route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
        return FakeService::Response::html("<html><body>home</body></html>");
    });
    if (mode == u"cost")
        return cost(b);
    if (mode == u"million")
        return million(b);
    return soak(b, args.size() > 2 ? args[2].toInt() : 2000);
}
