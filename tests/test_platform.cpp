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
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
