// The program's own start-up, as main() does it, reporting when the window is shown and when
// the browsers' first pages are complete. Used by bench_startup.
#include "app/Unit2.h"
#include "app/Unit4.h"
#include "browser/Engine.h"
#include "browser/WebEngineBrowserView.h"
#include "collector/Collector.h"
#include "signin/SignIn.h"
#include "storage/CodePage.h"
#include "storage/PasswordProtection.h"

#include "bench/startup/Probe.h"

#include <QApplication>
#include <QWindow>
#include <QTimer>
#include <clocale>


int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
    browser::prepareEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    TForm2 tip;
    storage::PasswordProtection protection;
    collector::Collector collector;
    signin::SignIn signIn;
    TForm4 window({TForm4::executableFolder(), storage::systemCodePage(),
                   browser::webEngineBrowserFactory(), protection, tip, collector, signIn});
    ShowWatcher watcher;
    int pending = 2; // webad and web1 load a first page; web2 waits for a collection
    auto done = [&pending](const QString &) {
        if (--pending == 0)
            report("ready");
    };
    QObject::connect(window.webad, &browser::BrowserView::documentComplete, &app, done);
    QObject::connect(window.web1, &browser::BrowserView::documentComplete, &app, done);
    window.show();
    window.windowHandle()->installEventFilter(&watcher); // exposure is the window system's word
    return app.exec();
}
