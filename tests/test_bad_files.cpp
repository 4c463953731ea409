// Bad files at start: whatever stands where a file should be, the window opens; what can be read
// is loaded, what cannot is said, and the rest keeps its designed contents. The machine runs the
// tests as root, where permissions stop nothing, so every fault here is one that binds root too.

#include "support/ConfigFiles.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include "app/LimitedMemo.h"
#include "storage/Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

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

} // namespace

class TestBadFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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

        AnsweredBox box;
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
            AnsweredBox closeBox;
            answerNextBox(&closeBox, QStringLiteral("keepOpen"));
            QVERIFY(f.close());
            QVERIFY2(closeBox.count == 0, qPrintable(closeBox.text));
            app::clearPendingAnswers();
            const QByteArray written = f.readConfig(file);
            QCOMPARE(written.size(), bytes.size());
            QVERIFY2(written == bytes, "the file did not come back byte for byte");
        }
    }
};

QUILLMERE_TEST_MAIN(TestBadFiles)
#include "test_bad_files.moc"
