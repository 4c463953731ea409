// The notice drawn inside the main window, where the window system places every window itself:
// centred over it, above all of it, and the only part of it that takes input while it shows.

#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QWindow>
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

} // namespace

class TestTipDialogInside : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        TipTitle.clear();
        TipText.clear();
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
};

QUILLMERE_TEST_MAIN(TestTipDialogInside)
#include "test_tipdialog_inside.moc"
