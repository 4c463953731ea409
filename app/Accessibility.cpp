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

namespace accessibility {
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

    // Edits and lists are named after what they hold.
    name(w->ListBox1, spoken(w->Label1->text()));
    name(w->gjzlistbox, spoken(w->cjgjzlab->text()));
    name(w->msgmemo, QStringLiteral("留言内容"), spoken(w->GroupBox2->title()));
    name(w->user, spoken(w->Label4->text()), spoken(w->GroupBox1->title()));
    name(w->pwd, spoken(w->Label5->text()), spoken(w->GroupBox1->title()));
    name(w->logmemo, spoken(w->Label2->text()));
    w->Label1->setBuddy(w->ListBox1);
    w->cjgjzlab->setBuddy(w->gjzlistbox);
    w->Label4->setBuddy(w->user);
    w->Label5->setBuddy(w->pwd);
    w->Label2->setBuddy(w->logmemo);

    // Containers a reader announces when entering them.
    name(w->MainMenu1, QStringLiteral("菜单栏"));
    name(w->Panel1, QStringLiteral("侧栏"));
    const QList<QPair<QPushButton *, QFrame *>> sections{
        {w->filebtn, w->filepl}, {w->lybtn, w->lypl}, {w->cjbtn, w->cjpl}, {w->helpbtn, w->helppl}};
    for (const auto &[header, panel] : sections)
        name(panel, spoken(header->text()));
    name(w->StatusBar1, QStringLiteral("状态栏"));
    name(w->webad->widget(), QStringLiteral("横幅"));
    name(w->web1->widget(), QStringLiteral("博客页面"));
    name(w->web2->widget(), QStringLiteral("搜索结果页面"));

    auto *noFocus = new NoFocusInside(w);
    for (browser::BrowserView *b : {w->webad, w->web1, w->web2})
        noFocus->keep(b->widget());

    keepTabStopOnChecked({w->manrb1, w->yibanrb1, w->kuairb1});
    keepTabStopOnChecked({w->manrb, w->yibanrb, w->kuairb});

    // Tab leaves a memo, so the keyboard can walk the whole window; Ctrl+Tab is not a key
    // people know, and a message has no use for a tab character.
    w->msgmemo->setTabChangesFocus(true);
    w->logmemo->setTabChangesFocus(true);

    // Layout order: the side panel top to bottom (whichever section is open lies under its own
    // header, and the closed ones are skipped), then the right-hand column, then the log row.
    const QList<QWidget *> order{
        w->filebtn, w->inputspeed, w->outputspeed, w->SpeedButton1,
        w->lybtn, w->manrb1, w->yibanrb1, w->kuairb1, w->Button1, w->Button2,
        w->cjbtn, w->manrb, w->yibanrb, w->kuairb, w->autosavelist, w->gjzlistbox, w->Button3, w->Button4,
        w->cjstart, w->cjstop,
        w->helpbtn, w->helpspeed, w->urlspeed, w->qqspeed, w->bugspeed,
        w->BitBtn5, w->ListBox1, w->msgmemo, w->user, w->pwd, w->Button5, w->Button6,
        w->autosavelog, w->Button8, w->Button7, w->logmemo,
    };
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));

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

} // namespace accessibility
