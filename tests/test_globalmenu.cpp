#include "support/SecretBus.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QGuiApplication>
#include <QMenuBar>

// A desktop with a global menu (its registrar on the session bus) would take a menu bar out of
// its window; this one's menus are part of the window's fixed layout and stay in it.
class TestGlobalMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuBarStaysInWindow()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!address.isEmpty(), "runs on a session bus of its own");
        SilentNames registrar(address, {"com.canonical.AppMenu.Registrar"});
        QVERIFY(registrar.owned());

        WindowFixture f;
        TForm4 *w = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QMenuBar *menu = w->MainMenu1;
        QVERIFY(!menu->isNativeMenuBar());
        QVERIFY(menu->isVisible());
        QVERIFY(menu->height() > 0);
        QCOMPARE(menu->y(), 0);
        QCOMPARE(w->centralWidget()->y(), menu->height());
        QCOMPARE(w->size(), QSize(799, menu->height() + 579));
        QCOMPARE(registrar.calls(), 0);
        QVERIFY(f.close());
    }
};

QUILLMERE_TEST_MAIN(TestGlobalMenu)
#include "test_globalmenu.moc"
