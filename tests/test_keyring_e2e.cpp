#include "storage/IniFile.h"
#include "storage/PasswordProtection.h"

#include "support/FileTree.h"
#include "support/SecretBus.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>

// The window against a real gnome-keyring daemon on a session bus of the test's own, in each
// state a desktop's keyring can be in. Whatever the keyring does, the close saves at once, the
// event loop never stalls, no prompt is ever raised, and a password stored with the keyring is
// never lost: it reads back when the keyring can give its key, and is kept as it was otherwise.
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

constexpr int Bound = 10000;       // ms: the longest a close or a stall of the event loop may take
constexpr auto HungClose = 60s;    // past this a close is taken as hung for good
constexpr int KeyringBound = 3000; // ms: how long the program waits for a keyring's answer
const QByteArray LoginPassword = "login-keyring-password";

// Children die with the test, even when it aborts.
void dieWithTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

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

// A Secret Service of the test's own: a default collection, open and empty, that answers every
// item creation with a prompt, as a daemon that asks the user to confirm would. It counts the
// calls to its prompts. With killBus set, it ends the bus instead of answering a search.
class PromptingKeyring
{
public:
    PromptingKeyring(const QByteArray &address, qint64 killBus = 0) : m_client(address), m_killBus(killBus)
    {
        if (!m_client.bus())
            return;
        g_dbus_connection_add_filter(m_client.bus(), &PromptingKeyring::answer, this, nullptr);
        m_owned = m_client.own(SecretsName);
    }
    bool owned() const { return m_owned; }
    int creations() const { return m_creations; }
    int prompts() const { return m_prompts; }
    int dismissals() const { return m_dismissals; }
    int searches() const { return m_searches; }
    QStringList unknown() const
    {
        std::lock_guard lock(m_mutex);
        return m_unknown;
    }

private:
    static constexpr const char *Collection = "/org/freedesktop/secrets/collection/login";
    static constexpr const char *PromptPath = "/org/freedesktop/secrets/prompt/p1";

    static GVariant *properties(const char *path, const char *interface)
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

    void completed(GDBusConnection *bus)
    {
        GDBusMessage *signal = g_dbus_message_new_signal(PromptPath, "org.freedesktop.Secret.Prompt", "Completed");
        g_dbus_message_set_body(signal, g_variant_new("(bv)", TRUE, g_variant_new_string("")));
        g_dbus_connection_send_message(bus, signal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(signal);
    }

    // On the connection's own thread, so it answers while the program's main thread waits.
    static GDBusMessage *answer(GDBusConnection *bus, GDBusMessage *message, gboolean incoming, gpointer data)
    {
        auto *self = static_cast<PromptingKeyring *>(data);
        const char *interface = g_dbus_message_get_interface(message);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL
            || g_strcmp0(interface, "org.freedesktop.DBus.Peer") == 0)
            return message;
        const char *member = g_dbus_message_get_member(message);
        const char *path = g_dbus_message_get_path(message);
        GVariant *body = g_dbus_message_get_body(message);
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
            if (g_strcmp0(algorithm, "plain") == 0)
                reply = g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1");
            else
                error = "org.freedesktop.DBus.Error.NotSupported";
        } else if (call == "org.freedesktop.Secret.Service.SearchItems") {
            ++self->m_searches;
            if (self->m_killBus) {
                // The bus goes while the program waits for this answer.
                ::kill(pid_t(self->m_killBus), SIGKILL);
                g_object_unref(message);
                return nullptr;
            }
            reply = g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0), g_variant_new_objv(nullptr, 0));
        } else if (call == "org.freedesktop.Secret.Service.ReadAlias") {
            reply = g_variant_new("(o)", Collection);
        } else if (call == "org.freedesktop.Secret.Collection.CreateItem") {
            ++self->m_creations;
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
        g_object_unref(out);
        // Prompt and Dismiss both end the prompt, dismissed.
        if (call == "org.freedesktop.Secret.Prompt.Prompt" || call == "org.freedesktop.Secret.Prompt.Dismiss")
            self->completed(bus);
        g_object_unref(message);
        return nullptr;
    }

    BusClient m_client;
    qint64 m_killBus = 0;
    bool m_owned = false;
    std::atomic<int> m_creations{0};
    std::atomic<int> m_prompts{0};
    std::atomic<int> m_dismissals{0};
    std::atomic<int> m_searches{0};
    mutable std::mutex m_mutex;
    QStringList m_unknown;
};

