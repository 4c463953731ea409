#include "app/Platform.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>

namespace app {

void choosePlatform()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    // A Wayland compositor places its native windows itself and ignores the designed places;
    // through its X server (XWayland) they hold. Native Wayland stays for a session without one.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                         || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (wayland && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif
}

bool drawsOwnCaption(const QString &platformName) { return platformName.startsWith(QLatin1String("wayland")); }

void bringToFront(QWidget *window, const QByteArray &activationToken)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    // Qt's Wayland activation takes the token from the environment, once.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    window->activateWindow();
}

QPoint placeOnScreen(const QRect &frame, const QRect &available)
{
    auto axis = [](int at, int size, int low, int room) {
        if (size >= room)
            return low;
        return std::clamp(at, low, low + room - size);
    };
    return {axis(frame.x(), frame.width(), available.x(), available.width()),
            axis(frame.y(), frame.height(), available.y(), available.height())};
}

// The frame's size as far as the window system has told it; before the first show, the window's.
void moveOnScreen(QWidget *window, QPoint place)
{
    const QScreen *screen = QGuiApplication::screenAt(place);
    if (!screen)
        screen = window->screen();
    const QRect frame(place, window->frameGeometry().size());
    window->move(screen ? placeOnScreen(frame, screen->availableGeometry()) : place);
}

} // namespace app
