#pragma once

#include <QPlainTextEdit>

// A memo whose length limit binds only what the user types or pastes, as the old edit control's
// did: text the program sets may be longer. A line break counts as two characters.
class LimitedMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LimitedMemo(int maxLength, QWidget *parent = nullptr)
        : QPlainTextEdit(parent), m_maxLength(maxLength) {}

    int maxLength() const { return m_maxLength; }
    // Length as the limit counts it.
    int weightedLength() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    int room() const;
    QString fitted(const QString &typed) const;

    int m_maxLength;
};
