/*
 * Times, over an X connection of its own, when top-level windows appear and when one first shows
 * its picture. Events selected on the root window are handled in drain(), run by the socket
 * notifier from Qt's event loop or called directly. A map starts damage reports for that window,
 * and these lead to reading its picture back until one passes shows(). connect() must succeed
 * first; reset() then starts a run with its clock, and without a clock nothing is timed.
 */
#include "MapWatch.h"

#include <array>
#include <cstdlib>

#include <xcb/damage.h>

bool MapWatch::connect()
{
    int screenNumber = 0;
    m_x = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_x))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_x));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_x, &xcb_damage_id);
    if (!damage || !damage->present)
        return false;
    m_damageEvent = damage->first_event;
    std::free(xcb_damage_query_version_reply(m_x, xcb_damage_query_version(m_x, 1, 1), nullptr));
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_x, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_x);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_x), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    return true;
}

MapWatch::~MapWatch()
{
    m_notifier.reset();
    if (m_x)
        xcb_disconnect(m_x);
}

void MapWatch::reset(const QElapsedTimer *clock, bool programWindow)
{
    // Events still queued belong to the previous clock; handled after the switch, they would be
    // timed as this run's.
    drain();
    m_clock = clock;
    m_windows.clear();
    m_firstMap = -1;
    m_firstFrame = -1;
    m_programWindow = programWindow;
}

// With a window mapped at 120 ms and destroyed, and its replacement mapped at 300 ms, this gives
// 300 and a count of 1, while firstMap() stays 120.
double MapWatch::staysMap(int *mapped) const
{
    double at = -1;
    *mapped = 0;
    for (const Window &w : m_windows)
        if (w.mapped) {
            ++*mapped;
            at = std::max(at, w.mappedAt);
        }
    return at;
}

void MapWatch::drain()
{
    if (!m_x)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_x)) {
        const double now = m_clock ? m_clock->nsecsElapsed() / 1e6 : -1;
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (m_clock && map->event == m_root && !map->override_redirect) {
                m_windows[map->window] = {true, now};
                if (m_firstMap < 0)
                    m_firstMap = now;
                // Told of each drawing into the window from now on, once it is taken.
                xcb_damage_create(m_x, xcb_generate_id(m_x), map->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(m_x);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto *unmap = reinterpret_cast<xcb_unmap_notify_event_t *>(event);
            if (m_windows.contains(unmap->window))
                m_windows[unmap->window].mapped = false;
            break;
        }
        case XCB_DESTROY_NOTIFY:
            m_windows.remove(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
            break;
        default:
            if ((event->response_type & 0x7f) == m_damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                // The server reports only when an empty damage region gains something, so emptying
                // it brings the next report. Done before the picture is read, it lets drawing
                // during the read be reported too.
                xcb_damage_subtract(m_x, damage->damage, XCB_NONE, XCB_NONE);
                // A picture that does not pass leaves m_firstFrame at -1 for the next report to
                // try; now predates the read, so its cost stays out.
                if (m_clock && m_firstFrame < 0 && m_windows.value(damage->drawable).mapped
                    && shows(damage->drawable))
                    m_firstFrame = now;
                xcb_flush(m_x);
            }
            break;
        }
        std::free(event);
    }
}

bool MapWatch::shows(xcb_window_t window)
{
    // The reply is null when the window is gone, unviewable or smaller than 799 by 600, which
    // counts as not shown yet.
    auto *image = xcb_get_image_reply(
        m_x, xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, 799, 600, ~0u), nullptr);
    if (!image)
        return false;
    const int length = xcb_get_image_data_length(image);
    const uint8_t *data = xcb_get_image_data(image);
    // 24-bit depth at 32 bits a pixel, blue first.
    auto pixel = [&](int x, int y) -> std::array<int, 3> {
        // A row is 799 * 4 = 3196 bytes, so (54, 323) starts at byte 1032524; past the data, -1
        // matches no colour.
        const int at = (y * 799 + x) * 4;
        if (at + 2 >= length)
            return {-1, -1, -1};
        return {data[at + 2], data[at + 1], data[at]};
    };
    bool shows = false;
    if (m_programWindow) {
        for (int y = 513; y < 568 && !shows; ++y)
            for (int x = 9; x < 294 && !shows; ++x) {
                const auto [r, g, b] = pixel(x, y);
                shows = r > 150 && g < 90 && b < 90;
            }
        shows = shows && pixel(54, 323) == std::array<int, 3>{192, 192, 192}
                && pixel(494, 293) == std::array<int, 3>{255, 255, 255}
                && pixel(494, 553) == std::array<int, 3>{0, 0, 0};
    } else {
        // The fourth byte of each pixel is padding, not colour, so it is left out.
        for (int at = 0; at + 2 < length && !shows; at += 4)
            shows = data[at] || data[at + 1] || data[at + 2];
    }
    std::free(image);
    return shows;
}
