// Where a save of the settings goes: a missing folder made, a place that cannot take a file
// refused with its full path, through a link, never over a file it cannot read.

#include "storage/IniFile.h"
#include "storage/PasswordProtection.h"
#include "storage/Settings.h"
#include "storage/StorageError.h"

#include "support/SettingsFixture.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <sodium.h>
#include <unistd.h>

using storage::SessionSettings;
using storage::StorageError;
using namespace Qt::StringLiterals;

// Drives saveSettings() against real files and folders, then checks what is left on disk. init()
// fetches a path before each test function and each data row; the test builds an obstacle or a
// chain of links around it, saves, and either reads the settings back with loadSettings() or
// expects a StorageError. Refused saves are also checked for side effects: the blocker, the links
// and the old content have to be as they were before.
class TestSettingsPath : public QObject
{
    Q_OBJECT

private:
    FreshConfigPaths m_paths;
    QString m_path;

private Q_SLOTS:
    // sodium_init() returns 0 the first time, 1 when the library is already set up and -1 on
    // failure, so 1 has to pass too.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void init() { m_path = m_paths.next(); }

    void createsMissingConfigFolder()
    {
        // Without this check the test would also pass on a folder that was there before the save.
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
        // Two steps up from the file: <run>/config/config.ini gives <run>/config, then <run>.
        const QString run = QFileInfo(QFileInfo(m_path).path()).path();
        // The first row puts a folder where the file should go; the second puts a plain file where
        // the folder should go, so neither the folder nor config.ini can be made.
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
            // The working directory belongs to the whole process, so both outcomes restore it
            // before a check that may leave the function.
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
        // The folder of a link's target is not made, unlike a missing config folder on a plain
        // path.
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
        // Builds the chain one link per turn, with from as the place of the next link. For
        // middle.ini, real.ini: config.ini points to middle.ini, middle.ini to real.ini, and from
        // ends at real.ini, where the data is expected.
        for (QString to : links) {
            if (to.startsWith(u"<abs>"))
                to = folder + u'/' + to.mid(5);
            made.append(from);
            if (!QFileInfo(from).isSymLink())
                QCOMPARE(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(from).constData()), 0);
            // An absolute target comes back unchanged, a relative one is taken from the config
            // folder, as the system resolves it for a link lying there.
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
            // isFile() follows links, so the second half is needed to show that a real file stands
            // at the end.
            QVERIFY(QFileInfo(last).isFile() && !QFileInfo(last).isSymLink());
            compareSettings(loadSettings(last, Utf8, *me.protection()).settings, settings);
            compareSettings(loadSettings(m_path, Utf8, *me.protection()).settings, settings);
            // The foreign section has to stay in front byte for byte, with the saved settings
            // after it.
            if (!before.isNull())
                QVERIFY(readFile(last).startsWith(before));
        } else {
            try {
                saveSettings(m_path, settings, Utf8, *me.protection());
                QFAIL("the save succeeded");
            } catch (const StorageError &error) {
                // The message names the path the caller gave, not the target of the link.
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
        // After a refusal only the links may be there; after a save the final file joins them.
        for (const QString &path : written ? made + QStringList{last} : made)
            if (QFileInfo(path).path() == folder)
                entries.append(QFileInfo(path).fileName());
        entries.removeDuplicates();
        entries.sort();
        // Hidden brings out dot-named leftovers, and System is needed for links whose target does
        // not exist, which entryList() otherwise leaves out.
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
        // With no permissions the file cannot be opened, yet it could still be replaced by a
        // rename, which depends on the folder's permissions. A save that took the unreadable file
        // for an empty one could lose keep=1 that way.
        QVERIFY(QFile::setPermissions(m_path, {}));
        User me;
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 saveSettings(m_path, makeSettings("2", "1", "2", "1", QStringLiteral("bob"), {}),
                                              Utf8, *me.protection()));
        // Reading has to be allowed again before the content can be compared.
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(readFile(m_path), content);
    }
};

QUILLMERE_TEST_MAIN(TestSettingsPath)
#include "test_settings_path.moc"
