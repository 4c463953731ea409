#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <qpa/qwindowsysteminterface.h>

namespace {

// Counts the events of some types that reach an object.
struct EventCount : QObject
{
    explicit EventCount(QList<QEvent::Type> types) : types(std::move(types)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (types.contains(event->type()))
            ++seen;
        return false;
    }
    QList<QEvent::Type> types;
    int seen = 0;
};

// The input box for a new keyword, answered with text (cancelled when there is none).
void typeKeyword(const QString &text)
{
    app::answerNextBox([text](QDialog *box) {
        auto *input = qobject_cast<QInputDialog *>(box);
        if (!input || text.isEmpty())
            return box->reject();
        input->setTextValue(text);
        input->accept();
    });
}

// Asks for a notice; the answer for the notice is queued by answer(), after any box before it.
using Ask = std::function<void(WindowFixture &, const std::function<void()> &answer)>;

// Every notice the program can give, each asked for as the user or a subsystem would.
const QList<std::pair<const char *, Ask>> &notices()
{
    static const QList<std::pair<const char *, Ask>> all{
        {"empty keyword",
         [](WindowFixture &f, const auto &answer) {
             typeKeyword(QString());
             answer();
             f.window()->Button3->click();
         }},
        {"keyword listed already",
         [](WindowFixture &f, const auto &answer) {
             typeKeyword(QStringLiteral("忐忑"));
             answer();
             f.window()->Button3->click();
         }},
        {"nothing selected to delete",
         [](WindowFixture &f, const auto &answer) {
             answer();
             f.window()->gjzlistbox->clearSelection();
             f.window()->Button4->click();
         }},
        {"no keyword to collect",
         [](WindowFixture &f, const auto &answer) {
             answer();
             f.window()->gjzlistbox->clear();
             f.window()->cjstart->click();
         }},
        {"signed in", [](WindowFixture &f, const auto &answer) {
             answer();
             Q_EMIT f.signIn().signedIn();
         }},
        {"sign-in failed", [](WindowFixture &f, const auto &answer) {
             answer();
             Q_EMIT f.signIn().failed();
         }},
        {"sign-in form not ready", [](WindowFixture &f, const auto &answer) {
             answer();
             Q_EMIT f.signIn().formNotReady();
         }},
    };
    return all;
}

// How steep the picture's edges are: the step between neighbouring pixels that only the steepest
// hundredth of them exceed. Drawn from the screen's own pixels an edge takes fewer pixels.
double sharpness(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QList<int> steps;
    for (int y = 0; y + 1 < grey.height(); ++y)
        for (int x = 0; x + 1 < grey.width(); ++x) {
            const int at = grey.pixelColor(x, y).red();
            steps.append(std::max(std::abs(grey.pixelColor(x + 1, y).red() - at),
                                  std::abs(grey.pixelColor(x, y + 1).red() - at)));
        }
    std::sort(steps.begin(), steps.end());
    return steps.at(steps.size() * 99 / 100);
}

} // namespace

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
        QCOMPARE(tip.Image1->pixmap().deviceIndependentSize().toSize(), QSize(220, 119));
        QCOMPARE(tip.Image2->pixmap().deviceIndependentSize().toSize(), QSize(120, 36));
        QCOMPARE(tip.Timer1->interval(), 10000);
        QVERIFY(tip.Timer1->isActive()); // from creation, before any show
        QVERIFY(tip.Label1->font().bold());
        QCOMPARE(tip.Label1->font().pixelSize(), 16);
    }

    // CTest runs this suite at 1x and at 2x (QT_SCALE_FACTOR).
    void picturesForTheScreen_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("size");
        QTest::newRow("background") << "Image1"
                                    << ":/resources/tip-background.jpg" << QSize(220, 119);
        QTest::newRow("确定") << "Image2"
                              << ":/resources/tip-button.jpg" << QSize(120, 36);
    }

    void picturesForTheScreen()
    {
        QFETCH(QString, label);
        QFETCH(QString, picture);
        QFETCH(QSize, size);
        TForm2 tip;
        auto *shown = tip.findChild<QLabel *>(label);
        QVERIFY(shown);
        const qreal ratio = tip.devicePixelRatioF();
        QCOMPARE(shown->pixmap().deviceIndependentSize().toSize(), size);
        QCOMPARE(shown->pixmap().size(), (QSizeF(size) * ratio).toSize());

        // Beside the 1x picture enlarged, in the same place.
        QLabel enlarged;
        enlarged.setScaledContents(true);
        enlarged.setPixmap(QPixmap(picture));
        enlarged.resize(shown->size());
        const QImage own = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage one = enlarged.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(own.size(), (QSizeF(shown->size()) * ratio).toSize());
        if (ratio == 1.0) {
            QCOMPARE(own, one);
        } else {
            const double gain = sharpness(own) / sharpness(one);
            qInfo("sharpness at %.2gx: %.2f times the 1x picture's", ratio, gain);
            QVERIFY2(gain > 1.1, qPrintable(QString::number(gain)));
        }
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

    // Over a window that reaches beyond the screen's right edge the notice stays on the screen,
    // as near the window's centre as it can.
    void staysOnScreen()
    {
        QWidget main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QRect available = main.screen()->availableGeometry();
        main.setGeometry(QRect(available.right() - 300, available.top() + 100, 805, 627));
        QTRY_COMPARE(main.geometry().topLeft(), QPoint(available.right() - 300, available.top() + 100));
        TForm2 tip;
        tip.setMainWindow(&main);
        QRect at;
        app::answerNextBox([&](QDialog *box) {
            at = box->frameGeometry();
            box->reject();
        });
        app::execModal(&tip);
        const int centredY = main.frameGeometry().top() + main.frameGeometry().height() / 2 - 152 / 2;
        QCOMPARE(at, QRect(available.right() + 1 - 270, centredY, 270, 152));
        QVERIFY(available.contains(at));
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

    // While it shows inside the main window, the rest of that window takes no input, whatever
    // kind, as the window system hands it on: to the window, which gives it to its widgets. Each
    // input reaches the window again once the notice has closed.
    void insideRefusesInputAround_data()
    {
        QTest::addColumn<QString>("input");
        for (const char *input : {"press", "right press", "double-click", "wheel", "touch", "tablet",
                                  "pointer over", "typing", "shortcut", "Tab", "close", "close()"})
            QTest::newRow(input) << QString::fromLatin1(input);
    }

    void insideRefusesInputAround()
    {
        QFETCH(QString, input);
        QWidget main;
        main.resize(805, 627);
        auto *edit = new QLineEdit(&main);
        auto *button = new QPushButton(QStringLiteral("press"), &main);
        button->setGeometry(600, 20, 100, 30);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        // A box the wheel gives the focus to, before any filter of the widget sees it.
        auto *spin = new QSpinBox(&main);
        spin->setGeometry(600, 80, 100, 30);
        QCOMPARE(spin->focusPolicy(), Qt::WheelFocus);
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &main);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        edit->setFocus();
        QWindow *window = main.windowHandle();
        int clicks = 0, menus = 0, shortcuts = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        connect(button, &QWidget::customContextMenuRequested, this, [&] { ++menus; });
        connect(shortcut, &QShortcut::activated, this, [&] { ++shortcuts; });
        EventCount enters({QEvent::Enter, QEvent::HoverEnter});
        button->setAttribute(Qt::WA_Hover);
        button->installEventFilter(&enters);
        // The platform makes the mouse events of a pen; here the pen's own is what comes.
        EventCount pens({QEvent::TabletPress});
        button->installEventFilter(&pens);
        static QPointingDevice *touchScreen = QTest::createTouchDevice();
        static QPointingDevice *pen = new QPointingDevice(
            QStringLiteral("pen"), 1, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        const QPoint onButton = button->geometry().center();
        const QPoint onSpin = spin->geometry().center();
        // The platform speaks in the screen's pixels (QTest's own helpers convert for themselves).
        const auto native = [&](QPoint p) { return QPointF(p) * window->devicePixelRatio(); };
        const auto nativeGlobal = [&](QPoint p) { return QPointF(window->mapToGlobal(p)) * window->devicePixelRatio(); };
        auto give = [&] {
            if (input == u"press") {
                QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
            } else if (input == u"right press") {
                QTest::mouseClick(window, Qt::RightButton, {}, onButton);
            } else if (input == u"double-click") {
                QTest::mouseDClick(window, Qt::LeftButton, {}, onButton);
            } else if (input == u"wheel") {
                QWindowSystemInterface::handleWheelEvent(window, native(onSpin), nativeGlobal(onSpin), {}, {0, 120});
            } else if (input == u"touch") {
                QTest::touchEvent(window, touchScreen).press(0, onButton, window);
                QTest::touchEvent(window, touchScreen).release(0, onButton, window);
            } else if (input == u"tablet") {
                for (Qt::MouseButtons b : {Qt::MouseButtons(Qt::LeftButton), Qt::MouseButtons(Qt::NoButton)})
                    QWindowSystemInterface::handleTabletEvent(window, pen, native(onButton), nativeGlobal(onButton),
                                                              b, b ? 0.5 : 0.0, 0, 0, 0, 0, 0);
            } else if (input == u"pointer over") {
                QTest::mouseMove(window, QPoint(300, 300));
                QTest::mouseMove(window, onButton);
            } else if (input == u"typing") {
                QTest::keyClicks(nullptr, QStringLiteral("typed"));
                // And straight at a control around it.
                QTest::keyClicks(edit, QStringLiteral("typed"));
            } else if (input == u"shortcut") {
                QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_S, Qt::ControlModifier);
            } else if (input == u"Tab") {
                QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Tab);
            } else if (input == u"close") {
                QWindowSystemInterface::handleCloseEvent(window);
            } else if (input == u"close()") {
                main.close(); // the window's own, as its close button asks
            }
            QWindowSystemInterface::flushWindowSystemEvents();
            QCoreApplication::processEvents();
        };
        // What the input changed around the notice.
        auto changed = [&] {
            QStringList out;
            if (clicks)
                out << QStringLiteral("clicked");
            if (menus)
                out << QStringLiteral("context menu");
            if (shortcuts)
                out << QStringLiteral("shortcut");
            if (enters.seen)
                out << QStringLiteral("entered");
            if (pens.seen)
                out << QStringLiteral("pen pressed");
            if (spin->value() != 0)
                out << QStringLiteral("spun");
            if (!edit->text().isEmpty())
                out << QStringLiteral("typed");
            if (!main.isVisible())
                out << QStringLiteral("closed");
            return out;
        };
        TForm2 tip;
        tip.setMainWindow(&main, true);
        QStringList whileOpen;
        QWidget *focusWhileOpen = nullptr;
        bool stillOpen = false;
        app::answerNextBox([&](QDialog *) {
            enters.seen = pens.seen = 0;
            give();
            whileOpen = changed();
            focusWhileOpen = QApplication::focusWidget();
            stillOpen = tip.isVisible();
            tip.reject();
        });
        app::execModal(&tip);
        QCOMPARE(whileOpen, QStringList());
        QCOMPARE(focusWhileOpen, &tip);
        QVERIFY(stillOpen);
        QCOMPARE(QApplication::focusWidget(), edit);

        // Closed, the window takes the same input.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        if (input == u"pointer over")
            QTest::mouseMove(window, QPoint(300, 300)); // leave the button first
        enters.seen = pens.seen = 0;
        give();
        const QStringList after = changed();
        const QHash<QString, QString> effect{
            {QStringLiteral("press"), QStringLiteral("clicked")},
            {QStringLiteral("right press"), QStringLiteral("context menu")},
            {QStringLiteral("double-click"), QStringLiteral("clicked")},
            {QStringLiteral("wheel"), QStringLiteral("spun")},
            {QStringLiteral("touch"), QStringLiteral("clicked")},
            {QStringLiteral("tablet"), QStringLiteral("pen pressed")},
            {QStringLiteral("pointer over"), QStringLiteral("entered")},
            {QStringLiteral("typing"), QStringLiteral("typed")},
            {QStringLiteral("shortcut"), QStringLiteral("shortcut")},
            {QStringLiteral("close"), QStringLiteral("closed")},
            {QStringLiteral("close()"), QStringLiteral("closed")}};
        if (input == u"Tab")
            QVERIFY(QApplication::focusWidget() != edit);
        else
            QVERIFY2(after.contains(effect.value(input)), qPrintable(after.join(u',')));
        if (input == u"wheel")
            QCOMPARE(QApplication::focusWidget(), spin);
    }

    // The label cuts what does not fit its one line: each notice is read whole, title and text,
    // in the dialog's own fonts.
    void noticeFitsTheLabel_data()
    {
        QTest::addColumn<int>("notice");
        for (int i = 0; i < notices().size(); ++i)
            QTest::newRow(notices().at(i).first) << i;
    }

    void noticeFitsTheLabel()
    {
        QFETCH(int, notice);
        WindowFixture f;
        f.open();
        int title = -1, text = -1;
        QString shown;
        notices().at(notice).second(f, [&] {
            app::answerNextBox([&](QDialog *box) {
                if (auto *tip = qobject_cast<TForm2 *>(box)) {
                    shown = tip->Label2->text() + u'/' + tip->Label1->text();
                    title = QFontMetrics(tip->Label2->font()).horizontalAdvance(tip->Label2->text());
                    text = QFontMetrics(tip->Label1->font()).horizontalAdvance(tip->Label1->text());
                }
                box->reject();
            });
        });
        QVERIFY2(title > 0 && text > 0, "the notice showed");
        QVERIFY2(title <= f.tip()->Label2->width(), qPrintable(shown));
        QVERIFY2(text <= f.tip()->Label1->width(),
                 qPrintable(QStringLiteral("%1: %2 of %3 px").arg(shown).arg(text).arg(f.tip()->Label1->width())));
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
