// The list files on disk: written whole or not at all, folders made on the way, a failure that
// names the file and leaves what stood there.

#include "storage/AtomicFile.h"
#include "storage/LineFile.h"
#include "storage/StorageError.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Gbk = u"GBK"_s;
const QString kUtf8 = u"UTF-8"_s;

// Names come sorted, with hidden entries included, so a leftover temporary file shows up even when
// its name starts with a dot.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestLineFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeFailureLeavesObstacle_data();
    void writeFailureLeavesObstacle();
    void writeCreatesMissingFolders();
    void writeReplacesWholeFile();
    void readFailureNamesPath_data();
    void readFailureNamesPath();
    void lineFileThroughDisk();
};

void TestLineFiles::writeFailureLeavesObstacle_data()
{
    QTest::addColumn<bool>("parentIsFile");
    QTest::newRow("folder where the file should be") << false;
    QTest::newRow("file where the folder should be") << true;
}

void TestLineFiles::writeFailureLeavesObstacle()
{
    QFETCH(bool, parentIsFile);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());

    QString target;
    QString obstacle;
    if (parentIsFile) {
        obstacle = tmp.filePath(u"config"_s);
        QFile file(obstacle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();
        // The target's parent is an existing file, so its folder cannot be made on the way.
        target = obstacle + u"/config.ini"_s;
    } else {
        obstacle = tmp.filePath(u"config.ini"_s);
        // The folder holds an entry of its own, so the check at the end can tell an untouched
        // folder from one removed and made again.
        QVERIFY(QDir().mkpath(obstacle + u"/inner"_s));
        target = obstacle;
    }
    // Taken once the obstacle stands and before the write, so the later comparison shows just what
    // the write added or removed.
    const QStringList before = entries(tmp.path());

    try {
        storage::writeFileAtomically(target, "[cj]\r\nspeed=2\r\n");
        QFAIL("no StorageError");
    } catch (const storage::StorageError &e) {
        // The message names the target, not the obstacle: in the second row that is
        // config/config.ini, although config is what blocks it.
        QCOMPARE(e.message(), u"Unable to write to "_s + QDir::toNativeSeparators(target));
    }

    QCOMPARE(entries(tmp.path()), before); // no temporary file left behind
    if (parentIsFile) {
        QFile file(obstacle);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    } else {
        QVERIFY(QFileInfo(obstacle).isDir());
        QCOMPARE(entries(obstacle), QStringList{u"inner"_s});
    }
}

void TestLineFiles::writeCreatesMissingFolders()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Two levels are missing, a and a/config, so making just the last folder would not be enough.
    const QString path = tmp.filePath(u"a/config/words.dic"_s);
    storage::writeFileAtomically(path, "x\r\n");
    QCOMPARE(storage::readWholeFile(path), QByteArray("x\r\n"));
    QCOMPARE(entries(tmp.filePath(u"a/config"_s)), QStringList{u"words.dic"_s});
}

void TestLineFiles::writeReplacesWholeFile()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(u"msg.dic"_s);
    // A first version of 1000 bytes, then one of 3: had the second write only replaced the start,
    // 997 old bytes would follow it in the comparison.
    storage::writeFileAtomically(path, QByteArray(1000, 'a'));
    storage::writeFileAtomically(path, "b\r\n");
    QCOMPARE(storage::readWholeFile(path), QByteArray("b\r\n"));
    // Empty data is a valid write: it leaves an empty file, which reads back as no bytes and
    // raises no error.
    storage::writeFileAtomically(path, QByteArray());
    QCOMPARE(storage::readWholeFile(path), QByteArray());
    QCOMPARE(entries(tmp.path()), QStringList{u"msg.dic"_s});
}

void TestLineFiles::readFailureNamesPath_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("missing file") << false;
    QTest::newRow("folder instead of file") << true;
}

void TestLineFiles::readFailureNamesPath()
{
    QFETCH(bool, folder);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // In the first row neither the file nor its config folder exists; in the second a folder
    // stands at the file's own path.
    const QString path = tmp.filePath(u"config/msg.dic"_s);
    if (folder)
        QVERIFY(QDir().mkpath(path));
    // Both readers run against the same path, the raw one first, and each has to throw by itself.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                storage::readWholeFile(path);
            else
                storage::readLineFile(path, Gbk);
            QFAIL("no StorageError");
        } catch (const storage::StorageError &e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
        }
    }
}

void TestLineFiles::lineFileThroughDisk()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(u"config/words.dic"_s);
    const QStringList words{u"忐忑"_s, QString(), u"杨幂"_s};
    storage::writeLineFile(path, words, Gbk);
    // Each entry ends in CR LF, the last one too, and the empty entry is nothing but its line end:
    // 6 + 2 + 6 bytes.
    QCOMPARE(storage::readWholeFile(path), QByteArray("\xEC\xFE\xEC\xFD\r\n\r\n\xD1\xEE\xC3\xDD\r\n"));
    QCOMPARE(storage::readLineFile(path, Gbk), words);
    // These bytes are not valid UTF-8, so the words come back only if the reader does not hold to
    // the encoding it is given.
    QCOMPARE(storage::readLineFile(path, kUtf8), words);
}

QUILLMERE_TEST_MAIN(TestLineFiles)

#include "test_line_files.moc"
