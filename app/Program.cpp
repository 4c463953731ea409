#include "app/Program.h"

#include "app/Chinese.h"
#include "app/Platform.h"
#include "app/ProgramRunning.h"
#include "app/Unit2.h"
#include "app/Unit4.h"
#include "browser/Engine.h"
#include "browser/WebEngineBrowserView.h"
#include "collector/Collector.h"
#include "signin/SignIn.h"
#include "storage/CodePage.h"
#include "storage/FolderLock.h"
#include "storage/PasswordProtection.h"
#include "storage/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QProcessEnvironment>
#include <clocale>
#include <cstdio>
#include <optional>
#include <thread>

#ifndef Q_OS_WIN
#include <fontconfig/fontconfig.h>
#endif

namespace app {

int runProgram(int &argc, char **argv, const std::function<void(TForm4 &)> &made)
{
    std::setlocale(LC_ALL, "");
    // One window per program folder: each close writes the folder's files whole from what its
    // window holds, so a second window would lose the other's edits without a word.
    const storage::ProgramFolder folder(storage::executableFolder());
    storage::FolderLock lock(folder);
    if (lock.state() == storage::FolderLock::State::Running)
        return handToRunning(argc, argv, folder, lock.runningPid());
    if (lock.state() == storage::FolderLock::State::Unavailable)
        std::fprintf(stderr, "Quillmere: %s; starting all the same.\n", qPrintable(lock.why()));
    // Whatever the start writes into its environment, before any thread but this one reads it:
    // glibc's setenv frees the table another thread may be reading (a start crashed in FcInit's
    // getenv beside the engine's variable). The desktop's proxy setting too, which the engine
    // reads once, when it starts.
    choosePlatform();
    browser::prepareEngine();
    browser::useProxy(browser::engineProxy(QProcessEnvironment::systemEnvironment()));
    // What needs no application starts first and runs while it is made: the fonts' configuration,
    // which the window's first text would otherwise load, with whether a font draws the window's
    // Chinese, and the key stores' answer, which the window waits for.
    bool chineseFont = true;
    std::jthread fonts([&chineseFont] {
#ifndef Q_OS_WIN
        FcInit();
#endif
        chineseFont = app::hasChineseFont();
    });
    storage::PasswordProtection protection;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    // Every text of the program is Chinese: Qt's own are too, whatever the locale.
    loadQtChinese();

    // The process's long-lived pieces, in the order they are needed; the window borrows them.
    TForm2 tip;
    collector::Collector collector;
    signin::SignIn signIn;
    fonts.join();
    TForm4 window({folder.path(), storage::systemCodePage(),
                   browser::webEngineBrowserFactory(), protection, tip, collector, signIn,
                   drawsOwnCaption(QGuiApplication::platformName())});
    if (made)
        made(window);
    window.show();
    if (!chineseFont)
        reportMissingChineseFont(&window);
    std::optional<FrontRequests> front;
    if (lock.state() == storage::FolderLock::State::Held)
        front.emplace(frontChannel(folder), [&window](const QByteArray &token) { bringToFront(&window, token); });
    // Decoded once the window is on its way to the screen; the window system takes it as it comes,
    // at each size it is drawn at.
    QIcon icon;
    for (const QString &size : QDir(QStringLiteral(":/resources/icons")).entryList())
        icon.addFile(QStringLiteral(":/resources/icons/%1/apps/quillmere.png").arg(size));
    QApplication::setWindowIcon(icon);
    const int status = application.exec();
    // The close has written the folder's files: a new start may have the folder while this one
    // winds down.
    front.reset();
    lock.release();
    return status;
}

} // namespace app
