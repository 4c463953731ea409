// The key file, where no desktop keyring takes the key: made private, shared by two starts that
// make it at once, used when the session bus cannot be, and refused when others can reach it.

#include "storage/PasswordProtection.h"
#include "storage/StorageError.h"

#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using storage::PasswordProtection;
using storage::StorageError;

namespace {

// Sets variables for one test and puts the old ones back afterwards.
class EnvironmentGuard
{
public:
    void set(const char *name, const QByteArray &value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~EnvironmentGuard()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

private:
    void remember(const char *name)
    {
        m_saved.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name)
                                                   ? std::optional(qgetenv(name))
                                                   : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// The next line a child prints, or what it said on stderr when it prints none within 30 s.
QString lineFrom(QProcess &process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return QStringLiteral("<no line; stderr: %1>")
                .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

mode_t modeOf(const QString &path)
{
    struct stat info
    {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}
} // namespace

class TestPasswordKeyFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // The platform stores, in a private home without a session bus: the key file is used.
    void keyFileWithoutSessionBus()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        EnvironmentGuard env;
        env.set("HOME", QFile::encodeName(home.path()));
        env.set("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        env.unset("XDG_RUNTIME_DIR");

        const QString folder = home.path() + QStringLiteral("/data/quillmere");
        const QString keyPath = folder + QStringLiteral("/key");
        QVERIFY(!QFile::exists(folder));

        const QString stored = PasswordProtection().protect(QStringLiteral("s3cret 密码"));
        QVERIFY(stored.startsWith(QLatin1String("qm1f:")));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(keyPath), mode_t(0600));
        QCOMPARE(QFileInfo(keyPath).size(), 32);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("key")});

        QFile keyFile(keyPath);
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QByteArray key = keyFile.readAll();
        keyFile.close();

        // The next start reads it and keeps using the same key.
        PasswordProtection next;
        QCOMPARE(next.unprotect(stored), std::optional(QStringLiteral("s3cret 密码")));
        QCOMPARE(next.unprotect(next.protect(QStringLiteral("again"))), std::optional(QStringLiteral("again")));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QCOMPARE(keyFile.readAll(), key);
    }

    // Two instances started together on an empty data folder both make the key file: neither
    // fails, and each opens the other's value, so the key either made is the one both use.
    void keyFileMadeByTwoAtOnce()
    {
        constexpr int Rounds = 100;
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (int round = 0; round < Rounds; ++round) {
            const QString home = root.filePath(QString::number(round));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));

            QProcess instance[2];
            const QString password[2] = {QStringLiteral("first-%1").arg(round),
                                         QStringLiteral("second-%1").arg(round)};
            for (int i = 0; i < 2; ++i) {
                instance[i].setProcessEnvironment(env);
                instance[i].start(QStringLiteral(PROTECT_ONCE), {password[i]});
            }
            for (QProcess &p : instance)
                QCOMPARE(lineFrom(p), QStringLiteral("ready"));
            // Both go at once: each finds no key and makes one.
            for (QProcess &p : instance)
                p.write("go\n");
            for (QProcess &p : instance)
                QVERIFY(p.waitForBytesWritten(30000));

