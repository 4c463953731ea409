/*
 * Feeds storage::IniFile small INI texts and checks what it looks up, what its text becomes after
 * a change, and which names it refuses. Slots ending in _data fill a table, and the slot of the
 * same name runs once per row, fetching the columns by name. The edit tests compare the whole text
 * rather than one value, because a change to one key must leave all other characters alone. Each
 * test builds its own IniFile from a string, so the tests share no state and touch no file on
 * disk. The last one adds the code page conversion on both sides and compares bytes.
 */
#include "storage/CodePage.h"
#include "storage/IniFile.h"
#include "support/TestMain.h"

#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the rows by this name: the test's own name with _data added. Renaming one of
    // the pair alone leaves QFETCH without its columns.
    void read_data();
    void read();
    void edit_data();
    void edit();
    void unwritableNameRefused_data();
    void unwritableNameRefused();
    void newFileInSaveOrder();
    void untouchedTextIsKept();
    void valueSurvivesWriteAndRead_data();
    void valueSurvivesWriteAndRead();
    void lineBreaksInValue_data();
    void lineBreaksInValue();
    void gbkFileEditedByteForByte();
};

void TestIniFile::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // Tells a missing key from a key with an empty value: "Name=" is present and empty, while
    // "Name" without the equals sign is no key at all.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value");

    const QString main = u"[Main]\r\n"_s;
    QTest::newRow("names ignore case") << u"[Main]\r\nName=Bob"_s << u"MAIN"_s << u"NAME"_s << true << u"Bob"_s;
    QTest::newRow("blanks trimmed") << u"[ Main ]\r\n  Name  =  Bob Smith  "_s << u"Main"_s << u"Name"_s << true
                                    << u"Bob Smith"_s;
    QTest::newRow("tabs trimmed") << u"\t[Main]\t\r\n\tName\t=\tBob\t"_s << u"Main"_s << u"Name"_s << true
                                  << u"Bob"_s;
    // The names asked for are trimmed just as the names in the text are, so a caller's stray
    // blanks still find the key.
    QTest::newRow("asked with blanks") << main + u"Name=Bob"_s << u" Main "_s << u" Name"_s << true << u"Bob"_s;
    // Trimming stops at the quotes, so the two blanks on each side of x survive. Writing relies on
    // this to keep a value's outer blanks.
    QTest::newRow("double quotes dropped") << main + u"Name=\"  x  \""_s << u"Main"_s << u"Name"_s << true
                                           << u"  x  "_s;
    QTest::newRow("single quotes dropped") << main + u"Name='x'"_s << u"Main"_s << u"Name"_s << true << u"x"_s;
    QTest::newRow("quotes after trimming") << main + u"Name =  \"x\"  "_s << u"Main"_s << u"Name"_s << true
                                           << u"x"_s;
    // One pair comes off, once: ""x"" reads as "x" with its quotes. Stripping repeatedly would eat
    // quotes that belong to the value.
    QTest::newRow("only the outer pair") << main + u"Name=\"\"x\"\""_s << u"Main"_s << u"Name"_s << true
                                         << u"\"x\""_s;
    QTest::newRow("unmatched quotes stay") << main + u"Name=\"x'"_s << u"Main"_s << u"Name"_s << true
                                           << u"\"x'"_s;
    // A lone quote is both the first and the last character, so comparing the two ends is not
    // enough; a pair needs a length of at least two.
    QTest::newRow("one quote stays") << main + u"Name=\""_s << u"Main"_s << u"Name"_s << true << u"\""_s;
    QTest::newRow("empty quotes") << main + u"Name=''"_s << u"Main"_s << u"Name"_s << true << QString();
    // A semicolon opens a comment only as the first non-blank character of a line. After the
    // equals sign it is part of the value.
    QTest::newRow("semicolon in value") << main + u"Name=a ; b"_s << u"Main"_s << u"Name"_s << true
                                        << u"a ; b"_s;
    QTest::newRow("hash in value") << main + u"Name=#a"_s << u"Main"_s << u"Name"_s << true << u"#a"_s;
    // The line splits at its first equals sign, giving the name Name and the value a=b.
    QTest::newRow("equals in value") << main + u"Name=a=b"_s << u"Main"_s << u"Name"_s << true << u"a=b"_s;
    QTest::newRow("comment") << main + u";Name=1"_s << u"Main"_s << u"Name"_s << false << QString();
    QTest::newRow("indented comment") << main + u"  ;Name=1"_s << u"Main"_s << u"Name"_s << false << QString();
    QTest::newRow("no equals sign") << main + u"Name"_s << u"Main"_s << u"Name"_s << false << QString();
    QTest::newRow("empty value") << main + u"Name="_s << u"Main"_s << u"Name"_s << true << QString();
    // Writing follows the same rule and replaces the first of two equal keys; otherwise a saved
    // value would stay hidden behind the older line.
    QTest::newRow("first of two wins") << main + u"Name=1\r\nName=2"_s << u"Main"_s << u"Name"_s << true
                                       << u"1"_s;
    QTest::newRow("first of two wins, other case") << main + u"name=1\r\nNAME=2"_s << u"Main"_s << u"Name"_s
                                                   << true << u"1"_s;
    QTest::newRow("LF lines") << u"[A]\nx=0\n[Main]\nName=Bob\n"_s << u"Main"_s << u"Name"_s << true << u"Bob"_s;
    QTest::newRow("CR lines") << u"[A]\rName=0\r[Main]\rName=Bob\r"_s << u"Main"_s << u"Name"_s << true
                              << u"Bob"_s;
    QTest::newRow("mixed lines") << u"[A]\r\nx=0\r[Main]\nName=Bob\r\n"_s << u"Main"_s << u"Name"_s << true
                                 << u"Bob"_s;
    QTest::newRow("key of another section") << u"[Main]\r\nx=1\r\n[Other]\r\nName=2\r\n"_s << u"Main"_s
                                            << u"Name"_s << false << QString();
    QTest::newRow("key before any section") << u"Name=1\r\n[Main]\r\n"_s << u"Main"_s << u"Name"_s << false
                                            << QString();
    QTest::newRow("no such section") << u"[Mains]\r\nName=1\r\n"_s << u"Main"_s << u"Name"_s << false << QString();
    QTest::newRow("text after the header") << u"[Main] ; note\r\nName=1"_s << u"Main"_s << u"Name"_s << true
                                           << u"1"_s;
    // Without a closing bracket "[Other" does not end the section, so the Name line below it still
    // belongs to Main.
    QTest::newRow("unclosed header is no header") << u"[Main]\r\n[Other\r\nName=1"_s << u"Main"_s << u"Name"_s
                                                  << true << u"1"_s;
    QTest::newRow("blank inside a name") << main + u"Full Name = Bob"_s << u"Main"_s << u"full name"_s << true
                                         << u"Bob"_s;
    // Ä and ä count as two different names; only the letters A to Z match their small forms.
    QTest::newRow("case folding is ASCII only") << u"[Main]\r\nÄ=1"_s << u"Main"_s << u"ä"_s << false
                                                << QString();
    QTest::newRow("Chinese value") << main + u"user=张三"_s << u"Main"_s << u"user"_s << true << u"张三"_s;
    QTest::newRow("empty text") << QString() << u"Main"_s << u"Name"_s << false << QString();
}

