// The window's frame: the caption it draws itself where the window system draws none, and the
// fixed size it keeps whatever the window system asks of it.

#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "app/CaptionBar.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {

// The sizes and states a window has taken.
struct FrameSeen : QObject
{
    QList<QSize> sizes;
    Qt::WindowStates states;
    void clear()
    {
        sizes.clear();
        states = {};
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            sizes.append(static_cast<QResizeEvent *>(event)->size());
        if (event->type() == QEvent::WindowStateChange)
            states |= static_cast<QWidget *>(watched)->windowState();
        return false;
    }
};
} // namespace

class TestWindowFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Where the window system draws no caption the window can ask buttons of: the window's own,
    // above an inside that is the same to the pixel.
    void ownCaption()
    {
        WindowFixture f;
        TForm4 *plain = f.open();
        QVERIFY(QTest::qWaitForWindowActive(plain));
        const QImage inside = plain->grab().toImage();
        const QSize plainSize = plain->size();
        QVERIFY(!(plain->windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(!plain->findChild<CaptionBar *>());

        f.drawOwnCaption();
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w->size(), plainSize + QSize(0, CaptionBar::Height));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        auto *bar = w->findChild<CaptionBar *>();
        QVERIFY(bar);
        QCOMPARE(bar->geometry(), QRect(0, 0, 799, CaptionBar::Height));
        QVERIFY(bar->isVisible());
        // Minimize and close, nothing else to press.
        QList<QAbstractButton *> buttons = bar->findChildren<QAbstractButton *>();
        QCOMPARE(buttons.size(), 2);
        QVERIFY(buttons.contains(bar->minimizeButton) && buttons.contains(bar->closeButton));
        QVERIFY(bar->minimizeButton->geometry().right() < bar->closeButton->geometry().left());
        QCOMPARE(bar->closeButton->geometry().right(), 798);
        QCOMPARE(w->grab(QRect(0, CaptionBar::Height, plainSize.width(), plainSize.height())).toImage(), inside);
    }

    // What a press on the caption bar does.
    void captionPresses_data()
    {
        QTest::addColumn<QString>("press"); // a button's name, or the title's double-click
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("closed");
        QTest::newRow("minimize") << "minimizeButton" << true << false;
        QTest::newRow("close") << "closeButton" << false << true;
        QTest::newRow("double-click on the title") << QString() << false << false;
    }

    void captionPresses()
    {
        QFETCH(QString, press);
        QFETCH(bool, minimized);
        QFETCH(bool, closed);
        WindowFixture f;
        f.drawOwnCaption();
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->user->setText(QStringLiteral("caption"));
        auto *bar = w->findChild<CaptionBar *>();
        QVERIFY(bar);
        if (press.isEmpty())
            QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(200, 13));
        else
            QTest::mouseClick(bar->findChild<QAbstractButton *>(press), Qt::LeftButton);
        QCOMPARE(w->isMinimized(), minimized);
        QVERIFY(!(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
        QCOMPARE(w->isVisible(), !closed);
        // The close is the window's own: the settings are written as always.
        QCOMPARE(f.readConfig(storage::SettingsFileName).contains("caption"), closed);
        QCOMPARE(w->size(), QSize(799, w->MainMenu1->height() + 579 + CaptionBar::Height));
    }

    // The caption bar adds nothing to press with the keyboard: its buttons take no focus, and
    // Tab walks the same whole chain, both ways, as in a window whose caption the desktop draws.
    void ownCaptionTabChain_data()
    {
        QTest::addColumn<int>("section");
        QTest::newRow("文件操作") << 1;
        QTest::newRow("留言设置") << 2;
        QTest::newRow("采集数据") << 3;
        QTest::newRow("帮助") << 4;
    }

    void ownCaptionTabChain()
    {
        QFETCH(int, section);
        // From filebtn round to it again, forward and back.
        const auto walk = [section](TForm4 *w, Qt::Key key) {
            QPushButton *headers[] = {w->filebtn, w->lybtn, w->cjbtn, w->helpbtn};
            headers[section - 1]->click();
            w->filebtn->setFocus(Qt::TabFocusReason);
            QStringList visited;
            for (int i = 0; i < 200; ++i) {
                QWidget *now = QApplication::focusWidget();
                if (!now || (!visited.isEmpty() && now == w->filebtn))
                    break;
                visited << now->objectName();
                QTest::keyClick(now, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            }
            return visited;
        };
        WindowFixture f;
        TForm4 *plain = f.open();
        QVERIFY(QTest::qWaitForWindowActive(plain));
        const QStringList forward = walk(plain, Qt::Key_Tab);
        const QStringList back = walk(plain, Qt::Key_Backtab);
        QVERIFY(forward.size() > 10);
        QCOMPARE(back.size(), forward.size());

        f.drawOwnCaption();
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *bar = w->findChild<CaptionBar *>();
        QVERIFY(bar);
        QCOMPARE(walk(w, Qt::Key_Tab), forward);
        QCOMPARE(walk(w, Qt::Key_Backtab), back);
        for (QWidget *b : {static_cast<QWidget *>(bar), static_cast<QWidget *>(bar->minimizeButton),
                           static_cast<QWidget *>(bar->closeButton)})
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        // A press on the bar leaves the focus where it was.
        w->user->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(bar->minimizeButton, Qt::LeftButton);
        w->showNormal();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(QApplication::focusWidget(), w->user);
    }

    // The caption shows whether its window is the active one, as the screen shows it: the
    // window's backing store, not a fresh rendering of the bar.
    void ownCaptionLooksActive()
    {
        WindowFixture f;
        f.drawOwnCaption();
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *bar = w->findChild<CaptionBar *>();
        QVERIFY(bar);
        // Plain caption: right of the title, left of the buttons, clear of the bottom line.
        const QPoint at(bar->minimizeButton->x() - 40, 3);
        const auto shown = [&] {
            return w->screen()->grabWindow(w->winId(), at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
        };
        const QColor active = shown();
        QWidget other;
        other.setGeometry(1000, 700, 100, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!w->isActiveWindow());
        QColor inactive;
        QVERIFY2(waitFor([&] { return (inactive = shown()) != active; }, 10000),
                 "the caption keeps its active look behind another window");
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY2(waitFor([&] { return shown() == active; }, 10000), "the caption keeps its inactive look");
        // The inactive look is the lighter.
        QVERIFY(inactive.lightness() > active.lightness());
    }

    // The window system maximizes, fullscreens or resizes the window (a title's double-click, a
    // compositor's key, a drag at its edge): every time, not only the first, the window is put
    // back to its fixed size, not maximized.
    void fixedFrameUndoesEveryRequest_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("ownCaption");
        for (const bool own : {false, true}) {
            const char *how = own ? ", own caption" : "";
            QTest::addRow("two maximizes%s", how) << QStringList{u"maximize"_s, u"maximize"_s} << own;
            QTest::addRow("two resizes%s", how) << QStringList{u"resize"_s, u"resize"_s} << own;
            QTest::addRow("all, twice%s", how)
                << QStringList{u"maximize"_s, u"resize"_s, u"fullscreen"_s, u"maximize"_s, u"resize"_s, u"fullscreen"_s}
                << own;
        }
    }

    void fixedFrameUndoesEveryRequest()
    {
        QFETCH(QStringList, requests);
        QFETCH(bool, ownCaption);
        WindowFixture f;
        f.drawOwnCaption(ownCaption);
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QSize fixed = w->size();
        QWindow *window = w->windowHandle();
        FrameSeen seen;
        w->installEventFilter(&seen);
        int n = 0;
        for (const QString &request : requests) {
            ++n;
            // As a window system does it: the window takes the size or the state, for a moment.
            const QSize asked = fixed + QSize(200 + n, 150 + n);
            const Qt::WindowState state = request == u"maximize" ? Qt::WindowMaximized : Qt::WindowFullScreen;
            if (request == u"resize")
                window->resize(asked);
            else
                window->setWindowState(state);
            const bool arrived = waitFor(
                [&] { return request == u"resize" ? seen.sizes.contains(asked) : bool(seen.states & state); }, 10000);
            QVERIFY2(arrived, qPrintable(u"request %1 (%2) never reached the window"_s.arg(n).arg(request)));
            seen.clear();
            const bool back = waitFor(
                [&] {
                    return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
                           && !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
                           && w->size() == fixed && window->size() == fixed;
                },
                10000);
            QVERIFY2(back, qPrintable(u"request %1 (%2) left the window at %3x%4, state %5"_s.arg(n)
                                          .arg(request)
                                          .arg(w->width())
                                          .arg(w->height())
                                          .arg(int(w->windowState()))));
        }
        // Still the window's own: the close writes as always.
        QVERIFY(f.close());
        QVERIFY(!f.readConfig(storage::SettingsFileName).isEmpty());
    }
};

QUILLMERE_TEST_MAIN(TestWindowFrame)
#include "test_window_frame.moc"
