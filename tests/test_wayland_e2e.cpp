#include "support/Child.h"
#include "support/Screen.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

// The program itself, as a user starts it, under a real compositor: weston on its x11 backend
// inside an Xvfb of the test's own (weston's seat is Xvfb's pointer and keyboard, pressed with
// xdotool), and the screen read back from that Xvfb. Nothing here depends on how fast it runs:
// every step waits for what the screen shows, with generous limits.

namespace {

constexpr int Long = 90000;

bool differs(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
               + std::abs(qBlue(a) - qBlue(b))
           > 60; // a shadow darkens the background by less
}

// What changed strongly between two screens (a window that appeared, a dialog).
QRect changed(const QImage &now, const QImage &before, int minRow, int minCol)
{
    return denseBlock(now, minRow, minCol,
                      [&](int x, int y, QRgb p) { return differs(p, before.pixel(x, y)); });
}

// Where something of about a dialog's size appeared, with what a compositor draws around it
// (weston's shadow under an X window): a place to look for the dialog in.
QRect aroundDialog(const QImage &now, const QImage &before)
{
    return denseBlock(
        now, 100, 60, [&](int x, int y, QRgb p) { return p != before.pixel(x, y); },
        360, 260);
}

// The share of look's pixels that `shot` shows unchanged at `at`; stops counting below `least`.
double shows(const QImage &shot, const QImage &look, QPoint at, double least = 0)
{
    if (!shot.rect().contains(QRect(at, look.size())))
        return 0;
    const qint64 all = qint64(look.width()) * look.height();
    const qint64 allowed = qint64((1 - least) * all);
    qint64 wrong = 0;
    for (int y = 0; y < look.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(look.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(shot.constScanLine(at.y() + y)) + at.x();
        for (int x = 0; x < look.width(); ++x)
            wrong += a[x] != b[x];
        if (wrong > allowed)
            return 0;
    }
    return double(all - wrong) / all;
}

// Where within `area` the screen shows `look` (nine tenths of its pixels or more); null if nowhere.
QRect find(const QImage &shot, const QImage &look, const QRect &area)
{
    QRect best;
    double most = 0.9;
    for (int y = area.top() - 4; y <= area.bottom() - look.height() + 5; ++y)
        for (int x = area.left() - 4; x <= area.right() - look.width() + 5; ++x)
            if (const double share = shows(shot, look, QPoint(x, y), most); share > most) {
                most = share;
                best = QRect(QPoint(x, y), look.size());
            }
    return best;
}

enum class Session { X11,
                     Native,
                     XWayland,
                     OnlyWaylandDisplay };

} // namespace

Q_DECLARE_METATYPE(Session)

class TestWaylandEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_grab = QStringLiteral(QUILLMERE_X11_GRAB);
    QString m_program = QStringLiteral(QUILLMERE_PROGRAM);
    QProcessEnvironment m_xenv; // the test's Xvfb
    int m_shots = 0;

    QImage screen()
    {
        const QString file = m_tmp.filePath(QStringLiteral("shot%1.png").arg(++m_shots));
        if (!run(m_grab, {file}, m_xenv))
            return {};
        QImage img(file);
        QFile::remove(file);
        return img.convertToFormat(QImage::Format_RGB32);
    }

    // Waits until the screen passes `ok`; returns that screen (null if it never did).
    QImage screenWhere(const std::function<bool(const QImage &)> &ok, int timeout = Long)
    {
        QImage last;
        waitFor([&] {
            last = screen();
            return !last.isNull() && ok(last);
        },
                timeout);
        return ok(last) ? last : QImage();
    }

