#include "storage/PasswordProtection.h"

#include "storage/StorageError.h"

#include <QtGlobal>
#include <sodium.h>

#if defined(Q_OS_LINUX)
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>
#elif defined(Q_OS_WIN)
// Windows needs no key store: protect() and unprotect() call CryptProtectData /
// CryptUnprotectData and write the tag 'w'. That backend is not written yet.
#error "Password protection has no Windows backend yet (DPAPI, tag 'w')"
#else
#error "Password protection has no backend for this platform"
#endif

namespace storage {

namespace {

constexpr qsizetype KeySize = crypto_secretbox_KEYBYTES;
constexpr qsizetype NonceSize = crypto_secretbox_NONCEBYTES;
constexpr qsizetype MacSize = crypto_secretbox_MACBYTES;
static_assert(KeySize == 32);

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw StorageError(QStringLiteral("The encryption library could not start"));
}

QString prefixFor(char tag)
{
    return QStringLiteral("qm1") + QLatin1Char(tag) + QLatin1Char(':');
}

#if defined(Q_OS_LINUX)

// ---- The desktop's Secret Service -----------------------------------------------------------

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

// ---- The key file: a random key readable only by the user ----------------------------------

class KeyFileStore final : public KeyStore
{
public:
    char tag() const override { return 'f'; }

    bool available() override { return !folder().isEmpty(); }

    std::optional<QByteArray> existingKey() override
    {
        QByteArray key;
        return read(key) == State::Present ? std::optional(std::move(key)) : std::nullopt;
    }

    std::optional<QByteArray> obtainKey() override
    {
        const QString dir = folder();
        const QString path = dir + QStringLiteral("/key");
        const QByteArray nativeDir = QFile::encodeName(dir);
        const QString cannotWrite = QStringLiteral("Unable to write to %1").arg(path);

        if (!QDir().mkpath(QFileInfo(dir).path()))
            throw StorageError(cannotWrite);
        if (::mkdir(nativeDir.constData(), 0700) == 0) {
            if (::chmod(nativeDir.constData(), 0700) != 0)  // the umask may have taken more
                throw StorageError(cannotWrite);
        } else if (errno != EEXIST) {
            throw StorageError(cannotWrite);
        }

        QByteArray key;
        switch (read(key)) {
        case State::Present:
            return key;
        case State::Refused:
            throw StorageError(refusal(path));
        case State::Missing:
            break;
        }

        // Written beside the key and linked into place: all or nothing, and a key another
        // instance has just made is never replaced.
        QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            throw StorageError(cannotWrite);
        key = QByteArray(KeySize, Qt::Uninitialized);
        randombytes_buf(key.data(), size_t(key.size()));
        const bool written = ::fchmod(fd, 0600) == 0
                             && ::write(fd, key.constData(), size_t(key.size())) == KeySize
                             && ::fsync(fd) == 0;
        wipe(key);
        const bool closed = ::close(fd) == 0;
        const bool linked = written && closed
                            && (::link(temp.constData(), QFile::encodeName(path).constData()) == 0
                                || errno == EEXIST);
        ::unlink(temp.constData());
        if (!linked)
            throw StorageError(cannotWrite);

        if (read(key) != State::Present)
            throw StorageError(refusal(path));
        return key;
    }

private:
    enum class State { Missing, Refused, Present };

    static QString folder()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return data.isEmpty() ? QString() : data + QStringLiteral("/quillmere");
    }

    static QString refusal(const QString &path)
    {
        return QStringLiteral("Refusing to use %1: it is not the user's own or others can reach it")
            .arg(path);
    }