void TestIniFile::read()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, value);

    const std::optional<QString> got = storage::IniFile(text).value(section, key);
    QCOMPARE(got.has_value(), present);
    // For an absent key there is nothing to dereference. When one is expected, a failed comparison
    // above has already left the function, so got holds a value here.
    if (present)
        QCOMPARE(*got, value);
}

void TestIniFile::edit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("after");

    // The line is rebuilt from the file's own spelling of the name, an equals sign and the new
    // value. The blanks go, and so does "; x", which was part of the old value and not a comment.
    QTest::newRow("replace keeps file spelling")
        << u"[Main]\r\n  NAME  = old ; x\r\nx=1\r\n"_s << u"main"_s << u"name"_s << u"new"_s
        << u"[Main]\r\nNAME=new\r\nx=1\r\n"_s;
    // A replaced line keeps its own break, LF here, even though the next line ends in CR LF.
    QTest::newRow("replace keeps LF")
        << u"[Main]\nName=old\nx=1\r\n"_s << u"Main"_s << u"Name"_s << u"new"_s << u"[Main]\nName=new\nx=1\r\n"_s;
    QTest::newRow("replace keeps CR")
        << u"[Main]\rName=old\rx=1"_s << u"Main"_s << u"Name"_s << u"new"_s << u"[Main]\rName=new\rx=1"_s;
    QTest::newRow("replace on a last line without break")
        << u"[Main]\r\nName=old"_s << u"Main"_s << u"Name"_s << u"new"_s << u"[Main]\r\nName=new"_s;
    QTest::newRow("replace the first of two")
        << u"[Main]\r\nName=1\r\nName=2\r\n"_s << u"Main"_s << u"Name"_s << u"3"_s
        << u"[Main]\r\nName=3\r\nName=2\r\n"_s;
    QTest::newRow("replace with the same value changes nothing")
        << u"[Main]\nName=1\n"_s << u"Main"_s << u"Name"_s << u"1"_s << u"[Main]\nName=1\n"_s;
    // The new line goes right after the last key, not at the end of the section, so the note and
    // the blank line stay next to the header they precede.
    QTest::newRow("new key after the section's last key")
        << u"[Main]\r\na=1\r\n; note\r\n\r\n[Next]\r\nb=2\r\n"_s << u"Main"_s << u"k"_s << u"v"_s
        << u"[Main]\r\na=1\r\nk=v\r\n; note\r\n\r\n[Next]\r\nb=2\r\n"_s;
    // With no key to follow, the new line goes directly under the header. The bare "k" has no
    // equals sign, so it is not taken for the key and stays.
    QTest::newRow("new key in a section without keys")
        << u"[Main]\r\n; note\r\nk\r\n[Next]\r\n"_s << u"Main"_s << u"k"_s << u"v"_s
        << u"[Main]\r\nk=v\r\n; note\r\nk\r\n[Next]\r\n"_s;
    QTest::newRow("commented key is not the key")
        << u"[Main]\r\na=1\r\n;k=1\r\n"_s << u"Main"_s << u"k"_s << u"v"_s << u"[Main]\r\na=1\r\nk=v\r\n;k=1\r\n"_s;
    // The unfinished last line first gets a CR LF, or the new key would run into the header. Added
    // lines end in CR LF even where the rest of the text uses LF.
    QTest::newRow("new key after a header without break")
        << u"[A]\nx=1\n[Main]"_s << u"Main"_s << u"k"_s << u"v"_s << u"[A]\nx=1\n[Main]\r\nk=v\r\n"_s;
    QTest::newRow("new key after a last key without break")
        << u"[Main]\na=1"_s << u"Main"_s << u"k"_s << u"v"_s << u"[Main]\na=1\r\nk=v\r\n"_s;
    // Only the first matching section is searched. The b=2 under the second header is left alone,
    // and b=v is added to the first, where a lookup then finds it.
    QTest::newRow("new key in the first of two equal sections")
        << u"[Main]\r\na=1\r\n[main]\r\nb=2\r\n"_s << u"Main"_s << u"b"_s << u"v"_s
        << u"[Main]\r\na=1\r\nb=v\r\n[main]\r\nb=2\r\n"_s;
    QTest::newRow("section found despite blanks and case")
        << u"[ main ]\r\n"_s << u"Main"_s << u"k"_s << u"v"_s << u"[ main ]\r\nk=v\r\n"_s;
    QTest::newRow("new section at the end")
        << u"[A]\r\nx=1\r\n\r\n"_s << u"B"_s << u"y"_s << u"2"_s << u"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"_s;
    QTest::newRow("new section after a last line without break")
        << u"[A]\nx=1"_s << u"B"_s << u"y"_s << u"2"_s << u"[A]\nx=1\r\n[B]\r\ny=2\r\n"_s;
    QTest::newRow("new section after a comment without break")
        << u"; only a note"_s << u"B"_s << u"y"_s << u"2"_s << u"; only a note\r\n[B]\r\ny=2\r\n"_s;
    QTest::newRow("new section in an empty text")
        << QString() << u"B"_s << u"y"_s << u"2"_s << u"[B]\r\ny=2\r\n"_s;
    QTest::newRow("keys before any section belong to none")
        << u"k=1\r\n"_s << u"Main"_s << u"k"_s << u"v"_s << u"k=1\r\n[Main]\r\nk=v\r\n"_s;
    // The new line follows the last key's LF and comes before the empty line. The trailing blank
    // after the old value, the junk line and its lone CR all stay.
    QTest::newRow("other text untouched")
        << u"\t; 配置\r\n[Main]\r\n名字 = 张三 \n\r\njunk line\r[Next]\r\n"_s << u"Main"_s << u"k"_s << u"v"_s
        << u"\t; 配置\r\n[Main]\r\n名字 = 张三 \nk=v\r\n\r\njunk line\r[Next]\r\n"_s;
    // Written bare, the outer blanks would be trimmed away on the next read, so the value is put
    // in double quotes.
    QTest::newRow("blank value quoted") << u"[Main]\r\n"_s << u"Main"_s << u"k"_s << u"  x "_s
                                        << u"[Main]\r\nk=\"  x \"\r\n"_s;
    QTest::newRow("tab value quoted") << u"[Main]\r\n"_s << u"Main"_s << u"k"_s << u"x\t"_s
                                      << u"[Main]\r\nk=\"x\t\"\r\n"_s;
    // Written bare, 'x' would read back as x. The added double quotes are the one pair that
    // reading removes, which leaves the single quotes in place.
    QTest::newRow("quoted value quoted") << u"[Main]\r\nk=1\r\n"_s << u"Main"_s << u"k"_s << u"'x'"_s
                                         << u"[Main]\r\nk=\"'x'\"\r\n"_s;
    // Reading strips only two equal quotes, so this value comes back whole without a pair around
    // it.
    QTest::newRow("unmatched quotes written as they are") << u"[Main]\r\n"_s << u"Main"_s << u"k"_s << u"\"x'"_s
                                                          << u"[Main]\r\nk=\"x'\r\n"_s;
    QTest::newRow("empty value") << u"[Main]\r\nk=1\r\n"_s << u"Main"_s << u"k"_s << QString()
                                 << u"[Main]\r\nk=\r\n"_s;
    QTest::newRow("empty key name") << u"[Main]\r\n"_s << u"Main"_s << u" "_s << u"v"_s << u"[Main]\r\n=v\r\n"_s;
    // An opening bracket alone does not make a header. The same kind of key is refused once a
    // closing bracket follows in the line, as with "[t" and "v]".
    QTest::newRow("key opening with a bracket") << u"[Main]\r\n"_s << u"Main"_s << u"[k"_s << u"v"_s
                                                << u"[Main]\r\n[k=v\r\n"_s;
    // The section name reads back whole, so a header runs to the last closing bracket of its line,
    // not to the first. The key line begins with k, so neither its semicolon nor its brackets
    // change how it is read.
    QTest::newRow("bracket and semicolon inside names") << QString() << u"a]b;c"_s << u"k;[x"_s << u"]"_s
                                                        << u"[a]b;c]\r\nk;[x=]\r\n"_s;
}

