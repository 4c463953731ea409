#include "support/KWin.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QElapsedTimer>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

const QString Socket = QStringLiteral("wl-quillmere");
const QString Service = QStringLiteral("org.kde.KWin");

QDBusMessage kwinCall(const QString &path, const QString &interface, const QString &method, const QVariantList &args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(Service, path, interface, method);
    m.setArguments(args);
    return m;
}

// The program's windows, each as an object of DesktopWindow's fields. KWin keeps no maximized
// state a script can read: a window is maximized when its frame fills the area maximize gives.
QString windowsScript(qint64 pid)
{
    return QStringLiteral(R"(
        return workspace.clientList().filter(w => w.pid == %1).map(w => {
            const g = w.frameGeometry, m = workspace.clientArea(KWin.MaximizeArea, w);
            return {title: w.caption, x: g.x, y: g.y, width: g.width, height: g.height,
                    maximized: !w.fullScreen && g.x == m.x && g.y == m.y && g.width == m.width && g.height == m.height,
                    fullscreen: w.fullScreen, canMaximize: w.maximizable, canMinimize: w.minimizable,
                    canClose: w.closeable, resizeable: w.resizeable, dialog: w.dialog || w.modal,
                    transientFor: w.transientFor ? w.transientFor.caption : "", focused: w.active};
        });)")
        .arg(pid);
}

// The program's main window asked for a state, as KWin's own window menu asks. KWin refuses it
// itself where the window does not allow it; otherwise the script waits for the window's answer
// (the state taken, which the program then undoes).
QString forcing(qint64 pid, const QString &allowed, const QString &changed, const QString &action)
{
    return QStringLiteral(R"(
        const main = workspace.clientList().filter(w => w.pid == %1 && w.normalWindow && !w.transient);
        if (main.length != 1)
            return 'no window';
        const w = main[0];
        if (!w.%2)
            return 'refused';
        w.%3.connect(() => print(tag + '-done'));
        %4;
        return 'asked';)")
        .arg(pid)
        .arg(allowed, changed, action);
}

} // namespace

