#pragma once

#include "support/Wait.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>

// Child processes of tests that run the program itself (and the X server, window manager or
// compositor it runs under).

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
    // inChild runs in the child before it execs (only async-signal-safe calls there).
    void start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
               const QString &dir = {}, const std::function<void()> &inChild = {})
    {
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir);
        // Nothing outlives a test that is killed (a CTest timeout).
        p->setChildProcessModifier([inChild] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (inChild)
                inChild();
        });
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
    const bool done = waitFor([&] { return c.p->state() == QProcess::NotRunning; }, 90000);
    if (out)
        *out = c.output;
    return done && c.p->exitStatus() == QProcess::NormalExit && c.p->exitCode() == 0;
}

// Starts an X server of the test's own on a display it picks free and tells (no race with other
// displays on the machine); returns the display (":N"), empty when it did not start. A server
// that told a number no client can open (seen once beside desktops starting their own X servers)
// is ended and another started.
inline QString startXvfb(Child &xvfb, const QProcessEnvironment &env, const QString &screen)
{
    static const QRegularExpression number(QStringLiteral("^([0-9]+)$"), QRegularExpression::MultilineOption);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            xvfb.p->kill();
            xvfb.p->waitForFinished(10000);
            xvfb.p = std::make_unique<QProcess>();
            xvfb.output = QStringLiteral("(the display it told did not answer: another started)\n");
        }
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                   env);
        QRegularExpressionMatch display;
        if (!waitFor([&] { return (display = number.match(xvfb.output)).hasMatch() || !xvfb.running(); }, 90000)
            || !xvfb.running())
            return {};
        const QString name = u':' + display.captured(1);
        QProcessEnvironment client = env;
        client.insert(QStringLiteral("DISPLAY"), name);
        if (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")}, client))
            return name;
    }
    return {};
}
