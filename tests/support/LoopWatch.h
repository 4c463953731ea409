#pragma once

// What a test that must not stall watches while the program works: the event loop's turns, and
// a close that never returns.
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Counts the event loop's turns: a timer that should fire every 10 ms, and the longest gap seen.
class Ticker
{
public:
    Ticker();
    int count() const { return m_count; }
    qint64 longestGap() const;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    int m_count = 0;
};

// Ends the test with a message when a close never returns within hung, rather than at the
// runner's timeout.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds hung);
    ~Watchdog();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