QString KWin::start(const QString &dir, const QString &busConfig)
{
    m_dir = dir;
    const QString rt = dir + QStringLiteral("/rt");
    // It writes kwinrc, kglobalshortcutsrc and a service cache into the session's folders.
    std::optional<QProcessEnvironment> session = sessionEnvironment(dir, QStringLiteral("KDE"));
    if (!session)
        return QStringLiteral("no runtime folder");
    QProcessEnvironment env = *session;
    QDir().mkpath(dir + QStringLiteral("/bin"));
    env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
    env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));

    if (const QString why = m_session.start(env, busConfig, QStringLiteral("kwin-") + dir); !why.isEmpty())
        return why;

    if (const QString why = m_x.take(); !why.isEmpty())
        return why;
    const QString authority = rt + QStringLiteral("/xauthority");
    if (!m_x.writeAuthority(authority))
        return QStringLiteral("cannot write ") + authority;

    // Debian's binary carries the file capability cap_sys_resource=ep; where the capability
    // bounding set lacks it (a container), its exec fails with EPERM. A copy has no capability
    // (cp drops it) and runs the same, without the raised limit it is not needed for.
    m_binary = QStringLiteral("/usr/bin/kwin_wayland");
    {
        Child probe;
        probe.start(m_binary, {QStringLiteral("--version")}, env);
        waitFor([&] { return !probe.running(); }, Long);
        if (probe.p->error() == QProcess::FailedToStart) {
            const QString copy = dir + QStringLiteral("/bin/kwin_wayland");
            if (!QFile::copy(m_binary, copy))
                return QStringLiteral("%1 does not start (%2) and cannot be copied").arg(m_binary, probe.p->errorString());
            m_binary = copy;
        }
    }
    QProcessEnvironment kwinEnv = env;
    // Its fake-input protocol and its screenshots are otherwise for the programs KDE ships alone.
    kwinEnv.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    kwinEnv.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    const int pathSocket = m_x.pathSocket(), abstractSocket = m_x.abstractSocket();
    m_kwin.start(m_binary,
                 {QStringLiteral("--virtual"), QStringLiteral("--xwayland"), QStringLiteral("--socket"), Socket,
                  QStringLiteral("--width"), QString::number(Screen.width()), QStringLiteral("--height"),
                  QString::number(Screen.height()), QStringLiteral("--xwayland-fd"), QString::number(pathSocket),
                  QStringLiteral("--xwayland-fd"), QString::number(abstractSocket), QStringLiteral("--xwayland-display"),
                  m_x.display(), QStringLiteral("--xwayland-xauthority"), authority,
                  // A screen locked after the idle time would take the test's input.
                  QStringLiteral("--no-lockscreen")},
                 kwinEnv, {}, [pathSocket, abstractSocket] {
                     // The X sockets are the compositor's alone to inherit.
                     ::fcntl(pathSocket, F_SETFD, 0);
                     ::fcntl(abstractSocket, F_SETFD, 0);
                 });
    if (!waitFor([&] {
            return (bus().interface()->isServiceRegistered(Service).value() && QFile::exists(rt + u'/' + Socket))
                   || !m_kwin.running();
        },
                 Long)
        || !m_kwin.running())
        return QStringLiteral("kwin_wayland did not start: ") + m_kwin.output;
    if (m_kwin.output.contains(QStringLiteral("Could not locate decoration plugin")))
        return QStringLiteral("kwin_wayland has no Breeze decoration (kwin-style-breeze): ") + m_kwin.output;

    m_client = env;
    m_client.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket);
    m_client.insert(QStringLiteral("DISPLAY"), m_x.display());
    m_client.insert(QStringLiteral("XAUTHORITY"), authority);
    // Its X window manager is there once it has marked the root window as managed.
    QString seen;
    if (!waitFor([&] {
            return (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                        m_client, &seen)
                    && seen.contains(QStringLiteral("window id")))
                   || !m_kwin.running();
        },
                 Long)
        || !m_kwin.running())
        return QStringLiteral("no X window manager on %1: %2 %3").arg(m_x.display(), seen, m_kwin.output);

    const QByteArray display = m_x.display().toLatin1(), cookie = m_x.cookie();
    xcb_auth_info_t auth{18, const_cast<char *>("MIT-MAGIC-COOKIE-1"), int(cookie.size()), const_cast<char *>(cookie.data())};
    m_xcb = {xcb_connect_to_display_with_auth_info(display.constData(), &auth, nullptr), &xcb_disconnect};
    if (xcb_connection_has_error(m_xcb.get()))
        return QStringLiteral("cannot reach XWayland on ") + m_x.display();

    if (const QString why = m_input.connect(rt + u'/' + Socket); !why.isEmpty())
        return why;
    return {};
}

