#include "storage/KeyStores.h"

#include <QtGlobal>

#include <chrono>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

namespace storage::detail {

namespace {

const SecretSchema *keySchema()
{
    static const SecretSchema schema = {
        .name = "org.quillmere.Key",
        .flags = SECRET_SCHEMA_NONE,
        .attributes = { { "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING },
                        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        .reserved = 0,
        .reserved1 = nullptr, .reserved2 = nullptr, .reserved3 = nullptr, .reserved4 = nullptr,
        .reserved5 = nullptr, .reserved6 = nullptr, .reserved7 = nullptr,
    };
    return &schema;
}

constexpr const char *KeyPurpose = "password-key";

constexpr const char *SecretsName = "org.freedesktop.secrets";
constexpr int ProbeMilliseconds = 500;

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
bool probeSecretService(const QByteArray &address)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                             | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const bool present = secretsOwned(bus) ? secretsAnswers(bus) : secretsActivatable(bus);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return present;
}

class SecretServiceStore final : public KeyStore
{
public:
    ~SecretServiceStore() override
    {
        if (m_bus)
            g_object_unref(m_bus);
    }

    char tag() const override { return 's'; }

    // Decided within a fraction of a second: no bus is ever autolaunched, and one that does not
    // answer in time counts as absent.
    bool available() override
    {
        QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty()) {
            // GLib's own fallback when the variable is unset; anything further is autolaunch.
            const QByteArray socket = qgetenv("XDG_RUNTIME_DIR") + "/bus";
            struct stat info {};
            if (socket.startsWith('/') && ::stat(socket.constData(), &info) == 0
                && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid()) {
                gchar *escaped = g_dbus_address_escape_value(socket.constData());
                address = QByteArray("unix:path=") + escaped;
                g_free(escaped);
            }
        }
        if (address.isEmpty() || address.contains("autolaunch:"))
            return false;

        // A bus stuck in the handshake would block for good: the probe gets its own thread and
        // is abandoned when late (it ends by itself once the bus answers or goes away).
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> present = answer->get_future();
        std::thread probe([address, answer] { answer->set_value(probeSecretService(address)); });
        if (present.wait_for(std::chrono::milliseconds(ProbeMilliseconds))
            != std::future_status::ready) {
            probe.detach();
            return false;
        }
        probe.join();
        if (!present.get())
            return false;

        // libsecret talks over GLib's shared connection, which by default ends the whole
        // process when the bus goes away.
        if (!m_bus) {
            GError *error = nullptr;
            m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!m_bus) {
                g_clear_error(&error);
                return false;
            }
            g_dbus_connection_set_exit_on_close(m_bus, FALSE);
        }
        return true;
    }

    std::optional<QByteArray> existingKey() override
    {
        bool failed = false;
        return lookup(failed);
    }

    std::optional<QByteArray> obtainKey() override
    {
        bool failed = false;
        if (auto key = lookup(failed); key || failed)
            return key;

        QByteArray key(KeySize, Qt::Uninitialized);
        randombytes_buf(key.data(), size_t(key.size()));
        QByteArray text = key.toBase64();
        wipe(key);
        GError *error = nullptr;
        const gboolean stored = secret_password_store_sync(
            keySchema(), SECRET_COLLECTION_DEFAULT, "Quillmere password key", text.constData(),
            nullptr, &error, "purpose", KeyPurpose, nullptr);
        wipe(text);
        if (!stored) {
            g_clear_error(&error);
            return std::nullopt;
        }
        // Read back: when two instances raced, both go on with the key that stayed.
        return lookup(failed);
    }

private:
    std::optional<QByteArray> lookup(bool &failed)
    {
        GError *error = nullptr;
        gchar *text = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose",
                                                  KeyPurpose, nullptr);
        if (error) {
            g_clear_error(&error);
            failed = true;
            return std::nullopt;
        }
        if (!text)
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(QByteArray(text),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        secret_password_free(text);
        if (!decoded || decoded.decoded.size() != KeySize) {
            wipe(decoded.decoded);
            failed = true;
            return std::nullopt;
        }
        return std::move(decoded.decoded);
    }

    GDBusConnection *m_bus = nullptr;
};

} // namespace

std::unique_ptr<KeyStore> makeSecretServiceStore() { return std::make_unique<SecretServiceStore>(); }

} // namespace storage::detail
