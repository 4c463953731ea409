#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

// Every modal box of the program runs through here, so that a test can answer the next one
// instead of a person.
namespace app {

// Called with the box once it is on screen; it must close the box (accept, reject, done).
using Answer = std::function<void(QDialog *box)>;

// Test hook: queues an answer for the next modal box.
void answerNextBox(Answer answer);
bool hasPendingAnswer();
void clearPendingAnswers();
// Test hook: called, once the box is up, for a box that opens with no answer queued; it must
// close the box. Without one the box waits for a person. An empty handler removes it.
void onUnansweredBox(Answer handler);

// Runs box modally and returns its result code.
int execModal(QDialog *box);

// The error box for failures of file operations; title is the program's name.
void showError(QWidget *parent, const QString &message);

// The error box of a failed close. Returns true when the user chose to close without saving;
// keeping the window open is the default.
bool askCloseWithoutSaving(QWidget *parent, const QString &message);

// The input box: returns the text typed, or an empty text when cancelled.
QString inputBox(QWidget *parent, const QString &caption, const QString &prompt, const QString &initial);

} // namespace app