void TestIniFile::unwritableNameRefused_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Each of these once went into the file as lines of its own, or as a line read otherwise.
    const QString text = u"[s]\r\npwd=secret\r\n[k=1\r\n"_s;
    QTest::newRow("CR LF in a section") << text << u"x]\r\npwd=evil\r\n[y"_s << u"k"_s << u"v"_s;
    QTest::newRow("CR in a section") << text << u"a\rme"_s << u"k"_s << u"v"_s;
    QTest::newRow("LF in a key") << text << u"s"_s << u"k\npwd"_s << u"v"_s;
    // Written out, the line would be a=b=v, which reads back as key a with the value b=v.
    QTest::newRow("equals sign in a key") << text << u"s"_s << u"a=b"_s << u"v"_s;
    QTest::newRow("key read as a comment") << text << u"s"_s << u";k"_s << u"v"_s;
    QTest::newRow("key read as a header") << text << u"s"_s << u"[t]"_s << u"v"_s;
    // Neither part is refused for itself: only the joined line [t=v] reads as a header. The check
    // therefore needs the name and the value together.
    QTest::newRow("key and value read as a header") << text << u"s"_s << u"[t"_s << u"v]"_s;
    // "[K" matches the existing line "[k=1", whose spelling would be kept, giving "[k=]", a
    // header. Replacing a value thus needs the same check as adding a key.
    QTest::newRow("file's key turned into a header") << text << u"s"_s << u"[K"_s << u"]"_s;
    // The section does not exist yet, so this row also shows that no empty [new] header is left
    // behind by the refused key.
    QTest::newRow("refused in a new section") << text << u"new"_s << u"a=b"_s << u"v"_s;
}

