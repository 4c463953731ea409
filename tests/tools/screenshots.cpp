// quillmere_screenshots OUT_DIR [SUFFIX] [--sections]: shows the real main window over a fresh
// program folder on the current display, waits until the banner is on screen, and saves what the
// screen shows: OUT_DIR/windowSUFFIX.png; with --sections also each other side-panel section
// open (window-section2SUFFIX.png ...); then the tip dialog of a real notice as
// OUT_DIR/tipSUFFIX.png. Run by screenshots.sh under Xvfb, once at each scale.
#include "app/Dialogs.h"
#include "app/Unit2.h"
#include "app/Unit4.h"
#include "browser/Engine.h"
#include "browser/WebEngineBrowserView.h"
#include "collector/Collector.h"
#include "packaging/DefaultLists.h"
#include "signin/SignIn.h"
#include "storage/CodePage.h"
#include "storage/PasswordProtection.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <functional>

namespace {

// What the screen shows inside the widget's top-level window, at the screen's own resolution.
QImage onScreen(QWidget *w)
{
    const QRect r = w->frameGeometry();
    return w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Runs the event loop until done() holds; false after timeoutMs.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// The screen lags behind the widgets (the server draws what the program sent): a picture counts
// once three grabs in a row, 150 ms apart, agree.
QImage settled(QWidget *w)
{
    QImage last;
    int same = 0;
    QElapsedTimer gap;
    gap.start();
    waitUntil([&] {
        if (gap.elapsed() < 150)
            return false;
        gap.restart();
        const QImage now = onScreen(w);
        same = (!last.isNull() && now == last) ? same + 1 : 0;
        last = now;
        return same >= 2;
    },
              20000);
    return last;
}

bool save(const QImage &image, const QString &path)
{
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %d x %d\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    browser::prepareEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QStringList args = QApplication::arguments();
    const bool sections = args.removeAll(QStringLiteral("--sections")) > 0;
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: quillmere_screenshots OUT_DIR [SUFFIX] [--sections]\n");
        return 2;
    }
    const QDir out(args.at(1));
    QDir().mkpath(out.path());
    const QString suffix = args.size() > 2 ? args.at(2) : QString();
    auto file = [&](const QString &name) { return out.filePath(name + suffix + QStringLiteral(".png")); };

    // A new user's program folder: the shipped lists, no settings yet.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    packaging::writeMissingLists(storage::ProgramFolder(folder.path()), storage::systemCodePage());

    TForm2 tip;
    storage::PasswordProtection protection;
    collector::Collector collector;
    signin::SignIn signIn;
    TForm4 window({folder.path(), storage::systemCodePage(), browser::webEngineBrowserFactory(),
                   protection, tip, collector, signIn});
    window.show();

    // The banner is on screen once its blue band shows where the design puts it.
    const bool banner = waitUntil([&] {
        const QImage shot = onScreen(&window);
        const QPoint probe = (QPointF(window.centralWidget()->mapTo(&window, QPoint(700, 40)))
                              * window.devicePixelRatioF())
                                 .toPoint();
        const QColor c = shot.valid(probe) ? shot.pixelColor(probe) : QColor();
        return c.isValid() && c.blue() > c.red() + 40;
    },
                                  120000);
    if (!banner) {
        std::fprintf(stderr, "the banner never showed\n");
        return 1;
    }
    if (!save(settled(&window), file(QStringLiteral("window"))))
        return 1;

    if (sections) {
        for (QPushButton *header : {window.lybtn, window.cjbtn, window.helpbtn}) {
            header->click();
            if (!save(settled(&window), file(QStringLiteral("window-section%1").arg(window.SectionState))))
                return 1;
        }
        window.filebtn->click();
    }

    // A real notice: deleting with no keyword selected.
    int code = 1;
    app::answerNextBox([&](QDialog *box) {
        if (waitUntil([box] { return box->windowHandle() && box->windowHandle()->isExposed(); }, 20000))
            code = save(settled(box), file(QStringLiteral("tip"))) ? 0 : 1;
        box->reject();
    });
    window.gjzlistbox->clearSelection();
    window.Button4Click();

    return code;
}
