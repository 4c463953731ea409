/*
 * Measures how long a harvested result page takes to reach the address list and its repainted
 * view, and how much memory the process tree and the list hold. The pages are generated to the
 * shape set in the shared g_plan. A run opens the window once with the collector started but its
 * timer stopped, then asks for one harvest at a time, each driven by hand and waited for in a
 * local event loop.
 */
#include "HarvestBench.h"

#include "bench/ProcessTree.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

PagePlan g_plan;

// The first test wins: with 10 links and blogEvery 5, links 0 and 5 are blogs, 1, 4 and 7
// articles, the other five paging links. blogEvery must not be zero. The page offset in every
// address keeps pages from repeating each other's links.
QByteArray resultPage(int pn)
{
    QByteArray body = "<!DOCTYPE html><html><head><title>results</title></head><body><div id=results>\n";
    body.reserve(g_plan.links * 60 + 200);
    for (int i = 0; i < g_plan.links; ++i) {
        const QByteArray n = QByteArray::number(pn) + '_' + QByteArray::number(i);
        if (i % g_plan.blogEvery == 0)
            body += "<a href=\"http://blog.sina.com.cn/u/" + n + "\">blog " + n + "</a>\n";
        else if (i % 3 == 1)
            body += "<a href=\"http://blog.sina.com.cn/s/blog_" + n + ".html\">article</a>\n";
        else
            body += "<a href=\"/s?wd=more&amp;pn=" + n + "\">page</a>\n";
    }
    return body + "</div></body></html>";
}

Memory memoryOf(int pid)
{
    Memory m;
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        // Rss counts a shared page in full for each process, Pss only a share: 900 kB shared by
        // three adds 300 to each Pss, so only Pss sums correctly over a tree. ownKb leaves out
        // file-backed pages.
        if (parts[0] == "Rss:")
            m.rssKb = parts[1].toLongLong();
        else if (parts[0] == "Pss:")
            m.pssKb = parts[1].toLongLong();
        else if (parts[0] == "Pss_Anon:" || parts[0] == "Pss_Shmem:")
            m.ownKb += parts[1].toLongLong();
    }
    return m;
}

Memory treeMemory(QStringList *byKind)
{
    const int self = int(::getpid());
    const QList<int> tree = processTree(self);
    // Filled for the whole tree before any memory is read, because naming a process below may need
    // its parent's kind.
    QHash<int, QString> kinds;
    for (int pid : tree) {
        QString kind = pid == self ? QStringLiteral("program") : QStringLiteral("other");
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid != self && f.open(QIODevice::ReadOnly))
            for (const QByteArray &arg : f.readAll().split('\0'))
                if (arg.startsWith("--type="))
                    kind = QString::fromLatin1(arg.mid(7));
        kinds.insert(pid, kind);
    }
    Memory sum;
    for (int pid : tree) {
        const Memory m = memoryOf(pid);
        sum.rssKb += m.rssKb;
        sum.pssKb += m.pssKb;
        sum.ownKb += m.ownKb;
        if (byKind) {
            QString kind = kinds.value(pid);
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process forked from a zygote keeps the zygote's command line, so one whose parent
            // is also a zygote is listed as a renderer.
            if (kind == u"zygote" && stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                const int parent = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toInt();
                if (kinds.value(parent) == u"zygote")
                    kind = QStringLiteral("renderer");
            }
            byKind->append(QStringLiteral("%1 %2").arg(kind).arg(mib(m.ownKb), 0, 'f', 1));
        }
    }
    return sum;
}

qint64 listBytes(const AddressListModel *list)
{
    const QStringList &rows = list->rows();
    qint64 bytes = rows.capacity() * qint64(sizeof(QString));
    for (const QString &s : rows) {
        // Estimates the heap chunk behind a string: 16 bytes of header, two per character and the
        // terminator, then malloc's 8, rounded up to 16. A capacity of 30 gives 78, then 96.
        const qint64 block = 16 + (s.capacity() + 1) * 2;
        bytes += std::max<qint64>(32, (block + 8 + 15) / 16 * 16);
    }
    return bytes;
}

void Bench::open()
{
    w = fixture.open(true);
    w->cjbtnClick();
    // The bench gives the ticks itself, each once the page before has been harvested.
    w->cjstartClick();
    w->Timer1->stop();
}

Bench::Harvest Bench::next(bool pageAlreadyRequested)
{
    Harvest h;
    QElapsedTimer clock;
    qint64 completedAt = -1;
    bool done = false;
    // Waits as the program's own event loop does; QTest::qWaitFor would sleep 10 ms between
    // turns and add its naps to every hop between the program and the engine.
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    const auto c1 = QObject::connect(w->web2, &browser::BrowserView::documentComplete, w, [&] {
        // Only the first completion counts; both times in the result start from it, so toView
        // includes toList.
        if (completedAt < 0)
            completedAt = clock.nsecsElapsed();
    });
    const auto c2 = QObject::connect(w->ListBox1Items, &QAbstractItemModel::rowsInserted, w,
                                     [&](const QModelIndex &, int first, int last) {
                                         h.toList = double(clock.nsecsElapsed() - completedAt) / 1e6;
                                         // What the event loop would do next for the view, done here to be timed.
                                         w->ListBox1->doItemsLayout();
                                         w->ListBox1->viewport()->repaint();
                                         h.toView = double(clock.nsecsElapsed() - completedAt) / 1e6;
                                         h.added = last - first + 1;
                                         done = true;
                                         loop.quit();
                                     });
    service.clearRequests(); // the server's record is no part of the program
    clock.start();
    if (!pageAlreadyRequested)
        w->Timer1Timer();
    loop.exec();
    // A page that inserts no row also ends here, since only rowsInserted sets done.
    if (!done)
        qFatal("no harvest within 60 s (offset %lld)", fixture.collector().pageOffset());
    // Both lambdas hold references to this call's locals, so neither may stay connected after the
    // return.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return h;
}

// Sorts its own copy. An even count gives the upper middle value: 1, 2, 3, 4 gives 3.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

QString figures(const QList<double> &v)
{
    return QStringLiteral("median %1 ms, max %2 ms")
        .arg(median(v), 0, 'f', 2)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 2);
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    // Flushed per line, as qFatal aborts without writing out what stdout still buffers.
    std::fflush(stdout);
}

QString verdict(bool met) { return met ? QStringLiteral("met") : QStringLiteral("MISSED"); }