void TestIniFile::unwritableNameRefused()
{
    QFETCH(QString, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    storage::IniFile ini(before);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ini.setValue(section, key, value));
    // A refusal changes nothing: the names are checked before the text is touched, so a caller
    // that catches the exception still holds the old text.
    QCOMPARE(ini.text(), before);
}

void TestIniFile::edit()
{
    QFETCH(QString, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, after);

    storage::IniFile ini(before);
    ini.setValue(section, key, value);
    QCOMPARE(ini.text(), after);
    // Asks the edited object itself, by the caller's spelling of the names, so lookups must follow
    // the change without the text being loaded again.
    QCOMPARE(ini.value(section, key), std::optional<QString>(value));
}

void TestIniFile::newFileInSaveOrder()
{
    storage::IniFile ini;
    ini.setValue(u"cj"_s, u"speed"_s, u"2"_s);
    ini.setValue(u"cj"_s, u"autosavelist"_s, u"1"_s);
    ini.setValue(u"ly"_s, u"speed"_s, u"2"_s);
    ini.setValue(u"log"_s, u"autosavelog"_s, u"1"_s);
    // [log] already stands after [ly], yet user goes back into [ly], behind speed. Sections keep
    // the order in which they were first written, whatever the order of later calls.
    ini.setValue(u"ly"_s, u"user"_s, u"username"_s);
    // A null string is stored as an empty value: the key is written as "pwd=" and counts as
    // present.
    ini.setValue(u"ly"_s, u"pwd"_s, QString());
    const QString expected = u"[cj]\r\nspeed=2\r\nautosavelist=1\r\n"
                             u"[ly]\r\nspeed=2\r\nuser=username\r\npwd=\r\n"
                             u"[log]\r\nautosavelog=1\r\n"_s;
    QCOMPARE(ini.text(), expected);

    // Saving the same values again is a no-op on the text.
    storage::IniFile again(expected);
    again.setValue(u"cj"_s, u"speed"_s, u"2"_s);
    again.setValue(u"ly"_s, u"pwd"_s, QString());
    again.setValue(u"log"_s, u"autosavelog"_s, u"1"_s);
    QCOMPARE(again.text(), expected);
}

