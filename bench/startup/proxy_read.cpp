// The desktop's proxy read as the program's start-up does it, once, in a process of its own (the
// first read pays for GSettings' start): prints the time it took, in milliseconds.
#include "browser/DesktopProxy.h"

#include <QElapsedTimer>

#include <cstdio>

int main()
{
    QElapsedTimer timer;
    timer.start();
    const browser::EngineProxy proxy = browser::engineProxy(QProcessEnvironment::systemEnvironment());
    const qint64 ns = timer.nsecsElapsed();
    std::printf("%.3f ms, %lld variables\n", double(ns) / 1e6, static_cast<long long>(proxy.variables.size()));
    return 0;
}
