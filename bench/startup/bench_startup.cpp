// Start-up benchmark: the program beside a minimal Qt WebEngine program with three pages, run
// alternately in one go. Reports (a) process start to main window shown and (b) memory (PSS summed
// over the process and its browser processes) once the first pages are complete, and the ratios.
//   bench_startup [runs]
#include "bench/ProcessTree.h"
#include "storage/ProgramFolder.h"
#include "support/FakeService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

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
    double shownMs = -1;
    double pss = -1;
};

Sample runOnce(const QString &program, const QString &folder)
{
    Sample s;
    QProcess p;
    p.setProgram(program);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    QByteArray out;
    bool ready = false;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] {
        out += p.readAllStandardOutput();
        if (s.shownMs < 0 && out.contains("shown\n"))
            s.shownMs = clock.nsecsElapsed() / 1e6;
        if (!ready && out.contains("ready\n"))
            ready = true;
    });
    clock.start();
    p.start();
    QElapsedTimer limit;
    limit.start();
    while (!ready && limit.elapsed() < 60000 && p.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (ready) {
        // Let the renderers settle the way a person would see them: a moment after the pages.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        s.pss = pssMiB(int(p.processId()));
    }
    p.kill();
    p.waitForFinished(10000);
    return s;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    FakeService service;
    if (!service.start())
        return 1;
    service.route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
        return FakeService::Response::html("<html><body><form><input name=loginname><input name=loginpass type=password>"
                                           "<input type=submit name=loginButton></form></body></html>");
    });
    service.routeBrowserHere();

    const QString dir = QCoreApplication::applicationDirPath();
    const QString folder = QDir::tempPath() + QStringLiteral("/quillmere-bench");
    const storage::ProgramFolder program(folder);
    QDir().mkpath(program.configFolder());
    QFile::copy(QStringLiteral(QUILLMERE_CONFIG_DIR "/words.dic"), program.keywordFile());
    QFile::copy(QStringLiteral(QUILLMERE_CONFIG_DIR "/msg.dic"), program.messageFile());
    const QString appProbe = folder + QStringLiteral("/probe_app");
    QFile::remove(appProbe);
    QFile::copy(dir + QStringLiteral("/probe_app"), appProbe); // beside its config folder

    QList<double> appShown, appPss, minShown, minPss;
    for (int i = 0; i < runs; ++i) {
        const Sample a = runOnce(appProbe, folder);
        const Sample m = runOnce(dir + QStringLiteral("/probe_minimal"), folder);
        if (a.pss < 0 || m.pss < 0) {
            std::fprintf(stderr, "run %d did not reach its first pages\n", i + 1);
            return 1;
        }
        appShown << a.shownMs;
        appPss << a.pss;
        minShown << m.shownMs;
        minPss << m.pss;
    }
    const double as = median(appShown), ms = median(minShown), ap = median(appPss), mp = median(minPss);
    std::printf("runs: %d (alternating, medians)\n", runs);
    std::printf("start to window shown: quillmere %.0f ms, minimal %.0f ms, ratio %.2f\n", as, ms, as / ms);
    std::printf("PSS at first pages:    quillmere %.1f MiB, minimal %.1f MiB, ratio %.2f\n", ap, mp, ap / mp);
    return 0;
}
