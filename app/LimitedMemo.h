#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include <optional>

// A memo whose length limit binds only what the user types or pastes: a message file written
// elsewhere may be longer, and is shown whole rather than cut. A line break counts as two
// characters.
class LimitedMemo : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
public:
    explicit LimitedMemo(QWidget *parent = nullptr) : QPlainTextEdit(parent) {}

    int maxLength() const { return m_maxLength; }
    void setMaxLength(int maxLength) { m_maxLength = maxLength; }
    // Length as the limit counts it.
    int weightedLength() const;

    // Shows the lines of a message file, whole; until the user edits them, lines() gives them
    // back exactly as they were set.
    void setLines(const QStringList &lines);
    // One entry a line; none for an empty memo.
    QStringList lines() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    int room() const;
    QString fitted(const QString &typed) const;

    int m_maxLength = 0;
    std::optional<QStringList> m_lines;
};
