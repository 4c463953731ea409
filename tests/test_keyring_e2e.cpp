#include "storage/IniFile.h"
#include "storage/PasswordProtection.h"

#include "support/FileTree.h"
#include "support/Keyrings.h"
#include "support/LoopWatch.h"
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

#include <atomic>
#include <chrono>

#include <signal.h>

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
            Watchdog dog(HungClose);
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