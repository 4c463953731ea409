/*
 * Checks that a person with only a keyboard or a screen reader can work the window. Each test
 * opens its own window through a WindowFixture and, where the section matters, clicks a header
 * with openSection before it looks. visibleControls gathers the widgets on show, spokenName asks
 * Qt's accessibility layer what each is called, and layoutOrder turns their positions into the
 * order that Tab should take. Tests that send keys wait for the window to be active first, because
 * Qt has no focus widget in an inactive one.
 */
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include <algorithm>

namespace {

QPushButton *header(TForm4 *w, int section)
{
    // Sections count from 1 and the list from 0, so section 3 reads index 2, cjbtn. The order here
    // must match the one in panel(), since a header is tested against the panel of the same
    // number.
    return QList<QPushButton *>{w->filebtn, w->lybtn, w->cjbtn, w->helpbtn}.at(section - 1);
}

QFrame *panel(TForm4 *w, int section)
{
    return QList<QFrame *>{w->filepl, w->lypl, w->cjpl, w->helppl}.at(section - 1);
}

// What a reader is told about a widget.
QString spokenName(QWidget *widget)
{
    // The interface belongs to Qt's accessibility cache and is not deleted here. A widget without
    // one gives an empty name, which the name tests then report as a failure.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

bool takesTab(QWidget *c)
{
    // StrongFocus and WheelFocus contain the TabFocus bit, so the mask lets them through as well;
    // ClickFocus and NoFocus drop out.
    return c->isVisible() && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// Controls a user can see: everything that takes focus, and every caption.
QList<QWidget *> visibleControls(TForm4 *w)
{
    QList<QWidget *> out;
    // isVisible() is false for a child of a hidden parent too, so the controls of closed panels
    // drop out. The result follows the object tree, not the screen; layoutOrder does the sorting.
    for (QWidget *c : w->findChildren<QWidget *>()) {
        if (!c->isVisible())
            continue;
        const auto *l = qobject_cast<QLabel *>(c);
        // A label without text has nothing to read out and is left out. Buttons, group boxes and
        // the menu bar count even when Tab does not stop at them, a disabled button for instance.
        if (takesTab(c) || (l && !l->text().isEmpty()) || qobject_cast<QAbstractButton *>(c)
            || qobject_cast<QGroupBox *>(c) || qobject_cast<QMenuBar *>(c))
            out.append(c);
    }
    return out;
}

// Reading order of the window: the side panel, then the column right of it, then the log strip
// under both; in each, rows top to bottom (tops within 4 pixels are one row), a row left to right.
QStringList layoutOrder(TForm4 *w, const QList<QWidget *> &controls)
{
    // The lower edge of Panel1 in window coordinates. What lies outside Panel1 and starts at or
    // below it belongs to the log strip.
    const int stripTop = w->Panel1->mapTo(w, QPoint(0, w->Panel1->height())).y();
    struct Place
    {
        int region, top, left;
        QString name;
    };
    QList<Place> places;
    for (QWidget *c : controls) {
        // Mapped to the window, because pos() is relative to the parent and controls of different
        // parents could not be compared.
        const QPoint at = c->mapTo(w, QPoint(0, 0));
        const int region = w->Panel1->isAncestorOf(c) ? 0 : at.y() < stripTop ? 1
                                                                              : 2;
        places.append({region, at.y(), at.x(), c->objectName()});
    }
    // Tops of 100 and 103 count as one row, so the left edges decide; with 100 and 105 the upper
    // control comes first.
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        if (a.region != b.region)
            return a.region < b.region;
        if (qAbs(a.top - b.top) > 4)
            return a.top < b.top;
        return a.left < b.left;
    });
    QStringList names;
    for (const Place &p : places)
        names.append(p.name);
    return names;
}

void openSection(TForm4 *w, int section)
{
    // click() goes through the button's own clicked signal, as a real press does. A failed
    // comparison below leaves only this helper: the test is marked as failed but its remaining
    // lines still run.
    header(w, section)->click();
    QCOMPARE(w->SectionState, section);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The name ends in _data, so Qt Test does not run this slot as a test. The tests with a
    // section column call it from their own _data slots.
    void sections_data()
    {
        QTest::addColumn<int>("section");
        QTest::newRow("文件操作") << 1;
        QTest::newRow("留言设置") << 2;
        QTest::newRow("采集数据") << 3;
        QTest::newRow("帮助") << 4;
    }

    void everyVisibleControlHasAName_data() { sections_data(); }
    void everyVisibleControlHasAName()
    {
        QFETCH(int, section);
        WindowFixture f;
        TForm4 *w = f.open();
        openSection(w, section);
        const QList<QWidget *> controls = visibleControls(w);
        // Guards the loop below, which would pass without checking anything if the list came back
        // empty.
        QVERIFY(controls.size() > 20);
        // Trimmed, so that a name made only of spaces counts as missing.
        for (QWidget *c : controls)
            QVERIFY2(!spokenName(c).trimmed().isEmpty(), qPrintable(c->objectName()));
    }

    // Captions read without their spacing and colons; edits and lists by what they hold.
    void namesSayWhatControlsHold_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("spread caption") << "Button5" << QStringLiteral("登录");
        QTest::newRow("header") << "cjbtn" << QStringLiteral("采集数据");
        QTest::newRow("radio") << "yibanrb" << QStringLiteral("一般");
        QTest::newRow("label colon") << "Label5" << QStringLiteral("密码");
        QTest::newRow("account") << "user" << QStringLiteral("用户名");
        QTest::newRow("password") << "pwd" << QStringLiteral("密码");
        QTest::newRow("addresses") << "ListBox1" << QStringLiteral("博客地址列表");
        QTest::newRow("keywords") << "gjzlistbox" << QStringLiteral("关键字");
        QTest::newRow("message") << "msgmemo" << QStringLiteral("留言内容");
        QTest::newRow("log") << "logmemo" << QStringLiteral("日志");
        QTest::newRow("group") << "GroupBox1" << QStringLiteral("登录新浪博客");
        QTest::newRow("link") << "inputspeed" << QStringLiteral("导入列表");
        QTest::newRow("latin caption") << "bugspeed" << QStringLiteral("BUG提交");
    }
    void namesSayWhatControlsHold()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        WindowFixture f;
        TForm4 *w = f.open();
        auto *c = w->findChild<QWidget *>(control);
        QVERIFY(c);
        QCOMPARE(spokenName(c), name);
    }

    // The two speed rows say the same three words; their descriptions tell them apart.
    void speedRowsAreToldApart()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QAccessibleInterface *message = QAccessible::queryAccessibleInterface(w->manrb1);
        QAccessibleInterface *collect = QAccessible::queryAccessibleInterface(w->manrb);
        QVERIFY(message && collect);
        // The names have to be equal for this test to mean anything: only then does the
        // description carry the difference.
        QCOMPARE(message->text(QAccessible::Name), collect->text(QAccessible::Name));
        QCOMPARE(message->text(QAccessible::Description), QStringLiteral("留言速度"));
        QCOMPARE(collect->text(QAccessible::Description), QStringLiteral("采集速度"));
    }

    void tabOrderFollowsLayout_data() { sections_data(); }
    void tabOrderFollowsLayout()
    {
        QFETCH(int, section);
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        openSection(w, section);
        // A row of radio buttons is one stop, at its checked button; the arrows move within it.
        QList<QWidget *> focusable;
        for (QWidget *c : visibleControls(w)) {
            const auto *r = qobject_cast<QRadioButton *>(c);
            if (takesTab(c) && !(r && r->autoExclusive() && !r->isChecked()))
                focusable.append(c);
        }
        const QStringList expected = layoutOrder(w, focusable);

        // The walk starts at filebtn, so the comparison also demands that filebtn comes first in
        // the layout.
        w->filebtn->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // Twice the expected length is the limit: if Tab never returns to filebtn the loop still
        // ends, with a list too long to match.
        for (int i = 0; i < 2 * expected.size(); ++i) {
            QWidget *now = QApplication::focusWidget();
            QVERIFY(now);
            // On the first pass focus is on filebtn by design, hence the test for an empty list;
            // the next time it means the lap is complete.
            if (!visited.isEmpty() && now == w->filebtn)
                break;
            visited.append(now->objectName());
            // Sent to whichever widget has focus. One that keeps Tab for itself is visited again
            // on the next pass, and the comparison fails.
            QTest::keyClick(now, Qt::Key_Tab);
        }
        QCOMPARE(visited, expected);

        // Shift+Tab walks the same way back.
        QStringList back;
        // The lap ended on filebtn, so the first step back lands on the last stop. With stops A,
        // B, C the walk goes C, B, A, and prepending turns that into A, B, C.
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(back, expected);
    }

    void arrowsChooseASpeed_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("collectSpeed");
        QTest::addColumn<QString>("messageSpeed");
        // Each row starts at the middle speed, 2. Right leads to 3 and Left to 1, while the speed
        // of the other group has to stay at 2.
        QTest::newRow("collect faster") << "yibanrb" << int(Qt::Key_Right) << "kuairb"
                                        << "3"
                                        << "2";
        QTest::newRow("collect slower") << "yibanrb" << int(Qt::Key_Left) << "manrb"
                                        << "1"
                                        << "2";
        QTest::newRow("message faster") << "yibanrb1" << int(Qt::Key_Right) << "kuairb1"
                                        << "2"
                                        << "3";
        QTest::newRow("message slower") << "yibanrb1" << int(Qt::Key_Left) << "manrb1"
                                        << "2"
                                        << "1";
    }
    void arrowsChooseASpeed()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        QFETCH(QString, collectSpeed);
        QFETCH(QString, messageSpeed);
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Names ending in 1 are the message speeds of section 2, the others the collecting speeds
        // of section 3. The right section must be open, or the button could not take focus.
        openSection(w, from.endsWith(u'1') ? 2 : 3);
        auto *start = w->findChild<QRadioButton *>(from);
        auto *target = w->findChild<QRadioButton *>(to);
        QVERIFY(start && target && start->isChecked());
        start->setFocus(Qt::TabFocusReason);
        QTest::keyClick(start, Qt::Key(key));
        QVERIFY(target->hasFocus());
        QVERIFY(target->isChecked());
        // Read straight after the key, with no saving step between: choosing a button has to
        // update the session's settings at once.
        QCOMPARE(w->SessionSettings.collectSpeed, collectSpeed);
        QCOMPARE(w->SessionSettings.messageSpeed, messageSpeed);
    }

    void headersOpenWithEnterAndSpace_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("key");
        const QList<QPair<const char *, int>> keys{
            {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
        // Four sections by three keys make twelve rows, named like "2 Space".
        for (int section = 1; section <= 4; ++section)
            for (const auto &[name, key] : keys)
                QTest::addRow("%d %s", section, name) << section << key;
    }
    void headersOpenWithEnterAndSpace()
    {
        QFETCH(int, section);
        QFETCH(int, key);
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Another section is opened first. If the tested one were open already, the checks would
        // pass even when the key did nothing.
        openSection(w, section == 1 ? 4 : 1);
        QPushButton *h = header(w, section);
        h->setFocus(Qt::TabFocusReason);
        QVERIFY(h->hasFocus());
        // Key_Enter is the keypad's key, and real presses of it carry the keypad modifier.
        QTest::keyClick(h, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(w->SectionState, section);
        QVERIFY(panel(w, section)->isVisible());
        for (int other = 1; other <= 4; ++other)
            if (other != section)
                QVERIFY(!panel(w, other)->isVisible());
    }

    // Any push button, not only the headers: Enter on 删除 with nothing selected says so.
    void buttonsTakeEnter()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        openSection(w, 3);
        // Without a selection the button has nothing to delete and must show its notice instead.
        w->gjzlistbox->clearSelection();
        w->Button4->setFocus(Qt::TabFocusReason);
        Notice notice;
        // Set up before the key press, because the notice comes up while the key is still being
        // handled.
        answerNextNotice(&notice);
        QTest::keyClick(w->Button4, Qt::Key_Return);
        QVERIFY(notice.shown);
        QCOMPARE(notice.text, QStringLiteral("请选择要删除的项！"));
        QCOMPARE(w->gjzlistbox->count(), 6);
    }

    void f10OpensTheMenuBar()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->filebtn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w->filebtn, Qt::Key_F10);
        QAction *first = w->MainMenu1->actions().constFirst();
        QCOMPARE(w->MainMenu1->activeAction(), first);
        // The menu bar marks its entry at once, but the popup may appear later, so its visibility
        // is polled.
        QTRY_VERIFY_WITH_TIMEOUT(first->menu()->isVisible(), 20000);
        // An open popup grabs mouse and keyboard, so it is closed before the window is torn down.
        first->menu()->close();
    }
};

QUILLMERE_TEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
