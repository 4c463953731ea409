/*
 * Builds the program's long-lived pieces on main()'s stack, lends them to the window and runs the
 * event loop until it ends.
 */
#include "app/Platform.h"
#include "app/Unit2.h"
#include "app/Unit4.h"
#include "browser/Engine.h"
#include "browser/WebEngineBrowserView.h"
#include "collector/Collector.h"
#include "signin/SignIn.h"
#include "storage/CodePage.h"
#include "storage/PasswordProtection.h"

#include <QApplication>
#include <QIcon>
#include <clocale>

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
    platform::choosePlatform();
    browser::prepareEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/quillmere.png")));

    // The process's long-lived pieces, in the order they are needed; the window borrows them.
    TForm2 tip;
    storage::PasswordProtection protection;
    collector::Collector collector;
    signin::SignIn signIn;
    // Declared last so that it is destroyed first: its destructor still detaches the browsers from
    // collector and signIn, which it holds only by reference.
    TForm4 window({TForm4::executableFolder(), storage::systemCodePage(),
                   browser::webEngineBrowserFactory(), protection, tip, collector, signIn});
    window.show();
    return app.exec();
}
