#pragma once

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

// Gives window its fixed size and tells the window system so: X11's size hints, Wayland's minimum
// and maximum size, so that a compositor offers no maximize or resize.
void fixSize(QWidget *window, QSize size);

} // namespace app
