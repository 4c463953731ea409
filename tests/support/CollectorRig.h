#pragma once

#include "FakeBrowserView.h"

#include "collector/Collector.h"
#include "resources/DesignedLists.h"

#include <QSignalSpy>
#include <QStringListModel>
#include <QTimer>
#include <QWidget>

// The address the window must request for keyword at offset, written out by hand.
QString expectedPage(const QString &keyword, int offset);

// The collector over a fake search browser and a keyword list of the test's own, its timer
// wired to its tick as the window wires it.
struct CollectorRig
{
    QWidget parent;
    FakeBrowserView web2{&parent, QStringLiteral("web2")};
    QStringListModel keywords{resources::designedKeywords()};
    collector::Collector c;
    QSignalSpy harvested{&c, &collector::Collector::harvested};
    QSignalSpy noKeywords{&c, &collector::Collector::noKeywords};
    QTimer *timer = c.timer();

    CollectorRig();

    // The page asked for last completes (before the tick that comes after it, on a fast link).
    void completeLast();
    void pageThenTick();

    void removeFirstKeyword();
    void addKeyword(const QString &k);

    // Every address handed out so far, in order.
    QStringList addresses() const;
};
