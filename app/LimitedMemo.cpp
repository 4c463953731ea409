#include "app/LimitedMemo.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextCursor>

namespace {
// Every character the memo makes a line break counts two: its text holds breaks as '\n', a
// selection as U+2029, and typed or pasted text may bring CR, LF, U+2028 (kept in the line but
// written as a break) or U+2029.
bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

int weight(QStringView text)
{
    int n = int(text.size());
    for (QChar c : text)
        if (isBreak(c))
            ++n;
    return n;
}

// The length of the character at i: a break (CR LF is one), a surrogate pair, or one unit.
qsizetype characterAt(QStringView text, qsizetype i)
{
    if (i + 1 >= text.size())
        return 1;
    const bool pair = (text[i] == u'\r' && text[i + 1] == u'\n')
                      || (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate());
    return pair ? 2 : 1;
}
} // namespace

int LimitedMemo::weightedLength() const
{
    const QString text = toPlainText();
    return weight(text);
}

void LimitedMemo::setLines(const QStringList &lines)
{
    const QString text = lines.join(u'\n');
    // Qt lays a word too wide for the memo out afresh for each line it fills: a few hundred
    // kilobytes without a break opportunity take minutes, ten megabytes hours. No typed
    // message holds a run that long, so a text that does is broken anywhere, which looks the
    // same for such a run and takes time in proportion to its length.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (qsizetype from = 0; breaks.toNextBoundary() >= 0; from = breaks.position()) {
        if (breaks.position() - from > m_maxLength) {
            setWordWrapMode(QTextOption::WrapAnywhere);
            break;
        }
    }
    setPlainText(text);
    document()->setModified(false);
    m_lines = lines;
}

QStringList LimitedMemo::lines() const
{
    // Unedited, the lines as set: the memo cannot hold a U+2029 inside a line. Otherwise its
    // blocks as they are (toPlainText would turn U+00A0 into a space); a soft break
    // (Shift+Enter) shows as a line break, so it is one.
    const QTextDocument *doc = document();
    if (m_lines && !doc->isModified())
        return *m_lines;
    QStringList out;
    if (!doc->isEmpty()) {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            out += b.text().split(QChar::LineSeparator);
    }
    return out;
}

int LimitedMemo::room() const
{
    const int selected = weight(textCursor().selectedText());
    return m_maxLength - (weightedLength() - selected);
}

// What of typed fits, counted as the memo will hold it, never half a character.
QString LimitedMemo::fitted(const QString &typed) const
{
    int left = room();
    qsizetype i = 0;
    while (i < typed.size()) {
        const qsizetype n = characterAt(typed, i);
        const int w = isBreak(typed[i]) ? 2 : int(n);
        if (w > left)
            break;
        left -= w;
        i += n;
    }
    return typed.left(i);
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
