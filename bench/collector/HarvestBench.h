#pragma once

// What the harvest benchmark's modes share: the result pages the local server plays, the memory
// of the program and its browser processes, the real window over the engine, and the report.
#include "support/FakeService.h"
#include "support/WindowFixture.h"

#include "app/AddressListModel.h"

#include <QList>
#include <QString>
#include <QStringList>

struct PagePlan
{
    int links = 10;    // links on a page
    int blogEvery = 1; // every n-th of them a blog address, the rest other links
};
extern PagePlan g_plan;

QByteArray resultPage(int pn);

inline double mib(qint64 kb) { return double(kb) / 1024.0; }

struct Memory
{
    qint64 rssKb = 0;
    qint64 pssKb = 0;
    // PSS of anonymous and shared-memory pages: shared at most among the program's own
    // processes. The rest of PSS is library pages, whose share moves with every other program
    // on the machine that maps the same libraries.
    qint64 ownKb = 0;
};

Memory memoryOf(int pid);
// PSS and own memory summed over the process tree; byKind, when given, gets "kind own-MiB" for
// each process (renderers are forked by a zygote and keep its command line).
Memory treeMemory(QStringList *byKind = nullptr);
// Heap bytes the list's strings and its array take, as glibc lays them out: a QString block is
// its 16-byte header and its UTF-16 text with a terminator, in a chunk of 8 bytes of overhead
// rounded up to 16.
qint64 listBytes(const AddressListModel *list);

struct Bench
{
    FakeService service;
    WindowFixture fixture;
    TForm4 *w = nullptr;

    void open();

    struct Harvest
    {
        double toList = -1; // page complete -> addresses in the model (ms)
        double toView = -1; // page complete -> ListBox1 laid out and painted (ms)
        int added = 0;
    };

    // Requests the next page, as a tick does, and measures its harvest. With pageAlreadyRequested
    // the page was requested by the start.
    Harvest next(bool pageAlreadyRequested = false);
};

double median(QList<double> v);
QString figures(const QList<double> &v);
void say(const QString &line);
QString verdict(bool met);
