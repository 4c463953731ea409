// The program folder `cmake --install` lays out, the archive's, and their desktop entries.

#include "support/PackagingFiles.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include "app/LimitedMemo.h"
#include "resources/DesignedLists.h"
#include "storage/CodePage.h"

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
