/*
 * Gives tests plain values to compare, read from files, folders and list or text widgets, and
 * scripts the reaction to the next modal dialog, whose name and text it copies into a struct the
 * caller owns.
 */
#include "ConfigFiles.h"

#include "app/Dialogs.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <cstring>

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A file that can't be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray crlfLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

QStringList memoLines(const QPlainTextEdit *memo)
{
    QStringList lines;
    // Even an empty document has one block, so the result then is one empty line, not an empty
    // list.
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        lines.append(b.text());
    return lines;
}

QStringList listItems(const QListWidget *list)
{
    QStringList items;
    items.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

QStringList configEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

void answerNextBox(AnsweredBox *seen, const QString &button)
{
    // The callback keeps only the pointer, so seen must live until the box has been answered.
    app::answerNextBox([seen, button](QDialog *box) {
        ++seen->count;
        seen->name = box->objectName();
        if (auto *m = qobject_cast<QMessageBox *>(box))
            seen->text = m->text();
        QPushButton *press = button.isEmpty() ? nullptr : box->findChild<QPushButton *>(button);
        if (press)
            press->click();
        else if (button.isEmpty())
            box->accept();
        else
            box->reject();
    });
}
