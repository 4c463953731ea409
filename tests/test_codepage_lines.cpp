/*
 * Checks how the storage code turns file bytes into lines of text and back, for UTF-8, GBK and a
 * few other code pages. Table-driven tests feed rows of bytes or text to the storage functions and
 * compare the results exactly, with expected bytes mostly written out as hex so that the converter
 * is not checked against itself. Further tests run cases shared with another backend through the
 * same functions. The last ones change the process environment to see which code page a locale
 * yields, and have to put it back for the tests that follow.
 */
#include "storage/AtomicFile.h"
#include "storage/CodePage.h"
#include "storage/LineFile.h"
#include "storage/StorageError.h"
#include "support/SharedStorageCases.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString Gbk = u"GBK"_s;
const QString kUtf8 = u"UTF-8"_s;

// The length is taken up to the first NUL, so test bytes given this way cannot contain 0x00.
QByteArray bytesOf(const char *s) { return QByteArray(s); }

QString nonBmp() { return QString::fromUcs4(U"\U0001F600"); } // one character, two UTF-16 units

// toString() makes a copy, so the result does not depend on the std::u16string staying alive.
QString fromUtf16(const std::u16string &text) { return QStringView(text).toString(); }

QByteArray fromStd(const std::string &bytes) { return QByteArray::fromStdString(bytes); }

QStringList fromUtf16(const std::vector<std::u16string> &lines)
{
    QStringList out;
    for (const auto &line : lines)
        out.append(fromUtf16(line));
    return out;
}

// Sets environment variables for one test and puts the old ones back afterwards.
class EnvironmentGuard
{
public:
    // Call before the code that reads the variable. Setting the same name twice is allowed: the
    // second call saves the first call's value as the old one.
    void set(const char *name, const QByteArray &value)
    {
        // An unset variable is stored as nullopt and an empty one as an empty array, because the
        // two have to be restored differently.
        m_saved.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name)
                                                   ? std::optional(qgetenv(name))
                                                   : std::nullopt);
        qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        // Undone last to first. If a variable held A and was set to B and then C, the saved values
        // are A and B; going backwards restores B and then A, while going forwards would leave B
        // behind.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

private:
    // Name and earlier value, in the order of the set() calls; the destructor relies on that
    // order.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs each test once per row of the
// slot with the same name plus _data. Tests without such a slot run once.
class TestCodePageLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseLines_data();
    void parseLines();
    void formatLines_data();
    void formatLines();
    void encodeUnrepresentable_data();
    void encodeUnrepresentable();
    void roundTrip_data();
    void roundTrip();
    void systemCodePageOfPlainLocales_data();
    void systemCodePageOfPlainLocales();
    void sharedIn936_data();
    void sharedIn936();
    void sharedDesignedFileIn936();
    void sharedWindowsFiles_data();
    void sharedWindowsFiles();
    void sharedUnheld_data();
    void sharedUnheld();
    void gb2312LocaleKeepsGbkFiles();
};