QJsonValue KWin::script(const QString &body, QString *error, const QJsonValue &holdOn)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QJsonValue(QJsonValue::Undefined);
    };
    const QString name = QStringLiteral("quillmere%1").arg(++m_scripts);
    const QString file = m_dir + u'/' + name + QStringLiteral(".js");
    // Its print goes to the compositor's log, tagged with the script's own name.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)
        || f.write(QStringLiteral("const tag = '%1';\n"
                                  "try { print(tag + ' ' + JSON.stringify({value: (function () { %2 })()})); }\n"
                                  "catch (e) { print(tag + ' ' + JSON.stringify({error: String(e)})); }\n")
                       .arg(name, body)
                       .toUtf8())
               < 0
        || !f.commit())
        return fail(QStringLiteral("cannot write ") + file);
    const qsizetype from = m_kwin.output.size();
    const QDBusReply<int> id = bus().call(kwinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                                   QStringLiteral("loadScript"), {file, name}),
                                          QDBus::Block, Long);
    if (!id.isValid() || id.value() < 0)
        return fail(QStringLiteral("the script was not loaded: ") + id.error().message());
    const QDBusMessage ran = bus().call(kwinCall(QStringLiteral("/%1").arg(id.value()), QStringLiteral("org.kde.kwin.Script"),
                                                 QStringLiteral("run")),
                                        QDBus::Block, Long);
    auto line = [&](const QString &suffix) -> std::optional<QString> {
        const QString tag = QStringLiteral("js: ") + name + suffix;
        const qsizetype at = m_kwin.output.indexOf(tag, from);
        const qsizetype end = at < 0 ? -1 : m_kwin.output.indexOf(u'\n', at);
        if (end < 0)
            return std::nullopt;
        return m_kwin.output.mid(at + tag.size(), end - at - tag.size());
    };
    std::optional<QString> printed;
    waitFor([&] { return ran.type() != QDBusMessage::ReplyMessage || (printed = line(QStringLiteral(" "))) || !m_kwin.running(); },
            Long);
    const QJsonObject answer = QJsonDocument::fromJson(printed.value_or(QString()).toUtf8()).object();
    // A script that waits for the window's answer prints again when it has come.
    const bool held = !holdOn.isUndefined() && answer.value(QStringLiteral("value")) == holdOn
                      && !waitFor([&] { return line(QStringLiteral("-done")) || !m_kwin.running(); }, Long);
    bus().call(kwinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                        QStringLiteral("unloadScript"), {name}),
               QDBus::Block, Long);
    QFile::remove(file);
    if (!printed)
        return fail(QStringLiteral("the script did not answer: ") + ran.errorMessage());
    if (answer.contains(QStringLiteral("error")))
        return fail(answer[QStringLiteral("error")].toString());
    if (held)
        return fail(QStringLiteral("the script's window did not answer"));
    return answer[QStringLiteral("value")];
}

std::optional<QList<DesktopWindow>> KWin::windows(qint64 pid)
{
    const QJsonValue v = script(windowsScript(pid));
    if (!v.isArray())
        return std::nullopt;
    QList<DesktopWindow> out;
    for (const QJsonValue &e : v.toArray())
        out.append(desktopWindow(e.toObject()));
    return out;
}

bool KWin::forceMaximize(qint64 pid)
{
    const QJsonValue v = script(forcing(pid, QStringLiteral("maximizable"), QStringLiteral("clientMaximizedStateChanged"),
                                        QStringLiteral("w.setMaximize(true, true)")),
                                nullptr, QStringLiteral("asked"));
    return v == QStringLiteral("asked") || v == QStringLiteral("refused");
}

bool KWin::forceFullscreen(qint64 pid)
{
    const QJsonValue v = script(forcing(pid, QStringLiteral("fullScreenable"), QStringLiteral("fullScreenChanged"),
                                        QStringLiteral("w.fullScreen = true")),
                                nullptr, QStringLiteral("asked"));
    return v == QStringLiteral("asked") || v == QStringLiteral("refused");
}

bool KWin::maximizeKeys()
{
    // Meta+PgUp as fake keys reaches the shortcut only now and then; kglobalaccel's own call
    // for it always does, on the active window.
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/kwin"),
                                                    QStringLiteral("org.kde.kglobalaccel.Component"),
                                                    QStringLiteral("invokeShortcut"));
    m.setArguments({QStringLiteral("Window Maximize")});
    if (bus().call(m, QDBus::Block, Long).type() != QDBusMessage::ReplyMessage)
        return false;
    // The shortcut reaches its action through the bus: a script run after it runs after that.
    return script(QStringLiteral("return true;")) == QJsonValue(true);
}

