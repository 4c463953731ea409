/*
 * Opens the main window through a WindowFixture and reads its widgets directly to check places,
 * captions, menus, section switching and recovery of the browsers. Slots ending in _data fill a
 * table, and the slot of the same name then runs once per row with a window of its own. Two
 * helpers serve the checks: one turns a widget into its text, the other turns the window's state
 * into strings that can be compared before and after an action. Browsers are reached as fakes that
 * record the addresses they were sent to. The last test differs: it starts a separate program and
 * judges it by exit code and output.
 */
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include "app/AddressListModel.h"
#include "app/LimitedMemo.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

namespace {
// Returns the text a widget shows, trying one class after another. The classes do not derive from
// each other, so the order of the tries does not matter. A widget of another class gives a null
// string, so a table row that names a text must be about one of the classes handled here.
QString caption(QWidget *w)
{
    // Covers push buttons, check boxes and radio buttons alike, since they all derive from
    // QAbstractButton.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    return {};
}

// Everything a user could see change when pressing a control that has no command.
QStringList snapshot(TForm4 *w, WindowFixture &f)
{
    // The entries have no labels, so a snapshot only makes sense next to another one from the same
    // window: the same position then means the same property. ListBox1Items and gjzlistbox enter
    // as row counts, not as contents.
    QStringList s;
    s << QString::number(w->SectionState) << w->SessionSettings.collectSpeed
      << w->SessionSettings.messageSpeed << w->SessionSettings.autoSaveList
      << w->SessionSettings.autoSaveLog << w->SessionSettings.blogUser
      << QString::number(w->ListBox1Items->rowCount()) << QString::number(w->gjzlistbox->count())
      << w->msgmemo->toPlainText() << w->logmemo->toPlainText() << w->windowTitle()
      << QString::number(w->Timer1->isActive()) << QString::number(w->Button5->isEnabled());
    // Joining gives each fake exactly two entries however many addresses or clicks it recorded, so
    // later entries keep their positions.
    for (const char *name : {"webad", "web1", "web2"})
        s << f.fake(QLatin1String(name))->navigations.join(u'|') << f.fake(QLatin1String(name))->clicks.join(u'|');
    // isVisible() is also false when a parent is hidden, so the window has to be on screen for
    // these entries to tell the sections apart.
    for (QFrame *p : {w->filepl, w->lypl, w->cjpl, w->helppl})
        s << QString::number(p->isVisible());
    return s;
}
} // namespace