// The rows pin these reading rules: LF separates lines, CR is dropped wherever it stands, a final
// break adds no extra line, 0x1A ends the file, a leading UTF-8 mark is removed, and bytes that
// are not valid UTF-8 are read as GBK even when UTF-8 was asked for.
void TestCodePageLines::parseLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("CR LF") << bytesOf("a\r\nb\r\n") << kUtf8 << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("LF") << bytesOf("a\nb\n") << kUtf8 << QStringList{u"a"_s, u"b"_s};
    // With the CRs gone the bytes are "ab", LF, "c", so the CR between a and b joins them and does
    // not split them.
    QTest::newRow("lone CR dropped") << bytesOf("a\rb\r\nc\r") << kUtf8 << QStringList{u"ab"_s, u"c"_s};
    QTest::newRow("CR CR LF") << bytesOf("a\r\r\nb") << kUtf8 << QStringList{u"a"_s, u"b"_s};
    // The file is not empty, so it has one line, which is empty once the CR is dropped. A file of
    // no bytes gives no line at all.
    QTest::newRow("only a CR") << bytesOf("\r") << kUtf8 << QStringList{QString()};
    // Five LFs end five lines: a, two blank ones, b and one more blank. The last break closes the
    // fifth line and does not open a sixth.
    QTest::newRow("blank lines kept") << bytesOf("a\r\n\r\n\nb\r\n\r\n") << kUtf8
                                      << QStringList{u"a"_s, QString(), QString(), u"b"_s, QString()};
    QTest::newRow("one break is one empty line") << bytesOf("\r\n") << kUtf8 << QStringList{QString()};
    QTest::newRow("no final break") << bytesOf("a\r\nb") << kUtf8 << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("spaces kept") << bytesOf("  a \r\n\t") << kUtf8 << QStringList{u"  a "_s, u"\t"_s};
    QTest::newRow("empty file") << QByteArray() << kUtf8 << QStringList{};
    // The b in front of the 0x1A is kept although no break follows it; the break and the c behind
    // it are not read.
    QTest::newRow("0x1A ends the file") << bytesOf("a\r\nb\x1A\r\nc\r\n") << Gbk << QStringList{u"a"_s, u"b"_s};
    // The literal is split because a hex escape takes in all hex digits that follow, so the a
    // would become part of it. The other split literals in these tables have the same reason.
    QTest::newRow("0x1A first") << bytesOf("\x1A"
                                           "a\r\n")
                                << kUtf8 << QStringList{};
    // The break has already ended the first line, and the end mark does not count as the start of
    // another.
    QTest::newRow("0x1A after a break") << bytesOf("a\r\n\x1A") << kUtf8 << QStringList{u"a"_s};
    QTest::newRow("UTF-8 BOM dropped") << bytesOf("\xEF\xBB\xBF"
                                                  "a\r\n")
                                       << kUtf8 << QStringList{u"a"_s};
    // The mark outranks the code page passed in: what follows it is valid UTF-8, so it is decoded
    // as such although GBK was asked for.
    QTest::newRow("UTF-8 BOM honoured under GBK")
        << bytesOf("\xEF\xBB\xBF\xE4\xBD\xA0\xE5\xA5\xBD\r\n") << Gbk << QStringList{u"你好"_s};
    // The first three bytes are removed and the next three stay in the text as U+FEFF, so dropping
    // marks in a loop would fail here.
    QTest::newRow("only the first BOM is a mark")
        << bytesOf("\xEF\xBB\xBF\xEF\xBB\xBF"
                   "a")
        << kUtf8 << QStringList{u"\uFEFFa"_s};
    QTest::newRow("UTF-8 under UTF-8") << bytesOf("\xE4\xBD\xA0\xE5\xA5\xBD\r\n\xE2\x82\xAC") << kUtf8
                                       << QStringList{u"你好"_s, u"€"_s};
    QTest::newRow("GBK under GBK") << bytesOf("\xC4\xE3\xBA\xC3\r\n\x80\r\n") << Gbk
                                   << QStringList{u"你好"_s, u"€"_s};
    // C4 opens a two-byte UTF-8 sequence, but E3 cannot continue one, so the file is taken as GBK.
    // There C4 E3 BA C3 is 你好 and the single byte 80 is the euro sign.
    QTest::newRow("GBK under UTF-8") << bytesOf("\xC4\xE3\xBA\xC3\r\n\x80\r\n") << kUtf8
                                     << QStringList{u"你好"_s, u"€"_s};
    // One stray byte anywhere makes the whole file GBK, not just its line.
    QTest::newRow("GBK under UTF-8, ASCII first") << bytesOf("abc\r\nx\x80\r\n") << kUtf8
                                                  << QStringList{u"abc"_s, u"x€"_s};
    // E4 BD opens a UTF-8 sequence that never ends, and is a whole GBK character.
    QTest::newRow("cut UTF-8 sequence at end is not UTF-8") << bytesOf("a\r\n\xE4\xBD") << kUtf8
                                                            << QStringList{u"a"_s, u"浣"_s};
    // 81 opens a two-byte GBK character and LF cannot be its second byte. The lead byte alone
    // becomes U+FFFD and the LF still ends the line; swallowing it would merge the two entries.
    QTest::newRow("broken GBK keeps its breaks") << bytesOf("\x81\nb\n") << Gbk
                                                 << QStringList{u"\uFFFD"_s, u"b"_s};
    // A lead byte cut off by the end of the file was once dropped without a trace.
    QTest::newRow("GBK cut off at the end") << bytesOf("a\r\n\xC4") << Gbk << QStringList{u"a"_s, u"\uFFFD"_s};
    // The bytes first fail as UTF-8 and are then read as GBK: C4 E3 gives 你, and the lone C4 left
    // at the end gives U+FFFD.
    QTest::newRow("GBK cut off at the end, under UTF-8") << bytesOf("\xC4\xE3\xC4") << kUtf8
                                                         << QStringList{u"你\uFFFD"_s};
    // 锘 is EF BB in GBK: with no UTF-8 after them, the three bytes are not a mark.
    QTest::newRow("GBK text starting EF BB BF") << bytesOf("\xEF\xBB\xBF\xAA\xD0\xC4\r\n") << Gbk
                                                << QStringList{u"锘开心"_s};
    // The six bytes pair up as EF BB, BF AA and D0 C4. AA cannot start a UTF-8 character, so the
    // first three bytes are text and not a mark, whichever code page was asked for.
    QTest::newRow("GBK text starting EF BB BF, under UTF-8") << bytesOf("\xEF\xBB\xBF\xAA\xD0\xC4") << kUtf8
                                                             << QStringList{u"锘开心"_s};
    // Names of code page 936: the strict GB2312 converter read 8140 as U+0081 '@' and 0x80 as U+0080.
    QTest::newRow("GB2312 is read as GBK") << bytesOf("\x81\x40\x80\xD0\xA1\xCB\xB5\r\n") << u"GB2312"_s
                                           << QStringList{u"丂€小说"_s};
    QTest::newRow("EUC-CN is read as GBK") << bytesOf("\x81\x40\x80\r\n") << u"euc-cn"_s
                                           << QStringList{u"丂€"_s};
    // GB18030 is a code page of its own: 81 30 81 30 is U+0080 there and nothing in GBK.
    QTest::newRow("GB18030 stays GB18030") << bytesOf("\x81\x30\x81\x30\xD0\xA1") << u"GB18030"_s
                                           << QStringList{u"\u0080小"_s};
}

