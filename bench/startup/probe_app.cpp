// The program, started as main() starts it, telling bench_startup when the browsers' first pages
// are complete.
#include "app/Program.h"
#include "app/Unit4.h"

#include "bench/startup/Probe.h"

int main(int argc, char *argv[])
{
    int pending = 2; // webad and web1 load a first page; web2 waits for a collection
    return app::runProgram(argc, argv, [&pending](TForm4 &window) {
        auto done = [&pending](const QString &) {
            if (--pending == 0)
                report("ready");
        };
        QObject::connect(window.webad, &browser::BrowserView::documentComplete, window.webad, done);
        QObject::connect(window.web1, &browser::BrowserView::documentComplete, window.web1, done);
    });
}