// A gnome-keyring daemon with a home of its own; it keeps its keyrings between runs.
class Keyring
{
public:
    Keyring(const QString &root, const QByteArray &address, const BusClient &client)
        : m_root(root), m_address(address), m_client(client)
    {
        for (const char *sub : {"/home", "/data", "/config", "/cache", "/run"})
            QDir().mkpath(root + QLatin1String(sub));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~Keyring() { stop(); }

    // Unlocked with the login password, or locked (or without any keyring) without it.
    bool start(bool unlock)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
        m_process.closeWriteChannel();
        // With the password, the login keyring is made or opened; it must be open before use.
        return waitFor([&] {
            if (!m_client.hasOwner(SecretsName))
                return false;
            const auto collection = m_client.defaultCollection();
            return collection && (!unlock || (collection->first != "/" && !collection->second));
        });
    }

    void stop()
    {
        resume();
        waitStopped(m_process);
    }

    // As a daemon that hangs: the bus still takes calls for it, nothing answers them.
    bool pause()
    {
        if (::kill(pid_t(m_process.processId()), SIGSTOP) != 0)
            return false;
        m_paused = true;
        return waitFor([&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            const qsizetype end = line.lastIndexOf(')');
            return end > 0 && line.mid(end + 2, 1) == "T";
        });
    }

    void resume()
    {
        if (m_paused && m_process.state() == QProcess::Running)
            ::kill(pid_t(m_process.processId()), SIGCONT);
        m_paused = false;
    }

private:
    QString m_root;
    QByteArray m_address;
    const BusClient &m_client;
    QProcess m_process;
    bool m_paused = false;
};

