#include "storage/IniFile.h"
#include "storage/PasswordProtection.h"
#include "storage/Settings.h"
#include "storage/StorageError.h"

#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using storage::KeyStore;
using storage::LoadedSettings;
using storage::PasswordProtection;
using storage::SessionSettings;
using storage::StorageError;
using namespace Qt::StringLiterals;

namespace {

struct FakeKeys
{
    std::optional<QByteArray> key;
    int asked = 0;
};

class FakeStore final : public KeyStore
{
public:
    explicit FakeStore(std::shared_ptr<FakeKeys> keys) : m_keys(std::move(keys)) {}
    char tag() const override { return 's'; }
    bool available() override
    {
        ++m_keys->asked;
        return true;
    }
    std::optional<QByteArray> existingKey() override
    {
        ++m_keys->asked;
        return m_keys->key;
    }
    std::optional<QByteArray> obtainKey() override
    {
        ++m_keys->asked;
        if (!m_keys->key) {
            QByteArray key(32, Qt::Uninitialized);
            randombytes_buf(key.data(), 32);
            m_keys->key = key;
        }
        return m_keys->key;
    }

private:
    std::shared_ptr<FakeKeys> m_keys;
};

// One "user": every instance made from the same keys reads the others' values.
struct User
{
    std::shared_ptr<FakeKeys> keys = std::make_shared<FakeKeys>();
    std::unique_ptr<PasswordProtection> protection() const
    {
        std::vector<std::unique_ptr<KeyStore>> stores;
        stores.push_back(std::make_unique<FakeStore>(keys));
        return std::make_unique<PasswordProtection>(std::move(stores));
    }
};

const QString Utf8 = QStringLiteral("UTF-8");

SessionSettings makeSettings(const char *collect, const char *list, const char *message,
                             const char *log, const QString &user, const QString &password)
{
    return {QString::fromLatin1(collect), QString::fromLatin1(message), QString::fromLatin1(list),
            QString::fromLatin1(log), user, password};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QString field(const SessionSettings &s, const QString &name)
{
    if (name == u"collectSpeed") return s.collectSpeed;
    if (name == u"messageSpeed") return s.messageSpeed;
    if (name == u"autoSaveList") return s.autoSaveList;
    if (name == u"autoSaveLog") return s.autoSaveLog;
    if (name == u"blogUser") return s.blogUser;
    if (name == u"blogPassword") return s.blogPassword;
    return QStringLiteral("<no such field>");
}

void compareSettings(const SessionSettings &actual, const SessionSettings &expected)
{
    QCOMPARE(actual.collectSpeed, expected.collectSpeed);
    QCOMPARE(actual.messageSpeed, expected.messageSpeed);
    QCOMPARE(actual.autoSaveList, expected.autoSaveList);
    QCOMPARE(actual.autoSaveLog, expected.autoSaveLog);
    QCOMPARE(actual.blogUser, expected.blogUser);
    QCOMPARE(actual.blogPassword, expected.blogPassword);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path; // a config.ini of its own for every test function and row

private Q_SLOTS:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void init()
    {
        static int n = 0;
        m_path = m_dir.filePath(QStringLiteral("run%1/config/config.ini").arg(++n));
    }

    void loadsDefaults_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no config folder") << QStringLiteral("nothing") << QByteArray();
        QTest::newRow("no file") << QStringLiteral("folder") << QByteArray();
        QTest::newRow("empty file") << QStringLiteral("file") << QByteArray();
        QTest::newRow("other sections only") << QStringLiteral("file")
                                             << QByteArray("[other]\r\nspeed=1\r\nuser=x\r\n");
        QTest::newRow("sections without keys") << QStringLiteral("file")
                                               << QByteArray("[cj]\r\n[ly]\r\n[log]\r\n");
        QTest::newRow("folder in its place") << QStringLiteral("folder at path") << QByteArray();
        QTest::newRow("unreadable file") << QStringLiteral("unreadable")
                                         << QByteArray("[cj]\r\nspeed=1\r\n");
    }

    void loadsDefaults()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, content);
        if (setup == u"folder")
            QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        else if (setup == u"file" || setup == u"unreadable")
            writeFile(m_path, content);
        else if (setup == u"folder at path")
            QVERIFY(QDir().mkpath(m_path));
        if (setup == u"unreadable") {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(QFile::setPermissions(m_path, {}));
        }

