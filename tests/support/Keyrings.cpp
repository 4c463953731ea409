/*
 * Plays the Secret Service on a private D-Bus in two ways: inside the test, through a filter on a
 * bus connection, and as a gnome-keyring-daemon child process. The filter takes incoming method
 * calls before GDBus dispatches them, builds the replies by hand and keeps counts that the test
 * reads from its own thread. The daemon gets its own directories, is polled over the caller's
 * BusClient until it is usable, and can be frozen and thawed with signals.
 */
#include "Keyrings.h"

#include "Wait.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/prctl.h>

namespace {

const QByteArray LoginPassword = "login-keyring-password";

constexpr const char *Collection = "/org/freedesktop/secrets/collection/login";
constexpr const char *PromptPath = "/org/freedesktop/secrets/prompt/p1";

} // namespace

// Call it before start(): the modifier runs in the child between fork and exec, and the death
// signal it sets survives the exec.
void dieWithTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Asks with SIGTERM, then forces with SIGKILL, waiting up to 10 s after each, so it can take about
// 20 s. A process that was never started counts as stopped.
bool waitStopped(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    process.terminate();
    if (waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return true;
    process.kill();
    return waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
}

PromptingKeyring::PromptingKeyring(const QByteArray &address, qint64 killBus)
    : m_client(address), m_killBus(killBus)
{
    if (!m_client.bus())
        return;
    // The filter goes in before the name is requested, so no call routed to the name can arrive
    // while nothing here would answer it.
    g_dbus_connection_add_filter(m_client.bus(), &PromptingKeyring::answer, this, nullptr);
    m_owned = m_client.own(SecretsName);
}

QStringList PromptingKeyring::unknown() const
{
    std::lock_guard lock(m_mutex);
    return m_unknown;
}

// Returns a floating variant that the caller must sink or hand to a container. An unknown path or
// interface gives an empty dictionary, so GetAll still succeeds there while Get ends in
// InvalidArgs.
GVariant *PromptingKeyring::properties(const char *path, const char *interface)
{
    GVariantBuilder dict;
    g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
    if (g_strcmp0(path, SecretsPath) == 0 && g_strcmp0(interface, "org.freedesktop.Secret.Service") == 0) {
        const gchar *collections[] = {Collection, nullptr};
        g_variant_builder_add(&dict, "{sv}", "Collections", g_variant_new_objv(collections, -1));
    } else if (g_strcmp0(path, Collection) == 0 && g_strcmp0(interface, "org.freedesktop.Secret.Collection") == 0) {
        g_variant_builder_add(&dict, "{sv}", "Items", g_variant_new_objv(nullptr, 0));
        g_variant_builder_add(&dict, "{sv}", "Label", g_variant_new_string("Login"));
        g_variant_builder_add(&dict, "{sv}", "Locked", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&dict, "{sv}", "Created", g_variant_new_uint64(0));
        g_variant_builder_add(&dict, "{sv}", "Modified", g_variant_new_uint64(0));
    }
    return g_variant_builder_end(&dict);
}

void PromptingKeyring::completed(GDBusConnection *bus)
{
    GDBusMessage *signal = g_dbus_message_new_signal(PromptPath, "org.freedesktop.Secret.Prompt", "Completed");
    // TRUE marks the prompt as dismissed; the signature demands a result variant even then, hence
    // the empty string.
    g_dbus_message_set_body(signal, g_variant_new("(bv)", TRUE, g_variant_new_string("")));
    g_dbus_connection_send_message(bus, signal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(signal);
}

// Returning the message lets GDBus handle it, which is how Peer pings still get answered;
// returning null consumes it, and the filter must then release it itself. A creation runs through
// three steps: CreateItem hands out PromptPath, the client calls Prompt on it, and the Completed
// signal follows.
GDBusMessage *PromptingKeyring::answer(GDBusConnection *bus, GDBusMessage *message, gboolean incoming, gpointer data)
{
    auto *self = static_cast<PromptingKeyring *>(data);
    const char *interface = g_dbus_message_get_interface(message);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL
        || g_strcmp0(interface, "org.freedesktop.DBus.Peer") == 0)
        return message;
    const char *member = g_dbus_message_get_member(message);
    const char *path = g_dbus_message_get_path(message);
    GVariant *body = g_dbus_message_get_body(message);
    // D-Bus lets a call omit its interface; the null then becomes an empty string, and a call to
    // Foo is recorded as ".Foo" in the unknown branch.
    const QByteArray call = QByteArray(interface) + '.' + member;

    GVariant *reply = nullptr;
    const char *error = nullptr;
    if (call == "org.freedesktop.DBus.Properties.GetAll") {
        const gchar *of = nullptr;
        g_variant_get(body, "(&s)", &of);
        reply = g_variant_new("(@a{sv})", properties(path, of));
    } else if (call == "org.freedesktop.DBus.Properties.Get") {
        const gchar *of = nullptr;
        const gchar *name = nullptr;
        g_variant_get(body, "(&s&s)", &of, &name);
        // Sinking the floating result gives this branch a reference of its own, to look into and
        // then release. GetAll needs none, because its tuple takes the floating one over.
        GVariant *all = g_variant_ref_sink(properties(path, of));
        if (GVariant *value = g_variant_lookup_value(all, name, nullptr)) {
            reply = g_variant_new("(v)", value);
            g_variant_unref(value);
        } else {
            error = "org.freedesktop.DBus.Error.InvalidArgs";
        }
        g_variant_unref(all);
    } else if (call == "org.freedesktop.Secret.Service.OpenSession") {
        const gchar *algorithm = nullptr;
        g_variant_get(body, "(&sv)", &algorithm, nullptr);
        // Only unencrypted sessions are offered; NotSupported lets a client that proposed an
        // encrypted one try again with plain.
        if (g_strcmp0(algorithm, "plain") == 0)
            reply = g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1");
        else
            error = "org.freedesktop.DBus.Error.NotSupported";
    } else if (call == "org.freedesktop.Secret.Service.SearchItems") {
        // Counted before the bus is killed, so searches() shows that the call arrived even when it
        // gets no answer.
        ++self->m_searches;
        if (self->m_killBus) {
            // The bus goes while the program waits for this answer.
            ::kill(pid_t(self->m_killBus), SIGKILL);
            g_object_unref(message);
            return nullptr;
        }
        // The two lists are the unlocked and the locked matches.
        reply = g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0), g_variant_new_objv(nullptr, 0));
    } else if (call == "org.freedesktop.Secret.Service.ReadAlias") {
        // The alias asked for is not read: each one resolves to the login collection.
        reply = g_variant_new("(o)", Collection);
    } else if (call == "org.freedesktop.Secret.Collection.CreateItem") {
        ++self->m_creations;
        // The item path "/" says that nothing has been created yet and that the prompt decides.
        reply = g_variant_new("(oo)", "/", PromptPath);
    } else if (call == "org.freedesktop.Secret.Prompt.Prompt") {
        ++self->m_prompts;
        reply = g_variant_new("()");
    } else if (call == "org.freedesktop.Secret.Prompt.Dismiss") {
        ++self->m_dismissals;
        reply = g_variant_new("()");
    } else if (call == "org.freedesktop.Secret.Session.Close") {
        reply = g_variant_new("()");
    } else {
        // unknown() copies this list from another thread; the counters are atomic and need no
        // lock.
        std::lock_guard lock(self->m_mutex);
        self->m_unknown.append(QString::fromLatin1(call));
        error = "org.freedesktop.DBus.Error.UnknownMethod";
    }
    GDBusMessage *out = error ? g_dbus_message_new_method_error_literal(message, error, "not here")
                              : g_dbus_message_new_method_reply(message);
    if (reply)
        g_dbus_message_set_body(out, reply);
    if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED))
        g_dbus_connection_send_message(bus, out, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    // The answer is already queued here, so Completed, sent below, follows the reply to Prompt or
    // Dismiss.
    g_object_unref(out);
    // Prompt and Dismiss both end the prompt, dismissed.
    if (call == "org.freedesktop.Secret.Prompt.Prompt" || call == "org.freedesktop.Secret.Prompt.Dismiss")
        self->completed(bus);
    g_object_unref(message);
    return nullptr;
}

