#include "support/Child.h"
#include "support/Desktop.h"
#include "support/GnomeShell.h"
#include "support/KWin.h"
#include "support/Screen.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>

// The program itself, as a user starts it, on the desktops Debian ships: through XWayland (what
// the program picks there) and natively. Where the desktop puts its windows and what it lets them
// do are asked of the desktop itself; the notice is looked for on the screen the desktop shows.
// Every step waits for what it looks for, with generous limits.

namespace {

enum class DesktopKind { Gnome,
                         Kde };

std::unique_ptr<Desktop> makeDesktop(DesktopKind kind)
{
    switch (kind) {
    case DesktopKind::Gnome: return std::make_unique<GnomeShell>();
    case DesktopKind::Kde: return std::make_unique<KWin>();
    }
    return nullptr;
}

enum class Way { XWayland,
                 Native };

// The program's windows as the desktop has them.
struct Windows
{
    DesktopWindow main, notice;
    bool ok = false;
    bool hasNotice = false;
};

Windows programWindows(Desktop &desktop, qint64 pid)
{
    Windows w;
    const auto all = desktop.windows(pid);
    if (!all)
        return w;
    for (const DesktopWindow &one : *all) {
        if (one.dialog) {
            w.notice = one;
            w.hasNotice = true;
        } else {
            w.main = one;
        }
    }
    w.ok = true;
    return w;
}

// How a program that should be running is, for a failure's message.
QString state(const Child &program)
{
    if (program.running())
        return QStringLiteral("running: ") + program.output;
    return QStringLiteral("ended (%1 %2): ")
               .arg(program.p->exitStatus() == QProcess::NormalExit ? QStringLiteral("status") : QStringLiteral("crash"))
               .arg(program.p->exitCode())
           + program.output;
}

// What the accessibility bus offers of one program: its objects by their spoken names.
class Accessible
{
public:
    Accessible(QDBusConnection bus, qint64 pid) : m_bus(bus), m_pid(pid) {}

    // Runs the named object's first action (a button's press), as a screen reader does.
    bool press(const QString &name)
    {
        const auto found = find(name);
        if (!found)
            return false;
        QDBusMessage m = QDBusMessage::createMethodCall(found->first, found->second, QStringLiteral("org.a11y.atspi.Action"),
                                                        QStringLiteral("DoAction"));
        m.setArguments({0});
        return m_bus.call(m, QDBus::Block, Long).arguments().value(0).toBool();
    }

    // Whether the named object is on the screen (AT-SPI's SHOWING).
    bool showing(const QString &name)
    {
        const auto found = find(name);
        if (!found)
            return false;
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(found->first, found->second,
                                                                             QStringLiteral("org.a11y.atspi.Accessible"),
                                                                             QStringLiteral("GetState")),
                                              QDBus::Block, Long);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        QList<uint> states;
        reply.arguments().first().value<QDBusArgument>() >> states;
        return !states.isEmpty() && (states.first() & (1u << 25)) != 0;
    }

private:
    using Object = std::pair<QString, QString>; // bus name, path

