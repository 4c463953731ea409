#pragma once

// A private session bus as the keyring tests and the start-up benchmark look at it: a client
// connection of their own, and names owned by something that never answers.
#include "Wait.h"

#include <QByteArray>
#include <QProcess>
#include <QtGlobal>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <utility>

#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>

inline constexpr const char *SecretsName = "org.freedesktop.secrets";

// A session bus of its own (support/quiet-session.conf) that activates nothing: no desktop prompter,
// no keyring, only what its user puts on it. The daemon dies with the process that started it.
// Returns its address, or what went wrong.
inline QByteArray startQuietBus(QProcess &daemon)
{
    daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon.setStandardErrorFile(QProcess::nullDevice());
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=" QUILLMERE_QUIET_BUS_CONFIG), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    waitFor([&] { return daemon.canReadLine() || daemon.state() == QProcess::NotRunning; });
    const QByteArray address = daemon.readLine().trimmed();
    return address.startsWith("unix:") ? address : "dbus-daemon gave no address: " + address;
}
inline constexpr const char *SecretsPath = "/org/freedesktop/secrets";

// A connection of its own to a private session bus, for looking at the keyring and owning names.
class BusClient
{
public:
    explicit BusClient(const QByteArray &address)
    {
        GError *error = nullptr;
        m_bus = g_dbus_connection_new_for_address_sync(
            address.constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_bus)
            qWarning("cannot reach the test bus: %s", error->message);
        g_clear_error(&error);
    }
    ~BusClient()
    {
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }
    BusClient(const BusClient &) = delete;
    BusClient &operator=(const BusClient &) = delete;

    GDBusConnection *bus() const { return m_bus; }

    // The reply, or nothing on an error or after 5 s.
    GVariant *call(const char *destination, const char *path, const char *interface,
                   const char *method, GVariant *arguments) const
    {
        if (!m_bus)
            return nullptr;
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_sync(m_bus, destination, path, interface, method,
                                                      arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                      5000, nullptr, &error);
        g_clear_error(&error);
        return reply;
    }

    bool hasOwner(const char *name) const
    {
        gboolean owned = FALSE;
        if (GVariant *reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name))) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned;
    }

    bool own(const char *name) const
    {
        guint32 result = 0;
        if (GVariant *reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", g_variant_new("(su)", name, 4u /* do not queue */))) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        return result == 1; // primary owner
    }

    // The keyring's default collection: its path ("/" when there is none), and whether it is locked.
    std::optional<std::pair<QByteArray, bool>> defaultCollection() const
    {
        GVariant *alias = call(SecretsName, SecretsPath, "org.freedesktop.Secret.Service", "ReadAlias",
                               g_variant_new("(s)", "default"));
        if (!alias)
            return std::nullopt;
        const gchar *path = nullptr;
        g_variant_get(alias, "(&o)", &path);
        std::pair<QByteArray, bool> answer{QByteArray(path), false};
        g_variant_unref(alias);
        if (answer.first == "/")
            return answer;
        GVariant *locked = call(SecretsName, answer.first.constData(), "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
        if (!locked)
            return std::nullopt;
        GVariant *value = nullptr;
        g_variant_get(locked, "(v)", &value);
        answer.second = g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(locked);
        return answer;
    }

    // How many items the program's key has in the keyring, locked ones included.
    int keyItems() const
    {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "purpose", "password-key");
        GVariant *reply = call(SecretsName, SecretsPath, "org.freedesktop.Secret.Service", "SearchItems",
                               g_variant_new("(a{ss})", &attributes));
        if (!reply)
            return -1;
        GVariant *unlocked = g_variant_get_child_value(reply, 0);
        GVariant *locked = g_variant_get_child_value(reply, 1);
        const int count = int(g_variant_n_children(unlocked) + g_variant_n_children(locked));
        g_variant_unref(unlocked);
        g_variant_unref(locked);
        g_variant_unref(reply);
        return count;
    }

private:
    GDBusConnection *m_bus = nullptr;
};

// Owns bus names and never answers a call made to them (but the bus's own ping): a prompter
// nobody answers, or a keyring daemon that hangs after saying hello.
class SilentNames
{
public:
    SilentNames(const QByteArray &address, std::initializer_list<const char *> names) : m_client(address)
    {
        if (!m_client.bus())
            return;
        g_dbus_connection_add_filter(m_client.bus(), &SilentNames::swallow, this, nullptr);
        m_owned = true;
        for (const char *name : names)
            m_owned = m_client.own(name) && m_owned;
    }
    bool owned() const { return m_owned; }
    int calls() const { return m_calls; }

private:
    static GDBusMessage *swallow(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data)
    {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL
            || g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus.Peer") == 0)
            return message;
        ++static_cast<SilentNames *>(data)->m_calls;
        g_object_unref(message);
        return nullptr;
    }

    BusClient m_client;
    bool m_owned = false;
    std::atomic<int> m_calls{0};
};
