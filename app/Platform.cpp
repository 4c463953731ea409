#include "app/Platform.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

namespace app {

namespace {

// A Wayland compositor may maximize a window whose minimum and maximum size are equal all the
// same (weston's keys do), and then the protocol wants the surface at the size it names: Qt,
// bound by the maximum, keeps the fixed size, and the compositor ends the connection. So the
// maximum is lifted while Qt applies a compositor's configure (a queued call to its platform
// window) and put back before the window's next frame unless it is maximized or fullscreen; the
// window's own undo then brings it back to its size, and the maximum with it.
class FixedSizeOnWayland : public QObject
{
public:
    FixedSizeOnWayland(QWidget *window, QSize size) : QObject(window), m_window(window), m_size(size)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWindow *w = m_window->windowHandle();
        if (!w)
            return false;
        if (event->type() == QEvent::MetaCall && watched->inherits("QtWaylandClient::QWaylandWindow")) {
            w->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
            watched->event(event);
            putBackUnlessTaken(w);
            return true;
        }
        if (watched == w && event->type() == QEvent::Expose)
            putBackUnlessTaken(w);
        return false;
    }

private:
    void putBackUnlessTaken(QWindow *w) const
    {
        if (!(w->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && w->maximumSize() != m_size)
            w->setMaximumSize(m_size);
    }

    QWidget *m_window;
    QSize m_size;
};

} // namespace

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

void fixSize(QWidget *window, QSize size)
{
    window->setFixedSize(size);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        new FixedSizeOnWayland(window, size);
}

void openAsDialogOf(QWidget *dialog, QWidget *owner)
{
    // Without a parent widget Qt names no window of the program's on X11 but its unmapped client
    // leader, which window managers reject; on Wayland it names none. The dialog is made before
    // its owner, so it is told at every open.
    dialog->winId();
    dialog->windowHandle()->setTransientParent(owner->window()->windowHandle());
}

} // namespace app