void TestIniFile::untouchedTextIsKept()
{
    // Packs the odd cases into one text: a byte order mark, a CR followed by CR LF, which makes
    // two breaks, an empty key name, an empty section name and no break at the end. Parsing may
    // interpret these but must not tidy them.
    const QString text = u"\uFEFFjunk\r\n [cj] \r\r\n speed = \"3\" \n;x=1\r\n\r\n[ly]\r\nuser=a=b\tc\r\n=\r\n[]"_s;
    const storage::IniFile ini(text);
    QCOMPARE(ini.text(), text);
    QCOMPARE(ini.value(u"cj"_s, u"speed"_s), std::optional<QString>(u"3"_s));
    QCOMPARE(ini.value(u"ly"_s, u"user"_s), std::optional<QString>(u"a=b\tc"_s));
}

void TestIniFile::valueSurvivesWriteAndRead_data()
{
    QTest::addColumn<QString>("value");
    // Mostly values at the edges of trimming and quoting: outer blanks, matched and unmatched
    // quotes, and a quoted blank. The others hold characters that mean something at the start of a
    // line or between name and value, and must mean nothing inside a value.
    const QStringList values{
        QString(), u" "_s, u"\t"_s, u"  x  "_s, u"\tx"_s, u"x "_s, u"\"x\""_s, u"'x'"_s, u"\"x'"_s, u"\""_s,
        u"'"_s, u"\"\""_s, u"''"_s, u"\" \""_s, u"\"\"x\"\""_s, u"a ; b"_s, u";a"_s, u"#a"_s, u"a=b"_s,
        u"[x]"_s, u"你好 "_s, u"AQAAANCMnd8BFdERjHoAwE/Cl+s="_s};
    // The angle brackets make outer blanks visible in the test output and give the empty value a
    // row name that is not empty.
    for (const QString &v : values)
        QTest::newRow(qPrintable(u'<' + v + u'>')) << v;
}

