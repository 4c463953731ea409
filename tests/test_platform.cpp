#include "app/Platform.h"

#include <QTest>

// The window system chosen before the application exists, from the session's variables.
class TestPlatform : public QObject
{
    Q_OBJECT

    static void set(const char *name, const QString &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM as the user left it; null: unset
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("chosen");
        const QString none;
        QTest::newRow("Wayland with XWayland") << none << "wayland-0"
                                               << ":0"
                                               << "wayland"
                                               << "xcb";
        QTest::newRow("XWayland, session type unset") << none << "wayland-0"
                                                      << ":0" << none << "xcb";
        QTest::newRow("only WAYLAND_DISPLAY") << none << "wayland-0" << none << "wayland" << none;
        QTest::newRow("empty DISPLAY") << none << "wayland-0"
                                       << ""
                                       << "wayland" << none;
        QTest::newRow("X11 session") << none << none << ":0"
                                     << "x11" << none;
        QTest::newRow("Wayland session type, X only") << none << none << ":0"
                                                      << "wayland"
                                                      << "xcb";
        QTest::newRow("the user's wayland") << "wayland"
                                            << "wayland-0"
                                            << ":0"
                                            << "wayland"
                                            << "wayland";
        QTest::newRow("the user's offscreen") << "offscreen"
                                              << "wayland-0"
                                              << ":0" << none << "offscreen";
        QTest::newRow("an empty choice is none") << ""
                                                 << "wayland-0"
                                                 << ":0" << none << "xcb";
    }

    void choice()
    {
        QFETCH(QString, platform);
        QFETCH(QString, wayland);
        QFETCH(QString, display);
        QFETCH(QString, sessionType);
        QFETCH(QString, chosen);
        set("QT_QPA_PLATFORM", platform);
        set("WAYLAND_DISPLAY", wayland);
        set("DISPLAY", display);
        set("XDG_SESSION_TYPE", sessionType);
        app::choosePlatform();
        if (chosen.isNull() && platform.isNull())
            QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
        else
            QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), chosen);
    }

    // Qt names its Wayland platform after the plugin the user picked (wayland, wayland-egl).
    void ownCaption_data()
    {
        QTest::addColumn<QString>("platformName");
        QTest::addColumn<bool>("own");
        QTest::newRow("wayland") << "wayland" << true;
        QTest::newRow("wayland-egl") << "wayland-egl" << true;
        QTest::newRow("xcb (XWayland too)") << "xcb" << false;
        QTest::newRow("offscreen") << "offscreen" << false;
        QTest::newRow("windows") << "windows" << false;
    }

    void ownCaption()
    {
        QFETCH(QString, platformName);
        QFETCH(bool, own);
        QCOMPARE(app::drawsOwnCaption(platformName), own);
    }

    // The design's outer frame of 805 x 627 at 146, 77 on screens of common sizes, at the scales
    // desktops use (the available area in the scale's logical pixels, a top bar taken off where
    // the desktop has one); and a notice centred over a window that reaches beyond the screen.
    void placeOnScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("place");
        const QRect designed(146, 77, 805, 627);
        QTest::newRow("1920x1080") << designed << QRect(0, 0, 1920, 1080) << QPoint(146, 77);
        QTest::newRow("1366x768, top bar") << designed << QRect(0, 32, 1366, 736) << QPoint(146, 77);
        QTest::newRow("1280x720, top bar") << designed << QRect(0, 32, 1280, 688) << QPoint(146, 77);
        QTest::newRow("1280x720, exactly to the bottom") << designed << QRect(0, 0, 1280, 704) << QPoint(146, 77);
        QTest::newRow("1280x720, a pixel short") << designed << QRect(0, 0, 1280, 703) << QPoint(146, 76);
        QTest::newRow("1024x600") << designed << QRect(0, 0, 1024, 600) << QPoint(146, 0);
        QTest::newRow("1024x600, top bar") << designed << QRect(0, 32, 1024, 568) << QPoint(146, 32);
        QTest::newRow("1024x600, bottom panel") << designed << QRect(0, 0, 1024, 560) << QPoint(146, 0);
        QTest::newRow("1920x1080 at 1.25") << designed << QRect(0, 0, 1536, 864) << QPoint(146, 77);
        QTest::newRow("1920x1080 at 1.5") << designed << QRect(0, 0, 1280, 720) << QPoint(146, 77);
        QTest::newRow("1920x1080 at 2") << designed << QRect(0, 0, 960, 540) << QPoint(146, 0);
        QTest::newRow("1366x768 at 1.25") << designed << QRect(0, 0, 1093, 614) << QPoint(146, 0);
        QTest::newRow("1366x768 at 1.5") << designed << QRect(0, 0, 911, 512) << QPoint(106, 0);
        QTest::newRow("1280x720 at 2") << designed << QRect(0, 0, 640, 360) << QPoint(0, 0);
        QTest::newRow("1024x600 at 2") << designed << QRect(0, 0, 512, 300) << QPoint(0, 0);
        QTest::newRow("a screen right of another") << designed << QRect(1920, 0, 1280, 1024) << QPoint(1920, 77);
        QTest::newRow("notice beyond the right edge") << QRect(1167, 237, 270, 152) << QRect(0, 0, 1024, 600)
                                                      << QPoint(754, 237);
        QTest::newRow("notice above the top") << QRect(400, -40, 270, 152) << QRect(0, 27, 1024, 573)
                                              << QPoint(400, 27);
        QTest::newRow("notice inside") << QRect(413, 314, 270, 152) << QRect(0, 0, 1024, 600) << QPoint(413, 314);
    }

    void placeOnScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, place);
        QCOMPARE(app::placeOnScreen(frame, available), place);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