            QString stored[2];
            for (int i = 0; i < 2; ++i) {
                stored[i] = lineFrom(instance[i]);
                QVERIFY2(stored[i].startsWith(QLatin1String("qm1f:")),
                         qPrintable(QStringLiteral("round %1, instance %2: %3").arg(round).arg(i).arg(stored[i])));
            }
            for (int i = 0; i < 2; ++i) {
                instance[i].write(stored[1 - i].toLatin1() + '\n');
                instance[i].closeWriteChannel();
            }
            for (int i = 0; i < 2; ++i) {
                QVERIFY2(lineFrom(instance[i]) == password[1 - i],
                         qPrintable(QStringLiteral("round %1: instance %2 cannot open the other's value").arg(round).arg(i)));
                QVERIFY(instance[i].waitForFinished(30000));
                QCOMPARE(instance[i].exitCode(), 0);
            }
            QCOMPARE(QDir(home + QStringLiteral("/data/quillmere")).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("key")});
        }
    }

    // A bus that cannot be used must neither fail the protection nor hang it.
    void unusableSessionBus_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::newRow("nothing listening") << QStringLiteral("absent");
        QTest::newRow("never answers") << QStringLiteral("silent");
        QTest::newRow("autolaunch address") << QStringLiteral("autolaunch");
        QTest::newRow("not a bus address") << QStringLiteral("garbage");
    }

    void unusableSessionBus()
    {
        QFETCH(QString, bus);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString socketPath = home.filePath(QStringLiteral("bus"));
        QLocalServer silent; // accepts into its backlog and never says a word
        QByteArray address = "unix:path=" + QFile::encodeName(socketPath);
        if (bus == u"silent")
            QVERIFY2(silent.listen(socketPath), qPrintable(silent.errorString()));
        else if (bus == u"autolaunch")
            address = "autolaunch:";
        else if (bus == u"garbage")
            address = "no such transport";

        EnvironmentGuard env;
        env.set("HOME", QFile::encodeName(home.path()));
        env.set("XDG_DATA_HOME", QFile::encodeName(home.path()));
        env.set("DBUS_SESSION_BUS_ADDRESS", address);
        env.unset("XDG_RUNTIME_DIR");

        PasswordProtection protection;
        const QString stored = protection.protect(QStringLiteral("pw"));
        QVERIFY2(stored.startsWith(QLatin1String("qm1f:")), qPrintable(stored.left(5)));
        QCOMPARE(protection.unprotect(stored), std::optional(QStringLiteral("pw")));
        QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral("quillmere/key"))));
    }

    void keyFileOthersCanReach_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("usable");
        QTest::newRow("as made") << 0600 << 0700 << QString() << true;
        QTest::newRow("owner read-only") << 0400 << 0700 << QString() << true;
        QTest::newRow("folder readable by others") << 0600 << 0755 << QString() << true;
        QTest::newRow("world-readable") << 0644 << 0700 << QString() << false;
        QTest::newRow("others read") << 0604 << 0700 << QString() << false;
        QTest::newRow("group read") << 0640 << 0700 << QString() << false;
        QTest::newRow("group write") << 0620 << 0700 << QString() << false;
        QTest::newRow("others write") << 0602 << 0700 << QString() << false;
        QTest::newRow("folder writable by others") << 0600 << 0777 << QString() << false;
        QTest::newRow("symbolic link") << 0600 << 0700 << QStringLiteral("symlink") << false;
        QTest::newRow("wrong size") << 0600 << 0700 << QStringLiteral("truncated") << false;
        QTest::newRow("someone else's file") << 0600 << 0700 << QStringLiteral("foreign") << false;
    }

    void keyFileOthersCanReach()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(QString, damage);
        QFETCH(bool, usable);
        if (damage == u"foreign" && ::geteuid() != 0)
            QSKIP("changing a file's owner needs root");

        QTemporaryDir home;
        QVERIFY(home.isValid());
        EnvironmentGuard env;
        env.set("HOME", QFile::encodeName(home.path()));
        env.set("XDG_DATA_HOME", QFile::encodeName(home.path()));
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        env.unset("XDG_RUNTIME_DIR");
        const QString folder = home.path() + QStringLiteral("/quillmere");
        const QString keyPath = folder + QStringLiteral("/key");

        const QString stored = PasswordProtection().protect(QStringLiteral("secret"));
        const QByteArray nativeKey = QFile::encodeName(keyPath);
        if (damage == u"symlink") {
            QVERIFY(QFile::rename(keyPath, folder + QStringLiteral("/real")));
            QVERIFY(QFile::link(folder + QStringLiteral("/real"), keyPath));
        } else if (damage == u"truncated") {
            QVERIFY(::truncate(nativeKey.constData(), 31) == 0);
        } else if (damage == u"foreign") {
            QVERIFY(::chown(nativeKey.constData(), 65534, 65534) == 0);
        }
        QVERIFY(::chmod(nativeKey.constData(), mode_t(fileMode)) == 0 || damage == u"symlink");
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

        const auto read = PasswordProtection().unprotect(stored);
        if (usable) {
            QCOMPARE(read, std::optional(QStringLiteral("secret")));
            return;
        }
        QCOMPARE(read, std::nullopt);

        // Nor is it used for new values, nor silently replaced.
        QFile before(keyPath);
        const QByteArray keyBefore = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
        before.close();
        QVERIFY_THROWS_EXCEPTION(StorageError, PasswordProtection().protect(QStringLiteral("new")));
        QFile after(keyPath);
        QCOMPARE(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), keyBefore);
    }
};

QUILLMERE_TEST_MAIN(TestPasswordKeyFile)
#include "test_password_keyfile.moc"