void TestCodePageLines::parseLines()
{
    // QFETCH looks a column up by the variable's name and type, so both must match the addColumn()
    // calls of the data slot.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, codePage);
    QFETCH(QStringList, lines);
    QCOMPARE(storage::parseLines(bytes, codePage), lines);
}

// Every line is written with a CR LF after it, the last one included. That keeps an empty list (no
// bytes) apart from a list with one empty line (two bytes), and lets the reader get the same count
// back.
void TestCodePageLines::formatLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("none") << QStringList{} << kUtf8 << QByteArray();
    QTest::newRow("one empty") << QStringList{QString()} << kUtf8 << bytesOf("\r\n");
    QTest::newRow("blank inside and last") << QStringList{u"a"_s, QString(), u" b "_s, QString()} << Gbk
                                           << bytesOf("a\r\n\r\n b \r\n\r\n");
    QTest::newRow("GBK") << QStringList{u"你好"_s, u"€"_s} << Gbk << bytesOf("\xC4\xE3\xBA\xC3\r\n\x80\r\n");
    QTest::newRow("UTF-8 without BOM") << QStringList{u"你好"_s, nonBmp()} << kUtf8
                                       << bytesOf("\xE4\xBD\xA0\xE5\xA5\xBD\r\n\xF0\x9F\x98\x80\r\n");
    // A name no converter is known for is not an error; the text is written as UTF-8, so nothing
    // is lost.
    QTest::newRow("unknown code page is UTF-8") << QStringList{u"你好"_s} << u"x-no-such-code-page"_s
                                                << bytesOf("\xE4\xBD\xA0\xE5\xA5\xBD\r\n");
    QTest::newRow("GBK unrepresentable") << QStringList{u"a☺b"_s + nonBmp()} << Gbk << bytesOf("a?b?\r\n");
    // The first EF BB BF of a file is read as the mark, so a leading U+FEFF needs one before it.
    QTest::newRow("UTF-8 text starting U+FEFF") << QStringList{u"\uFEFFa"_s} << kUtf8
                                                << bytesOf("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                           "a\r\n");
    // No extra mark is written here, since the reader looks for one only at the very start of the
    // file.
    QTest::newRow("U+FEFF further on") << QStringList{u"a"_s, u"\uFEFF"_s} << kUtf8
                                       << bytesOf("a\r\n\xEF\xBB\xBF\r\n");
    // Written as it stands, a Ctrl-Z would end the file at the next read, losing what follows.
    QTest::newRow("Ctrl-Z inside an entry") << QStringList{u"a\x1A"
                                                           "b"_s,
                                                           u"c"_s}
                                            << Gbk
                                            << bytesOf("a?b\r\nc\r\n");
    QTest::newRow("GB2312 is written as GBK") << QStringList{u"丂€小说"_s} << u"GB2312"_s
                                              << bytesOf("\x81\x40\x80\xD0\xA1\xCB\xB5\r\n");
}

