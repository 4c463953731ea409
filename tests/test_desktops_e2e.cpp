#include "support/GnomeShell.h"
#include "support/Child.h"
#include "support/Screen.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <memory>

// The program itself, as a user starts it, on Debian's GNOME: through XWayland (what the program
// picks there) and natively. Where the desktop puts its windows and what it lets them do are
// asked of the desktop itself; the notice is looked for on the screen the desktop shows. Every
// step waits for what it looks for, with generous limits.

namespace {

enum class Way { XWayland,
                 Native };

// The program's windows as the desktop has them, the main window first.
struct Windows
{
    QJsonObject main, notice;
    bool ok = false;
};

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

Q_DECLARE_METATYPE(Way)

class TestDesktopsEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_program = QStringLiteral(QUILLMERE_PROGRAM);
    QString m_busConfig = QStringLiteral(QUILLMERE_QUIET_BUS_CONFIG);

    static Windows windows(GnomeShell &shell, qint64 pid)
    {
        const QJsonValue v = shell.eval(QStringLiteral(R"(
            global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %1).map(w => {
                const r = w.get_frame_rect(), t = w.get_transient_for(), T = imports.gi.Meta.WindowType;
                return {title: w.get_title(), x: r.x, y: r.y, width: r.width, height: r.height,
                        maximized: w.get_maximized(), fullscreen: w.is_fullscreen(),
                        canMaximize: w.can_maximize(), canMinimize: w.can_minimize(), canClose: w.can_close(),
                        resizeable: w.resizeable, dialog: [T.DIALOG, T.MODAL_DIALOG].includes(w.get_window_type()),
                        transientFor: t ? t.get_title() : null, attached: w.is_attached_dialog(),
                        focused: w.has_focus()};
            }))")
                                            .arg(pid));
        Windows w;
        if (!v.isArray())
            return w;
        for (const QJsonValue &e : v.toArray())
            (e[QStringLiteral("dialog")].toBool() ? w.notice : w.main) = e.toObject();
        w.ok = true;
        return w;
    }

    static QRect frame(const QJsonObject &w)
    {
        return {w[QStringLiteral("x")].toInt(), w[QStringLiteral("y")].toInt(), w[QStringLiteral("width")].toInt(),
                w[QStringLiteral("height")].toInt()};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void gnome_data()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("XWayland") << Way::XWayland;
        QTest::newRow("native Wayland") << Way::Native;
    }

    void gnome()
    {
        QFETCH(Way, way);
        const bool viaX = way == Way::XWayland;
        const QString dir = m_tmp.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/folder/config")));

        // A desktop that cannot start fails the row: it is the thing under test.
        GnomeShell shell;
        const QString why = shell.start(dir + QStringLiteral("/desktop"), m_busConfig);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The program's controls on the accessibility bus, as for a screen reader. (Told to Qt
        // alone: a desktop told a screen reader runs takes no pointer presses when headless.)
        QDBusMessage at = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                         QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QString a11yAddress = shell.bus().call(at).arguments().value(0).toString();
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
        QProcessEnvironment env = shell.clientEnvironment();
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--host-resolver-rules=\"MAP * 127.0.0.1:9\""));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        if (!viaX)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));

        // One start of the program, until its main window is on the desktop.
        std::unique_ptr<Child> program;
        qint64 pid = 0;
        Windows w;
        QRect outer;
        auto start = [&](const QProcessEnvironment &e) {
            program = std::make_unique<Child>();
            program->start(folder + QStringLiteral("/quillmere"), {}, e, folder);
            QVERIFY(program->p->waitForStarted(Long));
            pid = program->p->processId();
            QVERIFY2(waitFor([&] {
                         w = windows(shell, pid);
                         // Shown, placed (the same frame twice running) and given the focus.
                         const QRect was = outer;
                         outer = frame(w.main);
                         return (w.main[QStringLiteral("title")].toString().startsWith(QStringLiteral("欢迎您"))
                                 && outer.width() >= 799 && outer == was && w.main[QStringLiteral("focused")].toBool())
                                || !program->running();
                     },
                             Long)
                         && program->running(),
                     qPrintable(program->output));
        };
        start(env);
        if (QTest::currentTestFailed())
            return;
        qInfo() << "window's frame" << outer << w.main;

        // Its place: the designed one through XWayland (mutter's 37-pixel title bar above the
        // inside), the desktop's natively, where the window is its own caption bar and inside.
        if (viaX)
            QCOMPARE(outer.topLeft(), QPoint(146, 77));
        else
            QCOMPARE(outer.size(), QSize(799, 626));
        // The title bar's actions: minimize and close, no maximize, no resize.
        QCOMPARE(w.main[QStringLiteral("canMaximize")].toBool(), false);
        QCOMPARE(w.main[QStringLiteral("resizeable")].toBool(), false);
        QCOMPARE(w.main[QStringLiteral("canMinimize")].toBool(), true);
        QCOMPARE(w.main[QStringLiteral("canClose")].toBool(), true);

        // Through XWayland the notice is a window the desktop has (and GNOME dims the window it
        // belongs to); natively it is drawn inside the window, found on the screen.
        auto opensCentred = [&](const char *how, const std::function<bool()> &open) {
            const QPoint centred(outer.left() + outer.width() / 2 - 270 / 2, outer.top() + outer.height() / 2 - 152 / 2);
            // What the screen shows once nothing moves on it (a section still opening would be
            // taken for the notice).
            QImage before = shell.screen(), next;
            QVERIFY(waitFor([&] { return (next = shell.screen()) == before || (before = next, false); }, Long));
            QRect seen;
            Windows now;
            auto shown = [&] {
                if (viaX) {
                    now = windows(shell, pid);
                    seen = now.notice.isEmpty() ? QRect() : frame(now.notice);
                    return !seen.isNull();
                }
                const QRect r = dialogAppeared(shell.screen(), before);
                seen = dialogSized(r) ? r : QRect();
                return !seen.isNull();
            };
            // It closes itself at its timer's next tick, 0 to 10 s after it opened, maybe before
            // it was seen: one not seen within 15 s is asked for again.
            for (int ask = 0; ask < 5 && seen.isNull(); ++ask) {
                QVERIFY2(open(), how);
                waitFor([&] { return shown() || !program->running(); }, 15000);
            }
            QVERIFY2(!seen.isNull(), how);
            qInfo() << how << "notice at" << seen << "centred over the window's frame would be" << centred << now.notice;
            QCOMPARE(seen.topLeft(), centred);
            // Through XWayland, the desktop knows it to be the main window's dialog.
            if (viaX)
                QCOMPARE(now.notice[QStringLiteral("transientFor")].toString(), w.main[QStringLiteral("title")].toString());
            // Closed by its timer.
            QVERIFY2(waitFor([&] { return !shown(); }, 15000), how);
        };
        // The notice, centred over the window: 删除 with no keyword chosen, in 采集数据.
        // The title bar above the inside: mutter's through XWayland, the window's own natively.
        const int titleBar = outer.height() - 600;
        const QPoint client = outer.topLeft() + QPoint(0, titleBar + 21); // below the menu bar
        QVERIFY(shell.press(client + QPoint(112, 416)));
        opensCentred("a pointer press", [&] { return shell.press(client + QPoint(165, 352)); });
        if (QTest::currentTestFailed())
            return;

        // Maximize and fullscreen, forced by the desktop, are undone; the window keeps its size and
        // the program runs on.
        auto keepsFrame = [&](const char *what, bool samePlace) {
            Windows now;
            const bool same = waitFor([&] {
                now = windows(shell, pid);
                return !program->running()
                       || (now.ok && frame(now.main).size() == outer.size() && (!samePlace || frame(now.main) == outer)
                           && now.main[QStringLiteral("maximized")].toInt() == 0
                           && !now.main[QStringLiteral("fullscreen")].toBool());
            },
                                      Long);
            QVERIFY2(program->running(), qPrintable(QLatin1String(what) + QStringLiteral(": ") + program->output));
            QVERIFY2(same, qPrintable(QLatin1String(what) + QStringLiteral(": ")
                                      + QString::fromUtf8(QJsonDocument(now.main).toJson(QJsonDocument::Compact))));
        };
        const QPoint title(outer.left() + 200, outer.top() + titleBar / 2);
        QVERIFY(shell.press(title, 2));
        keepsFrame("a double-click on the title", true);
        QVERIFY(shell.keys({125, 103}));             // Super+Up
        QVERIFY(shell.moveTo(title + QPoint(0, 1))); // the keys handled once this is
        keepsFrame("Super+Up", true);
        // Mutter moves a window it cannot maximize to the top left of the work area, as a drag
        // would, and the window stays there.
        auto force = [&](const char *call) {
            return shell.eval(QStringLiteral("global.get_window_actors().map(a => a.meta_window)"
                                             ".filter(w => w.get_pid() == %1 && !w.is_attached_dialog()).map(w => %2).length")
                                  .arg(pid)
                                  .arg(QLatin1String(call)));
        };
        QCOMPARE(force("w.maximize(imports.gi.Meta.MaximizeFlags.BOTH)"), QJsonValue(1));
        keepsFrame("a maximize forced by the desktop", false);
        QCOMPARE(force("w.make_fullscreen()"), QJsonValue(1));
        keepsFrame("a fullscreen forced by the desktop", false);
        if (QTest::currentTestFailed())
            return;

        // The title bar's close writes the settings and ends the program.
        const QRect last = frame(windows(shell, pid).main);
        QVERIFY(shell.press(viaX ? QPoint(last.right() - 20, last.top() + titleBar / 2)
                                 : QPoint(last.right() - 13, last.top() + 13)));
        QVERIFY2(waitFor([&] { return !program->running(); }, Long), "the close did not end the program");
        QCOMPARE(program->p->exitCode(), 0);
        QVERIFY(QFile::exists(folder + QStringLiteral("/config/config.ini")));
    }
};

QUILLMERE_TEST_MAIN(TestDesktopsEndToEnd)
#include "test_desktops_e2e.moc"
