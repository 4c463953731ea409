// Reaching the keyring without ever waiting on it long or letting it prompt: whether a keyring is
// there at all, on which bus, and a service object whose prompts are refused instead of shown.
#include "storage/QuietSecretService.h"

#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace storage::detail {

namespace {

constexpr const char *SecretsName = "org.freedesktop.secrets";
constexpr int ProbeMilliseconds = 500;

// ---- a service whose prompts are refused instead of shown ----
// None of the calls below prompts on gnome-keyring (it refuses to create an item in a locked
// collection); another daemon may still answer one with a prompt, which is dismissed unseen.

struct QuietService
{
    SecretService parent;
};

struct QuietServiceClass
{
    SecretServiceClass parent;
};

G_DEFINE_TYPE(QuietService, quiet_service, SECRET_TYPE_SERVICE)

const char RefusedTag = 0;

void refuse(GError **error)
{
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "The keyring would prompt");
}

GVariant *refusePromptSync(SecretService *, SecretPrompt *prompt, GCancellable *cancel, const GVariantType *,
                           GError **error)
{
    if (GVariant *reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(prompt), "Dismiss", nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                 ProbeMilliseconds, cancel, nullptr))
        g_variant_unref(reply);
    refuse(error);
    return nullptr;
}

// The refusal waits for the dismissal's answer: sent and forgotten, it could be lost with the
// connection before it left.
void promptDismissed(GObject *prompt, GAsyncResult *result, gpointer data)
{
    GTask *task = G_TASK(data);
    if (GVariant *reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(prompt), result, nullptr))
        g_variant_unref(reply);
    GError *error = nullptr;
    refuse(&error);
    g_task_return_error(task, error);
    g_object_unref(task);
}

void refusePrompt(SecretService *self, SecretPrompt *prompt, const GVariantType *, GCancellable *cancel,
                  GAsyncReadyCallback callback, gpointer data)
{
    GTask *task = g_task_new(self, cancel, callback, data);
    g_task_set_source_tag(task, const_cast<char *>(&RefusedTag));
    g_dbus_proxy_call(G_DBUS_PROXY(prompt), "Dismiss", nullptr, G_DBUS_CALL_FLAGS_NONE, ProbeMilliseconds,
                      cancel, promptDismissed, task);
}

GVariant *refusedPrompt(SecretService *, GAsyncResult *result, GError **error)
{
    return static_cast<GVariant *>(g_task_propagate_pointer(G_TASK(result), error));
}

void quiet_service_class_init(QuietServiceClass *klass)
{
    SecretServiceClass *service = SECRET_SERVICE_CLASS(klass);
    service->prompt_sync = refusePromptSync;
    service->prompt_async = refusePrompt;
    service->prompt_finish = refusedPrompt;
}

void quiet_service_init(QuietService *) {}

// ---- is anyone there ----

GVariant *callBus(GDBusConnection *bus, const char *destination, const char *path,
                  const char *interface, const char *method, GVariant *arguments)
{
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, destination, path, interface, method,
                                                  arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  ProbeMilliseconds, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

bool secretsOwned(GDBusConnection *bus)
{
    GVariant *reply = callBus(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", SecretsName));
    gboolean owned = FALSE;
    if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)")))
        g_variant_get(reply, "(b)", &owned);
    if (reply)
        g_variant_unref(reply);
    return owned;
}

bool secretsActivatable(GDBusConnection *bus)
{
    GVariant *reply = callBus(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "ListActivatableNames", nullptr);
    bool found = false;
    if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"))) {
        GVariant *names = g_variant_get_child_value(reply, 0);
        gsize count = 0;
        const gchar **list = g_variant_get_strv(names, &count);
        for (gsize i = 0; i < count && !found; ++i)
            found = g_strcmp0(list[i], SecretsName) == 0;
        g_free(list);
        g_variant_unref(names);
    }
    if (reply)
        g_variant_unref(reply);
    return found;
}

bool secretsAnswers(GDBusConnection *bus)
{
    GVariant *reply = callBus(bus, SecretsName, "/org/freedesktop/secrets",
                              "org.freedesktop.DBus.Peer", "Ping", nullptr);
    if (reply)
        g_variant_unref(reply);
    return reply != nullptr;
}

// On a private connection, so a bus that never answers leaves GLib's shared one untouched.
bool probeSecretService(const QByteArray &address, GCancellable *cancel)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                             | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const bool present = secretsOwned(bus) ? secretsAnswers(bus) : secretsActivatable(bus);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return present;
}

} // namespace

QByteArray sessionBusAddress()
{
    QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        // GLib's own fallback when the variable is unset; anything further is autolaunch.
        const QByteArray socket = qgetenv("XDG_RUNTIME_DIR") + "/bus";
        struct stat info
        {};
        if (socket.startsWith('/') && ::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode)
            && info.st_uid == ::geteuid()) {
            gchar *escaped = g_dbus_address_escape_value(socket.constData());
            address = QByteArray("unix:path=") + escaped;
            g_free(escaped);
        }
    }
    return address.contains("autolaunch:") ? QByteArray() : address;
}

SecretService *openQuietService(const QByteArray &address, GCancellable *cancel)
{
    if (!probeSecretService(address, cancel))
        return nullptr;

    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &error);
    g_clear_error(&error);
    if (!bus)
        return nullptr;
    // GLib's shared connection by default ends the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // A service of our own, not the shared one: its session belongs to the daemon running now.
    // It holds the connection for as long as it lives.
    auto *service = static_cast<SecretService *>(secret_service_open_sync(
        quiet_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancel, &error));
    g_clear_error(&error);
    g_object_unref(bus);
    return service;
}

} // namespace storage::detail