// The client is kept by reference and must outlive this object.
Keyring::Keyring(const QString &root, const QByteArray &address, const BusClient &client)
    : m_root(root), m_address(address), m_client(client)
{
    for (const char *sub : {"/home", "/data", "/config", "/cache", "/run"})
        QDir().mkpath(root + QLatin1String(sub));
    // A runtime directory is expected to be open to its owner alone, mode 0700.
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool Keyring::start(bool unlock)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These would lead the daemon to the display, keyring or agent of the session the test runs
    // in.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(m_address));
    env.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/run"));
    m_process.setProcessEnvironment(env);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithTest(m_process);
    QStringList args{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (unlock)
        args << QStringLiteral("--unlock");
    m_process.start(QStringLiteral("gnome-keyring-daemon"), args);
    if (!waitFor([&] { return m_process.state() == QProcess::Running; }))
        return false;
    if (unlock)
        m_process.write(LoginPassword);
    // The daemon reads the password up to end of input, so the channel must be closed; a newline
    // would have become part of the password.
    m_process.closeWriteChannel();
    // With the password, the login keyring is made or opened; it must be open before use.
    return waitFor([&] {
        if (!m_client.hasOwner(SecretsName))
            return false;
        // A failed call gives no value and polling goes on. With unlock, "/" (no collection) or a
        // locked one also keeps it waiting; without unlock, any answer will do, "/" included.
        const auto collection = m_client.defaultCollection();
        return collection && (!unlock || (collection->first != "/" && !collection->second));
    });
}

void Keyring::stop()
{
    // A stopped process does not act on SIGTERM until it is continued, so without this
    // waitStopped() would sit out its first 10 s and have to kill it.
    resume();
    waitStopped(m_process);
}

bool Keyring::pause()
{
    if (::kill(pid_t(m_process.processId()), SIGSTOP) != 0)
        return false;
    // Set before the wait, so that resume() sends SIGCONT even if the stop is not seen in time.
    m_paused = true;
    return waitFor([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The process name stands in parentheses and may itself hold spaces or ")", so the last
        // one is sought. In "812 (gnome-keyring-d) T 1" it is at 20, and the state letter at 22.
        const qsizetype end = line.lastIndexOf(')');
        return end > 0 && line.mid(end + 2, 1) == "T";
    });
}

void Keyring::resume()
{
    if (m_paused && m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), SIGCONT);
    m_paused = false;
}
