// The lists a program folder gets: the designed ones in the machine's code page where none are,
// and the user's own kept where they are.

#include "support/PackagingFiles.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include "packaging/DefaultLists.h"
#include "resources/DesignedLists.h"
#include "storage/CodePage.h"
#include "storage/StorageError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The same lists as Chinese Windows wrote them (code page 936).
const QByteArray GbkWords = QByteArray::fromHex(
    "ecfeecfd0d0ad1eec3dd0d0abfecc0d6b4f3b1bed3aa0d0accecccec0d0aced2b0aec4e30d0abdf1ccec0d0a");
const QByteArray GbkMessage = QByteArray::fromHex("cdc3c4eab4f3bcaa2dd7a3c4e3ccecccecbfaad0c47ea3a10d0a");

} // namespace

// Each test works in its own temporary program folder and compares raw file bytes rather than
// decoded text, so a wrong encoding or line ending fails as surely as a wrong word.
class TestPackagingLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFolderGetsTheDesignedLists_data()
    {
        // The code page is handed to writeMissingLists() by name, so both rows run alike on any
        // machine, whatever its locale; the other two columns are the exact bytes expected on
        // disk.
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QByteArray>("words");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("UTF-8") << "UTF-8" << Utf8Words << Utf8Message;
        QTest::newRow("GBK") << "GBK" << GbkWords << GbkMessage;
    }

    void newFolderGetsTheDesignedLists()
    {
        QFETCH(QString, codePage);
        QFETCH(QByteArray, words);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        const storage::ProgramFolder folder(dir.path()); // config/ not there yet
        // The result holds the paths of the files this call wrote. Both lists are missing here, so
        // it must hold two; a list that was already there is left out of it.
        const QStringList written = packaging::writeMissingLists(folder, codePage);
        QCOMPARE(written.size(), 2);
        QCOMPARE(readAll(folder.keywordFile()), words);
        QCOMPARE(readAll(folder.messageFile()), message);
    }

    // A user's own lists, even an empty file or a dangling link, are never replaced.
    void usersListsAreKept_data()
    {
        // No row sets wordsThere together with wordsAsDanglingLink: QFile::link() does not replace
        // an existing file, so the set-up itself would fail.
        QTest::addColumn<bool>("wordsThere");
        QTest::addColumn<bool>("messageThere");
        QTest::addColumn<bool>("wordsAsDanglingLink");
        QTest::newRow("keywords only") << true << false << false;
        QTest::newRow("message only") << false << true << false;
        QTest::newRow("both") << true << true << false;
        QTest::newRow("keywords a dangling link") << false << false << true;
    }

    void usersListsAreKept()
    {
        QFETCH(bool, wordsThere);
        QFETCH(bool, messageThere);
        QFETCH(bool, wordsAsDanglingLink);
        QTemporaryDir dir;
        const storage::ProgramFolder folder(dir.path());
        const QString words = folder.keywordFile();
        const QString message = folder.messageFile();
        // The link row needs the folder beforehand, since QFile::link() makes no parent folders.
        QDir().mkpath(folder.configFolder());
        if (wordsThere)
            write(words, QByteArray());
        if (messageThere)
            write(message, "mine\r\n");
        // The target gone.dic is never created. QFile::exists() follows links and says false for
        // such a path, so that check alone would take the user's list for missing.
        if (wordsAsDanglingLink)
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.dic")), words));

        const QStringList written = packaging::writeMissingLists(folder, QStringLiteral("UTF-8"));

        // Traced for "keywords only": wordsKept is true, so the result must lack the keyword path,
        // and messageThere is false, so it must contain the message path. For the dangling link
        // the outcome is the same, though no keyword file can be read.
        const bool wordsKept = wordsThere || wordsAsDanglingLink;
        QCOMPARE(written.contains(words), !wordsKept);
        QCOMPARE(written.contains(message), !messageThere);
        // A kept empty file must still be empty. For the link, the target must still be absent,
        // because writing through the link would have created gone.dic outside the config folder.
        if (wordsThere)
            QCOMPARE(readAll(words), QByteArray());
        else if (wordsAsDanglingLink)
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone.dic"))));
        else
            QCOMPARE(readAll(words), Utf8Words);
        QCOMPARE(readAll(message), messageThere ? QByteArray("mine\r\n") : Utf8Message);
    }

    void unwritableFolderFails()
    {
        QTemporaryDir dir;
        const storage::ProgramFolder folder(dir.path());
        // A plain file at the folder's path stops the folder from being made even for root, which
        // a read-only permission would not do.
        write(folder.configFolder(), "a file where the folder should be");
        QVERIFY_THROWS_EXCEPTION(storage::StorageError,
                                 packaging::writeMissingLists(folder, QStringLiteral("UTF-8")));
    }

    // The shipped lists are what the window shows when it has none: a window left with its
    // designed contents writes the same bytes at close.
    void shippedListsAreTheWindowsDesign()
    {
        WindowFixture f;
        f.removeConfig(storage::KeywordFileName);
        f.removeConfig(storage::MessageFileName);
        Notice error;
        // The answer is set up before open(), because the notice about the missing lists comes up
        // while the window is opening.
        answerNextNotice(&error);
        TForm4 *w = f.open(false, false);
        QVERIFY(error.shown);
        // Writes the lists straight from the untouched window, so the bytes compared below come
        // from the window's own contents and its own writing code, not from writeMissingLists().
        w->writetxt();

        QTemporaryDir dir;
        const storage::ProgramFolder shipped(dir.path());
        packaging::writeMissingLists(shipped, QStringLiteral("UTF-8"));
        QCOMPARE(f.readConfig(storage::KeywordFileName), readAll(shipped.keywordFile()));
        QCOMPARE(f.readConfig(storage::MessageFileName), readAll(shipped.messageFile()));
    }

    void toolWritesOnlyWhatIsMissing()
    {
        QTemporaryDir dir;
        const storage::ProgramFolder folder(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool is given only the folder, so the code page has to come from its environment.
        // Fixing the locale makes the UTF-8 bytes the right expectation on every machine.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

        Run first = run(QStringLiteral(QUILLMERE_WRITE_LISTS), {dir.path()}, env);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(readAll(folder.keywordFile()), Utf8Words);
        QCOMPARE(readAll(folder.messageFile()), Utf8Message);

        // One list edited and one removed lets a single run show both outcomes: the output must
        // name msg.dic and stay silent about words.dic.
        write(folder.keywordFile(), "edited\r\n");
        QFile::remove(folder.messageFile());
        Run second = run(QStringLiteral(QUILLMERE_WRITE_LISTS), {dir.path()}, env);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(!second.out.contains("words.dic"));
        QVERIFY(second.out.contains("msg.dic"));
        QCOMPARE(readAll(folder.keywordFile()), QByteArray("edited\r\n"));
        QCOMPARE(readAll(folder.messageFile()), Utf8Message);

        // A file where the config folder should be.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        // A separate subfolder keeps the lists written above out of this case. The failure has to
        // reach the caller as exit code 1 with a message on the error stream.
        write(storage::ProgramFolder(blocked).configFolder(), "x");
        Run failed = run(QStringLiteral(QUILLMERE_WRITE_LISTS), {blocked}, env);
        QCOMPARE(failed.exitCode, 1);
        QVERIFY(failed.err.contains("Unable to write"));
    }
};

// The class is declared in a .cpp file, so the code moc generates for its Q_OBJECT is compiled in
// by the include that follows.
QUILLMERE_TEST_MAIN(TestPackagingLists)
#include "test_packaging_lists.moc"