void TestIniFile::valueSurvivesWriteAndRead()
{
    QFETCH(QString, value);
    // Into a new file and over an existing key, read from the same object and from its text.
    for (const QString &start : {QString(), u"[s]\r\nk = old\r\n"_s}) {
        storage::IniFile ini(start);
        ini.setValue(u"s"_s, u"k"_s, value);
        QCOMPARE(ini.value(u"s"_s, u"k"_s), std::optional<QString>(value));
        // Parsing the text anew proves that the value was written in a form that reads back, not
        // merely remembered by the object that set it.
        QCOMPARE(storage::IniFile(ini.text()).value(u"s"_s, u"k"_s), std::optional<QString>(value));
    }
}

// Line breaks are the one thing here that a value does not get back. A name holding one is
// refused, but a value is flattened to a single line, so these rows carry the stored form
// separately.
void TestIniFile::lineBreaksInValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    // CR LF counts as one break and becomes one space, not two: the three breaks between four
    // letters give three spaces.
    QTest::newRow("each break one space") << u"a\r\nb\nc\rd"_s << u"a b c d"_s;
    // The break turns into a trailing blank, which then needs quotes to survive reading. Replacing
    // breaks must come before deciding on quotes, or "a" would come back.
    QTest::newRow("break at the end") << u"a\r\n"_s << u"a "_s;
    QTest::newRow("no key smuggled in") << u"x\r\n[s]\r\npwd=evil"_s << u"x [s] pwd=evil"_s;
}

void TestIniFile::lineBreaksInValue()
{
    QFETCH(QString, value);
    QFETCH(QString, stored);
    storage::IniFile ini(u"[s]\r\npwd=secret\r\n"_s);
    ini.setValue(u"s"_s, u"k"_s, value);
    const storage::IniFile reread(ini.text());
    QCOMPARE(reread.value(u"s"_s, u"k"_s), std::optional<QString>(stored));
    QCOMPARE(reread.value(u"s"_s, u"pwd"_s), std::optional<QString>(u"secret"_s));
    // One line feed each for the header, pwd and the new key. Looking up pwd would not reveal a
    // second pwd line further down, since the first one wins, but the count does.
    QCOMPARE(ini.text().count(u'\n'), 3);
}

void TestIniFile::gbkFileEditedByteForByte()
{
    const QString gbk = u"GBK"_s;
    // The text mixes CR LF and LF and holds GBK bytes both in a comment that is never edited and
    // in a value that is.
    const QByteArray before("; \xC5\xE4\xD6\xC3\r\n[cj]\r\nspeed = 1\r\n\r\n[ly]\nuser=\xD5\xC5\xC8\xFD\n");
    // Speed loses its blanks but keeps CR LF, autosavelist goes in before the blank line, user
    // keeps its LF, and the new section ends in CR LF. The comment's bytes are the same as before.
    const QByteArray after("; \xC5\xE4\xD6\xC3\r\n[cj]\r\nspeed=3\r\nautosavelist=0\r\n\r\n[ly]\nuser=\xC0\xEE\xCB\xC4\n"
                           "[log]\r\nautosavelog=1\r\n");

    storage::IniFile ini(storage::decodeText(before, gbk));
    QCOMPARE(ini.value(u"ly"_s, u"user"_s), std::optional<QString>(u"张三"_s));
    ini.setValue(u"cj"_s, u"speed"_s, u"3"_s);
    ini.setValue(u"cj"_s, u"autosavelist"_s, u"0"_s);
    ini.setValue(u"ly"_s, u"user"_s, u"李四"_s);
    ini.setValue(u"log"_s, u"autosavelog"_s, u"1"_s);
    // The whole text is encoded again, not just the changed lines, so untouched lines keep their
    // bytes only if decoding and encoding with the same code page are exact opposites for them.
    QCOMPARE(storage::encodeText(ini.text(), gbk), after);
}

QUILLMERE_TEST_MAIN(TestIniFile)

#include "test_inifile.moc"
