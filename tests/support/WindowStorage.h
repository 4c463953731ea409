#pragma once

// What the tests of the window's stored controls share: the files' names and designed contents,
// the controls read and typed into as a user does, the boxes answered, a watch for a box left
// open.

#include "support/ConfigFiles.h"
#include "support/WindowFixture.h"

#include "app/LimitedMemo.h"
#include "storage/IniFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <utility>

inline const QString DesignedMessage = QStringLiteral("兔年大吉-祝你天天开心~！");
inline const QStringList DesignedKeywords{QStringLiteral("忐忑"), QStringLiteral("杨幂"), QStringLiteral("快乐大本营"), QStringLiteral("天天"), QStringLiteral("我爱你"), QStringLiteral("今天")};

inline std::optional<QString> iniValue(const QByteArray &file, const QString &section, const QString &key)
{
    return storage::IniFile(QString::fromUtf8(file)).value(section, key);
}

inline QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Typed key by key; QTest::keyClicks takes Latin-1 only.
inline void typeText(QWidget *edit, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x20 && c.unicode() < 0x7f)
            QTest::keyClick(edit, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }
}

inline void replaceText(QWidget *edit, const QString &text)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        typeText(edit, text);
}

inline void typeAtEnd(LimitedMemo *memo, const QString &text)
{
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    typeText(memo, text);
}

inline void clickItem(QListWidget *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// What the input box looked like when the test answered it.
struct InputSeen
{
    QString caption, prompt, initial;
    bool shown = false;
};

// Answers the next box as an input box: types text and accepts, or cancels.
inline void answerInput(const QString &text, bool cancel = false, InputSeen *seen = nullptr)
{
    app::answerNextBox([text, cancel, seen](QDialog *box) {
        auto *input = qobject_cast<QInputDialog *>(box);
        if (seen) {
            seen->shown = true;
            if (input) {
                seen->caption = input->windowTitle();
                seen->prompt = input->labelText();
                seen->initial = input->textValue();
            }
        }
        if (!input) {
            box->reject();
            return;
        }
        input->setTextValue(text);
        if (cancel)
            input->reject(); // what was typed goes with the box
        else
            input->accept();
    });
}

struct BoxSeen
{
    QString name, text;
    bool shown = false;
};

// Answers the next box as a message box: records it, then presses the button of that object
// name (or the Escape key for "Escape"), or accepts when none is named.
inline void answerMessageBox(BoxSeen *seen, const QString &button = QString())
{
    app::answerNextBox([seen, button](QDialog *box) {
        seen->shown = true;
        seen->name = box->objectName();
        if (auto *mb = qobject_cast<QMessageBox *>(box))
            seen->text = mb->text();
        if (button.isEmpty()) {
            box->accept();
        } else if (button == u"Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (auto *b = box->findChild<QAbstractButton *>(button)) {
            b->click();
        } else {
            box->reject();
        }
    });
}

inline QByteArray crlf(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

// A box nobody answers would wait for a person: the watch closes it, and the test that left it
// fails. Made once the application is there.
class StrayBoxWatch : public QObject
{
public:
    StrayBoxWatch()
    {
        m_watchdog.setInterval(30000);
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal == m_lastModal) {
                m_strayBoxes << modal->objectName();
                if (auto *d = qobject_cast<QDialog *>(modal))
                    d->reject();
            }
            m_lastModal = modal;
        });
        m_watchdog.start();
    }
    // Fails the test under way when it left a box that the watch had to close.
    void verifyNoneLeft()
    {
        const QStringList stray = std::exchange(m_strayBoxes, {});
        QVERIFY2(stray.isEmpty(), qPrintable(QStringLiteral("unanswered box: ") + stray.join(u", ")));
    }

private:
    QTimer m_watchdog;
    QPointer<QWidget> m_lastModal;
    QStringList m_strayBoxes;
};
