/*
 * Runs a headless GNOME Shell on buses of its own and drives it over D-Bus: Eval reads and changes
 * its state, the screenshot service takes pictures, and a remote-desktop session supplies pointer
 * and keys. start() has to succeed before the rest is used, because it sets the session path and
 * the pointer's known place. m_pointer and m_buttonDown say what the shell should have seen so
 * far; the input methods update them and settle() waits until the shell agrees. Windows are found
 * by the process id of their owner.
 */
#include "support/GnomeShell.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

// Makes missing parent folders and replaces an old file. Empty text counts as success, since 0
// bytes written equals its size; the lock-warning marker relies on that.
bool write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly)
           && f.write(text) == text.size();
}

// Screenshots and Eval are refused unless the shell is in unsafe mode; an extension of the
// test's own puts it there and changes nothing of the window management.
constexpr char Extension[] = "unsafe@quillmere.test";

} // namespace

// Returns an empty string on success, otherwise the reason with the output of the program that
// failed where there is some. The order is fixed: settings on disk, system bus, session bus,
// shell, then input, each needing the one before.
QString GnomeShell::start(const QString &dir, const QString &busConfig)
{
    m_dir = dir;
    const QString rt = dir + QStringLiteral("/rt");
    // Debian's GNOME defaults (modal dialogs attached, the title bar's buttons) hold only as GNOME.
    std::optional<QProcessEnvironment> session = sessionEnvironment(dir, QStringLiteral("GNOME"));
    if (!session)
        return QStringLiteral("no runtime folder");
    QProcessEnvironment env = *session;
    // The shell expects the folder's name to equal the uuid in metadata.json, and
    // enabled-extensions must list the same name, so all three come from one constant.
    const QString ext = dir + QStringLiteral("/data/gnome-shell/extensions/") + QLatin1String(Extension);
    if (!write(ext + QStringLiteral("/metadata.json"),
               QByteArray(R"({"uuid": ")") + Extension
                   + R"(", "name": "unsafe mode", "description": "tests", "shell-version": ["43"]})")
        || !write(ext + QStringLiteral("/extension.js"),
                  "function init() {}\nfunction enable() { global.context.unsafe_mode = true; }\n"
                  "function disable() {}\n")
        // A user who has been here before: no welcome tour, no banner about the screen lock or the
        // root account sliding over the windows (the notifications still go to the message list).
        || !write(dir + QStringLiteral("/config/glib-2.0/settings/keyfile"),
                  QByteArray("[org/gnome/shell]\nenabled-extensions=['") + Extension
                      + "']\nwelcome-dialog-last-shown-version='99'\n"
                        "[org/gnome/desktop/notifications]\nshow-banners=false\n")
        || !write(dir + QStringLiteral("/data/gnome-shell/lock-warning-shown"), {}))
        return QStringLiteral("cannot write the shell's settings");

    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    // With this backend GSettings reads a plain keyfile such as the one written above, not the
    // dconf database.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));

    // The shell's login-manager code dies without a system bus.
    const QString systemBus = QStringLiteral("unix:path=") + rt + QStringLiteral("/system_bus");
    m_systemBus.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + busConfig,
                       QStringLiteral("--address=") + systemBus},
                      env);
    // The wait also ends when the daemon exits, so a failed start is reported without waiting out
    // the limit. That is why running() is asked once more afterwards.
    if (!waitFor([&] { return QFile::exists(rt + QStringLiteral("/system_bus")) || !m_systemBus.running(); }, Long)
        || !m_systemBus.running())
        return QStringLiteral("no system bus: ") + m_systemBus.output;
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    if (const QString why = m_session.start(env, busConfig, QStringLiteral("gnome-") + dir); !why.isEmpty())
        return why;

    m_shell.start(QStringLiteral("gnome-shell"),
                  {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--virtual-monitor"),
                   QStringLiteral("%1x%2").arg(Screen.width()).arg(Screen.height()),
                   QStringLiteral("--wayland-display"), QStringLiteral("wl-quillmere")},
                  env);
    // The shell chooses the X11 display number itself and announces it in its output; the captured
    // part, such as ":1", becomes DISPLAY further down.
    static const QRegularExpression xDisplay(QStringLiteral("Using public X11 display (:[0-9]+)"));
    QRegularExpressionMatch x;
    // The match is assigned inside the condition, so the successful one is still there after the
    // wait.
    if (!waitFor([&] { return (x = xDisplay.match(m_shell.output)).hasMatch() || !m_shell.running(); }, Long)
        || !m_shell.running())
        return QStringLiteral("gnome-shell did not start: ") + m_shell.output;
    // Holds the message of the latest failed Eval. Until the shell answers, eval() gives
    // Undefined, which does not equal false, so the wait goes on.
    QString error;
    // The shell opens its overview once it has started up; closed only after that, it stays so.
    if (!waitFor([&] { return eval(QStringLiteral("Main.layoutManager._startingUp"), &error) == QJsonValue(false)
                              || !m_shell.running(); },
                 Long)
        || !m_shell.running())
        return QStringLiteral("the shell answers no Eval (%1): %2").arg(error, m_shell.output);
    // Each try asks again for the overview to close, and the last expression is the script's
    // value: true once it is hidden and its animation is over.
    if (!waitFor([&] { return eval(QStringLiteral("Main.overview.hide(); !Main.overview.visible && "
                                                  "!Main.overview.animationInProgress"))
                              == QJsonValue(true); },
                 Long))
        return QStringLiteral("the overview stays open");

    // The file's name ends in a part that differs from run to run and begins with a dot, hence the
    // pattern and the Hidden filter.
    const QStringList auth = QDir(rt).entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Files | QDir::Hidden);
    if (auth.isEmpty())
        return QStringLiteral("no XWayland authority file");
    // Clients need the same buses as the shell, plus its Wayland socket and its X11 display with
    // the authority file.
    m_client = env;
    m_client.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wl-quillmere"));
    m_client.insert(QStringLiteral("DISPLAY"), x.captured(1));
    m_client.insert(QStringLiteral("XAUTHORITY"), rt + u'/' + auth.first());

    QDBusReply<QDBusObjectPath> remote = bus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
        QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession")));
    if (!remote.isValid())
        return QStringLiteral("no remote-desktop session: ") + remote.error().message();
    // The reply names the object of this one session; call() sends its methods there, and Start
    // has to come before input.
    m_remote = remote.value().path();
    if (!call(QStringLiteral("Start"), {}))
        return QStringLiteral("the remote-desktop session did not start");
    // The top-left corner opens the overview: the pointer starts from the other one.
    if (!call(QStringLiteral("NotifyPointerMotionRelative"), {5000.0, 5000.0}))
        return QStringLiteral("no pointer");
    // The motion is meant to overshoot the monitor and stop at its edge, so the end point is known
    // whatever the start was: (1279, 799) on a monitor of 1280 by 800, for example. settle() then
    // checks it.
    m_pointer = QPoint(Screen.width() - 1, Screen.height() - 1);
    if (!settle())
        return QStringLiteral("the pointer is not where it was sent");
    return {};
}