// Holds no data between tests: what a test needs it creates locally, so each one can be run alone
// or in another order.
class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controls_data()
    {
        // The name is both the row's label in the test output and the object name the control is
        // looked up by.
        QTest::addColumn<QString>("name");
        // Relative to the control's parent, as geometry() gives it. An x of -1 together with a
        // real width means that only the size is checked: {-1, -1, 208, 150} accepts any position,
        // while {16, 24, -1, -1} accepts any size.
        QTest::addColumn<QRect>("place"); // width or height -1: sized by its caption
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("text");
        // Leaving out the text passes a null string, which switches the caption check off for that
        // row. Passing QString() does the same, as for pwd.
        auto row = [](const char *name, QRect r, bool visible, const QString &text = QString()) {
            QTest::newRow(name) << QString::fromLatin1(name) << r << visible << text;
        };
        row("webad", {0, -6, 800, 120}, true);
        row("Shape1", {0, 120, 800, 9}, true);
        row("Panel1", {8, 155, 210, 307}, true);
        row("Label1", {224, 172, 105, 13}, true, QStringLiteral("博客地址列表:"));
        row("ListBox1", {224, 191, 562, 158}, true);
        row("BitBtn5", {617, 152, 169, 25}, true, QStringLiteral("一键开始"));
        row("GroupBox2", {224, 355, 354, 106}, true, QStringLiteral("留言信息设置"));
        row("msgmemo", {3, 13, 348, 90}, true, QStringLiteral("兔年大吉-祝你天天开心~！"));
        row("GroupBox1", {584, 355, 202, 106}, true, QStringLiteral("登录新浪博客"));
        row("Label4", {16, 24, -1, -1}, true, QStringLiteral("用户名："));
        row("user", {70, 24, 121, 21}, true, QStringLiteral("username"));
        row("Label5", {20, 56, -1, -1}, true, QStringLiteral("密   码："));
        row("pwd", {71, 51, 121, 21}, true, QString());
        row("Button5", {88, 78, 74, 25}, true, QStringLiteral("登    录"));
        row("Button6", {144, 78, 75, 25}, false, QStringLiteral("注    销"));
        row("Label2", {8, 472, 36, 13}, true, QStringLiteral("日志："));
        row("autosavelog", {49, 468, 97, 17}, true, QStringLiteral("自动保存日记"));
        row("Button8", {173, 467, 75, 20}, true, QStringLiteral("保存日志"));
        row("Button7", {254, 467, 75, 20}, true, QStringLiteral("清空日志"));
        row("logmemo", {8, 488, 776, 63}, true);
        // Visible here means only that neither the control nor a parent is hidden. isVisible()
        // does not ask whether the place is within sight, so an x of 809 does not make it false.
        row("web1", {809, 277, 385, 277}, true);
        // Result pages are only read: the search browser loads them unshown.
        row("web2", {944, 151, 426, 270}, false);
        // Side panel, after start: the file section is open.
        row("filebtn", {0, 0, 209, 30}, true, QStringLiteral("文件操作"));
        // The three closed headers are stacked at the bottom, 30 pixels each: 217, 247 and 277,
        // ending at 307, the height of Panel1.
        row("lybtn", {0, 217, 209, 30}, true, QStringLiteral("留言设置"));
        row("cjbtn", {0, 247, 209, 30}, true, QStringLiteral("采集数据"));
        row("helpbtn", {0, 277, 209, 30}, true, QStringLiteral("帮助"));
        row("filepl", {0, 30, 208, 150}, true);
        // The closed panels give only their size. Where a panel goes once it is opened is checked
        // in sections().
        row("lypl", {-1, -1, 208, 150}, false);
        row("cjpl", {-1, -1, 208, 170}, false);
        row("helppl", {-1, -1, 208, 150}, false);
        row("inputspeed", {64, 28, 81, 27}, true, QStringLiteral("导入列表"));
        row("outputspeed", {64, 61, 81, 27}, true, QStringLiteral("导出列表"));
        row("SpeedButton1", {-1, -1, 81, 27}, false, QStringLiteral("BUG提交"));
        // A hidden control keeps its geometry, so the rows expected to be invisible at start can
        // still check places and captions.
        row("Label3", {33, 31, -1, -1}, false, QStringLiteral("留言速度:"));
        row("manrb1", {36, 50, -1, -1}, false, QStringLiteral("慢"));
        row("yibanrb1", {82, 50, -1, -1}, false, QStringLiteral("一般"));
        row("kuairb1", {144, 50, -1, -1}, false, QStringLiteral("快"));
        row("Button1", {19, 92, 73, 26}, false, QStringLiteral("开始"));
        row("Button2", {111, 92, 75, 25}, false, QStringLiteral("停止"));
        row("cjsdlab", {17, 7, -1, -1}, false, QStringLiteral("采集速度:"));
        row("manrb", {21, 26, -1, -1}, false, QStringLiteral("慢"));
        row("yibanrb", {73, 26, -1, -1}, false, QStringLiteral("一般"));
        row("kuairb", {133, 26, -1, -1}, false, QStringLiteral("快"));
        row("cjgjzlab", {11, 49, -1, -1}, false, QStringLiteral("关键字:"));
        row("autosavelist", {73, 49, 97, 17}, false, QStringLiteral("自动保存结果"));
        row("gjzlistbox", {11, 68, 121, 69}, false);
        row("Button3", {138, 68, 39, 25}, false, QStringLiteral("添加"));
        row("Button4", {138, 95, 39, 25}, false, QStringLiteral("删除"));
        row("cjstart", {9, 143, 73, 26}, false, QStringLiteral("开始"));
        row("cjstop", {111, 143, 75, 25}, false, QStringLiteral("停止"));
        row("helpspeed", {57, 25, 81, 27}, false, QStringLiteral("使用帮助"));
        row("urlspeed", {57, 53, 81, 27}, false, QStringLiteral("进入官网"));
        row("qqspeed", {57, 86, 81, 27}, false, QStringLiteral("联系客服"));
        row("bugspeed", {57, 119, 81, 27}, false, QStringLiteral("BUG提交"));
        row("Panel2", {88, 176, 185, 41}, false);
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(bool, visible);
        QFETCH(QString, text);
        WindowFixture f;
        // Written before open(), so the file is already in place when the window is created.
        f.writeConfig(QStringLiteral("config.ini"), "");
        TForm4 *w = f.open();
        // Searches all levels below the window by object name. A misspelt or missing name gives
        // null, and the check after it stops the row before the pointer is used.
        QWidget *c = w->findChild<QWidget *>(name);
        QVERIFY2(c, qPrintable(name));
        const QRect g = c->geometry();
        if (place.width() >= 0) {
            QCOMPARE(g.width(), place.width());
            QCOMPARE(g.height(), place.height());
        }
        // Skips the position only for x -1 with a real width. With {-1, -1, 81, 27} both halves
        // are false and nothing is compared; with {16, 24, -1, -1} the first half is already true.
        if (place.x() != -1 || place.width() < 0) {
            QCOMPARE(g.x(), place.x());
            QCOMPARE(g.y(), place.y());
        }
        QCOMPARE(c->isVisible(), visible);
        // Tests for null, not for empty: a row that passed an empty literal would still have its
        // caption compared.
        if (!text.isNull())
            QCOMPARE(caption(c), text);
    }

    void window()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QCOMPARE(w->centralWidget()->size(), QSize(799, 560));
        QCOMPARE(w->StatusBar1->height(), 19);
        QCOMPARE(w->StatusBar1->width(), 799);
        // 579 is the central area's 560 plus the status bar's 19. The menu bar's height is read
        // from the widget instead of being written as a number.
        QCOMPARE(w->size(), QSize(799, w->MainMenu1->height() + 579));
        QCOMPARE(w->minimumSize(), w->maximumSize()); // not resizable
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        // pos() is the corner of the outer frame, the same point the end-to-end test measures on
        // the screen under X11.
        QCOMPARE(w->pos(), QPoint(146, 77));
        QCOMPARE(w->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
        QCOMPARE(w->font().pixelSize(), 11);
        QCOMPARE(w->msgmemo->maxLength(), 600);
        QCOMPARE(w->pwd->echoMode(), QLineEdit::Password);
        QVERIFY(w->autosavelog->isChecked());
        // Checked before the lines are indexed: a failed QCOMPARE leaves the test, so at(1) is
        // never reached with too few lines.
        QCOMPARE(w->logmemo->toPlainText().split(u'\n').size(), 5);
        QCOMPARE(w->logmemo->toPlainText().split(u'\n').at(0), QStringLiteral("最新采集120博客已进入列表..."));
        QVERIFY(w->logmemo->toPlainText().split(u'\n').at(1).startsWith(QStringLiteral("http://blog.sina.com.cn/")));
        QVERIFY(w->logmemo->toPlainText().split(u'\n').at(1).endsWith(QStringLiteral("  留言已完成")));
        // The timer exists and stays idle until a collection starts.
        QVERIFY(!w->Timer1->isActive());
        // Runs the event loop for a moment, so a start that was only queued while the window
        // opened would show up in the second check.
        QTest::qWait(50);
        QVERIFY(!w->Timer1->isActive());
        QCOMPARE(w->ListBox1Items->rowCount(), 0);
    }

    void menu()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        // Each menu becomes one string, its title, a colon and its items joined by commas, so
        // order matters as well as text. A separator would appear as an empty item, two commas in
        // a row.
        QStringList seen;
        for (QAction *menu : w->MainMenu1->actions()) {
            QStringList items;
            // Relies on every entry of the menu bar having a submenu, since menu() returns null
            // for a plain action.
            for (QAction *item : menu->menu()->actions())
                items << item->text();
            seen << menu->text() + u':' + items.join(u',');
        }
        QCOMPARE(seen, (QStringList{
                           QStringLiteral("文件:导入列表,导出列表,退出程序"),
                           QStringLiteral("采集:采集设置,开始采集,停止采集"),
                           QStringLiteral("一键操作:全部开始"),
                           QStringLiteral("留言操作:留言设置,开始留言,停止留言"),
                           QStringLiteral("数据:打开选定,复制选定,清空列表"),
                           QStringLiteral("帮助:使用帮助,进入官网,联系客服,BUG提交"),
                       }));
    }

    void show()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        QCOMPARE(w->windowTitle(), QStringLiteral("欢迎您： 祝您天天开心~!"));
        // Has to come before the panels are indexed below.
        QCOMPARE(w->StatusPanels.size(), 3);
        // As they stay once every layout has run: side by side, the bar as wide as the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(w->StatusBar1->width(), 799);
        // Panels start at 0, 266 and 532 and end at 798, one pixel short of the 799 wide bar.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w->StatusPanels[i]->geometry(), QRect(i * 266, 0, 266, 19));
        QCOMPARE(w->StatusPanels[0]->text(), QString());
        QCOMPARE(w->StatusPanels[1]->text(), QStringLiteral("当前采集：4852个博客!"));
        QCOMPARE(w->StatusPanels[2]->text(), QStringLiteral("已留言：564个博客,用时27分钟"));
        // Comparing the whole list also proves that there was exactly one navigation.
        QCOMPARE(f.fake(QStringLiteral("webad"))->navigations, QStringList{QStringLiteral("qrc:/resources/banner.gif")});
        QCOMPARE(f.fake(QStringLiteral("web1"))->navigations, QStringList{QStringLiteral("http://blog.sina.com.cn")});
        QVERIFY(f.fake(QStringLiteral("web2"))->navigations.isEmpty());
        // Show runs once.
        w->hide();
        // Delivers a second show event to the same window; a second navigation of web1 would make
        // the count 2.
        w->show();
        QCOMPARE(f.fake(QStringLiteral("web1"))->navigations.size(), 1);
    }

    // A browser whose renderer ended comes back to what the window showed there, every time,
    // and to nothing else: web2 waits for the collector's next tick. Nothing is told, nothing the
    // window holds is lost, and the close still writes it all.
    void rendererGone_data()
    {
        QTest::addColumn<QString>("browser");
        // Empty means that no navigation is expected after the renderer ends.
        QTest::addColumn<QString>("back");
        QTest::newRow("webad") << QStringLiteral("webad") << QStringLiteral("qrc:/resources/banner.gif");
        QTest::newRow("web1") << QStringLiteral("web1") << QStringLiteral("http://blog.sina.com.cn");
        QTest::newRow("web2") << QStringLiteral("web2") << QString();
    }

    void rendererGone()
    {
        QFETCH(QString, browser);
        QFETCH(QString, back);
        WindowFixture f;
        TForm4 *w = f.open();
        const QString listed = QStringLiteral("http://blog.sina.com.cn/u/1111111111");
        // This address and the keyword below are put in first, so that the test can tell whether
        // they survive the loss of the renderer.
        w->ListBox1Items->append({listed});
        w->gjzlistbox->addItem(QStringLiteral("新词"));
        QHash<QString, QStringList> before;
        // Taken after open(), because opening already sends webad and web1 to their first
        // addresses.
        for (const char *name : {"webad", "web1", "web2"})
            before.insert(QLatin1String(name), f.fake(QLatin1String(name))->navigations);

        FakeBrowserView *view = f.fake(browser);
        // Ended twice, to show that the recovery works again after it has been used once.
        view->killRenderer();
        view->killRenderer();
        for (const char *name : {"webad", "web1", "web2"}) {
            const QString n = QLatin1String(name);
            // Only the browser that lost its renderer may gain entries, one per loss: for web1,
            // one address before becomes three equal ones, while webad and web2 keep their lists.
            const QStringList expected = n == browser && !back.isEmpty() ? before[n] + QStringList{back, back} : before[n];
            QCOMPARE(f.fake(n)->navigations, expected);
        }
        // web2 has no address to come back to and therefore stays without a renderer here.
        QCOMPARE(view->rendererAlive(), !back.isEmpty());
        // No box opened: the fixture fails the test on one left unanswered.
        QCOMPARE(w->ListBox1Items->rows(), QStringList{listed});
        QVERIFY(f.close());
        QVERIFY(f.readConfig(QStringLiteral("words.dic")).contains("新词"));
    }

    void statusPanelsBeforeShow()
    {
        WindowFixture f;
        // Opened this way the window has not done its work on showing: web1 was sent nowhere and
        // the panels are still 50 wide, not the 266 that show() finds.
        TForm4 *w = f.open(false, false);
        for (QLabel *panel : w->StatusPanels)
            QCOMPARE(panel->width(), 50);
        QVERIFY(f.fake(QStringLiteral("web1"))->navigations.isEmpty());
    }

    void sections_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        // With section n open, headers 1 to n are stacked from the top and the rest stay at the
        // bottom, so the panel starts at 30 * n. For section 3 the headers are at 0, 30, 60 and
        // 277 and the panel at 90. The gap is 187 pixels whichever section is open, such as 90 to
        // 277 here, enough for the tallest panel, 170.
        QTest::addColumn<QList<int>>("tops"); // filebtn, lybtn, cjbtn, helpbtn, open panel
        QTest::addColumn<int>("open");
        QTest::newRow("start") << QList<int>{} << QList<int>{0, 217, 247, 277, 30} << 1;
        QTest::newRow("file again") << QList<int>{1} << QList<int>{0, 217, 247, 277, 30} << 1;
        QTest::newRow("message") << QList<int>{2} << QList<int>{0, 30, 247, 277, 60} << 2;
        QTest::newRow("collect") << QList<int>{3} << QList<int>{0, 30, 60, 277, 90} << 3;
        QTest::newRow("help") << QList<int>{4} << QList<int>{0, 30, 60, 90, 120} << 4;
        // The rows with two clicks expect the same places as a single click on the last header:
        // earlier clicks leave no trace.
        QTest::newRow("collect then help") << QList<int>{3, 4} << QList<int>{0, 30, 60, 90, 120} << 4;
        QTest::newRow("help then file") << QList<int>{4, 1} << QList<int>{0, 217, 247, 277, 30} << 1;
        QTest::newRow("message twice") << QList<int>{2, 2} << QList<int>{0, 30, 247, 277, 60} << 2;
    }

    void sections()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QList<int>, tops);
        QFETCH(int, open);
        WindowFixture f;
        TForm4 *w = f.open();
        // Headers and panels are in the same order, and the table counts sections from 1 as
        // SectionState does, hence the n - 1 and open - 1 below.
        QPushButton *headers[] = {w->filebtn, w->lybtn, w->cjbtn, w->helpbtn};
        QFrame *panels[] = {w->filepl, w->lypl, w->cjpl, w->helppl};
        for (int n : clicks)
            QTest::mouseClick(headers[n - 1], Qt::LeftButton);
        QCOMPARE(w->SectionState, open);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(headers[i]->pos(), QPoint(0, tops[i]));
            // Requires the other three panels to be hidden, not just the open one to be visible.
            QCOMPARE(panels[i]->isVisible(), i == open - 1);
        }
        QCOMPARE(panels[open - 1]->pos(), QPoint(0, tops[4]));
    }

    void sameSectionChangesNothing()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        // Opens the section for the first time, so the call after the move finds it already open.
        w->cjbtnClick();
        // Moved by hand: a second open of the same section must leave it where it is.
        w->cjpl->move(5, 5);
        w->cjbtnClick();
        QCOMPARE(w->cjpl->pos(), QPoint(5, 5));
    }

    void controlsWithoutCommand()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        const QStringList before = snapshot(w, f);
        QList<QAbstractButton *> buttons{w->BitBtn5, w->Button7, w->Button8, w->cjstop, w->Button1,
                                         w->Button2, w->inputspeed, w->outputspeed, w->helpspeed,
                                         w->urlspeed, w->qqspeed, w->bugspeed};
        // click() also works on buttons in closed sections, so no section has to be opened first,
        // which would itself change the snapshot.
        for (QAbstractButton *b : buttons)
            b->click();
        // This includes 退出程序. If it closed the window, the visibility entries of the panels would
        // differ in the second snapshot.
        for (QAction *menu : w->MainMenu1->actions())
            for (QAction *item : menu->menu()->actions())
                item->trigger();
        QCOMPARE(snapshot(w, f), before);
        // The tip is not part of the snapshot and needs its own check.
        QVERIFY(!f.tip()->isVisible());
    }

    // A box that no test answers fails that test at once and names itself, instead of waiting
    // for CTest's timeout. The input box has no timer of its own: left to itself it waits for good.
    void unansweredBoxFailsAtOnce()
    {
        // A separate process is needed because the behaviour under test is a failing test, which
        // would otherwise count as a failure of this one.
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral(UNANSWERED_BOX), QStringList());
        QVERIFY(run.waitForStarted());
        const bool ended = run.waitForFinished(120000);
        // Ended by force so that the output so far can be read and shown in the failure message,
        // and no process is left running.
        if (!ended)
            run.kill();
        const QString out = QString::fromUtf8(run.readAll());
        QVERIFY2(ended, qPrintable(out));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1); // one failed test function
        QVERIFY2(out.contains(QStringLiteral("a modal box was left unanswered: inputBox \"请输入关键字\"")),
                 qPrintable(out));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output is included after it,
// where the class is complete.
QUILLMERE_TEST_MAIN(TestWindow)
#include "test_window.moc"
