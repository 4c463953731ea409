#include "support/TestMain.h"

#include "storage/FolderLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <optional>

using storage::FolderLock;

namespace {

// The number of a process that has ended.
qint64 endedPid()
{
    QProcess p;
    p.start(QStringLiteral("true"), {});
    if (!p.waitForStarted())
        return -1;
    const qint64 pid = p.processId(); // gone from QProcess once it has seen the end
    return p.waitForFinished() ? pid : -1;
}

} // namespace

class TestFolderLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondLockSeesTheFirst()
    {
        QTemporaryDir dir;
        const storage::ProgramFolder folder(dir.path());
        QVERIFY(QDir().mkpath(folder.configFolder()));
        std::optional<FolderLock> first(folder);
        QCOMPARE(first->state(), FolderLock::State::Held);
        QFile file(folder.lockFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
        file.close();

        {
            const FolderLock second(folder);
            QCOMPARE(second.state(), FolderLock::State::Running);
            QCOMPARE(second.runningPid(), QCoreApplication::applicationPid());
        }
        // The second took nothing and left nothing.
        QCOMPARE(QDir(folder.configFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{storage::LockFileName});

        first.reset();
        QVERIFY(!QFile::exists(folder.lockFile()));
        const FolderLock again(folder);
        QCOMPARE(again.state(), FolderLock::State::Held);
    }

    // A lock file that stays where its program is gone never keeps a start out; one written on
    // another machine sharing the folder does.
    void leftBehind_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("takenOver");
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        const qint64 pid = endedPid();
        QVERIFY(pid > 0);
        const QByteArray ended = QByteArray::number(pid);
        QTest::newRow("killed program") << ended + "\nquillmere\n" + host + "\n"
                                        << true;
        QTest::newRow("number now another program's") << "1\nquillmere\n" + host + "\n"
                                                      << true;
        QTest::newRow("killed while writing it (empty)") << QByteArray() << true;
        QTest::newRow("half written") << QByteArray("quill") << true;
        QTest::newRow("another machine's") << ended + "\nquillmere\nsome-other-machine\n"
                                           << false;
    }
    void leftBehind()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, takenOver);
        QTemporaryDir dir;
        const storage::ProgramFolder folder(dir.path());
        QVERIFY(QDir().mkpath(folder.configFolder()));
        QFile file(folder.lockFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();

        const FolderLock lock(folder);
        QCOMPARE(lock.state(), takenOver ? FolderLock::State::Held : FolderLock::State::Running);
    }

    // A folder where no lock can be made: the start goes on and is told why.
    void unavailable()
    {
        QTemporaryDir dir;
        const storage::ProgramFolder folder(dir.path()); // no config/
        const FolderLock lock(folder);
        QCOMPARE(lock.state(), FolderLock::State::Unavailable);
        QVERIFY2(lock.why().contains(folder.configFolder()), qPrintable(lock.why()));
        QVERIFY(!QFile::exists(folder.configFolder()));
    }
};

QUILLMERE_TEST_MAIN(TestFolderLock)
#include "test_folderlock.moc"
