// Saves that do not finish: a close whose save fails, and saves cut short by a kill. The files on
// disk stay whole, old or new. The machine runs the tests as root, where permissions stop
// nothing, so every fault here is one that binds root too.

#include "support/ConfigFiles.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"
#include "tools/SaveLoopContents.h"

#include "app/LimitedMemo.h"
#include "storage/PasswordProtection.h"
#include "storage/Settings.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Undoes what a test did to the machine, last first, even when the test fails half-way.
class Undo
{
public:
    ~Undo()
    {
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
            (*it)();
    }
    void add(std::function<void()> step) { m_steps.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> m_steps;
};

// The immutable attribute (chattr +i): not even root may change, replace or add to it.
bool setImmutable(const QString &path, bool on, QString *why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!ok && why)
        *why = errorText(errno);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Contents before a save that fails, and what the window then changes.
const QByteArray OldIni = "[cj]\r\nspeed=1\r\n; keep me\r\n";
const QStringList OldKeywords{QStringLiteral("old one"), QStringLiteral("旧的")};
const QStringList OldMessage{QStringLiteral("old message 旧")};

enum class Fault {
    ImmutableFile,   // read-only file: chattr +i on it
    ImmutableFolder, // read-only folder: chattr +i on config
    ReadOnlyMount,   // read-only folder: config bind-mounted read-only (EROFS)
    FileSizeLimit,   // full disk: RLIMIT_FSIZE below the new file's size (EFBIG)
    FullTmpfs,       // full disk: config is a small tmpfs with less room than the new file (ENOSPC)
};

// Room left on the full tmpfs: enough for the small files, too little for the large one.
constexpr qint64 TmpfsRoom = 8 * 1024;
// The soft file size limit: above every old file and small new one, below each large new one.
constexpr rlim_t FileSizeCap = 64 * 1024;

} // namespace

class TestFailedSaves : public QObject
{
    Q_OBJECT

    bool m_ownMounts = false;
    QString m_noMounts;

private Q_SLOTS:
    void initTestCase()
    {
        // A write past RLIMIT_FSIZE must fail with EFBIG, not end the process.
        std::signal(SIGXFSZ, SIG_IGN);
        // Mounts made in a namespace of our own vanish with the process, whatever happens.
        if (::unshare(CLONE_NEWNS) != 0)
            m_noMounts = QStringLiteral("no mount namespace of our own: ") + errorText(errno);
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            m_noMounts = QStringLiteral("cannot make mounts private: ") + errorText(errno);
        else
            m_ownMounts = true;
    }

    // ---- a close whose save fails ----

