#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include "app/LimitedMemo.h"
#include "packaging/DefaultLists.h"
#include "resources/DesignedLists.h"
#include "storage/CodePage.h"
#include "storage/StorageError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QByteArray Utf8Words = QStringLiteral("忐忑\r\n杨幂\r\n快乐大本营\r\n天天\r\n我爱你\r\n今天\r\n").toUtf8();
const QByteArray Utf8Message = QStringLiteral("兔年大吉-祝你天天开心~！\r\n").toUtf8();
// The same lists as Chinese Windows wrote them (code page 936).
const QByteArray GbkWords = QByteArray::fromHex(
    "ecfeecfd0d0ad1eec3dd0d0abfecc0d6b4f3b1bed3aa0d0accecccec0d0aced2b0aec4e30d0abdf1ccec0d0a");
const QByteArray GbkMessage = QByteArray::fromHex("cdc3c4eab4f3bcaa2dd7a3c4e3ccecccecbfaad0c47ea3a10d0a");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

struct Run
{
    int exitCode = -1;
    QByteArray out, err;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(300000)) {
        r.err = "did not run: " + p.errorString().toUtf8();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Lays out a program folder as `cmake --install` does for a user.
Run install(const QString &prefix)
{
    return run(QStringLiteral(CMAKE_COMMAND_PATH),
               {QStringLiteral("--install"), QStringLiteral(QUILLMERE_BUILD_DIR), QStringLiteral("--prefix"), prefix});
}

// The sizes of the desktop's icon theme that the icon is drawn at.
const QStringList ThemeSizes = {QStringLiteral("128x128"), QStringLiteral("16x16"), QStringLiteral("24x24"),
                                QStringLiteral("256x256"), QStringLiteral("32x32"), QStringLiteral("48x48"),
                                QStringLiteral("64x64")};

// The sizes under an icon theme's folder whose apps/quillmere.png is a picture of that size.
QStringList iconSizes(const QString &theme)
{
    QStringList sizes;
    for (const QString &size : QDir(theme).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QImage icon(theme + u'/' + size + QStringLiteral("/apps/quillmere.png"));
        if (QStringLiteral("%1x%2").arg(icon.width()).arg(icon.height()) == size)
            sizes.append(size);
    }
    return sizes;
}

// desktop-file-validate has nothing to say about it.
bool valid(const QString &entry)
{
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty()) {
        qWarning("desktop-file-validate is not installed (./build.sh installs it)");
        return false;
    }
    const Run r = run(validate, {entry});
    if (r.exitCode != 0 || !r.out.isEmpty() || !r.err.isEmpty())
        qWarning("%s%s", r.out.constData(), r.err.constData());
    return r.exitCode == 0 && r.out.isEmpty() && r.err.isEmpty();
}

// The program an entry's Exec starts: the value unescaped as a string, then its one quoted
// argument unquoted, as a desktop reads it.
QString execOf(const QByteArray &entry)
{
    QString value;
    for (const QString &line : QString::fromUtf8(entry).split(u'\n'))
        if (line.startsWith(QLatin1String("Exec=")))
            value = line.mid(5);
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i)
        text += value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'\\' ? value[++i] : value[i];
    if (!text.startsWith(u'"') || !text.endsWith(u'"'))
        return text;
    QString program;
    for (qsizetype i = 1; i + 1 < text.size(); ++i)
        program += text[i] == u'\\' ? text[++i] : text[i];
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The folder's own entry: valid, and it starts the folder's program, in the folder, with the
// folder's icon.
void checkFolderEntry(const QString &folder)
{
    const QString file = folder + QStringLiteral("/quillmere.desktop");
    const QByteArray entry = readAll(file);
    QVERIFY2(valid(file), entry.constData());
    const QFileInfo program(execOf(entry));
    QCOMPARE(program.filePath(), folder + QStringLiteral("/quillmere"));
    QVERIFY(program.isFile() && program.isExecutable());
    QVERIFY(entry.contains("\nPath=" + folder.toUtf8() + "\n"));
    const QByteArray icon = folder.toUtf8() + "/icons/hicolor/256x256/apps/quillmere.png";
    QVERIFY(entry.contains("\nIcon=" + icon + "\n"));
    QCOMPARE(QImage(QString::fromUtf8(icon)).size(), QSize(256, 256));
}

} // namespace

class TestPackaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFolderGetsTheDesignedLists_data()
    {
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
        const QStringList written = packaging::writeMissingLists(folder, codePage);
        QCOMPARE(written.size(), 2);
        QCOMPARE(readAll(folder.keywordFile()), words);
        QCOMPARE(readAll(folder.messageFile()), message);
    }

    // A user's own lists, even an empty file or a dangling link, are never replaced.
    void usersListsAreKept_data()
    {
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
        QDir().mkpath(folder.configFolder());
        if (wordsThere)
            write(words, QByteArray());
        if (messageThere)
            write(message, "mine\r\n");
        if (wordsAsDanglingLink)
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.dic")), words));

        const QStringList written = packaging::writeMissingLists(folder, QStringLiteral("UTF-8"));

        const bool wordsKept = wordsThere || wordsAsDanglingLink;
        QCOMPARE(written.contains(words), !wordsKept);
        QCOMPARE(written.contains(message), !messageThere);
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
        answerNextNotice(&error);
        TForm4 *w = f.open(false, false);
        QVERIFY(error.shown);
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
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

        Run first = run(QStringLiteral(QUILLMERE_WRITE_LISTS), {dir.path()}, env);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(readAll(folder.keywordFile()), Utf8Words);
        QCOMPARE(readAll(folder.messageFile()), Utf8Message);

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
        write(storage::ProgramFolder(blocked).configFolder(), "x");
        Run failed = run(QStringLiteral(QUILLMERE_WRITE_LISTS), {blocked}, env);
        QCOMPARE(failed.exitCode, 1);
        QVERIFY(failed.err.contains("Unable to write"));
    }

    // What a user gets from `cmake --install`: a folder that starts without an error box, keeps
    // the user's lists over a second install, starts from its own desktop entry and goes into the
    // menu from wherever it lies.
    void installedFolder()
    {
        QTemporaryDir dir;
        // A blank and a dollar in the path: the desktop entries must quote them.
        const QString prefix = dir.filePath(QStringLiteral("My $Programs/Quillmere"));
        const storage::ProgramFolder installed(prefix);
        const Run first = install(prefix);
        QVERIFY2(first.exitCode == 0, first.err.constData());

        const QFileInfo exe(prefix + QStringLiteral("/quillmere"));
        QVERIFY(exe.isFile() && exe.isExecutable());
        QCOMPARE(readAll(installed.keywordFile()), Utf8Words);
        QCOMPARE(readAll(installed.messageFile()), Utf8Message);
        QVERIFY(QFileInfo(prefix + QStringLiteral("/add-to-menu.sh")).isExecutable());
        QCOMPARE(QDir(prefix).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("add-to-menu.sh"), storage::ConfigFolderName, QStringLiteral("icons"),
                              QStringLiteral("quillmere"), QStringLiteral("quillmere.desktop"),
                              QStringLiteral("quillmere.desktop.in")}));
        QCOMPARE(iconSizes(prefix + QStringLiteral("/icons/hicolor")), ThemeSizes);
        const QString folder = QFileInfo(prefix).canonicalFilePath();
        checkFolderEntry(folder);
        if (QTest::currentTestFailed())
            return;

        // The program's own reading of the folder: no error box, the lists as shipped.
        {
            Notice box;
            answerNextNotice(&box);
            auto protection = memoryProtection();
            FakeBrowsers browsers;
            TForm2 tip;
            collector::Collector collector;
            signin::SignIn signIn;
            TForm4 window({prefix, storage::systemCodePage(), browsers.factory(), *protection, tip,
                           collector, signIn});
            QVERIFY2(!box.shown, qPrintable(box.title));
            app::clearPendingAnswers();
            QStringList keywords;
            for (int i = 0; i < window.gjzlistbox->count(); ++i)
                keywords.append(window.gjzlistbox->item(i)->text());
            QCOMPARE(keywords, resources::designedKeywords());
            QCOMPARE(window.msgmemo->toPlainText(), resources::designedMessage().join(u'\n'));
        }

        write(installed.keywordFile(), "mine\r\n");
        QFile::remove(installed.messageFile());
        const Run second = install(prefix);
        QVERIFY2(second.exitCode == 0, second.err.constData());
        QCOMPARE(readAll(installed.keywordFile()), QByteArray("mine\r\n"));
        QCOMPARE(readAll(installed.messageFile()), Utf8Message);

        // The menu entry and the icons, from the folder and again once it has moved; nothing
        // outside the user's data folder is touched.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString data = dir.filePath(QStringLiteral("data"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        const QString menuEntry = data + QStringLiteral("/applications/quillmere.desktop");
        const QString moved = dir.filePath(QStringLiteral("Moved here/Quillmere"));
        QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
        for (const QString &at : {folder, moved}) {
            if (at == moved)
                QVERIFY(QDir().rename(folder, moved));
            const Run added = run(at + QStringLiteral("/add-to-menu.sh"), {}, env);
            QVERIFY2(added.exitCode == 0, added.err.constData());
            const QByteArray entry = readAll(menuEntry);
            QVERIFY2(valid(menuEntry), entry.constData());
            QCOMPARE(execOf(entry), at + QStringLiteral("/quillmere"));
            QVERIFY(entry.contains("\nPath=" + at.toUtf8() + "\n"));
            QVERIFY(entry.contains("\nIcon=quillmere\n"));
            QVERIFY(entry.contains("\nName=Quillmere\n"));
            QVERIFY(entry.contains("\nName[zh_CN]="));
            QCOMPARE(iconSizes(data + QStringLiteral("/icons/hicolor")), ThemeSizes);
            checkFolderEntry(at);
            if (QTest::currentTestFailed())
                return;
        }
        const Run removed = run(moved + QStringLiteral("/add-to-menu.sh"), {QStringLiteral("--remove")}, env);
        QVERIFY2(removed.exitCode == 0, removed.err.constData());
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // A folder staged elsewhere (DESTDIR) or packed into the archive is unpacked somewhere else:
    // it gets the template, and no entry naming the staging place.
    void stagedFolderHasNoEntry_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::newRow("DESTDIR") << false;
        QTest::newRow("the archive") << true;
    }
    void stagedFolderHasNoEntry()
    {
        QFETCH(bool, archive);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Quillmere"));
        if (archive) {
            const QString cpack = QFileInfo(QStringLiteral(CMAKE_COMMAND_PATH)).dir().filePath(QStringLiteral("cpack"));
            const Run packed = run(cpack, {QStringLiteral("-G"), QStringLiteral("TGZ"), QStringLiteral("--config"),
                                           QStringLiteral(QUILLMERE_BUILD_DIR "/CPackConfig.cmake"),
                                           QStringLiteral("-B"), dir.filePath(QStringLiteral("out"))});
            QVERIFY2(packed.exitCode == 0, packed.err.constData());
            const QStringList made = QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.tar.gz")});
            QCOMPARE(made.size(), 1);
            const Run unpacked = run(QStringLiteral("tar"), {QStringLiteral("-xzf"), dir.filePath(QStringLiteral("out/")) + made[0],
                                                             QStringLiteral("-C"), dir.path()});
            QVERIFY2(unpacked.exitCode == 0, unpacked.err.constData());
        } else {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DESTDIR"), dir.path());
            const Run staged = run(QStringLiteral(CMAKE_COMMAND_PATH),
                                   {QStringLiteral("--install"), QStringLiteral(QUILLMERE_BUILD_DIR),
                                    QStringLiteral("--prefix"), QStringLiteral("/Quillmere")},
                                   env);
            QVERIFY2(staged.exitCode == 0, staged.err.constData());
        }
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/quillmere.desktop.in")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/quillmere.desktop")));
        QCOMPARE(iconSizes(folder + QStringLiteral("/icons/hicolor")), ThemeSizes);

        // Where it is unpacked, the menu's script gives it its entry.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        const Run added = run(folder + QStringLiteral("/add-to-menu.sh"), {}, env);
        QVERIFY2(added.exitCode == 0, added.err.constData());
        checkFolderEntry(QFileInfo(folder).canonicalFilePath());
    }

    // The template as the source has it, with the name a Chinese desktop's menu shows.
    void templateIsValid()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("quillmere.desktop"));
        QVERIFY(QFile::copy(QStringLiteral(QUILLMERE_SOURCE_DIR "/packaging/quillmere.desktop.in"), copy));
        QVERIFY(valid(copy));
        QVERIFY(readAll(copy).contains("\nName[zh_CN]="));
    }
};

QUILLMERE_TEST_MAIN(TestPackaging)
#include "test_packaging.moc"