// Blocks until the shell replies; an error or a timeout gives false. The variants carry the D-Bus
// types, so the callers pass doubles for motion and unsigned key codes.
bool GnomeShell::call(const QString &method, const QVariantList &args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_remote,
                                                    QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), method);
    m.setArguments(args);
    return bus().call(m, QDBus::Block, Long).type() == QDBusMessage::ReplyMessage;
}

// Eval answers with a success flag and a text, and a false flag counts as failure like a D-Bus
// error does. error is written only on failure, so an old message survives a later success.
QJsonValue GnomeShell::eval(const QString &script, QString *error)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                    QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    m.setArguments({script});
    const QDBusMessage reply = bus().call(m, QDBus::Block, Long);
    const QVariantList out = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || out.size() != 2 || !out[0].toBool()) {
        if (error)
            *error = reply.errorMessage() + (out.size() == 2 ? out[1].toString() : QString());
        return QJsonValue(QJsonValue::Undefined);
    }
    // The answer is the value as JSON; wrapped, any value parses.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + out[1].toString().toUtf8() + "]");
    // A script without a value gives empty text, so the wrapped form is "[]" and the result is
    // Undefined.
    return doc.isArray() && !doc.array().isEmpty() ? doc.array().first() : QJsonValue(QJsonValue::Undefined);
}

QImage GnomeShell::screen()
{
    const QString file = m_dir + QStringLiteral("/shot%1.png").arg(++m_shots);
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell.Screenshot"),
                                                    QStringLiteral("/org/gnome/Shell/Screenshot"),
                                                    QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    // The two flags leave out the pointer and the flash effect.
    m.setArguments({false, false, file});
    const QDBusMessage reply = bus().call(m, QDBus::Block, Long);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toBool() != true)
        return {};
    // The shell reports the file it really used, so that name is read and removed, not the one
    // asked for. An unreadable file gives a null image.
    QImage img(reply.arguments().value(1).toString());
    QFile::remove(reply.arguments().value(1).toString());
    return img.convertToFormat(QImage::Format_RGB32);
}