    QList<Object> children(const Object &o)
    {
        const QDBusMessage reply = m_bus.call(
            QDBusMessage::createMethodCall(o.first, o.second, QStringLiteral("org.a11y.atspi.Accessible"),
                                           QStringLiteral("GetChildren")),
            QDBus::Block, Long);
        QList<Object> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString service;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> service >> path;
            arg.endStructure();
            out.append({service, path.path()});
        }
        arg.endArray();
        return out;
    }

    QString name(const Object &o)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(o.first, o.second, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
        m.setArguments({QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        return m_bus.call(m, QDBus::Block, Long).arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    std::optional<Object> find(const QString &wanted)
    {
        std::deque<Object> next;
        for (const Object &app : children({QStringLiteral("org.a11y.atspi.Registry"),
                                           QStringLiteral("/org/a11y/atspi/accessible/root")}))
            if (m_bus.interface()->servicePid(app.first).value() == m_pid)
                next.push_back(app);
        // The window's own controls lie near the top; the pages' documents are not walked far.
        for (int seen = 0; !next.empty() && seen < 3000; ++seen) {
            const Object o = next.front();
            next.pop_front();
            if (name(o) == wanted)
                return o;
            for (const Object &c : children(o))
                next.push_back(c);
        }
        return std::nullopt;
    }

    QDBusConnection m_bus;
    qint64 m_pid;
};

} // namespace

Q_DECLARE_METATYPE(DesktopKind)
Q_DECLARE_METATYPE(Way)

class TestDesktopsEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_program = QStringLiteral(QUILLMERE_PROGRAM);
    QString m_busConfig = QStringLiteral(QUILLMERE_QUIET_BUS_CONFIG);

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void program_data()
    {
        QTest::addColumn<DesktopKind>("kind");
        QTest::addColumn<Way>("way");
        QTest::newRow("GNOME through XWayland") << DesktopKind::Gnome << Way::XWayland;
        QTest::newRow("GNOME native Wayland") << DesktopKind::Gnome << Way::Native;
        QTest::newRow("KDE through XWayland") << DesktopKind::Kde << Way::XWayland;
        QTest::newRow("KDE native Wayland") << DesktopKind::Kde << Way::Native;
    }

    void program()
    {
        QFETCH(DesktopKind, kind);
        QFETCH(Way, way);
        const bool viaX = way == Way::XWayland;
        const QString dir = m_tmp.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/folder/config")));

        // A desktop that cannot start fails the row: it is the thing under test.
        const std::unique_ptr<Desktop> desktop = makeDesktop(kind);
        QVERIFY(desktop);
        const QString why = desktop->start(dir + QStringLiteral("/desktop"), m_busConfig);
        QVERIFY2(why.isEmpty(), qPrintable(why + QStringLiteral("\n") + desktop->output()));
        // The program's controls on the accessibility bus, as for a screen reader. (Told to Qt
        // alone: a desktop told a screen reader runs takes no pointer presses when headless.)
        QDBusMessage at = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                         QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QString a11yAddress = desktop->bus().call(at).arguments().value(0).toString();
        QVERIFY(!a11yAddress.isEmpty());
        QDBusConnection a11y = QDBusConnection::connectToBus(a11yAddress, QStringLiteral("a11y-") + dir);
        QVERIFY(a11y.isConnected());

        // A program folder of its own; no page leaves the machine.
        const QString folder = dir + QStringLiteral("/folder");
        QVERIFY(QFile::copy(m_program, folder + QStringLiteral("/quillmere")));
        for (const char *list : {"words.dic", "msg.dic"}) {
            QFile f(folder + QStringLiteral("/config/") + QString::fromLatin1(list));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xe5\xbf\x90\xe5\xbf\x91\r\n");
        }
        QProcessEnvironment env = desktop->clientEnvironment();
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--host-resolver-rules=\"MAP * 127.0.0.1:9\""));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (!viaX)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));

        // The program, until its main window is on the desktop: shown, placed (the same frame
        // twice running) and given the focus.
        Child program;
        program.start(folder + QStringLiteral("/quillmere"), {}, env, folder);
        QVERIFY(program.p->waitForStarted(Long));
        const qint64 pid = program.p->processId();
        Windows w;
        QRect outer;
        QVERIFY2(waitFor([&] {
                     w = programWindows(*desktop, pid);
                     const QRect was = outer;
                     outer = w.main.frame;
                     return (w.main.title.startsWith(QStringLiteral("欢迎您")) && outer.width() >= 799 && outer == was
                             && w.main.focused)
                            || !program.running();
                 },
                         Long)
                     && program.running(),
                 qPrintable(state(program)));
        qInfo() << "window's frame" << outer;
        // Its place: the designed one through XWayland (the desktop's title bar above the
        // inside), the desktop's natively, where the window is its own caption bar and inside.
        if (viaX)
            QCOMPARE(outer.topLeft(), QPoint(146, 77));
        else
            QCOMPARE(outer.size(), QSize(799, 626));
        // The title bar's actions: minimize and close, no maximize, no resize.
        QCOMPARE(w.main.canMaximize, false);
        QCOMPARE(w.main.resizeable, false);
        QCOMPARE(w.main.canMinimize, true);
        QCOMPARE(w.main.canClose, true);

        // Through XWayland the notice is a window the desktop has; natively it is drawn inside
        // the window, found on the screen.
        auto opensCentred = [&](const char *how, const std::function<bool()> &open) {
            const QPoint centred(outer.left() + outer.width() / 2 - 270 / 2, outer.top() + outer.height() / 2 - 152 / 2);
            // What the screen shows once the window is drawn whole (its banner painted, which
            // comes once the engine has started) and nothing moves on it: a section still opening
            // would be taken for the notice, and a program busy starting the engine draws nothing
            // new for a while.
            QImage before = desktop->screen(), next;
            QVERIFY(waitFor([&] {
                return ((next = desktop->screen()) == before && !banner(next).isNull()) || (before = next, false);
            },
                            Long));
            QRect seen;
            Windows now;
            auto shown = [&] {
                if (viaX) {
                    now = programWindows(*desktop, pid);
                    seen = now.hasNotice ? now.notice.frame : QRect();
                    return !seen.isNull();
                }
                const QRect r = dialogAppeared(desktop->screen(), before);
                seen = dialogSized(r) ? r : QRect();
                return !seen.isNull();
            };
            // It closes itself at its timer's next tick, 0 to 10 s after it opened, maybe before
            // it was seen: one not seen within 15 s is asked for again.
            for (int ask = 0; ask < 5 && seen.isNull(); ++ask) {
                QVERIFY2(open(), how);
                waitFor([&] { return shown() || !program.running(); }, 15000);
            }
            QVERIFY2(!seen.isNull(), how);
            qInfo() << how << "notice at" << seen << "centred over the window's frame would be" << centred;
            QCOMPARE(seen.topLeft(), centred);
            // Through XWayland, the desktop knows it to be the main window's dialog.
            if (viaX)
                QCOMPARE(now.notice.transientFor, w.main.title);
            // Closed by its timer.
            QVERIFY2(waitFor([&] { return !shown(); }, 15000), how);
        };
        // The notice, centred over the window: 删除 with no keyword chosen, in 采集数据, pressed
        // with the pointer and by an assistive tool.
        // The title bar above the inside: the desktop's through XWayland, the window's own natively.
        const int titleBar = outer.height() - 600;
        const QPoint client = outer.topLeft() + QPoint(0, titleBar + 21); // below the menu bar
        // Through XWayland on GNOME the first press after the window showed comes to nothing in
        // about 1 run of 3 (its motion reaches the program, the press does not): pressed again
        // until the section is open.
        Accessible tool(a11y, pid);
        for (int ask = 0; ask < 3 && !tool.showing(QStringLiteral("删除")); ++ask) {
            QVERIFY(desktop->press(client + QPoint(112, 416)));
            waitFor([&] { return tool.showing(QStringLiteral("删除")); }, 10000);
        }
        QVERIFY2(tool.showing(QStringLiteral("删除")), "采集数据 did not open");
        opensCentred("a pointer press", [&] { return desktop->press(client + QPoint(165, 352)); });
        if (QTest::currentTestFailed())
            return;
        opensCentred("an accessibility action", [&] { return tool.press(QStringLiteral("删除")); });
        if (QTest::currentTestFailed())
            return;

        // Maximize and fullscreen, asked for or forced by the desktop, are undone; the window
        // keeps its size and the program runs on.
        auto keepsFrame = [&](const char *what, bool samePlace) {
            Windows now;
            const bool same = waitFor([&] {
                now = programWindows(*desktop, pid);
                return !program.running()
                       || (now.ok && now.main.frame.size() == outer.size() && (!samePlace || now.main.frame == outer)
                           && !now.main.maximized && !now.main.fullscreen);
            },
                                      Long);
            QVERIFY2(program.running(), qPrintable(QLatin1String(what) + QStringLiteral(": ") + program.output));
            QVERIFY2(same, qPrintable(QStringLiteral("%1: %2 maximized %3 fullscreen %4")
                                          .arg(QLatin1String(what))
                                          .arg(QDebug::toString(now.main.frame))
                                          .arg(now.main.maximized)
                                          .arg(now.main.fullscreen)));
        };
        QVERIFY(desktop->press(QPoint(outer.left() + 200, outer.top() + titleBar / 2), 2));
        keepsFrame("a double-click on the title", true);
        QVERIFY(desktop->maximizeKeys());
        keepsFrame("the desktop's maximize keys", true);
        // A desktop may move a window it cannot maximize to the top left of the work area, as a
        // drag would, and the window stays there.
        QVERIFY(desktop->forceMaximize(pid));
        keepsFrame("a maximize forced by the desktop", false);
        QVERIFY(desktop->forceFullscreen(pid));
        keepsFrame("a fullscreen forced by the desktop", false);
        if (QTest::currentTestFailed())
            return;

        // The title bar's close writes the settings and ends the program: the desktop's through
        // XWayland, the window's own natively.
        // (Through XWayland the press just after the desktop moved the window back came to nothing
        // in 3 runs of 9: pressed again.)
        const QRect last = programWindows(*desktop, pid).main.frame;
        for (int ask = 0; ask < 3 && program.running(); ++ask) {
            QVERIFY(desktop->press(viaX ? desktop->closeButton(last) : QPoint(last.right() - 13, last.top() + 13)));
            waitFor([&] { return !program.running(); }, 20000);
        }
        QVERIFY2(!program.running(), "the close did not end the program");
        QCOMPARE(program.p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.p->exitCode(), 0);
        QVERIFY(QFile::exists(folder + QStringLiteral("/config/config.ini")));
    }
};

QUILLMERE_TEST_MAIN(TestDesktopsEndToEnd)
#include "test_desktops_e2e.moc"
