#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace app {

// Call before QApplication exists: picks the window system the windows keep their places and
// fixed frame on, unless the user chose one with QT_QPA_PLATFORM.
void choosePlatform();

// Whether the windows draw their own caption on the window system Qt runs on (platformName):
// where it draws none that the window's buttons can be asked of, and places every window
// itself, so that a notice is drawn inside the main window. Native Wayland.
bool drawsOwnCaption(const QString &platformName);

// Before dialog opens as a window of its own: the window system is told it belongs to owner's
// window (X11's WM_TRANSIENT_FOR, Wayland's xdg parent), so that window managers attach it,
// keep it above that window and place it over it.
void openAsDialogOf(QWidget *dialog, QWidget *owner);

// Gives window its fixed size and tells the window system so: X11's size hints; on Wayland the
// toplevel's minimum and maximum size.
void fixSize(QWidget *window, QSize size);

// Brings the window to the front for a later start on its folder: back from minimized, raised
// and activated where the window system lets a program do so. Native Wayland activates a window
// only with a token the compositor handed out: activationToken, the later start's own.
void bringToFront(QWidget *window, const QByteArray &activationToken);

// Where a window whose outer frame would be frame goes within a screen's available area: where it
// is, when it fits; else moved the least that makes it fit. Larger than the area, its top left
// stays in it (the title bar and the menus reachable).
QPoint placeOnScreen(const QRect &frame, const QRect &available);

// Moves the window's outer frame to place, or as near as keeps it on the screen there.
void moveOnScreen(QWidget *window, QPoint place);

} // namespace app
