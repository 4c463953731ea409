// The smallest Qt WebEngine program with three pages in a window, doing the same loads as the
// program (the banner picture and the blog home page; the third page blank). The yardstick of
// bench_startup.
#include "bench/startup/Probe.h"

#include <QApplication>
#include <QWebEngineView>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(799, 600);
    auto *a = new QWebEngineView(&window);
    a->setGeometry(0, -6, 800, 120);
    auto *b = new QWebEngineView(&window);
    b->setGeometry(809, 277, 385, 277);
    auto *c = new QWebEngineView(&window);
    c->setGeometry(944, 151, 426, 270);
    int pending = 2;
    auto done = [&pending](bool) {
        if (--pending == 0)
            report("ready");
    };
    QObject::connect(a, &QWebEngineView::loadFinished, &app, done);
    QObject::connect(b, &QWebEngineView::loadFinished, &app, done);
    window.show();
    a->load(QUrl(QStringLiteral("qrc:/resources/banner.gif")));
    b->load(QUrl(QStringLiteral("http://blog.sina.com.cn")));
    return app.exec();
}
