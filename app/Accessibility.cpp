#include "app/Accessibility.h"

#include "app/LimitedMemo.h"
#include "app/Unit4.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>

namespace app {
namespace {

bool isCjk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

// What a reader says for a caption: the blanks that spread a short caption out ("登    录") and
// a label's closing colon are for the eye only.
QString spoken(const QString &caption)
{
    QString out;
    const QString text = caption.trimmed();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            qsizetype next = i;
            while (next < text.size() && text.at(next).isSpace())
                ++next;
            if (!out.isEmpty() && isCjk(out.back()) && next < text.size() && isCjk(text.at(next))) {
                i = next - 1;
                continue;
            }
        }
        out.append(c);
    }
    while (out.endsWith(u':') || out.endsWith(u'：'))
        out.chop(1);
    return out;
}

void name(QWidget *w, const QString &text, const QString &description = {})
{
    w->setAccessibleName(text);
    if (!description.isEmpty())
        w->setAccessibleDescription(description);
}

// Enter on a focused push button presses it, as Space does; outside dialogs Qt leaves Enter to
// default buttons only.
class EnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
                auto *button = static_cast<QAbstractButton *>(watched);
                if (!key->isAutoRepeat() && button->isEnabled())
                    button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The browsers show pictures and pages that the user does not work in (two of them are never on
// screen): nothing in them takes focus, including the views the engine adds later.
class NoFocusInside : public QObject
{
public:
    using QObject::QObject;

    void keep(QWidget *root)
    {
        root->setFocusPolicy(Qt::NoFocus);
        root->installEventFilter(this);
        for (QWidget *child : root->findChildren<QWidget *>()) {
            child->setFocusPolicy(Qt::NoFocus);
            child->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                keep(child);
        }
        return QObject::eventFilter(watched, event);
    }
};

// A row of radio buttons is one tab stop, at its checked button; the arrows move and choose
// within the row. Qt moves the stop only when a button gets focus, so Tab would otherwise enter a
// row at its first button whatever is checked.
void keepTabStopOnChecked(const QList<QRadioButton *> &row)
{
    auto fix = [row] {
        for (QRadioButton *r : row) {
            const int policy = r->isChecked() ? (r->focusPolicy() | Qt::TabFocus) : (r->focusPolicy() & ~Qt::TabFocus);
            r->setFocusPolicy(Qt::FocusPolicy(policy));
        }
    };
    fix();
    for (QRadioButton *r : row)
        QObject::connect(r, &QAbstractButton::toggled, r, fix);
}

} // namespace

void prepareWindow(TForm4 *w)
{
    // The form gives the tab order in reading order (the side panel top to bottom, whichever
    // section is open under its own header, then the right-hand column, then the log row) and
    // lets Tab leave the memos: Ctrl+Tab is not a key people know, and a message has no use for
    // a tab character.

    // Captions read as they are shown.
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (!b->text().isEmpty())
            name(b, spoken(b->text()));
    for (QLabel *l : w->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            name(l, spoken(l->text()));
    for (QGroupBox *g : w->findChildren<QGroupBox *>())
        name(g, spoken(g->title()));

    // Two sets of the same three speeds: the description tells which.
    for (QRadioButton *r : {w->manrb1, w->yibanrb1, w->kuairb1})
        r->setAccessibleDescription(spoken(w->Label3->text()));
    for (QRadioButton *r : {w->manrb, w->yibanrb, w->kuairb})
        r->setAccessibleDescription(spoken(w->cjsdlab->text()));

    // Edits and lists are named after the label that is their buddy in the form; the message
    // memo, which has none, and the fixed names of containers and browsers come from the form.
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->buddy())
            name(l->buddy(), spoken(l->text()));
    w->msgmemo->setAccessibleDescription(spoken(w->GroupBox2->title()));
    for (QLineEdit *account : {w->user, w->pwd})
        account->setAccessibleDescription(spoken(w->GroupBox1->title()));

    // Containers a reader announces when entering them.
    const QList<QPair<QPushButton *, QFrame *>> sections{
        {w->filebtn, w->filepl}, {w->lybtn, w->lypl}, {w->cjbtn, w->cjpl}, {w->helpbtn, w->helppl}};
    for (const auto &[header, panel] : sections)
        name(panel, spoken(header->text()));

    auto *noFocus = new NoFocusInside(w);
    for (browser::BrowserView *b : {w->webad, w->web1, w->web2})
        noFocus->keep(b->widget());

    keepTabStopOnChecked({w->manrb1, w->yibanrb1, w->kuairb1});
    keepTabStopOnChecked({w->manrb, w->yibanrb, w->kuairb});

    auto *enter = new EnterPresses(w);
    for (QPushButton *b : w->findChildren<QPushButton *>())
        b->installEventFilter(enter);

    // F10 opens the first menu, as on other desktops; the arrow keys go on from there.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), w);
    QObject::connect(menuKey, &QShortcut::activated, w, [w] {
        if (!w->MainMenu1->actions().isEmpty())
            w->MainMenu1->setActiveAction(w->MainMenu1->actions().constFirst());
    });
}

} // namespace app
