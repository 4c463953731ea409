#pragma once

#include <QString>

class QWidget;

namespace app {

// Qt's own texts (the edits' context menus, the boxes' buttons) in Chinese, as every other text
// of the window, whatever the process's locale: Qt's translation from folder (empty: Qt's
// translations folder). Where it is not installed Qt's English stays; returns whether it loaded.
bool loadQtChinese(const QString &folder = QString());

// Whether an installed font draws the window's Chinese texts. Asks fontconfig, so it may run
// before the application exists, on a thread of its own.
bool hasChineseFont();

// Says, on standard error and in a box over window, in Latin letters, that the window's texts
// cannot be drawn and which package draws them. The box does not wait: the program goes on.
void reportMissingChineseFont(QWidget *window);

} // namespace app
