/*
 * Reads the proxy setting that GSettings holds into a DesktopProxy. The schema is checked first,
 * then the mode decides which keys are read; what GLib hands over is held in smart pointers, so
 * every early return frees it.
 */
#include "browser/DesktopProxy.h"

#include <gio/gio.h>

#include <memory>

namespace browser {
namespace {

// The pointer's type picks the way to free it; a string list needs g_strfreev, which frees the
// strings as well as the array.
struct Unref
{
    void operator()(GSettings *s) const { g_object_unref(s); }
    void operator()(gchar *text) const { g_free(text); }
    void operator()(gchar **list) const { g_strfreev(list); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

QString text(GSettings *settings, const char *key)
{
    const std::unique_ptr<gchar, Unref> value(g_settings_get_string(settings, key));
    return QString::fromUtf8(value.get());
}

DesktopProxy::Server server(GSettings *proxy, const char *child, const char *scheme)
{
    const Settings s(g_settings_get_child(proxy, child));
    // A negative port becomes 0, which means the scheme's own.
    return {QString::fromLatin1(scheme), text(s.get(), "host").trimmed(), std::max(g_settings_get_int(s.get(), "port"), 0), {}, {}};
}

} // namespace

DesktopProxy gnomeProxy()
{
    DesktopProxy proxy;
    // GSettings ends the process on a schema it does not know.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
    if (!schema)
        return proxy;
    // Only the schema's presence mattered; the lookup's reference is given back.
    g_settings_schema_unref(schema);

    const Settings settings(g_settings_new("org.gnome.system.proxy"));
    const QString mode = text(settings.get(), "mode");
    if (mode == u"auto") {
        proxy.mode = DesktopProxy::Mode::Auto;
        proxy.pacUrl = text(settings.get(), "autoconfig-url").trimmed();
        return proxy;
    }
    if (mode != u"manual")
        return proxy;
    proxy.mode = DesktopProxy::Mode::Manual;
    proxy.http = server(settings.get(), "http", "http");
    // The scheme is the one spoken to the proxy, not that of the pages fetched through it.
    proxy.https = server(settings.get(), "https", "http");
    proxy.socks = server(settings.get(), "socks", "socks5");
    const Settings http(g_settings_get_child(settings.get(), "http"));
    // A stored name and password count only while the switch is on.
    if (g_settings_get_boolean(http.get(), "use-authentication")) {
        proxy.http.user = text(http.get(), "authentication-user");
        proxy.http.password = text(http.get(), "authentication-password");
    }
    const std::unique_ptr<gchar *, Unref> hosts(g_settings_get_strv(settings.get(), "ignore-hosts"));
    for (gchar **h = hosts.get(); h && *h; ++h)
        proxy.ignoreHosts.append(QString::fromUtf8(*h));
    return proxy;
}

} // namespace browser
