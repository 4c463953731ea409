#include "support/Child.h"
#include "support/TestMain.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <sys/mount.h>
#include <unistd.h>

// The program itself, as a user starts it, on an X server of the test's own with a window manager
// (openbox): one window per program folder. Every step waits for what the X server shows, with
// generous limits; nothing depends on how fast it runs.

namespace {

constexpr int Long = 120000;
const QString Title = QStringLiteral("欢迎您： 祝您天天开心~!");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What a folder's config/ holds, with each file's bytes.
QMap<QString, QByteArray> contents(const QString &config)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(config).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, readAll(config + u'/' + name));
    return files;
}

} // namespace

class TestOneWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    Child m_xvfb;
    Child m_wm;
    QProcessEnvironment m_env;
    const QString m_program = QStringLiteral(QUILLMERE_PROGRAM);

    // A program folder of its own: the program copied in (it finds config/ beside itself, and a
    // link would lead it back to the build tree), and its lists.
    QString folder(const QString &name)
    {
        const QString dir = m_tmp.filePath(name);
        if (!QDir().mkpath(dir + QStringLiteral("/config")) || !QFile::copy(m_program, dir + QStringLiteral("/quillmere")))
            return {};
        for (const char *list : {"words.dic", "msg.dic"}) {
            QFile f(dir + QStringLiteral("/config/") + QString::fromLatin1(list));
            if (!f.open(QIODevice::WriteOnly) || f.write("\xe5\xbf\x90\xe5\xbf\x91\r\n") != 8)
                return {};
        }
        return dir;
    }

    // The windows an xdotool search names; its other lines are X errors about windows that went
    // while it looked.
    QStringList search(const QStringList &args)
    {
        QString out;
        run(QStringLiteral("xdotool"), args, m_env, &out);
        static const QRegularExpression id(QStringLiteral("^[0-9]+$"));
        return out.split(u'\n').filter(id);
    }

    // The program's main windows on screen; those of one process.
    QStringList windows(qint64 pid = 0)
    {
        QStringList args{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible")};
        if (pid)
            args << QStringLiteral("--pid") << QString::number(pid);
        args << QStringLiteral("--name") << u'^' + QRegularExpression::escape(Title) + u'$';
        return search(args);
    }

    // The program's main windows on screen once at least `least` of them are seen: a search can come back
    // empty when a window goes while xdotool walks the tree.
    QStringList shownWindows(qsizetype least)
    {
        QStringList all;
        waitFor([&] { return (all = windows()).size() >= least; }, Long);
        return all;
    }

    // The main window of a program just started; empty (and the program's output in the log)
    // when it shows none.
    QString windowOf(Child &program)
    {
        QStringList shown;
        program.p->waitForStarted(Long);
        const qint64 pid = program.p->processId();
        // Seen twice in a row, so that a window caught while the window manager takes it over is
        // not taken for the one that stays.
        QString seen;
        waitFor([&] {
            if (!shown.isEmpty())
                return true;
            const QString now = windows(pid).value(0);
            if (!now.isEmpty() && now == seen)
                shown = {now};
            seen = now;
            return !shown.isEmpty() || !program.running();
        },
                Long);
        if (shown.isEmpty())
            qWarning("no window; the program %s with status %d", program.running() ? "runs" : "has ended",
                     program.p->exitCode());
        return shown.value(0);
    }

    QString active() { return search({QStringLiteral("getactivewindow")}).value(0); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop", "xmessage"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "WAYLAND_SOCKET"})
            base.remove(QString::fromLatin1(name));
        const QString display = startXvfb(m_xvfb, base, QStringLiteral("1280x1024x24"));
        QVERIFY2(!display.isEmpty(), qPrintable(QStringLiteral("Xvfb did not start: ") + m_xvfb.output));
        m_env = base;
        m_env.insert(QStringLiteral("DISPLAY"), display);
        // A home of its own: the window manager and the program keep their caches there.
        for (const char *sub : {"home", "config", "cache", "data", "rt"})
            QVERIFY(QDir().mkpath(m_tmp.filePath(QString::fromLatin1(sub))));
        QVERIFY(QFile::setPermissions(m_tmp.filePath(QStringLiteral("rt")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_env.insert(QStringLiteral("HOME"), m_tmp.filePath(QStringLiteral("home")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_tmp.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_tmp.filePath(QStringLiteral("cache")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_tmp.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_tmp.filePath(QStringLiteral("rt")));
        // No page leaves the machine.
        m_env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--host-resolver-rules=\"MAP * 127.0.0.1:9\""));
        m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, m_env);
        QString out;
        QVERIFY2(waitFor([&] {
                     return (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, m_env, &out)
                             && out.contains(QLatin1String("window id")))
                            || !m_wm.running();
                 },
                         Long)
                     && m_wm.running(),
                 qPrintable(QStringLiteral("openbox did not start: ") + m_wm.output));
    }

    // A second start on the folder opens no window and writes nothing: it brings the first to
    // the front and ends, and the first keeps its edits, which its close saves.
    void secondStartBringsTheFirstToTheFront()
    {
        const QString dir = folder(QStringLiteral("one"));
        QVERIFY(!dir.isEmpty());
        Child first;
        first.start(dir + QStringLiteral("/quillmere"), {}, m_env, dir);
        const QString window = windowOf(first);
        QVERIFY2(!window.isEmpty(), qPrintable(first.output));

        // The window's own icon carries every size it is drawn at (set once the window is on its
        // way to the screen).
        const QSet<int> drawn{16, 24, 32, 48, 64, 128, 256};
        QSet<int> sizes;
        waitFor([&] {
            QString icon;
            run(QStringLiteral("xprop"), {QStringLiteral("-len"), QStringLiteral("100000000"), QStringLiteral("-id"), window, QStringLiteral("-notype"), QStringLiteral("_NET_WM_ICON")}, m_env, &icon);
            static const QRegularExpression size(QStringLiteral("Icon \\((\\d+) x \\1\\)"));
            sizes.clear();
            for (const QRegularExpressionMatch &m : size.globalMatch(icon))
                sizes.insert(m.captured(1).toInt());
            return sizes == drawn;
        },
                Long);
        QCOMPARE(sizes, drawn);

        // An edit in the message (the memo lies at 227, 368 of the window's inside, below the menu bar).
        QVERIFY(run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("400"),
                     QStringLiteral("430"), QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("key"),
                     QStringLiteral("ctrl+End"), QStringLiteral("type"), QStringLiteral("qqq")},
                    m_env));

        // Another program's window takes the front. The window manager may keep a new window
        // behind one the user has just typed into: then it is activated as a pager does, until
        // the window manager says it is active (what xdotool itself answers is not the test).
        Child other;
        other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+300+300"), QStringLiteral("in front")}, m_env);
        QVERIFY2(waitFor([&] {
                     const QString a = active();
                     if (!a.isEmpty() && a != window)
                         return true;
                     QString found;
                     run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("xmessage")}, m_env, &found);
                     const QString front = found.section(u'\n', 0, 0).trimmed();
                     if (!front.isEmpty())
                         run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), front}, m_env);
                     return false;
                 },
                         Long),
                 qPrintable(other.output));

        const QMap<QString, QByteArray> before = contents(dir + QStringLiteral("/config"));
        Child second;
        QElapsedTimer took;
        took.start();
        second.start(dir + QStringLiteral("/quillmere"), {}, m_env, dir);
        QVERIFY(waitFor([&] { return !second.running(); }, Long));
        qInfo("the second start ended after %lld ms", took.elapsed());
        QCOMPARE(second.p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.p->exitCode(), 0);
        QVERIFY2(second.output.contains(QLatin1String("already runs")), qPrintable(second.output));
        QCOMPARE(shownWindows(1), QStringList{window});
        QCOMPARE(contents(dir + QStringLiteral("/config")), before);

        QVERIFY2(waitFor([&] { return active() == window; }, Long), qPrintable(active()));

        // Closed through the window manager (its Alt+F4 asks the window to close, as the title
        // bar's close button does): the edit is saved.
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")}, m_env));
        QVERIFY(waitFor([&] { return !first.running(); }, Long));
        QCOMPARE(first.p->exitCode(), 0);
        QVERIFY2(readAll(dir + QStringLiteral("/config/msg.dic")).contains("qqq"),
                 readAll(dir + QStringLiteral("/config/msg.dic")).constData());
        QVERIFY(!QFile::exists(dir + QStringLiteral("/config/quillmere.lock")));
    }

    // A program killed outright leaves its lock behind; the next start takes it over.
    void killedProgramDoesNotKeepTheNextStartOut()
    {
        const QString dir = folder(QStringLiteral("killed"));
        QVERIFY(!dir.isEmpty());
        Child first;
        first.start(dir + QStringLiteral("/quillmere"), {}, m_env, dir);
        QVERIFY2(!windowOf(first).isEmpty(), qPrintable(first.output));
        first.p->kill();
        QVERIFY(waitFor([&] { return !first.running(); }, Long));
        QVERIFY(QFile::exists(dir + QStringLiteral("/config/quillmere.lock")));

        Child next;
        next.start(dir + QStringLiteral("/quillmere"), {}, m_env, dir);
        QVERIFY2(!windowOf(next).isEmpty(), qPrintable(next.output));
        QVERIFY(next.running());
    }

    void twoFoldersRunSideBySide()
    {
        const QString a = folder(QStringLiteral("a")), b = folder(QStringLiteral("b"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        Child first, second;
        first.start(a + QStringLiteral("/quillmere"), {}, m_env, a);
        second.start(b + QStringLiteral("/quillmere"), {}, m_env, b);
        const QString one = windowOf(first), two = windowOf(second);
        QVERIFY2(!one.isEmpty(), qPrintable(first.output));
        QVERIFY2(!two.isEmpty(), qPrintable(second.output));
        QCOMPARE(shownWindows(2).size(), 2);
    }

    // Where no lock can be made the program starts as it always did, and says so; a lock a killed
    // run left there, which cannot be removed, keeps it out no more than none.
    void readOnlyFolderStartsAllTheSame_data()
    {
        QTest::addColumn<bool>("leftLock");
        QTest::newRow("read-only") << false;
        QTest::newRow("read-only, a killed run's lock in it") << true;
    }
    void readOnlyFolderStartsAllTheSame()
    {
        QFETCH(bool, leftLock);
        const QString dir = folder(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(!dir.isEmpty());
        if (leftLock) {
            // The number of a process that has ended.
            QProcess ended;
            ended.start(QStringLiteral("true"), {});
            QVERIFY(ended.waitForStarted());
            const qint64 pid = ended.processId();
            QVERIFY(ended.waitForFinished());
            QFile lock(dir + QStringLiteral("/config/quillmere.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(pid) + "\nquillmere\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        }
        const QByteArray config = QFile::encodeName(dir + QStringLiteral("/config"));
        struct Undo
        {
            QByteArray path;
            bool mounted = false;
            ~Undo()
            {
                if (mounted)
                    ::umount2(path.constData(), MNT_DETACH);
            }
        } undo{config};
        if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(QString::fromLocal8Bit(config), QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // Permissions stop nothing for root: a read-only bind mount does.
            if (::mount(config.constData(), config.constData(), nullptr, MS_BIND, nullptr) != 0)
                QSKIP("cannot bind-mount here");
            undo.mounted = true;
            if (::mount(nullptr, config.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                QSKIP("cannot make a bind mount read-only here");
        }
        Child program;
        program.start(dir + QStringLiteral("/quillmere"), {}, m_env, dir);
        QVERIFY2(!windowOf(program).isEmpty(), qPrintable(program.output));
        QVERIFY2(program.output.contains(QLatin1String("no lock in")), qPrintable(program.output));
        QCOMPARE(QFile::exists(dir + QStringLiteral("/config/quillmere.lock")), leftLock);
    }
};

QUILLMERE_TEST_MAIN(TestOneWindow)
#include "test_one_window.moc"