bool GnomeShell::settle()
{
    // Where the shell has the pointer, whether its first button is down (BUTTON1_MASK), and
    // whether the stage has moved the pointer onto what lies there: the seat takes a motion at
    // once, the stage later, and a press in between goes to what the pointer was over before.
    const QJsonArray expected{m_pointer.x(), m_pointer.y(), m_buttonDown, true};
    // The four values are compared as one array, so the place, the button and the actor must all
    // be right in the same answer: [100, 50, true, true] while the first button is held at (100,
    // 50). In the script, 256 is the mask of that button.
    return waitFor([&] { return eval(QStringLiteral(R"(
        const C = imports.gi.Clutter, p = global.get_pointer();
        const over = global.stage.get_device_actor(C.get_default_backend().get_default_seat().get_pointer(), null);
        [p[0], p[1], (p[2] & 256) != 0, over == global.stage.get_actor_at_pos(C.PickMode.REACTIVE, p[0], p[1])])"))
                                == QJsonValue(expected); },
                   Long);
}

bool GnomeShell::moveTo(QPoint at)
{
    // Only the difference is sent: from (1279, 799) to (100, 50) it is (-1179, -749). The target
    // must lie on the monitor, because a pointer stopped at the edge would not match what settle()
    // expects.
    const QPoint by = at - m_pointer;
    if (!call(QStringLiteral("NotifyPointerMotionRelative"), {double(by.x()), double(by.y())}))
        return false;
    m_pointer = at;
    return settle();
}

bool GnomeShell::press(QPoint at, int clicks)
{
    if (!moveTo(at))
        return false;
    // Each edge seen by the shell before the next is sent: a press and its release that reach it
    // together may come to nothing.
    for (int i = 0; i < clicks; ++i)
        for (bool down : {true, false}) {
            // Set before the event goes out, since settle() compares the shell's button with it.
            // Two clicks run down, up, down, up, with at least 200 ms between the two presses.
            m_buttonDown = down;
            if (!call(QStringLiteral("NotifyPointerButton"), {272, down}) || !settle()) // BTN_LEFT
                return false;
            QTest::qWait(100);
        }
    return true;
}

bool GnomeShell::keys(std::initializer_list<int> codes)
{
    for (int code : codes)
        if (!call(QStringLiteral("NotifyKeyboardKeycode"), {uint(code), true}))
            return false;
    // Released in reverse order, so a modifier given first is held around the others: {125, 103}
    // goes 125 down, 103 down, 103 up, 125 up.
    for (auto it = std::rbegin(codes); it != std::rend(codes); ++it)
        if (!call(QStringLiteral("NotifyKeyboardKeycode"), {uint(*it), false}))
            return false;
    // The shell takes its input in order: the keys are handled once a motion sent after them is.
    const QPoint at = m_pointer;
    return moveTo(at + QPoint(1, 0)) && moveTo(at);
}

bool GnomeShell::maximizeKeys() { return keys({125, 103}); } // Super+Up

// An empty list means the process has no windows; nullopt means the shell did not give a list. The
// script's property names are the keys of the objects handed to desktopWindow(), so change both
// together.
std::optional<QList<DesktopWindow>> GnomeShell::windows(qint64 pid)
{
    const QJsonValue v = eval(QStringLiteral(R"(
        global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %1).map(w => {
            const r = w.get_frame_rect(), t = w.get_transient_for(), T = imports.gi.Meta.WindowType;
            return {title: w.get_title(), x: r.x, y: r.y, width: r.width, height: r.height,
                    maximized: w.get_maximized() != 0, fullscreen: w.is_fullscreen(),
                    canMaximize: w.can_maximize(), canMinimize: w.can_minimize(), canClose: w.can_close(),
                    resizeable: w.resizeable, dialog: [T.DIALOG, T.MODAL_DIALOG].includes(w.get_window_type()),
                    transientFor: t ? t.get_title() : '', focused: w.has_focus()};
        }))")
                                  .arg(pid));
    if (!v.isArray())
        return std::nullopt;
    QList<DesktopWindow> out;
    for (const QJsonValue &e : v.toArray())
        out.append(desktopWindow(e.toObject()));
    return out;
}

// call is JavaScript that acts on w, and it runs on each window of the process that is not
// transient for another. The count is taken afterwards: with no such window nothing happens and
// the result is false, with two both are acted on and it is still false.
bool GnomeShell::onMainWindow(qint64 pid, const QString &call)
{
    return eval(QStringLiteral("global.get_window_actors().map(a => a.meta_window)"
                               ".filter(w => w.get_pid() == %1 && w.get_transient_for() == null).map(w => %2).length")
                    .arg(pid)
                    .arg(call))
           == QJsonValue(1);
}

// True says that the shell ran the request on one window. It does not wait for the client to take
// its new size.
bool GnomeShell::forceMaximize(qint64 pid)
{
    return onMainWindow(pid, QStringLiteral("w.maximize(imports.gi.Meta.MaximizeFlags.BOTH)"));
}

bool GnomeShell::forceFullscreen(qint64 pid) { return onMainWindow(pid, QStringLiteral("w.make_fullscreen()")); }
