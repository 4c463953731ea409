// Bad files at start, failing saves at close, and saves cut short by a kill. The machine runs the
// tests as root, where permissions stop nothing, so every fault here is one that binds root too.

#include "support/TestMain.h"
#include "support/WindowFixture.h"
#include "tools/SaveLoopContents.h"

#include "app/LimitedMemo.h"
#include "storage/PasswordProtection.h"
#include "storage/Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString ConfigIni = storage::SettingsFileName;
const QString WordsDic = storage::KeywordFileName;
const QString MsgDic = storage::MessageFileName;

const QStringList DesignedKeywords{QStringLiteral("忐忑"), QStringLiteral("杨幂"), QStringLiteral("快乐大本营"),
                                   QStringLiteral("天天"), QStringLiteral("我爱你"), QStringLiteral("今天")};
const QStringList DesignedMessage{QStringLiteral("兔年大吉-祝你天天开心~！")};
// collectSpeed, autoSaveList, messageSpeed, autoSaveLog, blogUser, blogPassword
const QStringList DefaultSettings{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("2"),
                                  QStringLiteral("1"), QStringLiteral("username"), QString()};

template <qsizetype N>
QByteArray raw(const char (&s)[N])
{
    return QByteArray(s, N - 1); // keeps embedded NULs
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counted on the bytes alone: only LF ends a line (no GBK or UTF-8 sequence holds the byte
// 0x0A), Ctrl-Z ends the file, and a last line needs no break.
qsizetype linesIn(QByteArray bytes)
{
    const qsizetype eof = bytes.indexOf('\x1A');
    if (eof >= 0)
        bytes.truncate(eof);
    if (bytes.isEmpty())
        return 0;
    return bytes.count('\n') + (bytes.endsWith('\n') ? 0 : 1);
}

QByteArray crlfLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

QStringList memoLines(const QPlainTextEdit *memo)
{
    QStringList lines;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        lines.append(b.text());
    return lines;
}

QStringList listItems(const QListWidget *list)
{
    QStringList items;
    items.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

QStringList configEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// What the next modal box was, once the test has answered it.
struct BoxSeen
{
    int count = 0;
    QString name;
    QString text;
};

// Answers the next box: presses the button of that name, or accepts the box when none is given.
void answerNextBox(BoxSeen *seen, const QString &button = QString())
{
    app::answerNextBox([seen, button](QDialog *box) {
        ++seen->count;
        seen->name = box->objectName();
        if (auto *m = qobject_cast<QMessageBox *>(box))
            seen->text = m->text();
        QPushButton *press = button.isEmpty() ? nullptr : box->findChild<QPushButton *>(button);
        if (press)
            press->click();
        else if (button.isEmpty())
            box->accept();
        else
            box->reject();
    });
}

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

// Until stopped, releases any reader that hangs in open() on the FIFO at path, and says so.
class FifoWatch
{
public:
    explicit FifoWatch(const QByteArray &path)
        : m_thread([this, path] {
              while (!m_stop) {
                  // Succeeds only while somebody has the FIFO open for reading.
                  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      m_releasedReader = true;
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~FifoWatch() { stop(); }
    bool stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_releasedReader;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_releasedReader{false};
    std::thread m_thread;
};

// What stands where a file should be.
enum class Make {
    Bytes,        // a file holding the row's bytes
    Folder,       // a folder
    DanglingLink, // a symlink to nothing (ENOENT)
    LinkLoop,     // a symlink to itself (ELOOP)
    ProcMem,      // a symlink to /proc/self/mem: opens, then every read fails (EIO)
    Socket,       // a Unix socket: open() refuses it (ENXIO)
    Fifo,         // a FIFO nobody writes to: opening it for reading waits for a writer
    ConfigIsFile, // a plain file named config, so nothing below it can exist (ENOTDIR)
};

// Sets up the row's entry at path; returns a reason when this machine cannot.
QString make(const QString &path, Make kind, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    QFile::remove(path);
    switch (kind) {
    case Make::Bytes: {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return f.errorString();
        return {};
    }
    case Make::Folder:
        return QDir().mkpath(path) ? QString() : QStringLiteral("mkdir failed");
    case Make::DanglingLink:
        return ::symlink("no-such-file", native.constData()) == 0 ? QString() : errorText(errno);
    case Make::LinkLoop:
        return ::symlink(name.constData(), native.constData()) == 0 ? QString() : errorText(errno);
    case Make::ProcMem:
        return ::symlink("/proc/self/mem", native.constData()) == 0 ? QString() : errorText(errno);
    case Make::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(native.size()) >= sizeof address.sun_path)
            return QStringLiteral("the temporary path is too long for a socket");
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const int error = errno;
        if (fd >= 0)
            ::close(fd); // the socket file stays, with nobody behind it
        return ok ? QString() : errorText(error);
    }
    case Make::Fifo:
        return ::mkfifo(native.constData(), 0600) == 0 ? QString() : errorText(errno);
    case Make::ConfigIsFile: {
        const QString config = QFileInfo(path).absolutePath();
        QDir(config).removeRecursively();
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly) || f.write("not a folder\r\n") < 0)
            return f.errorString();
        return {};
    }
    }
    return QStringLiteral("unknown kind");
}

void verifySettings(TForm4 *w, const QStringList &want)
{
    const storage::SessionSettings &s = w->SessionSettings;
    QCOMPARE((QStringList{s.collectSpeed, s.autoSaveList, s.messageSpeed, s.autoSaveLog, s.blogUser,
                          s.blogPassword}),
             want);
    const QRadioButton *collect[] = {w->manrb, w->yibanrb, w->kuairb};
    const QRadioButton *message[] = {w->manrb1, w->yibanrb1, w->kuairb1};
    QVERIFY(collect[want[0].toInt() - 1]->isChecked());
    QVERIFY(message[want[2].toInt() - 1]->isChecked());
    QCOMPARE(w->autosavelist->isChecked(), want[1] == u"1");
    QCOMPARE(w->autosavelog->isChecked(), want[3] == u"1");
    QCOMPARE(w->user->text(), want[4]);
    QCOMPARE(w->pwd->text(), want[5]);
}

// The files a test leaves beside the one it breaks, so that it shows which were loaded.
const QByteArray OtherIni = "[cj]\r\nspeed=1\r\n";
const QStringList OtherIniSettings{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"),
                                   QStringLiteral("1"), QStringLiteral("username"), QString()};
const QStringList OtherKeywords{QStringLiteral("alpha"), QStringLiteral("beta")};
const QStringList OtherMessage{QStringLiteral("hello"), QStringLiteral("world")};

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

class TestFileFaults : public QObject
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

    // ---- start-up with bad files ----

    void load_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("first"); // of the loaded lines; null: not checked
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("roundTrip"); // closing writes the file back byte for byte

        QRandomGenerator rng(20240607);
        QByteArray garbage(64 * 1024, Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
        QByteArray garbageNoEof = garbage;
        garbageNoEof.replace('\x1A', '\x1B');

        const QByteArray nuls = raw("\0\0a\0\r\n\0\r\n\0\0\0\r\n");
        // Overlong, lone continuation, surrogate half, bytes UTF-8 never uses, a GBK lead byte
        // right before a bare LF, and a sequence cut off by the break.
        const QByteArray invalid = "\xC0\xAF\r\n\x80\xBF\xFF\xFE\r\n\xED\xA0\x80 x\r\n\x81\n\xE4\xBD\r\nend\r\n";
        const QString bigLine(10 * 1024 * 1024, u'x');
        const QByteArray bigLineBytes = bigLine.toLatin1() + "\r\n";
        QByteArray millionLines;
        millionLines.reserve(13 * 1000 * 1000);
        for (int i = 0; i < 1000 * 1000; ++i)
            millionLines += QByteArray::number(i).rightJustified(7, '0').prepend("line") + "\r\n";
        // Valid text with characters a text control treats specially: no-break space, line
        // separator, a byte order mark inside the file, control characters, NUL.
        const QStringList oddLines{QStringLiteral("a\u00A0b"), QStringLiteral("x\u2028y"), QStringLiteral("\uFEFFz"),
                                   QStringLiteral("tab\tff\fvt\v"), QString(QChar(0)) + QStringLiteral("nul"),
                                   QStringLiteral("end")};
        const QByteArray odd = crlfLines(oddLines);

        auto row = [](const QString &file, const char *what, Make kind, const QByteArray &bytes,
                      const QStringList &settings, const QString &first, const QString &last, bool roundTrip) {
            QTest::addRow("%s %s", qPrintable(file), what)
                << file << int(kind) << bytes << settings << first << last << roundTrip;
        };

        // config.ini: whatever it holds, the keys it cannot give take their defaults, silently.
        const QByteArray head = "[cj]\r\nspeed=1\r\nautosavelist=0\r\n[ly]\r\nspeed=3\r\nuser=bob\r\npwd=\r\n";
        const QByteArray tail = "[log]\r\nautosavelog=0\r\n";
        const QStringList headTail{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("3"),
                                   QStringLiteral("0"), QStringLiteral("bob"), QString()};
        const QStringList speedAndLog{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"),
                                      QStringLiteral("0"), QStringLiteral("username"), QString()};
        QByteArray iniMillion = head + "[filler]\r\n";
        for (int i = 0; i < 1000 * 1000; ++i)
            iniMillion += "k" + QByteArray::number(i) + "=v\r\n";
        iniMillion += tail;
        const QString ini = ConfigIni;
        const QString none;
        row(ini, "garbage", Make::Bytes, garbage, DefaultSettings, none, none, false);
        row(ini, "NUL bytes", Make::Bytes, QByteArray(4096, '\0'), DefaultSettings, none, none, false);
        row(ini, "NUL line between keys", Make::Bytes,
            raw("[cj]\r\n\0\0\0\0\r\nspeed=1\r\n[log]\r\nautosavelog=0\r\n"), speedAndLog, none, none, false);
        row(ini, "invalid sequences", Make::Bytes,
            ";\xC0\xAF\xFF\xFE\x81\n[cj]\r\nspeed=1\r\n\xED\xA0\x80\r\n[log]\r\nautosavelog=0\r\n\xE4\xBD",
            speedAndLog, none, none, false);
        row(ini, "10 MB line", Make::Bytes, head + ";" + bigLine.toLatin1() + "\r\n" + tail, headTail, none, none, true);
        row(ini, "a million lines", Make::Bytes, iniMillion, headTail, none, none, true);
        row(ini, "folder", Make::Folder, {}, DefaultSettings, none, none, false);
        row(ini, "dangling symlink", Make::DanglingLink, {}, DefaultSettings, none, none, false);
        row(ini, "symlink loop", Make::LinkLoop, {}, DefaultSettings, none, none, false);
        row(ini, "read error (/proc/self/mem)", Make::ProcMem, {}, DefaultSettings, none, none, false);
        row(ini, "socket", Make::Socket, {}, DefaultSettings, none, none, false);
        row(ini, "FIFO without writer", Make::Fifo, {}, DefaultSettings, none, none, false);

        // The list files: what can be read is loaded line for line; what cannot is reported
        // and that control keeps its designed contents.
        for (const QString &list : {WordsDic, MsgDic}) {
            row(list, "garbage", Make::Bytes, garbage, OtherIniSettings, none, none, false);
            row(list, "garbage without Ctrl-Z", Make::Bytes, garbageNoEof, OtherIniSettings, none, none, false);
            row(list, "NUL bytes", Make::Bytes, nuls, OtherIniSettings, QString(QChar(0)) + QChar(0) + u'a' + QChar(0),
                QString(3, QChar(0)), true);
            row(list, "invalid sequences", Make::Bytes, invalid, OtherIniSettings, none, QStringLiteral("end"), false);
            row(list, "odd characters", Make::Bytes, odd, OtherIniSettings, oddLines.first(), oddLines.last(), true);
            row(list, "10 MB line", Make::Bytes, bigLineBytes, OtherIniSettings, bigLine, bigLine, true);
            row(list, "a million lines", Make::Bytes, millionLines, OtherIniSettings, QStringLiteral("line0000000"),
                QStringLiteral("line0999999"), true);
            row(list, "folder", Make::Folder, {}, OtherIniSettings, none, none, false);
            row(list, "dangling symlink", Make::DanglingLink, {}, OtherIniSettings, none, none, false);
            row(list, "symlink loop", Make::LinkLoop, {}, OtherIniSettings, none, none, false);
            row(list, "read error (/proc/self/mem)", Make::ProcMem, {}, OtherIniSettings, none, none, false);
            row(list, "socket", Make::Socket, {}, OtherIniSettings, none, none, false);
            row(list, "FIFO without writer", Make::Fifo, {}, OtherIniSettings, none, none, false);
        }
        row(QStringLiteral("config"), "is a file", Make::ConfigIsFile, {}, DefaultSettings, none, none, false);
    }

    void load()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, settings);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, roundTrip);
        const Make what = Make(kind);

        WindowFixture f;
        f.writeConfig(ConfigIni, OtherIni);
        f.writeConfig(WordsDic, crlfLines(OtherKeywords));
        f.writeConfig(MsgDic, crlfLines(OtherMessage));
        const bool allFiles = what == Make::ConfigIsFile;
        const QString target = allFiles ? WordsDic : file;
        const QString path = f.configPath(target);
        if (const QString why = make(path, what, bytes); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("cannot make this entry here: ") + why));

        std::optional<FifoWatch> fifo;
        if (what == Make::Fifo)
            fifo.emplace(QFile::encodeName(path));

        BoxSeen box;
        answerNextBox(&box);
        TForm4 *w = f.open();
        app::clearPendingAnswers();
        if (fifo)
            QVERIFY2(!fifo->stop(), "start-up waited in open() for a FIFO to get a writer");

        QVERIFY(w->isVisible());
        verifySettings(w, settings);
        if (QTest::currentTestFailed())
            return;

        const bool readable = what == Make::Bytes;
        const bool wordsFail = allFiles || (file == WordsDic && !readable);
        const bool msgFail = allFiles || (file == MsgDic && !readable);
        if (wordsFail || msgFail) {
            QCOMPARE(box.count, 1);
            QCOMPARE(box.name, QStringLiteral("errorBox"));
            QCOMPARE(box.text.contains(f.configPath(WordsDic)), wordsFail);
            QCOMPARE(box.text.contains(f.configPath(MsgDic)), msgFail);
        } else {
            QVERIFY2(box.count == 0, qPrintable(QStringLiteral("unexpected box: ") + box.text));
        }

        const QStringList items = listItems(w->gjzlistbox);
        const QStringList memo = memoLines(w->msgmemo);
        auto verifyLoaded = [&](const QStringList &lines) {
            QCOMPARE(lines.size(), linesIn(bytes));
            if (!first.isNull())
                QCOMPARE(lines.first(), first);
            if (!last.isNull())
                QCOMPARE(lines.last(), last);
        };
        if (wordsFail)
            QCOMPARE(items, DesignedKeywords);
        else if (file == WordsDic)
            verifyLoaded(items);
        else
            QCOMPARE(items, OtherKeywords);
        if (QTest::currentTestFailed())
            return;
        if (msgFail)
            QCOMPARE(memo, DesignedMessage);
        else if (file == MsgDic)
            verifyLoaded(memo);
        else
            QCOMPARE(memo, OtherMessage);
        if (QTest::currentTestFailed())
            return;

        if (roundTrip) {
            BoxSeen closeBox;
            answerNextBox(&closeBox, QStringLiteral("keepOpen"));
            QVERIFY(f.close());
            QVERIFY2(closeBox.count == 0, qPrintable(closeBox.text));
            app::clearPendingAnswers();
            const QByteArray written = f.readConfig(file);
            QCOMPARE(written.size(), bytes.size());
            QVERIFY2(written == bytes, "the file did not come back byte for byte");
        }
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
        BoxSeen first;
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
        BoxSeen second;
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

QUILLMERE_TEST_MAIN(TestFileFaults)
#include "test_file_faults.moc"