QImage KWin::screen()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return {};
    QDBusPendingCall pending = bus().asyncCall(kwinCall(
        QStringLiteral("/org/kde/KWin/ScreenShot2"), QStringLiteral("org.kde.KWin.ScreenShot2"),
        QStringLiteral("CaptureWorkspace"),
        {QVariantMap{{QStringLiteral("include-cursor"), false}, {QStringLiteral("native-resolution"), true}},
         QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))}));
    ::close(ends[1]);
    // The pixels come through the pipe as the answer comes, which says how many there are (the
    // call keeps a copy of the write end, so no end of file tells).
    QByteArray pixels;
    QVariantMap r;
    const bool read = waitFor([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            pixels.append(buffer, n);
        if (!pending.isFinished())
            return false;
        if (pending.isError())
            return true;
        r = QDBusPendingReply<QVariantMap>(pending).value();
        return pixels.size() >= r.value(QStringLiteral("stride")).toLongLong() * r.value(QStringLiteral("height")).toLongLong();
    },
                              Long);
    ::close(ends[0]);
    const int width = r.value(QStringLiteral("width")).toInt(), height = r.value(QStringLiteral("height")).toInt();
    const int stride = r.value(QStringLiteral("stride")).toInt();
    if (!read || pending.isError() || width <= 0 || height <= 0 || stride <= 0)
        return {};
    const QImage img(reinterpret_cast<const uchar *>(pixels.constData()), width, height, stride,
                     QImage::Format(r.value(QStringLiteral("format")).toInt()));
    return img.convertToFormat(QImage::Format_RGB32);
}

bool KWin::moveTo(QPoint at)
{
    if (!onXClient(at))
        return m_input.moveTo(at);
    // KWin manages an X window (and says it is active) a moment before XWayland's surface for it
    // takes the pointer: motions sent in between reach no one. Sent again until the X server has
    // the pointer there.
    QElapsedTimer sent;
    return waitFor([&] {
        if (!sent.isValid() || sent.elapsed() > 100) {
            if (!m_input.moveTo(at))
                return false;
            sent.start();
        }
        return xPointer() == at;
    },
                   Long);
}

bool KWin::onXClient(QPoint at)
{
    xcb_connection_t *c = m_xcb.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    static constexpr char Name[] = "_NET_CLIENT_LIST_STACKING";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, true, sizeof Name - 1, Name), nullptr);
    if (!atom)
        return false;
    xcb_get_property_reply_t *list = xcb_get_property_reply(
        c, xcb_get_property(c, false, root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    free(atom);
    if (!list)
        return false;
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list));
    bool on = false;
    // Bottom to top: the last window that holds the point is the one on top.
    for (int i = 0; i < xcb_get_property_value_length(list) / 4; ++i) {
        xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(c, xcb_get_geometry(c, windows[i]), nullptr);
        xcb_translate_coordinates_reply_t *place =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, windows[i], root, 0, 0), nullptr);
        xcb_get_window_attributes_reply_t *shown =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windows[i]), nullptr);
        if (size && place && shown && shown->map_state == XCB_MAP_STATE_VIEWABLE)
            on = QRect(place->dst_x, place->dst_y, size->width, size->height).contains(at);
        free(size);
        free(place);
        free(shown);
    }
    free(list);
    return on;
}

std::optional<QPoint> KWin::xPointer()
{
    xcb_connection_t *c = m_xcb.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (!r)
        return std::nullopt;
    const QPoint at(r->root_x, r->root_y);
    free(r);
    return at;
}

bool KWin::press(QPoint at, int clicks)
{
    if (!moveTo(at))
        return false;
    for (int i = 0; i < clicks; ++i)
        if (!m_input.button(272, true) || !m_input.button(272, false)) // BTN_LEFT
            return false;
    return true;
}

bool KWin::keys(std::initializer_list<int> codes)
{
    for (int code : codes)
        if (!m_input.key(code, true))
            return false;
    for (auto it = std::rbegin(codes); it != std::rend(codes); ++it)
        if (!m_input.key(*it, false))
            return false;
    return true;
}

QPoint KWin::closeButton(const QRect &frame) const
{
    // Breeze's buttons sit at the right end of its 29-pixel title bar, close the last.
    return {frame.right() - 13, frame.top() + 14};
}
