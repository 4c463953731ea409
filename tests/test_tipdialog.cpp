#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

class TestTipDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        TipTitle.clear();
        TipText.clear();
    }

    void layout()
    {
        TForm2 tip;
        QCOMPARE(tip.size(), QSize(270, 152));
        QVERIFY(tip.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(tip.Image1->geometry(), QRect(0, 0, 273, 153));
        QCOMPARE(tip.Label2->geometry(), QRect(80, 16, 177, 33));
        QCOMPARE(tip.Label1->geometry(), QRect(32, 48, 209, 65));
        QCOMPARE(tip.Image2->geometry(), QRect(104, 120, 65, 25));
        QCOMPARE(tip.Label2->text(), QStringLiteral("提示"));
        QVERIFY(!tip.Image1->pixmap().isNull());
        QVERIFY(!tip.Image2->pixmap().isNull());
        QCOMPARE(tip.Image1->pixmap().size(), QSize(220, 119));
        QCOMPARE(tip.Image2->pixmap().size(), QSize(120, 36));
        QCOMPARE(tip.Timer1->interval(), 10000);
        QVERIFY(tip.Timer1->isActive()); // from creation, before any show
        QVERIFY(tip.Label1->font().bold());
        QCOMPARE(tip.Label1->font().pixelSize(), 16);
    }

    // The example of the design: an outer frame at 146, 77 of 805 x 627.
    void centresOverMainWindow()
    {
        QWidget main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Place the outer frame, whatever the platform's frame margins are.
        const QMargins frame(main.geometry().left() - main.frameGeometry().left(),
                             main.geometry().top() - main.frameGeometry().top(),
                             main.frameGeometry().right() - main.geometry().right(),
                             main.frameGeometry().bottom() - main.geometry().bottom());
        main.setGeometry(QRect(146, 77, 805, 627) - frame);
        QTRY_COMPARE(main.frameGeometry(), QRect(146, 77, 805, 627));
        QCOMPARE(main.frameGeometry(), QRect(146, 77, 805, 627));
        TForm2 tip;
        tip.setMainWindow(&main);
        TipTitle = QStringLiteral("标题");
        TipText = QStringLiteral("正文");
        QPoint at;
        QString title, text;
        app::answerNextBox([&](QDialog *box) {
            at = box->frameGeometry().topLeft();
            title = tip.Label2->text();
            text = tip.Label1->text();
            box->reject();
        });
        app::execModal(&tip);
        QCOMPARE(at, QPoint(413, 314));
        QCOMPARE(title, QStringLiteral("标题"));
        QCOMPARE(text, QStringLiteral("正文"));
        QVERIFY(!tip.isVisible());
    }

    void closesByButton()
    {
        TForm2 tip;
        bool wasVisible = false;
        app::answerNextBox([&](QDialog *) {
            wasVisible = tip.isVisible();
            QTest::mouseClick(tip.Image2, Qt::LeftButton);
        });
        app::execModal(&tip);
        QVERIFY(wasVisible);
        QVERIFY(!tip.isVisible());
    }

    // The timer is never restarted by a show: the open dialog closes at its next tick.
    void closesByTimerWithoutRestart()
    {
        TForm2 tip;
        QTest::qWait(200);
        const int before = tip.Timer1->remainingTime();
        QVERIFY(before <= 9800);
        int whileOpen = -1;
        app::answerNextBox([&](QDialog *) {
            whileOpen = tip.Timer1->remainingTime();
            tip.Timer1Timer();
        });
        app::execModal(&tip);
        QVERIFY(whileOpen >= 0);
        QVERIFY2(whileOpen <= before, "showing the dialog restarted its timer");
        QVERIFY(!tip.isVisible());
        // A tick while hidden does nothing.
        tip.Timer1Timer();
        QVERIFY(!tip.isVisible());
    }

    void secondNoticeWhileOpen_data()
    {
        QTest::addColumn<bool>("inside");
        QTest::newRow("a window of its own") << false;
        QTest::newRow("inside the main window") << true;
    }

    void secondNoticeWhileOpen()
    {
        QFETCH(bool, inside);
        WindowFixture f;
        f.drawOwnCaption(inside);
        TForm4 *w = f.open();
        TForm2 *tip = f.tip();
        TipTitle = QStringLiteral("一");
        TipText = QStringLiteral("first");
        bool nestedReturned = false;
        QString shownTitle, shownText;
        app::answerNextBox([&](QDialog *box) {
            TipTitle = QStringLiteral("二");
            TipText = QStringLiteral("second");
            w->msg(); // already open: returns at once, nothing changes
            nestedReturned = true;
            shownTitle = tip->Label2->text();
            shownText = tip->Label1->text();
            QCOMPARE(tip->parentWidget() == w, inside);
            box->reject();
        });
        w->msg();
        QVERIFY(nestedReturned);
        QCOMPARE(shownTitle, QStringLiteral("一"));
        QCOMPARE(shownText, QStringLiteral("first"));
        // The second notice's texts are stored, and shown by the next opening.
        QCOMPARE(TipText, QStringLiteral("second"));
        Notice next;
        answerNextNotice(&next);
        w->msg();
        QCOMPARE(next.text, QStringLiteral("second"));
    }

    // The dialog is made before the main window, so it has no parent widget; each time it opens as
    // a window of its own the window system is told it is the main window's, its own window
    // made anew at every open among them.
    void belongsToMainWindow()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        TForm2 *tip = f.tip();
        QVERIFY(!tip->parentWidget());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        for (int open = 0; open < 2; ++open) {
            QWindow *parent = nullptr, *own = nullptr;
            app::answerNextBox([&](QDialog *box) {
                own = box->windowHandle();
                parent = own ? own->transientParent() : nullptr;
                box->reject();
            });
            w->msg();
            QVERIFY(own);
            QCOMPARE(parent, w->windowHandle());
        }
    }

    // Where the window system places every window itself, the notice is drawn inside the main
    // window, centred over all of it, above everything there. Each way of closing it leaves it a
    // window again, the focus where it was.
    void insideMainWindow_data()
    {
        QTest::addColumn<QString>("close");
        QTest::newRow("确定") << "确定";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("its timer") << "timer";
    }

    void insideMainWindow()
    {
        QFETCH(QString, close);
        QWidget main;
        main.resize(805, 627);
        auto *edit = new QLineEdit(&main);
        auto *cover = new QWidget(&main); // made after the dialog was: above it unless raised
        cover->setGeometry(main.rect());
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        edit->setFocus();
        TForm2 tip;
        tip.setMainWindow(&main, true);
        bool child = false, onTop = false, focused = false;
        QRect at;
        app::answerNextBox([&](QDialog *) {
            child = !tip.isWindow() && tip.parentWidget() == &main;
            at = tip.geometry();
            onTop = tip.isAncestorOf(main.childAt(at.center())) || main.childAt(at.center()) == &tip;
            focused = QApplication::focusWidget() == &tip;
            if (close == u"确定")
                QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {},
                                  tip.Image2->mapTo(&main, tip.Image2->rect().center()));
            else if (close == u"Escape")
                QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
            else
                tip.Timer1Timer();
            if (tip.isVisible()) {
                QTest::qFail("still open", __FILE__, __LINE__);
                tip.reject();
            }
        });
        QCOMPARE(app::execModal(&tip), int(QDialog::Rejected));
        QVERIFY(child);
        QCOMPARE(at, QRect(402 - 135, 313 - 76, 270, 152));
        QVERIFY(onTop);
        QVERIFY(focused);
        QVERIFY(!tip.isVisible());
        QVERIFY(tip.isWindow());
        QVERIFY(!tip.parentWidget());
        QCOMPARE(QApplication::focusWidget(), edit);
    }

    // While it shows inside the main window, the rest of that window takes no input: no click,
    // no typing, no close, no tab out of it.
    void insideRefusesInputAround()
    {
        QWidget main;
        main.resize(805, 627);
        auto *edit = new QLineEdit(&main);
        auto *button = new QPushButton(QStringLiteral("press"), &main);
        button->setGeometry(600, 20, 100, 30);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        edit->setFocus();
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        TForm2 tip;
        tip.setMainWindow(&main, true);
        bool stillOpen = false, mainShown = false;
        QWidget *focusAfterTab = nullptr;
        // As the window system hands them on: to the window, which gives them to its widgets.
        auto clickButton = [&] {
            QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        };
        app::answerNextBox([&](QDialog *) {
            clickButton();
            QTest::keyClicks(nullptr, QStringLiteral("typed"));
            QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
            focusAfterTab = QApplication::focusWidget();
            mainShown = !main.close();
            stillOpen = tip.isVisible();
            tip.reject();
        });
        app::execModal(&tip);
        QCOMPARE(clicks, 0);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(focusAfterTab, &tip);
        QVERIFY(mainShown);
        QVERIFY(stillOpen);
        // Closed, the window takes input again.
        QTest::keyClicks(nullptr, QStringLiteral("typed"));
        QCOMPARE(edit->text(), QStringLiteral("typed"));
        clickButton();
        QCOMPARE(clicks, 1);
        QVERIFY(main.close());
    }

    void longTextStaysOnOneLine()
    {
        TForm2 tip;
        TipText = QString(200, u'长');
        app::answerNextBox([](QDialog *box) { box->reject(); });
        app::execModal(&tip);
        QVERIFY(!tip.Label1->wordWrap());
        QCOMPARE(tip.Label1->size(), QSize(209, 65));
        QVERIFY(tip.Label1->sizeHint().width() > 209);
        QVERIFY(tip.Label1->sizeHint().height() < 65);
    }
};

QUILLMERE_TEST_MAIN(TestTipDialog)
#include "test_tipdialog.moc"
