#include "app/LimitedMemo.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

namespace {
int weight(QStringView text)
{
    int n = int(text.size());
    for (QChar c : text)
        if (c == u'\n' || c == QChar::ParagraphSeparator)
            ++n;
    return n;
}
} // namespace

int LimitedMemo::weightedLength() const
{
    const QString text = toPlainText();
    return weight(text);
}

int LimitedMemo::room() const
{
    const int selected = weight(textCursor().selectedText());
    return m_maxLength - (weightedLength() - selected);
}

QString LimitedMemo::fitted(const QString &typed) const
{
    int left = room();
    QString out;
    for (QChar c : typed) {
        const int w = (c == u'\n') ? 2 : 1;
        if (w > left)
            break;
        out.append(c);
        left -= w;
    }
    return out;
}

void LimitedMemo::keyPressEvent(QKeyEvent *event)
{
    const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString typed = lineBreak ? QStringLiteral("\n") : event->text();
    const bool inserts = lineBreak || (!typed.isEmpty() && typed.at(0).isPrint());
    if (inserts && fitted(typed).size() < typed.size()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LimitedMemo::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty()) {
        const QString kept = fitted(commit);
        if (kept.size() < commit.size()) {
            QInputMethodEvent trimmed(event->preeditString(), event->attributes());
            trimmed.setCommitString(kept, event->replacementStart(), event->replacementLength());
            QPlainTextEdit::inputMethodEvent(&trimmed);
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void LimitedMemo::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    textCursor().insertText(fitted(text));
}
