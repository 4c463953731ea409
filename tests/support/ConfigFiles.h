#pragma once

#include "storage/ProgramFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QListWidget;
class QPlainTextEdit;

// What the tests of bad files and failing saves write into a config folder and read back, of
// the folder and of the window over it.

inline const QString ConfigIni = storage::SettingsFileName;
inline const QString WordsDic = storage::KeywordFileName;
inline const QString MsgDic = storage::MessageFileName;

QString errorText(int error);
QByteArray readBytes(const QString &path);
// The lines as the program writes a list: UTF-8, CR LF after each.
QByteArray crlfLines(const QStringList &lines);
QStringList memoLines(const QPlainTextEdit *memo);
QStringList listItems(const QListWidget *list);
QStringList configEntries(const QString &folder);

// What the next modal box was, once the test has answered it.
struct AnsweredBox
{
    int count = 0;
    QString name;
    QString text;
};

// Answers the next box: presses the button of that name, or accepts the box when none is given.
void answerNextBox(AnsweredBox *seen, const QString &button = QString());