void TestCodePageLines::formatLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, codePage);
    QFETCH(QByteArray, bytes);
    QCOMPARE(storage::formatLines(lines, codePage), bytes);
}

// The rule behind the rows is one question mark for each character the code page cannot hold. A
// surrogate pair counts as one character and a lone surrogate as one too.
void TestCodePageLines::encodeUnrepresentable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QByteArray>("bytes");

    const QString run = QString(40, u'你');
    // Each 你 is two bytes in GBK, so the run of 40 characters is 80 bytes.
    const QByteArray runGbk = QByteArray("\xC4\xE3").repeated(40);

    QTest::newRow("GBK symbol") << u"☺"_s << Gbk << bytesOf("?");
    QTest::newRow("GBK pair is one character") << nonBmp() + nonBmp() << Gbk << bytesOf("??");
    QTest::newRow("GBK lone surrogates") << u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00) << Gbk
                                         << bytesOf("a?b?");
    // ICU leaves a soft hyphen out entirely; it still is a character the file cannot hold.
    QTest::newRow("GBK soft hyphen") << u"a\u00ADb"_s << Gbk << bytesOf("a?b");
    // The two bad characters sit between two runs, so the expected result is 80 + 2 + 80 = 162
    // bytes; the good text on both sides must come through whole.
    QTest::newRow("GBK long text, one bad character inside")
        << run + u"☺"_s + nonBmp() + run << Gbk << runGbk + "??" + runGbk;
    // The 63 letters fill units 0 to 62, which puts the two halves of the pair at units 63 and 64.
    // A conversion that cut the text after 64 units would see two lone surrogates and write one
    // question mark too many.
    QTest::newRow("GBK pair across the 64th unit")
        << QString(63, u'a') + nonBmp() + u"☺"_s << Gbk << QByteArray(63, 'a') + "??";
    QTest::newRow("GBK long text, many bad characters")
        << QString(30, u'☺') + u"x"_s + QString(30, u'☺') << Gbk
        << QByteArray(30, '?') + "x" + QByteArray(30, '?');
    // ICU writes 0x1A here on its own.
    QTest::newRow("windows-1252") << u"Ā€"_s << u"windows-1252"_s << bytesOf("?\x80");
    QTest::newRow("Latin-1 pair is one character") << nonBmp() + u"é"_s << u"ISO-8859-1"_s << bytesOf("?\xE9");
    // DC00 followed by D800 is the wrong order for a pair, so they are two characters and give two
    // marks. The D800 at the end has no partner and gives one.
    QTest::newRow("UTF-8 lone surrogates") << u"a"_s + QChar(0xDC00) + QChar(0xD800) + u"b"_s + QChar(0xD800)
                                           << kUtf8 << bytesOf("a??b?");
}

