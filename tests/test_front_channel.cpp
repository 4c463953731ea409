#include "support/TestMain.h"
#include "support/Wait.h"

#include "app/ProgramRunning.h"
#include "storage/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// What a later start on a folder tells the folder's running program, in one process: the later
// start's side blocks, as the start does, and the running side answers in the event loop.

class TestFrontChannel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString channel(const QString &name) { return app::frontChannel(storage::ProgramFolder(m_dir.filePath(name))); }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *name : {"one", "two"})
            QVERIFY(QDir().mkpath(m_dir.filePath(QString::fromLatin1(name))));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("one")), m_dir.filePath(QStringLiteral("link"))));
    }

    // Named after the folder itself, however it is reached; two folders never share one.
    void oneChannelPerFolder()
    {
        QCOMPARE(channel(QStringLiteral("link")), channel(QStringLiteral("one")));
        QCOMPARE(channel(QStringLiteral("one/")), channel(QStringLiteral("one")));
        QVERIFY(channel(QStringLiteral("one")) != channel(QStringLiteral("two")));
    }

    void wordReachesTheRunningProgram_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("with the start's token") << QByteArray("kwin-4711_TIME1234");
        QTest::newRow("without a token") << QByteArray();
    }
    void wordReachesTheRunningProgram()
    {
        QFETCH(QByteArray, token);
        QList<QByteArray> asked;
        app::FrontRequests running(channel(QStringLiteral("one")), [&](const QByteArray &t) { asked.append(t); });
        QCOMPARE(running.error(), QString());
        QVERIFY(app::askToFront(channel(QStringLiteral("one")), token));
        QVERIFY(waitFor([&] { return !asked.isEmpty(); }, 30000));
        QCOMPARE(asked, QList<QByteArray>{token});
    }

    // A socket left behind by a running program that was killed is taken over.
    void killedProgramsSocketIsTakenOver()
    {
        const QString name = channel(QStringLiteral("two"));
        const QByteArray path = QFile::encodeName(QDir::temp().filePath(name));
        // Bound and never unlinked, as by a program that was killed while it listened.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));
        QVERIFY(!app::askToFront(name, {}));

        int asked = 0;
        app::FrontRequests next(name, [&](const QByteArray &) { ++asked; });
        QCOMPARE(next.error(), QString());
        QVERIFY(app::askToFront(name, {}));
        QVERIFY(waitFor([&] { return asked == 1; }, 30000));
    }

    void nobodyListening() { QVERIFY(!app::askToFront(channel(QStringLiteral("two")) + QStringLiteral("-none"), {})); }

    // Only the word brings the window to the front; a line that never ends is cut off.
    void otherTalkIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("another word") << QByteArray("quit now\n");
        QTest::newRow("no line end") << QByteArray("front");
        QTest::newRow("a line past the bound") << QByteArray(8192, 'f');
    }
    void otherTalkIsIgnored()
    {
        QFETCH(QByteArray, said);
        int asked = 0;
        app::FrontRequests running(channel(QStringLiteral("one")), [&](const QByteArray &) { ++asked; });
        QLocalSocket talker;
        talker.connectToServer(channel(QStringLiteral("one")));
        QVERIFY(talker.waitForConnected(30000));
        talker.write(said);
        QVERIFY(talker.waitForBytesWritten(30000));
        // A line or a line too long ends the connection from the running side; a line that
        // stops short, from this one.
        if (!said.endsWith('\n') && said.size() <= 4096)
            talker.disconnectFromServer();
        QVERIFY(waitFor([&] { return talker.state() == QLocalSocket::UnconnectedState; }, 30000));
        // A real word after it: had the first been taken, this would be the second.
        QVERIFY(app::askToFront(channel(QStringLiteral("one")), "t"));
        QVERIFY(waitFor([&] { return asked > 0; }, 30000));
        QCOMPARE(asked, 1);
    }
};

QUILLMERE_TEST_MAIN(TestFrontChannel)
#include "test_front_channel.moc"
