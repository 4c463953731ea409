#include "storage/PasswordProtection.h"
#include "storage/StorageError.h"

#include "support/SharedStorageCases.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using storage::KeyStore;
using storage::PasswordProtection;
using storage::StorageError;

namespace {

// What a fake store holds; shared so a second protection instance sees the same "desktop".
struct FakeKeys
{
    bool reachable = true;
    bool canStore = true;
    std::optional<QByteArray> key;
    int asked = 0;
};

class FakeStore final : public KeyStore
{
public:
    FakeStore(char tag, std::shared_ptr<FakeKeys> keys) : m_tag(tag), m_keys(std::move(keys)) {}
    char tag() const override { return m_tag; }
    bool available() override
    {
        ++m_keys->asked;
        return m_keys->reachable;
    }
    std::optional<QByteArray> existingKey() override
    {
        ++m_keys->asked;
        return m_keys->key;
    }
    std::optional<QByteArray> obtainKey() override
    {
        ++m_keys->asked;
        if (!m_keys->key && m_keys->canStore)
            m_keys->key = randomKey();
        return m_keys->key;
    }

    static QByteArray randomKey()
    {
        QByteArray key(32, Qt::Uninitialized);
        randombytes_buf(key.data(), 32);
        return key;
    }

private:
    char m_tag;
    std::shared_ptr<FakeKeys> m_keys;
};

std::unique_ptr<PasswordProtection> protection(
    std::initializer_list<std::pair<char, std::shared_ptr<FakeKeys>>> stores)
{
    std::vector<std::unique_ptr<KeyStore>> list;
    for (const auto &[tag, keys] : stores)
        list.push_back(std::make_unique<FakeStore>(tag, keys));
    return std::make_unique<PasswordProtection>(std::move(list));
}

std::unique_ptr<PasswordProtection> protection(const std::shared_ptr<FakeKeys> &keys)
{
    return protection({{'s', keys}});
}

QByteArray payload(const QString &stored)
{
    return QByteArray::fromBase64(stored.mid(5).toLatin1());
}

QString withPayload(const QString &stored, const QByteArray &bytes)
{
    return stored.left(5) + QString::fromLatin1(bytes.toBase64());
}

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

class TestPassword : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("hunter2");
        QTest::newRow("chinese") << QStringLiteral("密码是春天");
        QTest::newRow("quotes") << QStringLiteral("\"it's\" 'quoted'");
        QTest::newRow("ini characters") << QStringLiteral("a=b;c [ly] #d");
        QTest::newRow("outer blanks") << QStringLiteral("  padded  ");
        QTest::newRow("long") << QString(1000, u'x');
        QTest::newRow("empty") << QString();
        // The passwords the Windows backend is held to under Wine (tests/wine).
        for (const auto &c : shared_cases::passwords())
            QTest::addRow("shared: %s", c.name) << QStringView(c.text).toString();
    }

    void roundTrip()
    {
        QFETCH(QString, password);
        auto keys = std::make_shared<FakeKeys>();
        const QString stored = protection(keys)->protect(password);

        // Printable, blank-free text: it must survive an INI line unchanged.
        QVERIFY2(QRegularExpression(QStringLiteral("^qm1s:[A-Za-z0-9+/]+=*$")).match(stored).hasMatch(),
                 qPrintable(stored));
        QVERIFY(PasswordProtection::isProtectedForm(stored));
        if (password.size() >= 3) {
            QVERIFY(!stored.contains(password));
            QVERIFY(!payload(stored).contains(password.toUtf8()));
        }
        // A fresh instance, as at the next start, reads it with the stored key.
        QCOMPARE(protection(keys)->unprotect(stored), std::optional(password));
    }

    void sameStoreKeyIsReused()
    {
        auto keys = std::make_shared<FakeKeys>();
        auto first = protection(keys);
        const QString a = first->protect(QStringLiteral("one"));
        const QByteArray key = keys->key.value();
        const QString b = protection(keys)->protect(QStringLiteral("two"));
        QCOMPARE(keys->key.value(), key);
        QCOMPARE(first->unprotect(b), std::optional(QStringLiteral("two")));
        QCOMPARE(first->unprotect(a), std::optional(QStringLiteral("one")));
    }

    void randomNonce()
    {
        auto keys = std::make_shared<FakeKeys>();
        auto p = protection(keys);
        const QString a = p->protect(QStringLiteral("same"));
        const QString b = p->protect(QStringLiteral("same"));
        QVERIFY(a != b);
        QVERIFY(payload(a).left(24) != payload(b).left(24));
        QCOMPARE(p->unprotect(a), p->unprotect(b));
    }

    void plainValueIsThePassword_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("legacy") << QStringLiteral("hunter2");
        QTest::newRow("empty") << QString();
        QTest::newRow("prefix only in part") << QStringLiteral("qm1");
        QTest::newRow("upper-case tag") << QStringLiteral("qm1S:AAAA");
        QTest::newRow("no tag") << QStringLiteral("qm1:AAAA");
        QTest::newRow("tag letters without the colon") << QStringLiteral("qm1abcd");
        QTest::newRow("prefix not at start") << QStringLiteral(" qm1s:AAAA");
    }

    void plainValueIsThePassword()
    {
        QFETCH(QString, stored);
        auto keys = std::make_shared<FakeKeys>();
        QCOMPARE(protection(keys)->unprotect(stored), std::optional(stored));
        QCOMPARE(keys->asked, 0); // nothing to unprotect: the key store is not asked
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("damage");
        for (const char *name : {"other key", "lost key", "store unreachable", "unknown store",
                                 "bad base64", "not ascii", "too short", "empty payload"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void unreadable()
    {
        QFETCH(QString, damage);
        auto keys = std::make_shared<FakeKeys>();
        const QString good = protection(keys)->protect(QStringLiteral("secret"));
        QString stored = good;
        if (damage == u"other key")
            keys->key = FakeStore::randomKey();
        else if (damage == u"lost key")
            keys->key.reset();
        else if (damage == u"store unreachable")
            keys->reachable = false;
        else if (damage == u"unknown store")
            stored = QStringLiteral("qm1w:") + good.mid(5);
        else if (damage == u"bad base64")
            stored = QStringLiteral("qm1s:@@@@") + good.mid(9);
        else if (damage == u"not ascii")
            stored = good + QStringLiteral("密");
        else if (damage == u"too short")
            stored = withPayload(good, payload(good).left(39));
        else if (damage == u"empty payload")
            stored = QStringLiteral("qm1s:");

        QCOMPARE(protection(keys)->unprotect(stored), std::nullopt);
    }

    // The value the Windows tests must open to nothing is a real one of this backend.
    void linuxValueForWindowsTests()
    {
        const auto &value = shared_cases::linuxProtected();
        auto keys = std::make_shared<FakeKeys>();
        keys->key = QByteArray(value.key);
        QCOMPARE(keys->key->size(), 32);
        QCOMPARE(protection({{'f', keys}})->unprotect(QString::fromLatin1(value.stored)),
                 std::optional(QStringView(value.password).toString()));
        keys->key = FakeStore::randomKey();
        QCOMPARE(protection({{'f', keys}})->unprotect(QString::fromLatin1(value.stored)), std::nullopt);
    }

    void tampered_data()
    {
        QTest::addColumn<int>("offset"); // byte of nonce + MAC + ciphertext to change
        QTest::newRow("nonce") << 0;
        QTest::newRow("mac") << 24;
        QTest::newRow("ciphertext first") << 40;
        QTest::newRow("ciphertext last") << -1;
        QTest::newRow("truncated") << -2;
        QTest::newRow("extended") << -3;
    }

    void tampered()
    {
        QFETCH(int, offset);
        auto keys = std::make_shared<FakeKeys>();
        auto p = protection(keys);
        const QString good = p->protect(QStringLiteral("correct horse"));
        QByteArray bytes = payload(good);
        QCOMPARE(p->unprotect(withPayload(good, bytes)), std::optional(QStringLiteral("correct horse")));

        if (offset == -2)
            bytes.chop(1);
        else if (offset == -3)
            bytes.append('\0');
        else
            bytes[offset < 0 ? bytes.size() - 1 : offset] ^= 0x01;
        QCOMPARE(p->unprotect(withPayload(good, bytes)), std::nullopt);
    }

    void storeNamedInPrefix()
    {
        auto secrets = std::make_shared<FakeKeys>();
        auto file = std::make_shared<FakeKeys>();

        // No Secret Service at this start: the file store protects.
        secrets->reachable = false;
        const QString fromFile = protection({{'s', secrets}, {'f', file}})->protect(QStringLiteral("a"));
        QVERIFY(fromFile.startsWith(QLatin1String("qm1f:")));
        QVERIFY(!secrets->key);

        // A later start with the Secret Service: new values go there, the old one still reads.
        secrets->reachable = true;
        auto later = protection({{'s', secrets}, {'f', file}});
        QCOMPARE(later->unprotect(fromFile), std::optional(QStringLiteral("a")));
        const QString fromSecrets = later->protect(QStringLiteral("b"));
        QVERIFY(fromSecrets.startsWith(QLatin1String("qm1s:")));

        // Without it again, its value is unreadable rather than an error.
        secrets->reachable = false;
        auto again = protection({{'s', secrets}, {'f', file}});
        QCOMPARE(again->unprotect(fromSecrets), std::nullopt);
        QCOMPARE(again->unprotect(fromFile), std::optional(QStringLiteral("a")));
    }

    void storeThatCannotKeepAKeyIsPassed()
    {
        auto secrets = std::make_shared<FakeKeys>();
        auto file = std::make_shared<FakeKeys>();
        secrets->canStore = false;
        const QString stored = protection({{'s', secrets}, {'f', file}})->protect(QStringLiteral("x"));
        QVERIFY(stored.startsWith(QLatin1String("qm1f:")));
    }

    void noStoreRefusesToProtect()
    {
        auto keys = std::make_shared<FakeKeys>();
        keys->reachable = false;
        QVERIFY_THROWS_EXCEPTION(StorageError, protection(keys)->protect(QStringLiteral("x")));
    }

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

QUILLMERE_TEST_MAIN(TestPassword)
#include "test_password.moc"
