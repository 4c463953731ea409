/*
 * Sends pointer and key events to a compositor as a Wayland client. connect() comes first: it
 * opens the display, finds the fake-input global through announced() and authenticates. The event
 * methods then send one request and wait in roundtrip(), and they return false while nothing is
 * bound.
 */
#include "support/FakeInput.h"

#include "fake-input-client-protocol.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <wayland-client.h>

void FakeInput::announced(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *self = static_cast<FakeInput *>(data);
    // Called once per global; a second match is passed over, so the object bound first isn't lost.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 || self->m_input)
        return;
    // Absolute motion came with 3, keys with 4.
    self->m_version = std::min(version, 4u);
    // A compositor offering version 5 is bound at 4, one offering 2 at 2, which connect() then
    // turns down.
    self->m_input = static_cast<org_kde_kwin_fake_input *>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, self->m_version));
}

FakeInput::~FakeInput()
{
    // The proxies go before the display, since disconnecting frees the connection they belong to.
    if (m_input)
        org_kde_kwin_fake_input_destroy(m_input);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

QString FakeInput::connect(const QString &socket)
{
    m_display = wl_display_connect(socket.toLocal8Bit().constData());
    if (!m_display)
        return QStringLiteral("cannot connect to ") + socket;
    // Static because the registry keeps a pointer to the listener, not a copy of it.
    static const wl_registry_listener listener = {&FakeInput::announced, [](void *, wl_registry *, uint32_t) {}};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The globals are announced during this wait, so m_input is settled once it returns.
    if (!roundtrip())
        return QStringLiteral("the compositor does not answer");
    if (!m_input)
        return QStringLiteral("the compositor offers no fake input");
    if (m_version < 4)
        return QStringLiteral("fake input %1 has no absolute motion or keys").arg(m_version);
    org_kde_kwin_fake_input_authenticate(m_input, "quillmere tests", "the test's user");
    return roundtrip() ? QString() : QStringLiteral("the compositor does not answer");
}

bool FakeInput::roundtrip()
{
    // The compositor handles its clients' requests in order, so an answer to this one means it
    // has handled all those sent before.
    return m_display && wl_display_roundtrip(m_display) >= 0;
}

bool FakeInput::moveTo(QPoint at)
{
    if (!m_input)
        return false;
    // Wayland's fixed-point numbers have 8 fractional bits, so x = 100 is sent as 25600.
    org_kde_kwin_fake_input_pointer_motion_absolute(m_input, wl_fixed_from_int(at.x()), wl_fixed_from_int(at.y()));
    return roundtrip();
}

bool FakeInput::button(int code, bool down)
{
    if (!m_input)
        return false;
    org_kde_kwin_fake_input_button(m_input, uint32_t(code),
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    return roundtrip();
}

bool FakeInput::key(int code, bool down)
{
    if (!m_input)
        return false;
    org_kde_kwin_fake_input_keyboard_key(m_input, uint32_t(code),
                                         down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    return roundtrip();
}
