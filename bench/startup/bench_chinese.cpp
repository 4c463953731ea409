// bench_chinese [runs]: what the start-up adds for Chinese, each against the 1 ms it may cost:
// Qt's translation loaded (a new translator each run; the first run apart, when the file comes
// from the disk) and the question whether a font draws the window's Chinese (on the fonts'
// thread in the program, after fontconfig's set-up, so off the window's path; timed here on
// the main thread). Medians with min and max.
#include "app/Chinese.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <fontconfig/fontconfig.h>

namespace {

struct Figures
{
    double first, median, min, max;
};

Figures time(int runs, const std::function<void()> &run)
{
    std::vector<double> ms;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    const double first = ms.front();
    ms.erase(ms.begin());
    std::sort(ms.begin(), ms.end());
    return {first, ms[ms.size() / 2], ms.front(), ms.back()};
}

void print(const char *what, const Figures &f)
{
    std::printf("%-34s first %.3f ms, then median %.3f ms (min %.3f, max %.3f): %.2f of the 1 ms\n", what,
                f.first, f.median, f.min, f.max, f.median);
}

} // namespace

int main(int argc, char *argv[])
{
    FcInit();
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    int loaded = 0;
    print("Qt's translation (qtbase_zh_CN)", time(runs, [&] {
              loaded += app::loadQtChinese();
              // Out again, so that every run loads it afresh.
              for (QTranslator *t : application.findChildren<QTranslator *>()) {
                  QCoreApplication::removeTranslator(t);
                  delete t;
              }
          }));
    int fonts = 0;
    print("a font for the window's Chinese", time(runs, [&] { fonts += app::hasChineseFont(); }));
    std::printf("translation loaded %d of %d runs; a font found %d of %d runs\n", loaded, runs + 1, fonts, runs + 1);
    return loaded == runs + 1 ? 0 : 1;
}