void TestCodePageLines::encodeUnrepresentable()
{
    QFETCH(QString, text);
    QFETCH(QString, codePage);
    QFETCH(QByteArray, bytes);
    QCOMPARE(storage::encodeText(text, codePage), bytes);
}

// What is read back has a column of its own, because GBK text with characters it cannot hold does
// not return unchanged.
void TestCodePageLines::roundTrip_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QStringList>("readBack");

    const QStringList chinese{u"忐忑"_s, QString(), u"  快乐大本营  "_s, u"兔年大吉-祝你天天开心~！"_s, u"€"_s};
    QTest::newRow("GBK") << chinese << Gbk << chinese;
    QTest::newRow("UTF-8") << chinese + QStringList{nonBmp()} << kUtf8 << chinese + QStringList{nonBmp()};
    QTest::newRow("GBK loses what it cannot hold")
        << QStringList{u"a☺"_s, nonBmp() + u"忐"_s} << Gbk << QStringList{u"a?"_s, u"?忐"_s};
    QTest::newRow("ends in an empty line") << QStringList{u"a"_s, QString()} << kUtf8
                                           << QStringList{u"a"_s, QString()};
    // On writing, a mark goes in front of the two U+FEFF, and reading removes that mark alone, so
    // both characters survive.
    QTest::newRow("UTF-8 starting U+FEFF") << QStringList{u"\uFEFF\uFEFFa"_s} << kUtf8
                                           << QStringList{u"\uFEFF\uFEFFa"_s};
    // The file starts with the bytes EF BB BF AA, so this row fails if the reader takes the first
    // three for a mark.
    QTest::newRow("GBK starting 锘") << QStringList{u"锘开心"_s, u"x"_s} << Gbk << QStringList{u"锘开心"_s, u"x"_s};
}

void TestCodePageLines::roundTrip()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, codePage);
    QFETCH(QStringList, readBack);
    QCOMPARE(storage::parseLines(storage::formatLines(lines, codePage), codePage), readBack);
}

void TestCodePageLines::systemCodePageOfPlainLocales_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C") << QByteArray("C");
    QTest::newRow("POSIX") << QByteArray("POSIX");
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
}

void TestCodePageLines::systemCodePageOfPlainLocales()
{
#ifdef Q_OS_WIN
    QSKIP("The ANSI code page is not a locale setting on Windows");
#else
    QFETCH(QByteArray, locale);
    const QByteArray saved = qgetenv("LC_ALL");
    // Asked separately so that an LC_ALL that was not set is removed again afterwards, not left
    // set to an empty value.
    const bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
    qputenv("LC_ALL", locale);
    const QString codePage = storage::systemCodePage();
    if (wasSet)
        qputenv("LC_ALL", saved);
    else
        qunsetenv("LC_ALL");
    // Compared after LC_ALL is back in place: a failing QCOMPARE returns from the function at
    // once, which would leave this row's locale set for later tests.
    QCOMPARE(codePage, kUtf8);
#endif
}

// The rows the Windows backend is held to under Wine (tests/wine), here against GBK.
void TestCodePageLines::sharedIn936_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    for (const auto &c : shared_cases::designedIn936())
        QTest::newRow(c.name) << fromUtf16(c.text) << fromStd(c.bytes);
}

void TestCodePageLines::sharedIn936()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(storage::encodeText(text, Gbk), bytes);
    // Both directions must be exact, so a row in this table may contain nothing that GBK has to
    // replace.
    QCOMPARE(storage::decodeText(bytes, Gbk), text);
}

// Joins all the shared cases into one file, a line for each, and checks it as a whole in both
// directions. This works as long as no case contains a CR, an LF or 0x1A, since the reader would
// drop, split or stop there.
void TestCodePageLines::sharedDesignedFileIn936()
{
    QStringList words;
    QByteArray file;
    for (const auto &c : shared_cases::designedIn936()) {
        words.append(fromUtf16(c.text));
        file += fromStd(c.bytes) + "\r\n";
    }
    QCOMPARE(storage::formatLines(words, Gbk), file);
    QCOMPARE(storage::parseLines(file, Gbk), words);
}

