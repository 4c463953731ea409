/*
 * Opens modal boxes through execModal, which can have a handler answer a box from inside that
 * box's own event loop. The queue of one-time answers and the standing handler are plain statics
 * without a lock, so they belong to the GUI thread. An answer has to be set before the box it is
 * meant for opens, since execModal looks only once, just before exec().
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QTimer>

namespace app {
namespace {
QQueue<Answer> &pending()
{
    static QQueue<Answer> queue;
    return queue;
}

Answer &unanswered()
{
    static Answer handler;
    return handler;
}

QString title() { return QApplication::applicationName(); }
} // namespace

void answerNextBox(Answer answer) { pending().enqueue(std::move(answer)); }

bool hasPendingAnswer() { return !pending().isEmpty(); }

void clearPendingAnswers() { pending().clear(); }

void onUnansweredBox(Answer handler) { unanswered() = std::move(handler); }

int execModal(QDialog *box)
{
    if (!pending().isEmpty() || unanswered()) {
        // A queued answer goes before the standing handler and leaves the queue before the box
        // opens, so a second box opened meanwhile takes the next one.
        Answer answer = !pending().isEmpty() ? pending().dequeue() : unanswered();
        QPointer<QDialog> guard(box);
        // Runs once the modal loop is up and the box is shown.
        QTimer::singleShot(0, box, [guard, answer] {
            if (guard)
                answer(guard);
        });
    }
    // With no answer scheduled, this simply blocks until a person closes the box.
    return box->exec();
}

void showError(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, title(), message, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("errorBox"));
    execModal(&box);
}

bool askCloseWithoutSaving(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, title(), message, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("closeErrorBox"));
    QPushButton *keep = box.addButton(QStringLiteral("保持窗口打开"), QMessageBox::RejectRole);
    QPushButton *discard = box.addButton(QStringLiteral("不保存并关闭"), QMessageBox::DestructiveRole);
    keep->setObjectName(QStringLiteral("keepOpen"));
    discard->setObjectName(QStringLiteral("closeWithoutSaving"));
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    execModal(&box);
    // The clicked button decides, not exec()'s result: Escape counts as keep, and a box closed
    // without any click also gives false.
    return box.clickedButton() == discard;
}

QString inputBox(QWidget *parent, const QString &caption, const QString &prompt, const QString &initial)
{
    QInputDialog box(parent);
    box.setObjectName(QStringLiteral("inputBox"));
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(initial);
    // Accepting an empty field also gives an empty text, so callers cannot tell it from
    // cancelling.
    return execModal(&box) == QDialog::Accepted ? box.textValue() : QString();
}

} // namespace app
