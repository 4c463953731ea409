// Start-up benchmark: the program beside a minimal Qt WebEngine program with three pages, run in
// turn in one go on an X server and a session bus of the benchmark's own, with the desktop's
// keyring in three states: none; gnome-keyring running and unlocked; one that answers nothing
// (the program's bound). Reports process start (before the fork) to the X map of the main window
// that stays: a toolkit maps a plain window first and replaces it when the engine's OpenGL view
// arrives, and counting that first map would favour whichever program does so. Beside it, the
// first frame: the first picture of a window (the X server's Damage events, the picture read
// back) that shows the program's controls, or for the minimal program anything drawn. Medians
// with min and max, each program's ratio to the minimal one, and memory (PSS summed over the process and
// its browser processes) once the first pages are complete, with no keyring.
//   bench_startup [runs] [name=probe_app ...]
// Each name=probe_app is another build's probe (the program before a change, say), run in turn
// with the others and reported under that name.
#include "MapWatch.h"

#include "bench/ProcessTree.h"
#include "storage/ProgramFolder.h"
#include "support/FakeService.h"
#include "support/SecretBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>

namespace {

bool waitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        if (limit.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// Children die with the benchmark, even when it is interrupted.
void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

double pssMiB(int root)
{
    qint64 kib = 0;
    for (int pid : processTree(root)) {
        QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kib += line.mid(4).trimmed().split(' ').at(0).toLongLong();
    }
    return kib / 1024.0;
}

struct Sample
{
    double firstMap = -1;
    double firstFrame = -1;
    double staysMap = -1;
    double pages = -1;
    int mapped = 0;
    double pss = -1;
};

Sample runOnce(MapWatch &watch, const QString &program, const QString &folder, bool memory, bool programWindow)
{
    Sample s;
    // The run before ended by a signal, which leaves the folder's lock behind as a crash does; a
    // user's start after a close finds none.
    QFile::remove(storage::ProgramFolder(folder).lockFile());
    QProcess p;
    p.setProgram(program);
    p.setWorkingDirectory(folder);
    p.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(p);
    QElapsedTimer clock;
    QByteArray out;
    bool ready = false;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] {
        out += p.readAllStandardOutput();
        if (!ready && out.contains("ready\n")) {
            ready = true;
            s.pages = clock.nsecsElapsed() / 1e6;
        }
    });
    watch.reset(&clock, programWindow);
    clock.start();
    p.start();
    waitUntil([&] { return ready || p.state() == QProcess::NotRunning; }, 60000);
    if (ready) {
        // Long enough for a window replaced after the pages to show; for memory, the renderers
        // settle the way a person would see them, a moment after the pages.
        pause(memory ? 1500 : 400);
        watch.drain();
        s.firstMap = watch.firstMap();
        s.firstFrame = watch.firstFrame();
        s.staysMap = watch.staysMap(&s.mapped);
        if (memory)
            s.pss = pssMiB(int(p.processId()));
    }
    p.kill();
    p.waitForFinished(10000);
    watch.reset(nullptr);
    return s;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

struct Program
{
    QString name;
    QString path;
    QList<double> stays, first, frame, pages, pss;
};

// A gnome-keyring daemon with a home of its own, its login keyring unlocked.
class Keyring
{
public:
    bool start(const QByteArray &address, const BusClient &bus)
    {
        if (!m_home.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = m_home.filePath(QLatin1String(name));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QLatin1String(name), dir);
        }
        m_daemon.setProcessEnvironment(env);
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        dieWithParent(m_daemon);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                        QStringLiteral("--unlock")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        m_daemon.write("bench-login-password");
        m_daemon.closeWriteChannel();
        return waitUntil([&] {
            const auto collection = bus.defaultCollection();
            return bus.hasOwner(SecretsName) && collection && collection->first != "/" && !collection->second;
        },
                         20000);
    }
    ~Keyring() { stop(m_daemon); }

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
};

// An X server of the benchmark's own, unless one is given in DISPLAY.
bool startX(QProcess &server)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    dieWithParent(server);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    if (!waitUntil([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 20000))
        return false;
    const QByteArray display = server.readLine().trimmed();
    if (display.isEmpty())
        return false;
    qputenv("DISPLAY", ":" + display);
    return true;
}

