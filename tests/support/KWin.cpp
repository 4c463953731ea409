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
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Long = 90000;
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
                    maximized: g.x == m.x && g.y == m.y && g.width == m.width && g.height == m.height,
                    fullscreen: w.fullScreen, canMaximize: w.maximizable, canMinimize: w.minimizable,
                    canClose: w.closeable, resizeable: w.resizeable, dialog: w.dialog || w.modal,
                    transientFor: w.transientFor ? w.transientFor.caption : "", focused: w.active};
        });)")
        .arg(pid);
}

// The program's main window, handed to the action.
QString onMainWindow(qint64 pid, const QString &action)
{
    return QStringLiteral(R"(
        const main = workspace.clientList().filter(w => w.pid == %1 && w.normalWindow && !w.transient);
        main.forEach(w => { %2; });
        return main.length;)")
        .arg(pid)
        .arg(action);
}

} // namespace

QString KWin::start(const QString &dir, const QString &busConfig)
{
    m_dir = dir;
    const QString rt = dir + QStringLiteral("/rt");
    if (!QDir().mkpath(rt) || !QFile::setPermissions(rt, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QStringLiteral("no runtime folder");
    for (const char *sub : {"/home", "/config", "/data", "/cache", "/bin"})
        QDir().mkpath(dir + QLatin1String(sub));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "WAYLAND_SOCKET",
                             "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    // It writes kwinrc, kglobalshortcutsrc and a service cache into these.
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), rt);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
    env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));

    m_sessionBus.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + busConfig,
                        QStringLiteral("--print-address=1")},
                       env);
    static const QRegularExpression address(QStringLiteral("^(unix:\\S+)$"), QRegularExpression::MultilineOption);
    QRegularExpressionMatch session;
    if (!waitFor([&] { return (session = address.match(m_sessionBus.output)).hasMatch() || !m_sessionBus.running(); }, Long)
        || !session.hasMatch())
        return QStringLiteral("no session bus: ") + m_sessionBus.output;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.captured(1));
    m_bus.emplace(QDBusConnection::connectToBus(session.captured(1), QStringLiteral("kwin-") + dir));
    if (!m_bus->isConnected())
        return QStringLiteral("cannot reach the session bus");

    m_a11y.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {}, env);
    if (!waitFor([&] {
            return m_bus->interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value() || !m_a11y.running();
        },
                 Long)
        || !m_a11y.running())
        return QStringLiteral("no accessibility bus: ") + m_a11y.output;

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
            return (m_bus->interface()->isServiceRegistered(Service).value() && QFile::exists(rt + u'/' + Socket))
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

    if (const QString why = m_input.connect(rt + u'/' + Socket); !why.isEmpty())
        return why;
    return {};
}

QJsonValue KWin::script(const QString &body, QString *error)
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
        || f.write(QStringLiteral("try { print('%1 ' + JSON.stringify({value: (function () { %2 })()})); }\n"
                                  "catch (e) { print('%1 ' + JSON.stringify({error: String(e)})); }\n")
                       .arg(name, body)
                       .toUtf8())
               < 0
        || !f.commit())
        return fail(QStringLiteral("cannot write ") + file);
    const QDBusReply<int> id = m_bus->call(kwinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                                    QStringLiteral("loadScript"), {file, name}),
                                           QDBus::Block, Long);
    if (!id.isValid() || id.value() < 0)
        return fail(QStringLiteral("the script was not loaded: ") + id.error().message());
    const QDBusMessage ran = m_bus->call(kwinCall(QStringLiteral("/%1").arg(id.value()), QStringLiteral("org.kde.kwin.Script"),
                                                  QStringLiteral("run")),
                                         QDBus::Block, Long);
    const QString tag = QStringLiteral("js: ") + name + u' ';
    qsizetype at = -1, end = -1;
    const bool printed = ran.type() == QDBusMessage::ReplyMessage && waitFor([&] {
                             at = m_kwin.output.indexOf(tag);
                             end = at < 0 ? -1 : m_kwin.output.indexOf(u'\n', at);
                             return end >= 0 || !m_kwin.running();
                         },
                                                                             Long);
    m_bus->call(kwinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                         QStringLiteral("unloadScript"), {name}),
                QDBus::Block, Long);
    QFile::remove(file);
    if (!printed || end < 0)
        return fail(QStringLiteral("the script did not answer: ") + ran.errorMessage());
    const QString line = m_kwin.output.mid(at + tag.size(), end - at - tag.size());
    const QJsonObject answer = QJsonDocument::fromJson(line.toUtf8()).object();
    if (answer.contains(QStringLiteral("error")))
        return fail(answer[QStringLiteral("error")].toString());
    return answer[QStringLiteral("value")];
}

std::optional<QList<DesktopWindow>> KWin::windows(qint64 pid)
{
    const QJsonValue v = script(windowsScript(pid));
    if (!v.isArray())
        return std::nullopt;
    QList<DesktopWindow> out;
    for (const QJsonValue &e : v.toArray()) {
        DesktopWindow w;
        w.title = e[QStringLiteral("title")].toString();
        w.frame = QRect(e[QStringLiteral("x")].toInt(), e[QStringLiteral("y")].toInt(), e[QStringLiteral("width")].toInt(),
                        e[QStringLiteral("height")].toInt());
        w.dialog = e[QStringLiteral("dialog")].toBool();
        w.maximized = e[QStringLiteral("maximized")].toBool();
        w.fullscreen = e[QStringLiteral("fullscreen")].toBool();
        w.canMaximize = e[QStringLiteral("canMaximize")].toBool();
        w.canMinimize = e[QStringLiteral("canMinimize")].toBool();
        w.canClose = e[QStringLiteral("canClose")].toBool();
        w.resizeable = e[QStringLiteral("resizeable")].toBool();
        w.focused = e[QStringLiteral("focused")].toBool();
        w.transientFor = e[QStringLiteral("transientFor")].toString();
        out.append(w);
    }
    return out;
}

bool KWin::forceMaximize(qint64 pid)
{
    return script(onMainWindow(pid, QStringLiteral("w.setMaximize(true, true)"))) == QJsonValue(1);
}

bool KWin::forceFullscreen(qint64 pid)
{
    return script(onMainWindow(pid, QStringLiteral("w.fullScreen = true"))) == QJsonValue(1);
}

bool KWin::maximizeKeys()
{
    // Meta+PgUp as fake keys reaches the shortcut only now and then; kglobalaccel's own call
    // for it always does, on the active window.
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/kwin"),
                                                    QStringLiteral("org.kde.kglobalaccel.Component"),
                                                    QStringLiteral("invokeShortcut"));
    m.setArguments({QStringLiteral("Window Maximize")});
    if (m_bus->call(m, QDBus::Block, Long).type() != QDBusMessage::ReplyMessage)
        return false;
    // The shortcut reaches its action through the bus: a script run after it runs after that.
    return script(QStringLiteral("return true;")) == QJsonValue(true);
}

QImage KWin::screen()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return {};
    QDBusPendingCall pending = m_bus->asyncCall(kwinCall(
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

bool KWin::moveTo(QPoint at) { return m_input.moveTo(at); }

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
