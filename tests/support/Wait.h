#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

// Waits until condition holds, or timeoutMs passes, running the event loop all the while.
// QTest's QTRY_ and qWaitFor sleep 10 ms between rounds of events, which starves the browser
// engine (its UI thread is ours): a page that loads in 50 ms then takes seconds.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeoutMs);
    loop.exec();
    return condition();
}

// QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT over waitFor().
#define QM_TRY_VERIFY_WITH_TIMEOUT(expr, timeout)                      \
    do {                                                               \
        QVERIFY2(waitFor([&] { return bool(expr); }, timeout), #expr); \
    } while (false)

#define QM_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)    \
    do {                                                          \
        waitFor([&] { return (actual) == (expected); }, timeout); \
        QCOMPARE(actual, expected);                               \
    } while (false)