        User user;
        const LoadedSettings loaded = loadSettings(m_path, Utf8, *user.protection());
        compareSettings(loaded.settings, makeSettings("2", "1", "2", "1", QStringLiteral("username"), {}));
        QCOMPARE(loaded.unreadablePassword, std::nullopt);
        QCOMPARE(user.keys->asked, 0); // nothing protected: the key store is left alone
    }

    void loadsValuesExactly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const char *content, const char *f, const QString &e) {
            QTest::newRow(name) << QByteArray(content) << QString::fromLatin1(f) << e;
        };
        row("cj speed 1", "[cj]\r\nspeed=1\r\n", "collectSpeed", QStringLiteral("1"));
        row("cj speed 2", "[cj]\r\nspeed=2\r\n", "collectSpeed", QStringLiteral("2"));
        row("cj speed 3", "[cj]\r\nspeed=3\r\n", "collectSpeed", QStringLiteral("3"));
        row("cj speed 7", "[cj]\r\nspeed=7\r\n", "collectSpeed", QStringLiteral("3"));
        row("cj speed empty", "[cj]\r\nspeed=\r\n", "collectSpeed", QStringLiteral("3"));
        row("cj speed 01", "[cj]\r\nspeed=01\r\n", "collectSpeed", QStringLiteral("3"));
        row("cj speed absent", "[cj]\r\nautosavelist=1\r\n", "collectSpeed", QStringLiteral("2"));
        row("cj speed is not ly speed", "[cj]\r\nspeed=1\r\n[ly]\r\nspeed=7\r\n", "collectSpeed",
            QStringLiteral("1"));
        row("ly speed 1", "[ly]\r\nspeed=1\r\n", "messageSpeed", QStringLiteral("1"));
        row("ly speed 9", "[cj]\r\nspeed=1\r\n[ly]\r\nspeed=9\r\n", "messageSpeed", QStringLiteral("3"));
        row("ly speed absent", "[cj]\r\nspeed=1\r\n", "messageSpeed", QStringLiteral("2"));
        row("autosavelist 1", "[cj]\r\nautosavelist=1\r\n", "autoSaveList", QStringLiteral("1"));
        row("autosavelist 0", "[cj]\r\nautosavelist=0\r\n", "autoSaveList", QStringLiteral("0"));
        row("autosavelist yes", "[cj]\r\nautosavelist=yes\r\n", "autoSaveList", QStringLiteral("0"));
        row("autosavelist true", "[cj]\r\nautosavelist=true\r\n", "autoSaveList", QStringLiteral("0"));
        row("autosavelist empty", "[cj]\r\nautosavelist=\r\n", "autoSaveList", QStringLiteral("0"));
        row("autosavelist absent", "[cj]\r\nspeed=1\r\n", "autoSaveList", QStringLiteral("1"));
        row("autosavelog 0", "[log]\r\nautosavelog=0\r\n", "autoSaveLog", QStringLiteral("0"));
        row("autosavelog TRUE", "[log]\r\nautosavelog=TRUE\r\n", "autoSaveLog", QStringLiteral("0"));
        row("autosavelog absent", "[log]\r\n", "autoSaveLog", QStringLiteral("1"));
        row("autosavelog in cj", "[cj]\r\nautosavelog=0\r\n", "autoSaveLog", QStringLiteral("1"));
        row("user", "[ly]\r\nuser=bob\r\n", "blogUser", QStringLiteral("bob"));
        row("user chinese", "[ly]\r\nuser=\xe5\xbc\xa0\xe4\xb8\x89\r\n", "blogUser",
            QStringLiteral("张三"));
        row("user empty", "[ly]\r\nuser=\r\n", "blogUser", QString());
        row("user absent", "[ly]\r\nspeed=1\r\n", "blogUser", QStringLiteral("username"));
        row("pwd legacy plain", "[ly]\r\npwd=old pass\r\n", "blogPassword", QStringLiteral("old pass"));
        row("pwd absent", "[ly]\r\nuser=bob\r\n", "blogPassword", QString());
    }

    void loadsValuesExactly()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        writeFile(m_path, content);
        User user;
        const LoadedSettings loaded = loadSettings(m_path, Utf8, *user.protection());
        QCOMPARE(::field(loaded.settings, field), expected);
        QCOMPARE(loaded.unreadablePassword, std::nullopt);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QString>("collect");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("userBytes");
        const auto row = [](const char *name, const QString &codePage, const char *collect,
                            const char *list, const char *message, const char *log,
                            const QString &user, const QString &password, const QByteArray &userBytes) {
            QTest::newRow(name) << codePage << QString::fromLatin1(collect) << QString::fromLatin1(list)
                                << QString::fromLatin1(message) << QString::fromLatin1(log) << user
                                << password << userBytes;
        };
        row("utf-8", Utf8, "1", "0", "3", "0", QStringLiteral("张三"), QStringLiteral("p\"w'd 密码"),
            QByteArray("user=\xe5\xbc\xa0\xe4\xb8\x89\r\n"));
        row("gbk", QStringLiteral("GBK"), "3", "1", "1", "1", QStringLiteral("张三"),
            QStringLiteral("春天"), QByteArray("user=\xd5\xc5\xc8\xfd\r\n"));
        row("no password", Utf8, "2", "0", "2", "1", QStringLiteral("bob"), QString(),
            QByteArray("user=bob\r\n"));
    }

    void roundTrip()
    {
        QFETCH(QString, codePage);
        QFETCH(QString, collect);
        QFETCH(QString, list);
        QFETCH(QString, message);
        QFETCH(QString, log);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, userBytes);
        const SessionSettings settings{collect, message, list, log, user, password};

        User me;
        saveSettings(m_path, settings, codePage, *me.protection());
        QVERIFY(readFile(m_path).contains(userBytes));
        const LoadedSettings loaded = loadSettings(m_path, codePage, *me.protection());
        compareSettings(loaded.settings, settings);
        QCOMPARE(loaded.unreadablePassword, std::nullopt);
    }

    // Closing without changes rewrites what was loaded; a plain old password gets protected.
    void loadThenSaveKeepsValues_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::newRow("plain") << QStringLiteral("old pass");
        // Starts like a protected value, but without the ':' it is a password of its own.
        QTest::newRow("plain with the tag's letters") << QStringLiteral("qm1abcd");
    }

    void loadThenSaveKeepsValues()
    {
        QFETCH(QString, oldPassword);
        writeFile(m_path, "[cj]\r\nspeed=1\r\nautosavelist=0\r\n[ly]\r\nspeed=3\r\nuser=bob\r\n"
                          "pwd="
                              + oldPassword.toUtf8() + "\r\n[log]\r\nautosavelog=0\r\n");
        User me;
        const LoadedSettings loaded = loadSettings(m_path, Utf8, *me.protection());
        QCOMPARE(loaded.settings.blogPassword, oldPassword);
        QCOMPARE(loaded.unreadablePassword, std::nullopt);
        saveSettings(m_path, loaded.settings, Utf8, *me.protection(), loaded.unreadablePassword);

        const QByteArray bytes = readFile(m_path);
        QVERIFY(!bytes.contains(oldPassword.toUtf8()));
        const storage::IniFile ini(QString::fromUtf8(bytes));
        QCOMPARE(ini.value(QStringLiteral("cj"), QStringLiteral("speed")), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("cj"), QStringLiteral("autosavelist")), QStringLiteral("0"));
        QCOMPARE(ini.value(QStringLiteral("ly"), QStringLiteral("speed")), QStringLiteral("3"));
        QCOMPARE(ini.value(QStringLiteral("ly"), QStringLiteral("user")), QStringLiteral("bob"));
        QCOMPARE(ini.value(QStringLiteral("log"), QStringLiteral("autosavelog")), QStringLiteral("0"));
        const QString pwd = ini.value(QStringLiteral("ly"), QStringLiteral("pwd")).value_or(QString());
        QVERIFY2(pwd.startsWith(QLatin1String("qm1s:")), qPrintable(pwd));
        compareSettings(loadSettings(m_path, Utf8, *me.protection()).settings, loaded.settings);
    }

    void savesIntoExistingFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("keys present") << QByteArray(
            "; settings of the tool\r\n"
            "[window]\r\n"
            "left=10\r\n"
            "title=\xe9\x87\x87\xe9\x9b\x86\r\n"
            "[cj]\r\n"
            "speed=1\r\n"
            "; kept comment\r\n"
            "autosavelist=1\r\n"
            "extra=keep me\r\n"
            "[ly]\r\n"
            "speed=2\r\n"
            "user=old\r\n"
            "pwd=oldvalue\r\n"
            "note=a ; b\r\n"
            "[log]\r\n"
            "autosavelog=1\r\n"
            "[tail]\r\n"
            "speed=9\r\n") << QByteArray("; settings of the tool\r\n"
                                         "[window]\r\n"
                                         "left=10\r\n"
                                         "title=\xe9\x87\x87\xe9\x9b\x86\r\n"
                                         "[cj]\r\n"
                                         "speed=3\r\n"
                                         "; kept comment\r\n"
                                         "autosavelist=0\r\n"
                                         "extra=keep me\r\n"
                                         "[ly]\r\n"
                                         "speed=1\r\n"
                                         "user=\xe6\x96\xb0\xe7\x94\xa8\xe6\x88\xb7\r\n"
                                         "pwd=qm1s:KEPT\r\n"
                                         "note=a ; b\r\n"
                                         "[log]\r\n"
                                         "autosavelog=0\r\n"
                                         "[tail]\r\n"
                                         "speed=9\r\n");
        QTest::newRow("keys missing") << QByteArray(
            "[cj]\r\n"
            "other=1\r\n"
            "[ly]\r\n"
            "user=old\r\n"
            "[extra]\r\n"
            "k=v\r\n") << QByteArray("[cj]\r\n"
                                     "other=1\r\n"
                                     "speed=3\r\n"
                                     "autosavelist=0\r\n"
                                     "[ly]\r\n"
                                     "user=\xe6\x96\xb0\xe7\x94\xa8\xe6\x88\xb7\r\n"
                                     "speed=1\r\n"
                                     "pwd=qm1s:KEPT\r\n"
                                     "[extra]\r\n"
                                     "k=v\r\n"
                                     "[log]\r\n"
                                     "autosavelog=0\r\n");
    }

    void savesIntoExistingFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        writeFile(m_path, before);
        User me;
        saveSettings(m_path, makeSettings("3", "0", "1", "0", QStringLiteral("新用户"), QStringLiteral("typed")),
                     Utf8, *me.protection(), QStringLiteral("qm1s:KEPT"));
        QCOMPARE(readFile(m_path), after);
    }

    void newFileLayout_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("pwdPattern");
        QTest::newRow("empty password") << QString() << QString();
        QTest::newRow("password") << QStringLiteral("x") << QStringLiteral("qm1s:[A-Za-z0-9+/]+=*");
    }

    void newFileLayout()
    {
        QFETCH(QString, password);
        QFETCH(QString, pwdPattern);
        User me;
        saveSettings(m_path, makeSettings("1", "0", "3", "1", QStringLiteral("bob"), password), Utf8,
                     *me.protection());
        const QRegularExpression layout(
            QStringLiteral("\\A")
            + QRegularExpression::escape(QStringLiteral("[cj]\r\nspeed=1\r\nautosavelist=0\r\n"
                                                        "[ly]\r\nspeed=3\r\nuser=bob\r\npwd="))
            + pwdPattern
            + QRegularExpression::escape(QStringLiteral("\r\n[log]\r\nautosavelog=1\r\n"))
            + QStringLiteral("\\z"));
        const QString text = QString::fromUtf8(readFile(m_path));
        QVERIFY2(layout.match(text).hasMatch(), qPrintable(text));
    }

    void passwordIsNotInTheFile_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::newRow("utf-8") << Utf8;
        QTest::newRow("gbk") << QStringLiteral("GBK");
    }

    void passwordIsNotInTheFile()
    {
        QFETCH(QString, codePage);
        const QString password = QStringLiteral("Tr0ub4dor&3 密码");
        User me;
        saveSettings(m_path, makeSettings("2", "1", "2", "1", QStringLiteral("bob"), password),
                     codePage, *me.protection());
        const QByteArray bytes = readFile(m_path);
        QVERIFY(!bytes.contains("Tr0ub4dor"));
        QVERIFY(!bytes.contains(password.toUtf8()));
        QVERIFY(!bytes.contains(password.toUtf8().toBase64()));
        QVERIFY(!bytes.contains(QByteArray("Tr0ub4dor").toBase64()));

        // Only this user's key opens it.
        User someoneElse;
        const LoadedSettings theirs = loadSettings(m_path, codePage, *someoneElse.protection());
        QCOMPARE(theirs.settings.blogPassword, QString());
        QVERIFY(theirs.unreadablePassword.has_value());
        QCOMPARE(loadSettings(m_path, codePage, *me.protection()).settings.blogPassword, password);
    }

    void unreadablePasswordIsWrittenBack()
    {
        User owner;
        saveSettings(m_path, makeSettings("2", "1", "2", "1", QStringLiteral("bob"), QStringLiteral("secret")),
                     Utf8, *owner.protection());
        const QString stored = storage::IniFile(QString::fromUtf8(readFile(m_path)))
                                   .value(QStringLiteral("ly"), QStringLiteral("pwd"))
                                   .value_or(QString());

        User other;
        const LoadedSettings loaded = loadSettings(m_path, Utf8, *other.protection());
        QCOMPARE(loaded.settings.blogPassword, QString());
        QCOMPARE(loaded.unreadablePassword, std::optional(stored));
        QCOMPARE(other.keys->key, std::nullopt); // reading made no key

        SessionSettings edited = loaded.settings;
        edited.collectSpeed = QStringLiteral("1");
        saveSettings(m_path, edited, Utf8, *other.protection(), loaded.unreadablePassword);
        QVERIFY(readFile(m_path).contains(QByteArray("pwd=") + stored.toLatin1() + "\r\n"));

        const LoadedSettings back = loadSettings(m_path, Utf8, *owner.protection());
        QCOMPARE(back.settings.blogPassword, QStringLiteral("secret"));
        QCOMPARE(back.settings.collectSpeed, QStringLiteral("1"));
    }

    void createsMissingConfigFolder()
    {
        QVERIFY(!QFileInfo::exists(QFileInfo(m_path).path()));
        User me;
        const SessionSettings settings = makeSettings("3", "0", "1", "0", QStringLiteral("bob"), {});
        saveSettings(m_path, settings, Utf8, *me.protection());
        QVERIFY(QFileInfo(m_path).isFile());
        compareSettings(loadSettings(m_path, Utf8, *me.protection()).settings, settings);
    }

    void unwritablePlace_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("folder in place of config.ini") << QStringLiteral("config/config.ini");
        QTest::newRow("file in place of config folder") << QStringLiteral("config");
    }

    void unwritablePlace()
    {
        QFETCH(QString, blocker);
        const QString run = QFileInfo(QFileInfo(m_path).path()).path();
        if (blocker.endsWith(u".ini"))
            QVERIFY(QDir().mkpath(m_path));
        else
            writeFile(run + u'/' + blocker, "[cj]\r\n");
        const QByteArray before = readFile(run + QStringLiteral("/config"));

        const QString working = QDir::currentPath();
        QVERIFY(QDir::setCurrent(run)); // a relative path must still be reported in full
        User me;
        try {
            saveSettings(QStringLiteral("config/config.ini"),
                         makeSettings("2", "1", "2", "1", QStringLiteral("bob"), QStringLiteral("pw")),
                         Utf8, *me.protection());
            QDir::setCurrent(working);
            QFAIL("the save succeeded");
        } catch (const StorageError &error) {
            QDir::setCurrent(working);
            QCOMPARE(error.message(), QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath()));
        }
        QCOMPARE(readFile(run + QStringLiteral("/config")), before);
        QCOMPARE(QFileInfo(m_path).isDir(), blocker.endsWith(u".ini"));
    }

    // config.ini as a link: a save goes where the link points, making its target when that is
    // missing, and the link stays; a link that leads nowhere a file can be made is refused.
    void savesThroughLink_data()
    {
        QTest::addColumn<QStringList>("links"); // config.ini -> links[0] -> links[1] ...
        QTest::addColumn<QByteArray>("before"); // what the last one holds; null: nothing there
        QTest::addColumn<bool>("written");
        QTest::newRow("to nothing") << QStringList{u"real.ini"_s} << QByteArray() << true;
        QTest::newRow("to nothing, absolute") << QStringList{u"<abs>real.ini"_s} << QByteArray() << true;
        QTest::newRow("to a link to nothing") << QStringList{u"middle.ini"_s, u"real.ini"_s} << QByteArray() << true;
        QTest::newRow("to a file") << QStringList{u"real.ini"_s} << QByteArray("[other]\r\nkeep=1\r\n") << true;
        QTest::newRow("into a missing folder") << QStringList{u"gone/real.ini"_s} << QByteArray() << false;
        QTest::newRow("to itself") << QStringList{u"config.ini"_s} << QByteArray() << false;
        QTest::newRow("loop of two") << QStringList{u"other.ini"_s, u"config.ini"_s} << QByteArray() << false;
    }

    void savesThroughLink()
    {
        QFETCH(QStringList, links);
        QFETCH(QByteArray, before);
        QFETCH(bool, written);
        const QString folder = QFileInfo(m_path).path();
        QVERIFY(QDir().mkpath(folder));
        QString from = m_path;
        QStringList made;
        for (QString to : links) {
            if (to.startsWith(u"<abs>"))
                to = folder + u'/' + to.mid(5);
            made.append(from);
            if (!QFileInfo(from).isSymLink())
                QCOMPARE(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(from).constData()), 0);
            from = QDir(folder).absoluteFilePath(to);
        }
        const QString last = from;
        if (!before.isNull())
            writeFile(last, before);
        QMap<QString, QString> targets;
        for (const QString &link : made)
            targets[link] = QFile::symLinkTarget(link);

        User me;
        const SessionSettings settings = makeSettings("3", "0", "1", "0", u"bob"_s, u"pw"_s);
        if (written) {
            try {
                saveSettings(m_path, settings, Utf8, *me.protection());
            } catch (const StorageError &error) {
                QFAIL(qPrintable(u"the save failed: "_s + error.message()));
            }
            QVERIFY(QFileInfo(last).isFile() && !QFileInfo(last).isSymLink());
            compareSettings(loadSettings(last, Utf8, *me.protection()).settings, settings);
            compareSettings(loadSettings(m_path, Utf8, *me.protection()).settings, settings);
            if (!before.isNull())
                QVERIFY(readFile(last).startsWith(before));
        } else {
            try {
                saveSettings(m_path, settings, Utf8, *me.protection());
                QFAIL("the save succeeded");
            } catch (const StorageError &error) {
                QCOMPARE(error.message(), u"Unable to write to "_s + QDir::toNativeSeparators(m_path));
            }
            QVERIFY(!QFileInfo::exists(folder + u"/gone"_s));
        }
        // The links are as they were, and nothing else appeared beside them.
        for (const QString &link : made) {
            QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(link));
            QCOMPARE(QFile::symLinkTarget(link), targets[link]);
        }
        QStringList entries;
        for (const QString &path : written ? made + QStringList{last} : made)
            if (QFileInfo(path).path() == folder)
                entries.append(QFileInfo(path).fileName());
        entries.removeDuplicates();
        entries.sort();
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                        QDir::Name),
                 entries);
    }

    void unreadableFileIsNotReplaced()
    {
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        const QByteArray content("[other]\r\nkeep=1\r\n");
        writeFile(m_path, content);
        QVERIFY(QFile::setPermissions(m_path, {}));
        User me;
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 saveSettings(m_path, makeSettings("2", "1", "2", "1", QStringLiteral("bob"), {}),
                                              Utf8, *me.protection()));
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(readFile(m_path), content);
    }
};

QUILLMERE_TEST_MAIN(TestSettings)
#include "test_settings.moc"
