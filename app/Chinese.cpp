/*
 * Gets Chinese texts onto the screen in three independent steps: Qt's own strings are translated,
 * fontconfig is asked whether one font covers a sample of the window's characters, and a warning
 * in Latin letters goes out for when none does. The steps share no state. Translation and warning
 * need the application object; the font check does not touch it.
 */
#include "app/Chinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <cstdio>

#ifndef Q_OS_WIN
#include <fontconfig/fontconfig.h>
#endif

namespace app {

bool loadQtChinese(const QString &folder)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Installing a translator does not hand over ownership, so the application is its parent; one
    // that fails to load is deleted here rather than kept until exit.
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), from)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool hasChineseFont()
{
#ifdef Q_OS_WIN
    return true;
#else
    // Characters of the window's own texts, simplified forms among them: a font for Japanese or
    // traditional Chinese alone lacks some.
    static const char32_t Sample[] = U"博客地址列表采集速度关键字登录新浪用户名密码日志欢迎您删除添加开始停止帮助";
    FcCharSet *chars = FcCharSetCreate();
    for (const char32_t *c = Sample; *c; ++c)
        FcCharSetAddChar(chars, *c);
    FcPattern *pattern = FcPatternCreate();
    // A listed font must hold the whole set, so several fonts that cover the sample only between
    // them do not count.
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // The null configuration means fontconfig's current one, which it loads itself if need be.
    FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // The pattern keeps its own reference to the set, so this one is released separately.
    FcCharSetDestroy(chars);
    return found;
#endif
}

void reportMissingChineseFont(QWidget *window)
{
    const QString text = QStringLiteral(
        "No installed font can draw Chinese, so the window's texts show as empty boxes.\n"
        "Install the package fonts-noto-cjk (as root: apt-get install fonts-noto-cjk), then start "
        "Quillmere again.");
    std::fprintf(stderr, "Quillmere: %s\n", qPrintable(text));
    auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                                QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("fontBox"));
    // Its own words too: Qt's button would be written in the characters that are missing.
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // open() returns at once and nothing keeps the pointer, so the box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace app