    // The key only from a folder and file of the user's own that nobody else can read or write.
    static State read(QByteArray &key)
    {
        const QString dir = folder();
        if (dir.isEmpty())
            return State::Missing;
        const int dirFd = ::open(QFile::encodeName(dir).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0)
            return errno == ENOENT ? State::Missing : State::Refused;
        struct stat info {};
        if (::fstat(dirFd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
            ::close(dirFd);
            return State::Refused;
        }
        const int fd = ::openat(dirFd, "key", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        ::close(dirFd);
        if (fd < 0)
            return openError == ENOENT ? State::Missing : State::Refused;

        State state = State::Refused;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & 077) == 0 && info.st_size == KeySize) {
            key = QByteArray(KeySize, Qt::Uninitialized);
            if (::read(fd, key.data(), size_t(key.size())) == KeySize)
                state = State::Present;
            else
                wipe(key);
        }
        ::close(fd);
        return state;
    }
};

#endif // Q_OS_LINUX

} // namespace

struct PasswordProtection::Store
{
    std::unique_ptr<KeyStore> keys;
    std::optional<bool> reachable;  // asked once, on first need
    QByteArray key;

    bool available()
    {
        if (!reachable)
            reachable = keys->available();
        return *reachable;
    }
};

PasswordProtection::PasswordProtection()
{
#if defined(Q_OS_LINUX)
    m_stores.push_back({std::make_unique<SecretServiceStore>(), std::nullopt, {}});
    m_stores.push_back({std::make_unique<KeyFileStore>(), std::nullopt, {}});
#endif
}

PasswordProtection::PasswordProtection(std::vector<std::unique_ptr<KeyStore>> stores)
{
    for (auto &store : stores)
        m_stores.push_back({std::move(store), std::nullopt, {}});
}

PasswordProtection::~PasswordProtection()
{
    for (Store &store : m_stores)
        wipe(store.key);
}

bool PasswordProtection::isProtectedForm(const QString &stored)
{
    return stored.size() >= 5 && stored.startsWith(QLatin1String("qm1"))
           && stored.at(3) >= u'a' && stored.at(3) <= u'z' && stored.at(4) == u':';
}

QString PasswordProtection::protect(const QString &password)
{
    ensureSodium();
    Store *chosen = nullptr;
    for (Store &store : m_stores) {
        if (!store.available())
            continue;
        if (store.key.isEmpty()) {
            if (auto key = store.keys->obtainKey(); key && key->size() == KeySize)
                store.key = std::move(*key);
        }
        if (!store.key.isEmpty()) {
            chosen = &store;
            break;
        }
    }
    if (!chosen)
        throw StorageError(QStringLiteral("There is no place to keep the password key"));

    QByteArray plain = password.toUtf8();
    QByteArray sealed(NonceSize + MacSize + plain.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(out, size_t(NonceSize));
    crypto_secretbox_easy(out + NonceSize, reinterpret_cast<const unsigned char *>(plain.constData()),
                          quint64(plain.size()), out,
                          reinterpret_cast<const unsigned char *>(chosen->key.constData()));
    wipe(plain);
    return prefixFor(chosen->keys->tag()) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> PasswordProtection::unprotect(const QString &stored)
{
    if (!isProtectedForm(stored))
        return stored;

    const QStringView text = QStringView(stored).mid(5);
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < NonceSize + MacSize)
        return std::nullopt;

    Store *store = nullptr;
    for (Store &candidate : m_stores) {
        if (QLatin1Char(candidate.keys->tag()) == stored.at(3)) {
            store = &candidate;
            break;
        }
    }
    if (!store || !store->available())
        return std::nullopt;
    if (store->key.isEmpty()) {
        if (auto key = store->keys->existingKey(); key && key->size() == KeySize)
            store->key = std::move(*key);
        else
            return std::nullopt;
    }

    ensureSodium();
    const QByteArray &sealed = *decoded;
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - NonceSize - MacSize, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), in + NonceSize,
                                   quint64(sealed.size() - NonceSize), in,
                                   reinterpret_cast<const unsigned char *>(store->key.constData()))
        != 0)
        return std::nullopt;
    QString password = QString::fromUtf8(plain);
    wipe(plain);
    return password;
}

} // namespace storage