// Each file is entered twice with the same expected lines, once under GBK and once under UTF-8:
// the result must come from the file's bytes and not from the code page passed in.
void TestCodePageLines::sharedWindowsFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QStringList>("lines");
    for (const auto &c : shared_cases::chineseWindowsFiles()) {
        QTest::addRow("%s, GBK", c.name) << fromStd(c.bytes) << Gbk << fromUtf16(c.lines);
        QTest::addRow("%s, UTF-8", c.name) << fromStd(c.bytes) << kUtf8 << fromUtf16(c.lines);
    }
}

void TestCodePageLines::sharedWindowsFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, codePage);
    QFETCH(QStringList, lines);
    QCOMPARE(storage::parseLines(bytes, codePage), lines);
}

void TestCodePageLines::sharedUnheld_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    for (const auto &c : shared_cases::beyond936())
        QTest::addRow("GBK: %s", c.name) << fromUtf16(c.text) << Gbk << fromStd(c.bytes);
    for (const auto &c : shared_cases::in1252())
        QTest::addRow("windows-1252: %s", c.name) << fromUtf16(c.text) << u"windows-1252"_s << fromStd(c.bytes);
}

void TestCodePageLines::sharedUnheld()
{
    QFETCH(QString, text);
    QFETCH(QString, codePage);
    QFETCH(QByteArray, bytes);
    // Encoding only, unlike sharedIn936(): a character written as a question mark would read back
    // as a question mark.
    QCOMPARE(storage::encodeText(text, codePage), bytes);
}

// glibc's plain zh_CN locale names its codeset GB2312; a file from Chinese Windows must come
// back from a load and a save byte for byte. The locale is made for the tests (TestLocales.cmake).
void TestCodePageLines::gb2312LocaleKeepsGbkFiles()
{
#ifdef Q_OS_WIN
    QSKIP("The ANSI code page is not a locale setting on Windows");
#else
    // Declared before any check, so its destructor restores the environment on every way out,
    // including the early return of a failing QVERIFY or QCOMPARE.
    EnvironmentGuard env;
    // LOCPATH is a colon-separated list of directories glibc searches for locales. The test
    // directory comes first, so its zh_CN is found ahead of an installed one.
    env.set("LOCPATH", QByteArray(QUILLMERE_TEST_LOCALES) + ":/usr/lib/locale");
    env.set("LC_ALL", "zh_CN");
    // The lambda limits the leak exemption to this one call; leaks in the rest of the test are
    // still reported.
    const QString codePage = [] {
    // glibc 2.36's newlocale() never frees its copy of a set LOCPATH.
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler glibcKeepsLocpath;
#endif
        return storage::systemCodePage();
    }();
    // If the locale could not be loaded, the test stops here and names the directory and the code
    // page it got, instead of failing later on bytes that differ.
    QVERIFY2(codePage == u"GB2312", qPrintable(u"zh_CN under "_s + QStringLiteral(QUILLMERE_TEST_LOCALES)
                                               + u" gives the code page '"_s + codePage + u"'"_s));

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // 81 40 (丂) and 80 (€) exist in GBK but not in strict GB2312, while the last line, 小说, is in
    // both. A strict converter would therefore damage the first two lines.
    const QByteArray file("\x81\x40\r\n\x80\r\n\xD0\xA1\xCB\xB5\r\n");
    // Nothing here creates the config directory inside the fresh temporary one, so the first write
    // has to do it.
    const QString path = tmp.filePath(u"config/words.dic"_s);
    storage::writeFileAtomically(path, file);
    const QStringList words = storage::readLineFile(path, codePage);
    // The extra parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    QCOMPARE(words, (QStringList{u"丂"_s, u"€"_s, u"小说"_s}));
    storage::writeLineFile(path, words, codePage);
    // Reads the raw bytes, so a changed line ending, an added mark or a different encoding of the
    // same words would show up.
    QCOMPARE(storage::readWholeFile(path), file);
#endif
}

QUILLMERE_TEST_MAIN(TestCodePageLines)

#include "test_codepage_lines.moc"
