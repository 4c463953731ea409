#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <initializer_list>
#include <optional>

// The bound of every wait on a desktop: generous, since the machine may be shared.
inline constexpr int Long = 90000;

// One window of a program as the desktop's own window manager has it.
struct DesktopWindow
{
    QString title;
    QRect frame; // the outer frame, the desktop's title bar included, in screen pixels
    bool dialog = false;
    bool maximized = false, fullscreen = false;
    // What the desktop offers for it (its title bar's buttons, its keys, its window menu).
    bool canMaximize = false, canMinimize = false, canClose = false, resizeable = false;
    bool focused = false;
    QString transientFor; // the title of the window it belongs to, or empty
};

// A window as a desktop's script answers it: an object with DesktopWindow's field names, the frame
// as x, y, width and height.
inline DesktopWindow desktopWindow(const QJsonObject &o)
{
    auto flag = [&](const char *name) { return o[QLatin1String(name)].toBool(); };
    DesktopWindow w;
    w.title = o[QStringLiteral("title")].toString();
    w.frame = QRect(o[QStringLiteral("x")].toInt(), o[QStringLiteral("y")].toInt(), o[QStringLiteral("width")].toInt(),
                    o[QStringLiteral("height")].toInt());
    w.dialog = flag("dialog");
    w.maximized = flag("maximized");
    w.fullscreen = flag("fullscreen");
    w.canMaximize = flag("canMaximize");
    w.canMinimize = flag("canMinimize");
    w.canClose = flag("canClose");
    w.resizeable = flag("resizeable");
    w.focused = flag("focused");
    w.transientFor = o[QStringLiteral("transientFor")].toString();
    return w;
}

// A real desktop session, started headless by a test, that a program is started in as its user
// starts it: asked by the desktop's own means where the program's windows are and what they
// allow, sent the pointer and the keys as a user's, its screen read back.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // Starts it under dir (its runtime, home and buses inside); the reason it did not start, or
    // empty. busConfig: a D-Bus configuration that activates nothing.
    virtual QString start(const QString &dir, const QString &busConfig) = 0;
    // What a client of this desktop is given: its Wayland and X displays, its session bus.
    virtual QProcessEnvironment clientEnvironment() const = 0;
    // The session bus (the accessibility bus is found through it).
    virtual QDBusConnection &bus() = 0;

    // The program's windows, or nothing when the desktop did not answer.
    virtual std::optional<QList<DesktopWindow>> windows(qint64 pid) = 0;
    // As the desktop's own maximize / fullscreen action on the program's main window, past
    // whatever it offers; false when the desktop could not be asked.
    virtual bool forceMaximize(qint64 pid) = 0;
    virtual bool forceFullscreen(qint64 pid) = 0;
    // The desktop's maximize shortcut, as keys (GNOME's Super+Up, KDE's Meta+PgUp).
    virtual bool maximizeKeys() = 0;

    virtual QImage screen() = 0;
    // The pointer, and its first button; each returns once the desktop has it.
    virtual bool moveTo(QPoint at) = 0;
    virtual bool press(QPoint at, int clicks = 1) = 0;
    // evdev key codes, pressed in order and released in reverse.
    virtual bool keys(std::initializer_list<int> codes) = 0;

    // Where the close button of the title bar the desktop draws lies, for a window of frame.
    virtual QPoint closeButton(const QRect &frame) const = 0;

    // The desktop's own output, for a failure's message.
    virtual QString output() const = 0;
};
