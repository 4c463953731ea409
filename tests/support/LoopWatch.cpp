/*
 * Records how long the event loop goes between timer ticks, and aborts the process from a second
 * thread when a guarded scope lasts too long.
 */
#include "LoopWatch.h"

#include <QtGlobal>

#include <algorithm>

Ticker::Ticker()
{
    m_clock.start();
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        const qint64 now = m_clock.elapsed();
        m_longestGap = std::max(m_longestGap, now - m_last);
        m_last = now;
        ++m_count;
    });
    m_timer.start(10);
}

// Counts the gap still open: with the last tick at 50 ms and the clock at 400, it is at least 350.
qint64 Ticker::longestGap() const { return std::max(m_longestGap, m_clock.elapsed() - m_last); }

Watchdog::Watchdog(std::chrono::seconds hung)
    : m_thread([this, hung] {
          std::unique_lock lock(m_mutex);
          if (!m_done.wait_for(lock, hung, [this] { return m_finished; }))
              qFatal("the window's close has not returned after %lld s", qint64(hung.count()));
      })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the waiting thread cannot miss it.
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}
