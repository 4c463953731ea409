// The settings as config.ini holds them: what a load gives, what a save writes, the password
// never in the clear.

#include "storage/IniFile.h"
#include "storage/PasswordProtection.h"
#include "storage/Settings.h"
#include "storage/StorageError.h"

#include "support/SettingsFixture.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <sodium.h>
#include <unistd.h>

using storage::LoadedSettings;
using storage::SessionSettings;
using namespace Qt::StringLiterals;

namespace {

// Lets a data row name the setting it checks. An unknown name gives a text that no row expects, so
// a misspelt row fails instead of passing.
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

} // namespace

// Each test writes or finds a config.ini at m_path and goes through loadSettings and saveSettings
// with a User's protection. Two User objects stand for two people: what one protects, the other
// cannot open, so a test that reads a password back must keep the same User for both calls.
class TestSettings : public QObject
{
    Q_OBJECT

private:
    FreshConfigPaths m_paths;
    QString m_path;

private Q_SLOTS:
    // sodium_init() gives 0 the first time, 1 when the library is already set up and -1 on
    // failure, so both 0 and 1 pass.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // Qt Test calls init() before each data row, so a row never sees the file or folder an earlier
    // one left.
    void init() { m_path = m_paths.next(); }

    // The setup column says what stands at the path. The content column is used only by "file" and
    // "unreadable"; the other setups ignore it.
    void loadsDefaults_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no config folder") << QStringLiteral("nothing") << QByteArray();
        QTest::newRow("no file") << QStringLiteral("folder") << QByteArray();
        QTest::newRow("empty file") << QStringLiteral("file") << QByteArray();
        // The keys have familiar names but sit in a foreign section, so speed=1 and user=x must
        // not be taken up.
        QTest::newRow("other sections only") << QStringLiteral("file")
                                             << QByteArray("[other]\r\nspeed=1\r\nuser=x\r\n");
        QTest::newRow("sections without keys") << QStringLiteral("file")
                                               << QByteArray("[cj]\r\n[ly]\r\n[log]\r\n");
        QTest::newRow("folder in its place") << QStringLiteral("folder at path") << QByteArray();
        // The content differs from the defaults on purpose: if it were read after all, the collect
        // speed would be 1 instead of 2.
        QTest::newRow("unreadable file") << QStringLiteral("unreadable")
                                         << QByteArray("[cj]\r\nspeed=1\r\n");
    }

    void loadsDefaults()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, content);
        // "nothing" matches no branch, so even the parent folder is left as m_paths.next() gave
        // it.
        if (setup == u"folder")
            QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        else if (setup == u"file" || setup == u"unreadable")
            writeFile(m_path, content);
        else if (setup == u"folder at path")
            QVERIFY(QDir().mkpath(m_path));
        if (setup == u"unreadable") {
            // Root passes over permission bits, so the file would be read and the row would fail
            // for no good reason.
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(QFile::setPermissions(m_path, {}));
        }

        User user;
        const LoadedSettings loaded = loadSettings(m_path, Utf8, *user.protection());
        // makeSettings takes the values in file order: collect speed, save list, message speed,
        // save log, user, password. The defaults are therefore both speeds 2, both switches 1, the
        // user "username" and an empty password.
        compareSettings(loaded.settings, makeSettings("2", "1", "2", "1", QStringLiteral("username"), {}));
        QCOMPARE(loaded.unreadablePassword, std::nullopt);
        QCOMPARE(user.keys->asked, 0); // nothing protected: the key store is left alone
    }

    // The rows keep three cases apart for a key: absent, present with a known value, and present
    // with anything else. An absent key gives the default, while an odd value gives a fallback
    // that is not the default.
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
        // A speed that is present but neither 1 nor 2 loads as 3, whereas an absent one loads as
        // 2.
        row("cj speed 7", "[cj]\r\nspeed=7\r\n", "collectSpeed", QStringLiteral("3"));
        row("cj speed empty", "[cj]\r\nspeed=\r\n", "collectSpeed", QStringLiteral("3"));
        // The value counts as text, not as a number: "01" is not "1" and so falls to 3.
        row("cj speed 01", "[cj]\r\nspeed=01\r\n", "collectSpeed", QStringLiteral("3"));
        row("cj speed absent", "[cj]\r\nautosavelist=1\r\n", "collectSpeed", QStringLiteral("2"));
        // Both sections have a key called speed. Mixing them up would give 3 here, from the 7
        // under [ly].
        row("cj speed is not ly speed", "[cj]\r\nspeed=1\r\n[ly]\r\nspeed=7\r\n", "collectSpeed",
            QStringLiteral("1"));
        row("ly speed 1", "[ly]\r\nspeed=1\r\n", "messageSpeed", QStringLiteral("1"));
        row("ly speed 9", "[cj]\r\nspeed=1\r\n[ly]\r\nspeed=9\r\n", "messageSpeed", QStringLiteral("3"));
        row("ly speed absent", "[cj]\r\nspeed=1\r\n", "messageSpeed", QStringLiteral("2"));
        row("autosavelist 1", "[cj]\r\nautosavelist=1\r\n", "autoSaveList", QStringLiteral("1"));
        row("autosavelist 0", "[cj]\r\nautosavelist=0\r\n", "autoSaveList", QStringLiteral("0"));
        // Only the exact text "1" switches a flag on. Words such as yes and true, and an empty
        // value, give 0, but a missing key gives 1.
        row("autosavelist yes", "[cj]\r\nautosavelist=yes\r\n", "autoSaveList", QStringLiteral("0"));
        row("autosavelist true", "[cj]\r\nautosavelist=true\r\n", "autoSaveList", QStringLiteral("0"));
        row("autosavelist empty", "[cj]\r\nautosavelist=\r\n", "autoSaveList", QStringLiteral("0"));
        row("autosavelist absent", "[cj]\r\nspeed=1\r\n", "autoSaveList", QStringLiteral("1"));
        row("autosavelog 0", "[log]\r\nautosavelog=0\r\n", "autoSaveLog", QStringLiteral("0"));
        row("autosavelog TRUE", "[log]\r\nautosavelog=TRUE\r\n", "autoSaveLog", QStringLiteral("0"));
        row("autosavelog absent", "[log]\r\n", "autoSaveLog", QStringLiteral("1"));
        // The key stands in the wrong section, so its 0 is ignored and the default 1 holds.
        row("autosavelog in cj", "[cj]\r\nautosavelog=0\r\n", "autoSaveLog", QStringLiteral("1"));
        row("user", "[ly]\r\nuser=bob\r\n", "blogUser", QStringLiteral("bob"));
        row("user chinese", "[ly]\r\nuser=\xe5\xbc\xa0\xe4\xb8\x89\r\n", "blogUser",
            QStringLiteral("张三"));
        // An empty name is a value of its own and stays empty; only a missing key brings the
        // "username" placeholder.
        row("user empty", "[ly]\r\nuser=\r\n", "blogUser", QString());
        row("user absent", "[ly]\r\nspeed=1\r\n", "blogUser", QStringLiteral("username"));
        // A value without the protection tag is taken as the password itself, with its inner space
        // kept, and is not reported as unreadable.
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
        // The fetched variable hides the helper of the same name, so the call needs the leading
        // colons.
        QCOMPARE(::field(loaded.settings, field), expected);
        QCOMPARE(loaded.unreadablePassword, std::nullopt);
    }

    // The userBytes column holds the raw line expected in the file. The same two characters take
    // six bytes in UTF-8 and four in GBK, so it shows which code page was really used.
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
        // The password mixes a double quote, an apostrophe, a space and Chinese characters, which
        // have to come back unchanged.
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
        // The struct's own order differs from the columns and from makeSettings: the message speed
        // comes before the list switch. Both are plain strings, so swapping them would still
        // compile.
        const SessionSettings settings{collect, message, list, log, user, password};

        User me;
        saveSettings(m_path, settings, codePage, *me.protection());
        // Checked on the bytes because a save and a load that shared the same wrong code page
        // would still agree with each other.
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
        // The load found nothing unreadable, so the last argument is empty and the save protects
        // blogPassword itself.
        saveSettings(m_path, loaded.settings, Utf8, *me.protection(), loaded.unreadablePassword);

        const QByteArray bytes = readFile(m_path);
        QVERIFY(!bytes.contains(oldPassword.toUtf8()));
        // The file is parsed directly because loadSettings would hide a lost key behind its
        // default: a dropped autosavelog, for one, would load as 1.
        const storage::IniFile ini(QString::fromUtf8(bytes));
        QCOMPARE(ini.value(QStringLiteral("cj"), QStringLiteral("speed")), QStringLiteral("1"));
        QCOMPARE(ini.value(QStringLiteral("cj"), QStringLiteral("autosavelist")), QStringLiteral("0"));
        QCOMPARE(ini.value(QStringLiteral("ly"), QStringLiteral("speed")), QStringLiteral("3"));
        QCOMPARE(ini.value(QStringLiteral("ly"), QStringLiteral("user")), QStringLiteral("bob"));
        QCOMPARE(ini.value(QStringLiteral("log"), QStringLiteral("autosavelog")), QStringLiteral("0"));
        const QString pwd = ini.value(QStringLiteral("ly"), QStringLiteral("pwd")).value_or(QString());
        // The full tag with its colon is required, so "qm1abcd" written back unprotected would
        // fail here as well.
        QVERIFY2(pwd.startsWith(QLatin1String("qm1s:")), qPrintable(pwd));
        compareSettings(loadSettings(m_path, Utf8, *me.protection()).settings, loaded.settings);
    }

    // Each row gives a whole file before and after the same save, so comments, foreign keys, line
    // order and line ends are checked along with the values.
    void savesIntoExistingFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The six known values change in place. Everything between them stays, including speed=9
        // under [tail], which shares its name with a known key but not its section.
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
        // Missing keys go to the end of their own section, ahead of the next heading: [ly] keeps
        // its user line first and gains speed and pwd after it. The missing [log] section is added
        // at the end of the file.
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
        // Both a typed password and a kept protected value are passed, and the kept one wins: it
        // is written as it stands. Being fixed text, it also lets the whole file be compared byte
        // for byte.
        saveSettings(m_path, makeSettings("3", "0", "1", "0", QStringLiteral("新用户"), QStringLiteral("typed")),
                     Utf8, *me.protection(), QStringLiteral("qm1s:KEPT"));
        QCOMPARE(readFile(m_path), after);
    }

    void newFileLayout_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("pwdPattern");
        // An empty password is written as a bare "pwd=" with no tag after it.
        QTest::newRow("empty password") << QString() << QString();
        // A protected value is the tag, then base64 text with optional padding; the exact
        // characters are left open.
        QTest::newRow("password") << QStringLiteral("x") << QStringLiteral("qm1s:[A-Za-z0-9+/]+=*");
    }

    void newFileLayout()
    {
        QFETCH(QString, password);
        QFETCH(QString, pwdPattern);
        User me;
        saveSettings(m_path, makeSettings("1", "0", "3", "1", QStringLiteral("bob"), password), Utf8,
                     *me.protection());
        // The fixed parts are escaped because "[cj]" would otherwise mean one character, c or j.
        // The \A and \z anchors make the pattern cover the whole text, and unlike $, \z does not
        // overlook an extra newline at the end.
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
        // The ASCII start has the same bytes in UTF-8 and GBK, so searching for it works for both
        // rows. The checks on the whole password use its UTF-8 bytes, and the Chinese part would
        // look different in a GBK file.
        const QString password = QStringLiteral("Tr0ub4dor&3 密码");
        User me;
        saveSettings(m_path, makeSettings("2", "1", "2", "1", QStringLiteral("bob"), password),
                     codePage, *me.protection());
        const QByteArray bytes = readFile(m_path);
        QVERIFY(!bytes.contains("Tr0ub4dor"));
        QVERIFY(!bytes.contains(password.toUtf8()));
        QVERIFY(!bytes.contains(password.toUtf8().toBase64()));
        // Nine bytes make exactly twelve base64 characters without padding, so this text would
        // also begin the base64 of the whole password, whichever code page it was in.
        QVERIFY(!bytes.contains(QByteArray("Tr0ub4dor").toBase64()));

        // Only this user's key opens it.
        User someoneElse;
        // A password that cannot be opened does not fail the load. It comes back empty, with the
        // stored text handed over separately.
        const LoadedSettings theirs = loadSettings(m_path, codePage, *someoneElse.protection());
        QCOMPARE(theirs.settings.blogPassword, QString());
        QVERIFY(theirs.unreadablePassword.has_value());
        QCOMPARE(loadSettings(m_path, codePage, *me.protection()).settings.blogPassword, password);
    }

    // One user saves a password, a second user loads and saves the same file, and the first must
    // still be able to open it. The second save has to carry the protected text through untouched,
    // since that user cannot recreate it.
    void unreadablePasswordIsWrittenBack()
    {
        User owner;
        saveSettings(m_path, makeSettings("2", "1", "2", "1", QStringLiteral("bob"), QStringLiteral("secret")),
                     Utf8, *owner.protection());
        // Taken from the file itself, as this exact text must come out of the other user's load
        // and go back in with the save.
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
        // blogPassword is empty here. Without the last argument the save would write an empty pwd
        // and the owner's password would be lost.
        saveSettings(m_path, edited, Utf8, *other.protection(), loaded.unreadablePassword);
        // The line end is part of the match, so extra characters after the stored value would be
        // noticed.
        QVERIFY(readFile(m_path).contains(QByteArray("pwd=") + stored.toLatin1() + "\r\n"));

        const LoadedSettings back = loadSettings(m_path, Utf8, *owner.protection());
        QCOMPARE(back.settings.blogPassword, QStringLiteral("secret"));
        // The speed was 2 in the first save, so 1 proves that the second save did rewrite the
        // file.
        QCOMPARE(back.settings.collectSpeed, QStringLiteral("1"));
    }
};

QUILLMERE_TEST_MAIN(TestSettings)
#include "test_settings.moc"