QString range(const QList<double> &v)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 (%2-%3)").arg(median(v), 0, 'f', 0).arg(*lo, 0, 'f', 0).arg(*hi, 0, 'f', 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 15;
    qputenv("QT_QPA_PLATFORM", "xcb");

    QProcess xServer;
    if (!startX(xServer)) {
        std::fprintf(stderr, "no X server: install xvfb, or set DISPLAY\n");
        return 1;
    }
    MapWatch watch;
    if (!watch.connect()) {
        std::fprintf(stderr, "cannot reach the X server %s\n", qgetenv("DISPLAY").constData());
        return 1;
    }
    QProcess busDaemon;
    const QByteArray address = startQuietBus(busDaemon);
    if (!address.startsWith("unix:")) {
        std::fprintf(stderr, "cannot start a session bus: %s\n", address.constData());
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    BusClient bus(address);

    FakeService service;
    if (!service.start()) {
        std::fprintf(stderr, "cannot start the fake service\n");
        return 1;
    }
    service.route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
        return FakeService::Response::html("<html><body><form><input name=loginname><input name=loginpass type=password>"
                                           "<input type=submit name=loginButton></form></body></html>");
    });
    service.routeBrowserHere();

    const QString dir = QCoreApplication::applicationDirPath();
    QTemporaryDir folderDir;
    const QString folder = folderDir.path();
    const storage::ProgramFolder program(folder);
    QDir().mkpath(program.configFolder());
    QFile::copy(QStringLiteral(QUILLMERE_CONFIG_DIR "/words.dic"), program.keywordFile());
    QFile::copy(QStringLiteral(QUILLMERE_CONFIG_DIR "/msg.dic"), program.messageFile());

    // Each probe beside the config folder, as the program sits beside its own.
    QList<std::pair<QString, QString>> given{{QStringLiteral("quillmere"), dir + QStringLiteral("/probe_app")}};
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const qsizetype eq = arg.indexOf(u'=');
        if (eq <= 0) {
            std::fprintf(stderr, "usage: bench_startup [runs] [name=probe_app ...]\n");
            return 2;
        }
        given.append({arg.left(eq), arg.mid(eq + 1)});
    }
    QList<Program> programs{{QStringLiteral("minimal"), dir + QStringLiteral("/probe_minimal"), {}, {}, {}, {}, {}}};
    for (const auto &[name, path] : given) {
        const QString copy = folder + QStringLiteral("/probe_") + name;
        if (!QFile::copy(path, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(path));
            return 1;
        }
        programs.append({name, copy, {}, {}, {}, {}, {}});
    }

    std::printf("runs: %d per program and row, in turn, the order rotating each round; X server %s, "
                "a session bus of its own\n",
                runs, qgetenv("DISPLAY").constData());
    std::printf("%-24s %-10s %-22s %-6s %-22s %-6s %-14s %s\n", "keyring", "program", "window that stays, ms",
                "ratio", "first frame, ms", "ratio", "first map, ms", "first pages complete, ms");
    std::fflush(stdout);

    const char *rows[] = {"none", "gnome-keyring, unlocked", "answers nothing"};
    QList<Program> firstRow;
    for (int row = 0; row < 3; ++row) {
        std::unique_ptr<Keyring> keyring;
        std::unique_ptr<SilentNames> silent;
        if (row == 1) {
            keyring = std::make_unique<Keyring>();
            if (!keyring->start(address, bus)) {
                std::fprintf(stderr, "gnome-keyring did not come up unlocked\n");
                return 1;
            }
        } else if (row == 2) {
            silent = std::make_unique<SilentNames>(address, std::initializer_list<const char *>{SecretsName});
            if (!silent->owned()) {
                std::fprintf(stderr, "cannot own %s\n", SecretsName);
                return 1;
            }
        }
        for (Program &p : programs) {
            p.stays.clear();
            p.first.clear();
            p.frame.clear();
            p.pages.clear();
            p.pss.clear();
            runOnce(watch, p.path, folder, false, &p != &programs.first()); // caches, and the keyring's item
        }
        for (int i = 0; i < runs; ++i) {
            for (qsizetype k = 0; k < programs.size(); ++k) {
                Program &p = programs[(i + k) % programs.size()];
                const bool minimal = (i + k) % programs.size() == 0;
                const Sample s = runOnce(watch, p.path, folder, row == 0, !minimal);
                if (s.staysMap < 0) {
                    std::fprintf(stderr, "%s: run %d showed no window before its first pages\n",
                                 qPrintable(p.name), i + 1);
                    return 1;
                }
                if (s.firstFrame < 0) {
                    std::fprintf(stderr, "%s: run %d drew no frame of its window before its first pages\n",
                                 qPrintable(p.name), i + 1);
                    return 1;
                }
                if (s.mapped > 1)
                    std::fprintf(stderr, "%s: run %d left %d windows mapped\n", qPrintable(p.name), i + 1, s.mapped);
                p.stays << s.staysMap;
                p.first << s.firstMap;
                p.frame << s.firstFrame;
                p.pages << s.pages;
                if (row == 0)
                    p.pss << s.pss;
            }
        }
        const double yardstick = median(programs.first().stays);
        const double frameYardstick = median(programs.first().frame);
        for (qsizetype k = 0; k < programs.size(); ++k) {
            const Program &p = programs[k];
            std::printf("%-24s %-10s %-22s %-6.2f %-22s %-6.2f %-14.0f %.0f\n", k == 0 ? rows[row] : "",
                        qPrintable(p.name), qPrintable(range(p.stays)), median(p.stays) / yardstick,
                        qPrintable(range(p.frame)), median(p.frame) / frameYardstick, median(p.first),
                        median(p.pages));
        }
        std::fflush(stdout);
        if (row == 0)
            firstRow = programs;
    }
    std::printf("PSS at first pages, no keyring (MiB, median):");
    for (const Program &p : firstRow)
        std::printf(" %s %.1f (ratio %.2f)", qPrintable(p.name), median(p.pss),
                    median(p.pss) / median(firstRow.first().pss));
    std::printf("\n");
    stop(busDaemon);
    stop(xServer);
    return 0;
}
