#pragma once

// The top-level windows an X server maps and unmaps, as they happen, and the first frame drawn
// into one of them.
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>

#include <memory>

#include <xcb/xcb.h>

class MapWatch
{
public:
    bool connect();
    ~MapWatch();

    // Forgets what was seen; times are taken on clock from now on. A frame counts once its
    // picture shows the program's window (whole), or, for others, once anything is drawn.
    void reset(const QElapsedTimer *clock, bool programWindow = false);

    double firstMap() const { return m_firstMap; }
    double firstFrame() const { return m_firstFrame; }
    // The last map of a window still mapped: the one that stays. -1 when there is none.
    double staysMap(int *mapped) const;

    void drain();

private:
    struct Window
    {
        bool mapped = false;
        double mappedAt = -1;
    };

    // The program's window counts once its controls are drawn: the side panel's silver, the
    // address list's white, the log's black and its red lines, where the design puts them (window
    // coordinates). Any other counts once anything is drawn: the X server fills a window it maps
    // with black before its program draws.
    bool shows(xcb_window_t window);

    xcb_connection_t *m_x = nullptr;
    xcb_window_t m_root = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    const QElapsedTimer *m_clock = nullptr;
    QHash<xcb_window_t, Window> m_windows;
    double m_firstMap = -1;
    double m_firstFrame = -1;
    bool m_programWindow = false;
    uint8_t m_damageEvent = 0;
};