    void failedSave_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("target"); // the file whose save fails
        for (const QString &file : {ConfigIni, WordsDic, MsgDic})
            QTest::addRow("read-only file (immutable) %s", qPrintable(file)) << int(Fault::ImmutableFile) << file;
        QTest::addRow("read-only folder (immutable)") << int(Fault::ImmutableFolder) << ConfigIni;
        QTest::addRow("read-only folder (read-only mount)") << int(Fault::ReadOnlyMount) << ConfigIni;
        for (const QString &file : {ConfigIni, WordsDic, MsgDic}) {
            QTest::addRow("full disk (file size limit) %s", qPrintable(file)) << int(Fault::FileSizeLimit) << file;
            QTest::addRow("full disk (full tmpfs) %s", qPrintable(file)) << int(Fault::FullTmpfs) << file;
        }
    }

    void failedSave()
    {
        QFETCH(int, fault);
        QFETCH(QString, target);
        const Fault how = Fault(fault);
        const QStringList order{ConfigIni, WordsDic, MsgDic}; // the order of the close's writes

        WindowFixture f;
        Undo undo;
        const QString config = storage::ProgramFolder(f.folder()).configFolder();
        const QByteArray configNative = QFile::encodeName(config);
        QStringList expectedEntries = order;

        if (how == Fault::FullTmpfs || how == Fault::ReadOnlyMount) {
            if (!m_ownMounts)
                QSKIP(qPrintable(m_noMounts));
            if (how == Fault::FullTmpfs) {
                if (::mount("quillmere-test", configNative.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
                    QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: ") + errorText(errno)));
                undo.add([configNative] { ::umount2(configNative.constData(), MNT_DETACH); });
            }
        }
        const QByteArray oldIni = OldIni;
        const QByteArray oldWords = crlfLines(OldKeywords);
        // The memo takes no more than 600 typed characters, so a large message comes from its file.
        QStringList oldMessage = OldMessage;
        if (target == MsgDic)
            for (int i = 0; i < 2000; ++i)
                oldMessage.append(QStringLiteral("a long message line, number %1 of many").arg(i));
        const QByteArray oldMsg = crlfLines(oldMessage);
        f.writeConfig(ConfigIni, oldIni);
        f.writeConfig(WordsDic, oldWords);
        f.writeConfig(MsgDic, oldMsg);
        const QHash<QString, QByteArray> old{{ConfigIni, oldIni}, {WordsDic, oldWords}, {MsgDic, oldMsg}};

        if (how == Fault::FullTmpfs) {
            // Fill it up, then give back a little room.
            const QString fillerPath = config + QStringLiteral("/filler");
            QFile filler(fillerPath);
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray chunk(4096, 'f');
            qint64 size = 0;
            while (filler.write(chunk) == chunk.size())
                size += chunk.size();
            QVERIFY2(size > TmpfsRoom, "the tmpfs never filled");
            QVERIFY(filler.resize(size - TmpfsRoom));
            filler.close();
            struct statvfs fs
            {};
            QCOMPARE(::statvfs(configNative.constData(), &fs), 0);
            const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_frsize);
            QVERIFY2(room >= TmpfsRoom && room < 4 * TmpfsRoom, qPrintable(QString::number(room)));
            expectedEntries.append(QStringLiteral("filler"));
        } else if (how == Fault::ReadOnlyMount) {
            if (::mount(configNative.constData(), configNative.constData(), nullptr, MS_BIND, nullptr) != 0)
                QSKIP(qPrintable(QStringLiteral("cannot bind-mount: ") + errorText(errno)));
            undo.add([configNative] { ::umount2(configNative.constData(), MNT_DETACH); });
            if (::mount(nullptr, configNative.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                QSKIP(qPrintable(QStringLiteral("cannot make a bind mount read-only: ") + errorText(errno)));
        } else if (how == Fault::ImmutableFile || how == Fault::ImmutableFolder) {
            const QString locked = how == Fault::ImmutableFile ? f.configPath(target) : config;
            QString why;
            if (!setImmutable(locked, true, &why))
                QSKIP(qPrintable(QStringLiteral("no immutable attribute here: ") + why));
            undo.add([locked] { setImmutable(locked, false, nullptr); });
        }
        std::sort(expectedEntries.begin(), expectedEntries.end());

        TForm4 *w = f.open();
        QCOMPARE(listItems(w->gjzlistbox), OldKeywords);
        QCOMPARE(memoLines(w->msgmemo), oldMessage);

        // Changes to every file, and a large one for the file that is to fail for want of room.
        w->kuairb->click();
        QCOMPARE(w->SessionSettings.collectSpeed, QStringLiteral("3"));
        QStringList keywords = OldKeywords;
        keywords.append(QStringLiteral("new keyword"));
        if (target == ConfigIni)
            w->user->setText(QString(30000, u'用'));
        if (target == WordsDic)
            for (int i = 0; i < 6000; ++i)
                keywords.append(QStringLiteral("extra keyword %1").arg(i));
        w->gjzlistbox->clear();
        w->gjzlistbox->addItems(keywords);
        // Typed: an over-long memo takes no more, but a key can still take a character away.
        QStringList message = oldMessage;
        if (target == MsgDic) {
            QTest::keyClick(w->msgmemo, Qt::Key_Delete);
            message.first().remove(0, 1);
        } else {
            QTest::keyClicks(w->msgmemo, QStringLiteral("new "));
            message.first().prepend(QStringLiteral("new "));
        }
        QCOMPARE(memoLines(w->msgmemo), message);
        const QHash<QString, qsizetype> newSize{{WordsDic, crlfLines(keywords).size()},
                                                {MsgDic, crlfLines(message).size()}};
        if (how == Fault::FullTmpfs || how == Fault::FileSizeLimit) {
            const qint64 limit = how == Fault::FullTmpfs ? TmpfsRoom : qint64(FileSizeCap);
            for (const QString &file : {WordsDic, MsgDic})
                QVERIFY((newSize[file] > limit) == (file == target));
        }

        std::optional<rlimit> oldLimit;
        if (how == Fault::FileSizeLimit) {
            rlimit limit{};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < FileSizeCap)
                QSKIP("the hard file size limit is below what the old files need");
            oldLimit = limit;
            limit.rlim_cur = FileSizeCap; // only the soft limit: raising it back needs no privilege
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            undo.add([limit = *oldLimit] { ::setrlimit(RLIMIT_FSIZE, &limit); });
        }

        const QString failure = QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(f.configPath(target));
        auto verifyFiles = [&] {
            const qsizetype failed = order.indexOf(target);
            for (qsizetype i = 0; i < order.size(); ++i) {
                const QByteArray now = f.readConfig(order[i]);
                if (i >= failed) { // the failed write and those the close then skipped
                    QVERIFY2(now == old[order[i]], qPrintable(order[i] + QStringLiteral(" changed")));
                } else if (order[i] == ConfigIni) {
                    QVERIFY2(now.startsWith("[cj]\r\nspeed=3\r\n") && now.contains("\r\n; keep me\r\n"),
                             now.left(200).constData());
                } else {
                    QVERIFY2(now == crlfLines(keywords), "words.dic was not written");
                }
            }
            QCOMPARE(configEntries(config), expectedEntries);
        };

        // The failure is shown and the window stays open.
        AnsweredBox first;
        answerNextBox(&first, QStringLiteral("keepOpen"));
        const bool closed = f.close();
        if (oldLimit)
            ::setrlimit(RLIMIT_FSIZE, &*oldLimit);
        QVERIFY(!closed);
        QCOMPARE(first.count, 1);
        QCOMPARE(first.name, QStringLiteral("closeErrorBox"));
        QCOMPARE(first.text, failure);
        QVERIFY(w->isVisible());
        verifyFiles();
        if (QTest::currentTestFailed())
            return;

        // Closing again tries again, fails again, and the user closes without saving.
        if (how == Fault::FileSizeLimit) {
            rlimit limit = *oldLimit;
            limit.rlim_cur = FileSizeCap;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        AnsweredBox second;
        answerNextBox(&second, QStringLiteral("closeWithoutSaving"));
        const bool closedNow = f.close();
        if (oldLimit)
            ::setrlimit(RLIMIT_FSIZE, &*oldLimit);
        QVERIFY(closedNow);
        QCOMPARE(second.count, 1);
        QCOMPARE(second.text, failure);
        verifyFiles();
    }

    // ---- a save killed part-way ----

    void killedSave_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("file");
        QTest::newRow("settings file") << QStringLiteral("settings") << ConfigIni;
        QTest::newRow("list file") << QStringLiteral("lines") << WordsDic;
    }

    void killedSave()
    {
        QFETCH(QString, mode);
        QFETCH(QString, file);
        constexpr int Runs = 200;

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(file);

        // The two contents, as the storage code lays them out when each replaces the other.
        QByteArray a, b;
        if (mode == u"settings") {
            storage::PasswordProtection none{std::vector<std::unique_ptr<storage::KeyStore>>()};
            const QString scratch = dir.filePath(QStringLiteral("scratch.ini"));
            QByteArray seen[4];
            for (int i = 0; i < 4; ++i) {
                storage::saveSettings(scratch, i % 2 ? saveloop::settingsB() : saveloop::settingsA(),
                                      saveloop::codePage(), none);
                seen[i] = readBytes(scratch);
            }
            QCOMPARE(seen[3], seen[1]);
            a = seen[2];
            b = seen[3];
            QVERIFY(QFile::remove(scratch));
        } else {
            a = crlfLines(saveloop::linesA());
            b = crlfLines(saveloop::linesB());
        }
        QVERIFY(a != b && a.size() != b.size());
        {
            QFile seed(path);
            QVERIFY(seed.open(QIODevice::WriteOnly));
            QCOMPARE(seed.write(b), b.size()); // the loop starts with A
        }

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        const QRegularExpression saveFileTemp(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$")
                                                  .arg(QRegularExpression::escape(file)));
        int foundA = 0, foundB = 0;
        QStringList strays;
        for (int run = 0; run < Runs; ++run) {
            QProcess loop;
            loop.start(QStringLiteral(SAVE_LOOP), {mode, path});
            QVERIFY2(loop.waitForStarted(30000), qPrintable(loop.errorString()));
            // Let it finish a few saves, so each run starts from either content.
            const int saves = 1 + int(rng.bounded(3));
            QByteArray done;
            while (done.size() < saves) {
                if (!loop.waitForReadyRead(30000))
                    QFAIL(qPrintable(QStringLiteral("run %1: the loop stopped: %2")
                                         .arg(run)
                                         .arg(QString::fromLocal8Bit(loop.readAllStandardError()))));
                done += loop.readAllStandardOutput();
            }
            // Somewhere in the middle of what follows: a random point, not a wait for anything.
            QThread::usleep(rng.bounded(4000));
            QCOMPARE(::kill(pid_t(loop.processId()), SIGKILL), 0);
            QVERIFY(loop.waitForFinished(30000));
            QCOMPARE(loop.exitStatus(), QProcess::CrashExit);

            const QByteArray now = readBytes(path);
            QVERIFY2(now == a || now == b,
                     qPrintable(QStringLiteral("run %1 (seed %2): %3 bytes, neither content (%4 or %5 bytes)")
                                    .arg(run)
                                    .arg(seed)
                                    .arg(now.size())
                                    .arg(a.size())
                                    .arg(b.size())));
            ++(now == a ? foundA : foundB);
            for (const QString &entry : configEntries(dir.path())) {
                if (entry == file || strays.contains(entry))
                    continue;
                QVERIFY2(saveFileTemp.match(entry).hasMatch(), qPrintable(QStringLiteral("stray file ") + entry));
                const QByteArray left = readBytes(dir.filePath(entry));
                QVERIFY2(left == a || left == b, qPrintable(QStringLiteral("partial temporary file ") + entry));
                strays.append(entry);
            }
        }
        qInfo("%d kills (seed %u): file was A %d times, B %d times; temporary files left: %lld %s", Runs, seed,
              foundA, foundB, qlonglong(strays.size()), qPrintable(strays.join(u' ')));
    }
};

QUILLMERE_TEST_MAIN(TestFailedSaves)
#include "test_failed_saves.moc"
