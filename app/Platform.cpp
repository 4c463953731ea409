#include "app/Platform.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <xcb/xcb.h>
#endif
#ifdef QUILLMERE_WAYLAND
#include "xdg-shell-client-protocol.h"
#include <QEvent>
#include <QPointer>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#endif

namespace app {

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

QByteArray property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 256), nullptr);
    QByteArray value;
    if (r)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return value;
}

// The X window manager's own name, as it publishes it for the programs.
QByteArray x11WindowManager()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 && QGuiApplication::platformName() == QLatin1String("xcb") ? x11->connection() : nullptr;
    if (!c)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const QByteArray check = property(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.size() != sizeof(xcb_window_t))
        return {};
    xcb_window_t wm;
    memcpy(&wm, check.constData(), sizeof wm);
    return property(c, wm, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"));
}
#endif

// weston's X window manager puts a dialog that names its window wherever it likes, ignoring the
// place asked for; a dialog without one it puts there.
bool placesDialogsOfAWindowItself()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    return x11WindowManager() == "Weston WM";
#else
    return false;
#endif
}

#ifdef QUILLMERE_WAYLAND
// Qt 6.4 bounds its surface by the maximum it knows, also in a maximized state the compositor
// configured, and weston ends such a client. So Qt is told no maximum, and the compositor, past
// Qt, that the window's minimum is its maximum: mutter and KWin offer no maximize for it, and a
// compositor that maximizes it all the same gets the size it asked for until the window is put
// back. Told at every expose: a new toplevel (shown again) starts with Qt's own hints.
class CompositorFixedSize : public QObject
{
public:
    explicit CompositorFixedSize(QWidget *window) : QObject(window), m_widget(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget's window exists by its show; its toplevel only once the window system has it.
        if (watched == m_widget && event->type() == QEvent::Show && m_widget->windowHandle() != m_window) {
            m_window = m_widget->windowHandle();
            if (m_window)
                m_window->installEventFilter(this);
        } else if (watched == m_window && event->type() == QEvent::Expose) {
            tell();
        }
        return false;
    }

private:
    void tell()
    {
        QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
        QPlatformWindow *platform = m_window->handle();
        auto *toplevel = native && platform
                             ? static_cast<xdg_toplevel *>(native->nativeResourceForWindow("xdg_toplevel", m_window))
                             : nullptr;
        if (!toplevel)
            return;
        // The size as Qt says it to the compositor: its minimum, in the compositor's units.
        const QSize size = platform->windowMinimumSize();
        xdg_toplevel_set_min_size(toplevel, size.width(), size.height());
        xdg_toplevel_set_max_size(toplevel, size.width(), size.height());
        // Taken with the surface's next commit, as Qt's own hints are.
        m_window->requestUpdate();
    }

    QWidget *m_widget;
    QPointer<QWindow> m_window;
};
#endif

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
#ifdef QUILLMERE_WAYLAND
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        new CompositorFixedSize(window);
    }
#endif
}

void openAsDialogOf(QWidget *dialog, QWidget *owner)
{
    // Without a parent widget Qt names no window of the program's on X11 but its unmapped client
    // leader, which window managers reject; on Wayland it names none. The dialog is made before
    // its owner, so it is told at every open.
    if (placesDialogsOfAWindowItself())
        return;
    dialog->winId();
    dialog->windowHandle()->setTransientParent(owner->window()->windowHandle());
}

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
