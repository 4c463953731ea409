#pragma once

#include "support/Wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

// Processes an end-to-end test starts: the program, a compositor, its tools.

inline constexpr int Long = 90000;

// A child process the test owns; ended when the test case ends.
struct Child
{
    std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
    QString output;
    ~Child()
    {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!waitFor([&] { return p->state() == QProcess::NotRunning; }, 10000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
    void start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
               const QString &dir = {})
    {
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir);
        // Nothing outlives a test that is killed (a CTest timeout).
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QObject::connect(p.get(), &QProcess::readyReadStandardOutput, p.get(),
                         [this] { output += QString::fromLocal8Bit(p->readAllStandardOutput()); });
        QObject::connect(p.get(), &QProcess::readyReadStandardError, p.get(),
                         [this] { output += QString::fromLocal8Bit(p->readAllStandardError()); });
        p->start(program, args);
    }
    bool running() const { return p->state() != QProcess::NotRunning; }
};

// Runs a short command to its end.
inline bool run(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                QString *out = nullptr)
{
    Child c;
    c.start(program, args, env);
    const bool done = waitFor([&] { return c.p->state() == QProcess::NotRunning; }, Long);
    if (out)
        *out = c.output;
    return done && c.p->exitStatus() == QProcess::NormalExit && c.p->exitCode() == 0;
}
