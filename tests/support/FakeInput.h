#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

// A Wayland client of KWin's fake-input protocol: the pointer and the keys as a device of the
// seat. KWin takes it only with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
class FakeInput
{
public:
    FakeInput() = default;
    FakeInput(const FakeInput &) = delete;
    FakeInput &operator=(const FakeInput &) = delete;
    ~FakeInput();

    // Connects to the compositor's socket (a full path); the reason it could not, or empty.
    QString connect(const QString &socket);

    // Each returns once the compositor has handled it.
    bool moveTo(QPoint at);
    bool button(int code, bool down); // evdev codes (BTN_LEFT = 272)
    bool key(int code, bool down);    // evdev codes

private:
    static void announced(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    bool roundtrip();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    org_kde_kwin_fake_input *m_input = nullptr;
    uint32_t m_version = 0;
};
