// chinese_font: starts as the program does as far as fonts go: asks whether a font draws the
// window's Chinese and, where none does, says so over a window; then prints the box's texts
// (title, text, buttons, one a line) and ends. Run by test_chinese under a FONTCONFIG_FILE of its
// choice, never by CTest itself.
#include "app/Chinese.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

int main(int argc, char *argv[])
{
    const bool chineseFont = app::hasChineseFont();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QWidget window;
    window.show();
    if (!chineseFont)
        app::reportMissingChineseFont(&window);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || !box->isVisible())
            continue;
        std::printf("%s\n%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
        for (QAbstractButton *b : box->buttons())
            std::printf("%s\n", qPrintable(b->text()));
    }
    return 0;
}