// Counts the event loop's turns: a timer that should fire every 10 ms, and the longest gap seen.
class Ticker
{
public:
    Ticker()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestGap = std::max(m_longestGap, now - m_last);
            m_last = now;
            ++m_count;
        });
        m_timer.start(10);
    }
    int count() const { return m_count; }
    qint64 longestGap() const { return std::max(m_longestGap, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    int m_count = 0;
};

// Ends the test with a message when a close never returns, rather than at the runner's timeout.
class Watchdog
{
public:
    Watchdog()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, HungClose, [this] { return m_finished; }))
                  qFatal("the window's close has not returned after %lld s", qint64(HungClose.count()));
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Typed key by key, replacing what the edit held, as the user would.
void retype(QLineEdit *edit, const QString &text)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    for (QChar c : text) {
        if (c.unicode() > 0x20 && c.unicode() < 0x7f)
            QTest::keyClick(edit, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QString randomPassword(const char *prefix)
{
    return QString::fromLatin1(prefix) + QString::number(QRandomGenerator::global()->generate64(), 36)
           + QStringLiteral("-密码");
}

} // namespace

class TestKeyringEndToEnd : public QObject
{
    Q_OBJECT
    QProcess m_busDaemon;
    QByteArray m_address;
    std::unique_ptr<BusClient> m_client;
    std::unique_ptr<SilentNames> m_prompter;

    // One start of the program: opens the window over the folder, checks what the password edit
    // shows, lets the user type, and closes. Returns ly/pwd as the close wrote it.
    QString session(WindowFixture &f, const QString &shows, const QString &typed = QString(),
                    const std::function<void()> &beforeClose = {})
    {
        Ticker ticker;
        QElapsedTimer starting;
        starting.start();
        f.replaceProtection(std::make_unique<storage::PasswordProtection>());
        TForm4 *w = f.open();
        m_lastStart = starting.elapsed();
        [&] { QCOMPARE(w->pwd->text(), shows); }();
        if (!typed.isEmpty())
            retype(w->pwd, typed);
        if (beforeClose)
            beforeClose();
        int before = ticker.count();
        [&] { QVERIFY(waitFor([&] { return ticker.count() >= before + 3; })); }();

        QElapsedTimer clock;
        clock.start();
        bool closed = false;
        {
            Watchdog dog;
            closed = f.close();
        }
        const qint64 took = clock.elapsed();
        m_lastClose = took;
        before = ticker.count();
        [&] {
            QVERIFY(closed);
            QVERIFY2(took < Bound, qPrintable(QStringLiteral("the close took %1 ms").arg(took)));
            QVERIFY(waitFor([&] { return ticker.count() >= before + 3; }));
            QVERIFY2(ticker.longestGap() < Bound,
                     qPrintable(QStringLiteral("the event loop stalled for %1 ms").arg(ticker.longestGap())));
        }();

        const QByteArray ini = f.readConfig(QStringLiteral("config.ini"));
        const storage::IniFile file(QString::fromUtf8(ini));
        [&] {
            for (const auto &[section, key] : {std::pair{"cj", "speed"}, {"cj", "autosavelist"}, {"ly", "speed"}, {"ly", "user"}, {"ly", "pwd"}, {"log", "autosavelog"}})
                QVERIFY2(file.value(QLatin1String(section), QLatin1String(key)),
                         qPrintable(QStringLiteral("%1/%2 missing").arg(QLatin1String(section), QLatin1String(key))));
            for (const QString &clear : {m_earlier, m_typed})
                QVERIFY(!ini.contains(clear.toUtf8()));
        }();
        return file.value(QStringLiteral("ly"), QStringLiteral("pwd")).value_or(QString());
    }

    // The program's own home under root; returns where its key file would be.
    static QString useHome(const QString &root)
    {
        for (const char *sub : {"/home", "/data", "/config", "/cache", "/run"})
            QDir().mkpath(root + QLatin1String(sub));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/run")));
        return root + QStringLiteral("/data/quillmere/key");
    }

    QString m_earlier;
    QString m_typed;
    qint64 m_lastStart = 0; // ms to the window shown
    qint64 m_lastClose = 0; // ms

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"dbus-daemon", "gnome-keyring-daemon"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: ./build.sh installs it").arg(QLatin1String(tool))));

        m_address = startQuietBus(m_busDaemon);
        QVERIFY2(m_address.startsWith("unix:"), m_address.constData());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);

        m_client = std::make_unique<BusClient>(m_address);
        QVERIFY(m_client->bus());
        // Stands for the desktop's prompter that nobody answers: a prompt raised waits on it until
        // the daemon gives up (25 s), as it would wait on a user who is not there.
        m_prompter = std::make_unique<SilentNames>(
            m_address, std::initializer_list<const char *>{"org.gnome.keyring.SystemPrompter",
                                                           "org.gnome.keyring.PrivatePrompter"});
        QVERIFY(m_prompter->owned());
    }

    void cleanupTestCase()
    {
        m_prompter.reset();
        m_client.reset();
        waitStopped(m_busDaemon);
    }

    // The keyring's bus ends while the program waits for the key: the window still opens and
    // closes, the password goes with the key file, and the bus's end does not end the process.
    // First, while no earlier start has left a connection to the other bus behind.
    void busGoesAway()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QProcess daemon;
        const QByteArray address = startQuietBus(daemon);
        QVERIFY2(address.startsWith("unix:"), address.constData());
        PromptingKeyring keyring(address, daemon.processId());
        QVERIFY(keyring.owned());

        const QString keyFile = useHome(root.path());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        static std::atomic<int> terminations{0};
        terminations = 0;
        struct sigaction counting
        {};
        counting.sa_handler = [](int) { ++terminations; };
        struct sigaction before
        {};
        QCOMPARE(::sigaction(SIGTERM, &counting, &before), 0);
        const auto restore = qScopeGuard([&] {
            ::sigaction(SIGTERM, &before, nullptr);
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        });

        m_earlier = randomPassword("Earlier-"); // none this time
        m_typed = randomPassword("Typed-");
        WindowFixture f;
        const QString first = session(f, QString(), m_typed);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(keyring.searches(), 1);
        QVERIFY(waitFor([&] { return daemon.state() == QProcess::NotRunning; }));
        QVERIFY2(first.startsWith(QLatin1String("qm1f:")), qPrintable(first.left(5)));
        QVERIFY(QFileInfo::exists(keyFile));

        // The next start finds no bus at all, and the key file opens the password.
        session(f, m_typed);
        QVERIFY2(terminations == 0, "the bus's end sent the process SIGTERM");
    }

    void keyringStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("earlier");     // a password stored while the keyring was unlocked
        QTest::addColumn<bool>("typed");       // the user types a new one in this run
        QTest::addColumn<QString>("written");  // ly/pwd after the close: "qm1s", "qm1f" or "kept"
        QTest::addColumn<QString>("next");     // what the next start shows: "earlier", "typed", "none"
        QTest::addColumn<QString>("restored"); // shown once the keyring is back to normal, if asked

        QTest::newRow("unlocked, new password") << u"unlocked"_s << false << true << u"qm1s"_s << u"typed"_s << u""_s;
        QTest::newRow("unlocked, stored password") << u"unlocked"_s << true << false << u"qm1s"_s << u"earlier"_s << u""_s;
        QTest::newRow("no default collection") << u"no default"_s << false << true << u"qm1f"_s << u"typed"_s << u""_s;
        QTest::newRow("locked, new password") << u"locked"_s << false << true << u"qm1f"_s << u"typed"_s << u""_s;
        QTest::newRow("locked, stored password") << u"locked"_s << true << false << u"kept"_s << u"none"_s << u"earlier"_s;
        QTest::newRow("locked, retyped") << u"locked"_s << true << true << u"qm1f"_s << u"typed"_s << u"typed"_s;
        QTest::newRow("stopped, stored password") << u"stopped"_s << true << false << u"kept"_s << u"none"_s << u"earlier"_s;
        QTest::newRow("stopped, new password") << u"stopped"_s << false << true << u"qm1f"_s << u"typed"_s << u""_s;
        QTest::newRow("stops after start") << u"stops after start"_s << true << true << u"qm1s"_s << u"none"_s << u"typed"_s;
        QTest::newRow("answers nothing, stored password") << u"silent"_s << true << false << u"kept"_s << u"none"_s << u"earlier"_s;
        QTest::newRow("answers nothing, new password") << u"silent"_s << false << true << u"qm1f"_s << u"typed"_s << u""_s;
        QTest::newRow("prompts to create, new password") << u"prompts"_s << false << true << u"qm1f"_s << u"typed"_s << u""_s;
    }

    void keyringStates()
    {
        QFETCH(QString, state);
        QFETCH(bool, earlier);
        QFETCH(bool, typed);
        QFETCH(QString, written);
        QFETCH(QString, next);
        QFETCH(QString, restored);

        // The program's own home: its key file, if one is made, lands here.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString keyFile = useHome(root.path());

        m_earlier = randomPassword("Earlier-");
        m_typed = randomPassword("Typed-");
        const int promptsBefore = m_prompter->calls();
        Keyring keyring(root.path() + QStringLiteral("/keyring"), m_address, *m_client);
        WindowFixture f;

        // A login keyring exists in every state but the one without; the earlier password went into it.
        QString stored;
        if (state != u"no default") {
            QVERIFY(keyring.start(true));
            if (earlier) {
                stored = session(f, QString(), m_earlier);
                QVERIFY2(stored.startsWith(QLatin1String("qm1s:")), qPrintable(stored.left(5)));
            }
            keyring.stop();
        }

        std::unique_ptr<SilentNames> silent;
        std::unique_ptr<PromptingKeyring> prompting;
        std::function<void()> beforeClose;
        if (state == u"unlocked" || state == u"stopped" || state == u"stops after start") {
            QVERIFY(keyring.start(true));
            if (state == u"stopped")
                QVERIFY(keyring.pause());
            else if (state == u"stops after start")
                beforeClose = [&] { QVERIFY(keyring.pause()); };
        } else if (state == u"no default" || state == u"locked") {
            QVERIFY(keyring.start(false));
            const auto collection = m_client->defaultCollection();
            QVERIFY(collection);
            QCOMPARE(collection->first == "/", state == u"no default");
            QCOMPARE(collection->second, state == u"locked");
        } else if (state == u"silent") {
            silent = std::make_unique<SilentNames>(m_address, std::initializer_list<const char *>{SecretsName});
            QVERIFY(silent->owned());
        } else if (state == u"prompts") {
            prompting = std::make_unique<PromptingKeyring>(m_address);
            QVERIFY(prompting->owned());
        }

        const QString shownFirst = earlier && (state == u"unlocked" || state == u"stops after start")
                                       ? m_earlier
                                       : QString();
        const QString first = session(f, shownFirst, typed ? m_typed : QString(), beforeClose);
        const qint64 firstStart = m_lastStart;
        const qint64 firstClose = m_lastClose;
        if (QTest::currentTestFailed())
            return;
        // The window is made only once the keyring has answered or its bound has passed, so that
        // nothing later, the close least of all, waits on it.
        if (state == u"silent")
            QVERIFY2(firstStart >= KeyringBound - 10, qPrintable(QString::number(firstStart)));
        if (written == u"kept")
            QCOMPARE(first, stored);
        else
            QVERIFY2(first.startsWith(written + u':'), qPrintable(first.left(5)));
        // The key file only where the keyring was not used.
        QCOMPARE(QFileInfo::exists(keyFile), written == u"qm1f");

        // The next start, the keyring as it was.
        const QString shownNext = next == u"earlier" ? m_earlier : next == u"typed" ? m_typed
                                                                                    : QString();
        const QString second = session(f, shownNext);
        qInfo("start %lld ms, close %lld ms; the next start %lld ms, its close %lld ms", firstStart,
              firstClose, m_lastStart, m_lastClose);
        if (QTest::currentTestFailed())
            return;
        if (next == u"none")
            QCOMPARE(second, first);

        if (!restored.isEmpty()) {
            if (state == u"silent") {
                silent.reset();
                QVERIFY(waitFor([&] { return !m_client->hasOwner(SecretsName); }));
            }
            keyring.stop();
            QVERIFY(keyring.start(true));
            session(f, restored == u"earlier" ? m_earlier : m_typed);
            if (QTest::currentTestFailed())
                return;
        }

        // Never more than one key, however often the program started.
        if (state == u"unlocked" || state == u"no default" || state == u"locked" || !restored.isEmpty()) {
            const int keys = m_client->keyItems();
            QVERIFY2(keys >= 0 && keys <= (state == u"no default" ? 0 : 1), qPrintable(QString::number(keys)));
        }
        QCOMPARE(m_prompter->calls(), promptsBefore);
        if (prompting) {
            // Asked to make the key at each start; each prompt dismissed unseen, never shown.
            QVERIFY2(prompting->unknown().isEmpty(), qPrintable(prompting->unknown().join(u", ")));
            QCOMPARE(prompting->creations(), 2);
            QCOMPARE(prompting->prompts(), 0);
            QM_TRY_COMPARE_WITH_TIMEOUT(prompting->dismissals(), 2, Bound);
        }

        // Neither password in the clear in any file the program or the keyring wrote.
        const QStringList files = filesUnder(root.path()) + filesUnder(f.folder());
        QVERIFY(files.contains(f.configPath(QStringLiteral("config.ini"))));
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            for (const QString &clear : {m_earlier, m_typed})
                QVERIFY2(!bytes.contains(clear.toUtf8()), qPrintable(path));
        }
    }
};

QUILLMERE_TEST_MAIN(TestKeyringEndToEnd)
#include "test_keyring_e2e.moc"