    void press(QPoint at, int clicks = 1)
    {
        QStringList args{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
        for (int i = 0; i < clicks; ++i)
            args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mousedown")
                 << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.1")
                 << QStringLiteral("mouseup") << QStringLiteral("1");
        QVERIFY(run(QStringLiteral("xdotool"), args, m_xenv));
    }

    void key(const QString &keys)
    {
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}, m_xenv));
    }

    // The lines the program wrote at start, without Chromium's process and time stamps.
    static QSet<QString> startLines(const QString &output)
    {
        static const QRegularExpression stamp(QStringLiteral("^\\[[0-9:/.]+:([A-Z]+):"));
        QSet<QString> lines;
        for (QString line : output.split(u'\n')) {
            line.replace(stamp, QStringLiteral("[\\1:"));
            if (!line.trimmed().isEmpty())
                lines.insert(line);
        }
        return lines;
    }

    QSet<QString> m_x11Lines; // what the program says at start under plain X11
    QImage m_noticeLook;      // the notice as plain X11 shows it

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        for (const char *tool : {"Xvfb", "weston", "xdotool", "xprop", "Xwayland"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
    }

    void session_data()
    {
        QTest::addColumn<Session>("session");
        QTest::newRow("X11, no compositor") << Session::X11;
        QTest::newRow("native Wayland") << Session::Native;
        QTest::newRow("Wayland with XWayland") << Session::XWayland;
        QTest::newRow("only WAYLAND_DISPLAY") << Session::OnlyWaylandDisplay;
    }

    void session()
    {
        QFETCH(Session, session);
        const bool wayland = session != Session::X11;
        const bool viaX = session == Session::X11 || session == Session::XWayland;
        const QString dir = m_tmp.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/folder/config")));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/rt")));
        QVERIFY(QFile::setPermissions(dir + QStringLiteral("/rt"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                                 "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"})
            base.remove(QString::fromLatin1(name));

        Child xvfb;
        const QString display = startXvfb(xvfb, base, QStringLiteral("1700x1400x24"));
        QVERIFY2(!display.isEmpty(), qPrintable(QStringLiteral("Xvfb did not start: ") + xvfb.output));
        m_xenv = base;
        m_xenv.insert(QStringLiteral("DISPLAY"), display);

        // The empty screen; under a compositor, once its desktop is drawn.
        Child weston;
        QProcessEnvironment app = base;
        app.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/rt"));
        QImage empty;
        if (wayland) {
            // A plain desktop: no panel (whose launchers a stray press would start), one colour, no
            // animations to wait out.
            QFile ini(dir + QStringLiteral("/weston.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[shell]\npanel-position=none\nbackground-color=0xff304050\nanimation=none\n"
                      "close-animation=none\nstartup-animation=none\nfocus-animation=none\n");
            ini.close();
            QStringList args{QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                             QStringLiteral("--config=") + ini.fileName(),
                             QStringLiteral("--width=1600"), QStringLiteral("--height=1300"),
                             QStringLiteral("--socket=wl-quillmere"), QStringLiteral("--idle-time=0")};
            if (session == Session::XWayland)
                args << QStringLiteral("--xwayland");
            QProcessEnvironment env = m_xenv;
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/rt"));
            weston.start(QStringLiteral("weston"), args, env);
            QVERIFY2(waitFor([&] { return QFile::exists(dir + QStringLiteral("/rt/wl-quillmere"))
                                          || !weston.running(); }, Long)
                         && weston.running(),
                     qPrintable(QStringLiteral("weston did not start: ") + weston.output));
            app.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wl-quillmere"));
            if (session == Session::XWayland) {
                static const QRegularExpression listening(QStringLiteral("xserver listening on display (:[0-9]+)"));
                QRegularExpressionMatch m;
                QVERIFY2(waitFor([&] { return (m = listening.match(weston.output)).hasMatch(); }, Long),
                         qPrintable(QStringLiteral("no XWayland: ") + weston.output));
                app.insert(QStringLiteral("DISPLAY"), m.captured(1));
            }
            if (session == Session::Native)
                app.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
            // Once weston's desktop is drawn: its background, not the black before.
            empty = screenWhere([](const QImage &s) { return s.pixel(800, 650) == qRgb(0x30, 0x40, 0x50); });
            // weston follows Xvfb's pointer once it has entered weston's window from outside.
            QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1650"), QStringLiteral("1350"), QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"), QStringLiteral("1500"), QStringLiteral("1200")}, m_xenv));
        } else {
            app.insert(QStringLiteral("DISPLAY"), m_xenv.value(QStringLiteral("DISPLAY")));
            empty = screen();
        }
        QVERIFY(!empty.isNull());
        auto below = [](const QImage &s) { return s; };
        // A program folder of its own; no page leaves the machine.
        const QString folder = dir + QStringLiteral("/folder");
        QVERIFY(QFile::copy(m_program, folder + QStringLiteral("/quillmere")));
        for (const char *list : {"words.dic", "msg.dic"}) {
            QFile f(folder + QStringLiteral("/config/") + QString::fromLatin1(list));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xe5\xbf\x90\xe5\xbf\x91\r\n");
        }
        app.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--host-resolver-rules=\"MAP * 127.0.0.1:9\""));
        app.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        Child program;
        program.start(folder + QStringLiteral("/quillmere"), {}, app, folder);

        // Shown: the banner's band, 799 wide.
        QImage shot = screenWhere([&](const QImage &s) { return banner(s).width() == 799 || !program.running(); });
        QVERIFY2(!shot.isNull() && program.running(),
                 qPrintable(QStringLiteral("%1 (ended: status %2, code %3)")
                                .arg(program.output)
                                .arg(program.p->exitStatus())
                                .arg(program.p->exitCode())));
        const QPoint client = banner(shot).topLeft(); // the banner starts the central area
        const QRect outer = changed(below(shot), empty, 300, 300);
        qInfo() << "window's outer frame on screen" << outer << "central area at" << client;
        QVERIFY(outer.contains(QRect(client, QSize(799, 560))));

        // The designed place, where the session lets a program place its windows.
        if (viaX)
            QCOMPARE(outer.topLeft(), QPoint(146, 77));
        // On native Wayland the window is all there is of it: its own caption bar above the
        // inside, nothing drawn around it.
        if (!viaX) {
            QCOMPARE(outer.width(), 799);
            QCOMPARE(client.x(), outer.left());
            QCOMPARE(outer.bottom(), client.y() + 560 + 19 - 1);
        }

        // The title bar's buttons, as the window asks the desktop for them.
        if (viaX) {
            QString id, props;
            QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("欢迎您")}, app, &id));
            QVERIFY(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id.section(u'\n', 0, 0).trimmed(), QStringLiteral("_MOTIF_WM_HINTS"), QStringLiteral("WM_NORMAL_HINTS")}, app, &props));
            // Functions and decorations: system menu, minimize, close; no maximize, no resize.
            QVERIFY2(props.contains(QStringLiteral("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2e, 0x3e")),
                     qPrintable(props));
            QVERIFY2(props.contains(QStringLiteral("program specified minimum size: 799 by 600"))
                         && props.contains(QStringLiteral("program specified maximum size: 799 by 600")),
                     qPrintable(props));
        }

        // A notice: 删除 with no keyword chosen, in the 采集数据 section.
        const QImage beforeSection = below(screen());
        press(client + QPoint(112, 416));
        QVERIFY(!screenWhere([&](const QImage &s) {
                     return !changed(below(s), beforeSection, 30, 30).isEmpty();
                 }).isNull());
        const QPoint remove = client + QPoint(165, 352);
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(remove.x()), QString::number(remove.y())}, m_xenv));
        const QImage beforeNotice = below(screen());
        // Under plain X11 the notice is what appeared, of its size; that look is then looked for
        // under the compositors, whatever they draw around it.
        QRect notice;
        QStringList seen;
        auto noticeShown = [&](const QImage &s) {
            notice = session == Session::X11
                         ? dialogAppeared(s, beforeNotice)
                         : find(s, m_noticeLook, aroundDialog(s, beforeNotice));
            const QString r = QStringLiteral("%1,%2 %3x%4").arg(notice.x()).arg(notice.y()).arg(notice.width()).arg(notice.height());
            if (!seen.contains(r))
                seen << r;
            return session == Session::X11 ? dialogSized(notice) : !notice.isNull();
        };
        if (session != Session::X11)
            QVERIFY2(!m_noticeLook.isNull(), "the X11 row shows the notice to look for");
        // The notice closes itself at its timer's next tick, 0 to 10 s after it opened, maybe
        // before a screen showed it: one not seen within 15 s is asked for again.
        QImage withNotice;
        for (int ask = 0; ask < 5 && withNotice.isNull(); ++ask) {
            press(remove);
            withNotice = screenWhere(noticeShown, 15000);
        }
        const bool noticed = !withNotice.isNull();
        QVERIFY2(noticed,
                 qPrintable(QStringLiteral("no notice; changes seen: ") + seen.join(QStringLiteral("; "))));
        const QPoint centred(outer.left() + outer.width() / 2 - 270 / 2,
                             outer.top() + outer.height() / 2 - 152 / 2);
        qInfo() << "notice at" << notice << "centred on the frame seen would be" << centred;
        if (session == Session::X11) {
            QCOMPARE(notice.topLeft(), centred);
            QVERIFY(std::abs(notice.height() - 152) <= 2);
            m_noticeLook = withNotice.copy(QRect(centred, QSize(270, 152)));
        }
        if (session == Session::XWayland) {
            // weston's X window manager tells the program nothing of the frame it draws: the
            // notice is centred over the window's own size at its place, inside that frame.
            QCOMPARE(notice.topLeft(), QPoint(146 + 799 / 2 - 270 / 2, 77 + 600 / 2 - 152 / 2));
            QVERIFY(outer.contains(notice));
        }
        // Drawn inside the window, centred over all of it.
        if (!viaX)
            QCOMPARE(notice.topLeft(), centred);
        // Its 确定 closes it.
        press(notice.topLeft() + QPoint(104 + 32, 120 + 12));
        QVERIFY(!screenWhere([&](const QImage &s) {
                     return shows(s, m_noticeLook, notice.topLeft()) < 0.5;
                 }).isNull());

        if (!wayland) {
            m_x11Lines = startLines(program.output);
            return; // no desktop to maximize or close with
        }

        // What the title bar and the compositor can ask for; each is refused and the window keeps
        // its frame and size. (A failure inside the check ends only the check: the row stops after it.)
        // A frame that is wrong once the program has answered three presses in a row, each seen
        // drawn before the next, stays wrong: whatever the compositor told it before the last of
        // them, and whatever it answered to the program's own requests, has been handled. The
        // press is on a side-panel header, and the program answers it with another section.
        bool fileOpen = false; // the 采集数据 section is open
        auto answersPress = [&](const QImage &before) {
            const QRect panel(QPoint(8, 155), QSize(210, 307));
            const QPoint at = banner(before).topLeft();
            const QImage was = before.copy(panel.translated(at));
            press(at + (fileOpen ? QPoint(112, 416) : QPoint(112, 170)));
            fileOpen = !fileOpen;
            return !screenWhere([&](const QImage &s) {
                        if (!program.running())
                            return true;
                        const QImage is = s.copy(panel.translated(banner(s).topLeft()));
                        return is.size() == was.size() && changed(is, was, 20, 20).height() > 100;
                    }).isNull()
                   && program.running();
        };
        auto keepsFrame = [&] {
            QRect now;
            int answered = 0;
            QElapsedTimer waited;
            waited.start();
            for (;;) {
                const QImage s = screen();
                QVERIFY2(program.running(), qPrintable(program.output));
                QVERIFY2(!s.isNull(), "no screen");
                const QRect b = banner(s);
                now = changed(below(s), empty, 300, 300);
                if (b.width() == 799 && now.size() == outer.size())
                    return;
                QVERIFY2(answered < 3 && waited.elapsed() < Long,
                         qPrintable(QStringLiteral("window now %1x%2, after the program answered %3 presses")
                                        .arg(now.width())
                                        .arg(now.height())
                                        .arg(answered)));
                if (b.width() == 799) {
                    QVERIFY2(answersPress(s), qPrintable(QStringLiteral("the program answers no press; window now %1x%2")
                                                             .arg(now.width())
                                                             .arg(now.height())));
                    ++answered;
                }
            }
        };
        const int titleY = outer.top() + 13;
        // The window's own caption bar has minimize and close at its right end, 26 pixels each;
        // where a maximize button would sit beside them is plain caption.
        constexpr int button = 26;
        if (!viaX) {
            press(QPoint(outer.right() - 2 * button - button / 2, titleY));
            keepsFrame();
            if (QTest::currentTestFailed())
                return;
        }
        press(QPoint(outer.left() + outer.width() / 2 - 200, titleY), 2);
        keepsFrame();
        if (QTest::currentTestFailed())
            return;
        press(client + QPoint(400, 200)); // focus the window for the compositor's keys
        key(QStringLiteral("super+shift+m"));
        keepsFrame();
        if (QTest::currentTestFailed())
            return;
        key(QStringLiteral("super+shift+f"));
        keepsFrame();
        if (QTest::currentTestFailed())
            return;

        QRect now;
        auto found = [&](const std::function<bool(const QRect &)> &where) {
            return !screenWhere([&](const QImage &s) {
                        now = changed(below(s), empty, 300, 300);
                        return now.size() == outer.size() && where(now);
                    }).isNull();
        };
        if (!viaX) {
            // A drag on the caption moves the window, as far as the compositor saw the pointer go
            // once it had taken the drag over.
            screenWhere([&](const QImage &s) { now = changed(below(s), empty, 300, 300); return now.size() == outer.size(); });
            const QRect before = now;
            const QPoint from(before.left() + 150, before.top() + 13);
            QStringList drag{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                             QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousedown"), QStringLiteral("1")};
            for (int step = 1; step <= 10; ++step)
                drag << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove")
                     << QString::number(from.x() + 30 * step) << QString::number(from.y() + 20 * step);
            drag << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
            QVERIFY(run(QStringLiteral("xdotool"), drag, m_xenv));
            QVERIFY2(found([&](const QRect &r) {
                         const QPoint d = r.topLeft() - before.topLeft();
                         return d != QPoint() && d.x() >= 0 && d.x() <= 300 && d.y() >= 0 && d.y() <= 200;
                     }),
                     qPrintable(QStringLiteral("window at %1,%2 after a drag from %3,%4").arg(now.x()).arg(now.y()).arg(before.x()).arg(before.y())));
            QVERIFY(program.running());
            qInfo() << "dragged from" << before.topLeft() << "to" << now.topLeft();

            // Its minimize: the window leaves the screen; weston's window switcher brings it back.
            const QRect shown = now;
            press(QPoint(shown.right() - button - button / 2, shown.top() + 13));
            QVERIFY2(!screenWhere([&](const QImage &s) { return changed(below(s), empty, 300, 300).isEmpty(); }).isNull(),
                     "the minimize left the window on screen");
            key(QStringLiteral("super+Tab"));
            QVERIFY2(found([&](const QRect &r) { return r == shown; }), "the minimized window did not come back");
            QVERIFY(program.running());
        }

        // The close button writes the settings and ends the program.
        screenWhere([&](const QImage &s) { now = changed(below(s), empty, 300, 300); return now.size() == outer.size(); });
        press(viaX ? QPoint(now.right() - 21, now.top() + 14)
                   : QPoint(now.right() - button / 2, now.top() + 13));
        QVERIFY2(waitFor([&] { return !program.running(); }, Long), "the close did not end the program");
        QCOMPARE(program.p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.p->exitCode(), 0);
        QVERIFY(QFile::exists(folder + QStringLiteral("/config/config.ini")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/config/words.dic")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/config/msg.dic")));

        // Nothing said at start that X11 does not say too. Chromium's GPU channel sometimes fails
        // its first try, under X11 as well (measured): that line may come or not.
        QSet<QString> extra = startLines(program.output) - m_x11Lines;
        extra.removeIf([](const QString &l) { return l.contains(QStringLiteral("GpuControl.CreateCommandBuffer")); });
        QVERIFY2(!m_x11Lines.isEmpty(), "the X11 row gives the lines to compare with");
        QVERIFY2(extra.isEmpty(), qPrintable(QStringList(extra.begin(), extra.end()).join(u'\n')));
    }
};

QUILLMERE_TEST_MAIN(TestWaylandEndToEnd)
#include "test_wayland_e2e.moc"
