// The INI reader and editor. Input: a text, then edits, all separated by U+0000:
//   text \0 section \0 key \0 value [\0 section \0 key \0 value ...]
// After each setValue(section, key, value), with S and K the section and key with blanks trimmed
// and V the value with each line break (CR LF, LF, CR) made one space:
//  - a read of (S, K), from the edited object and from its text parsed anew, gives V;
//  - the text's lines (a line is its content plus its break, split at CR LF, LF or CR) change
//    only as the editor's rules say, every other line staying byte for byte as it was:
//      * K already in the first section named S: that one key line is replaced in place, its
//        break kept, its name spelled as in the file;
//      * S present without K: one key line named K, ending in CR LF, is inserted after the last
//        key line of the section (after the header when it has none);
//      * S absent: a header line [S] and the key line, both ending in CR LF, are appended;
//    and in the last two cases the line before the insertion gains a CR LF if it had no break;
//  - every other key of the text reads as before;
//  - a name whose line could not read back as that name (a line break in S or K, '=' in K, K
//    beginning with ';', or K beginning with '[' where the key line would hold a ']') is refused
//    with std::invalid_argument, and the text stays as it was.
#include "FuzzSupport.h"

#include "storage/IniFile.h"

#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

using storage::IniFile;

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimmed(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool sameName(const QString &a, const QString &b)
{
    auto fold = [](QString s) {
        for (QChar &c : s)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        return s;
    };
    return fold(a) == fold(b);
}

// The fuzzer's own reading of the format, to judge the editor by.
struct Line
{
    enum Kind { Other,
                Section,
                Key };
    QString body;
    QString ending;
    Kind kind = Other;
    QString name;

    bool operator==(const Line &o) const { return body == o.body && ending == o.ending; }
};

Line classify(QString body, QString ending)
{
    Line line{std::move(body), std::move(ending), Line::Other, QString()};
    const QString content = trimmed(line.body);
    if (content.isEmpty() || content.startsWith(u';'))
        return line;
    if (content.startsWith(u'[') && content.lastIndexOf(u']') > 0) {
        line.kind = Line::Section;
        line.name = trimmed(content.mid(1, content.lastIndexOf(u']') - 1));
        return line;
    }
    if (content.contains(u'=')) {
        line.kind = Line::Key;
        line.name = trimmed(content.left(content.indexOf(u'=')));
    }
    return line;
}

std::vector<Line> linesOf(const QString &text)
{
    std::vector<Line> lines;
    QString body;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            lines.push_back(classify(body, QStringLiteral("\r\n")));
            body.clear();
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            lines.push_back(classify(body, QString(c)));
            body.clear();
        } else {
            body += c;
        }
    }
    if (!body.isEmpty())
        lines.push_back(classify(body, QString()));
    return lines;
}

qsizetype firstSection(const std::vector<Line> &lines, const QString &name)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Section && sameName(lines[i].name, name))
            return qsizetype(i);
    return -1;
}

// Every (section, key) a read can reach: keys of the first section of each name.
std::vector<std::pair<QString, QString>> readableKeys(const std::vector<Line> &lines)
{
    std::vector<std::pair<QString, QString>> keys;
    qsizetype section = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Section)
            section = firstSection(lines, lines[i].name) == qsizetype(i) ? qsizetype(i) : -1;
        else if (lines[i].kind == Line::Key && section >= 0)
            keys.emplace_back(lines[section].name, lines[i].name);
    }
    return keys;
}

QString describe(const std::vector<Line> &lines)
{
    QString out;
    for (const Line &l : lines)
        out += QStringLiteral("  %1 %2 [%3]\n").arg(int(l.kind)).arg(fuzz::shown(l.body + l.ending), l.name);
    return out;
}

bool refused(const QString &s, const QString &k, const QString &v)
{
    auto hasBreak = [](const QString &x) { return x.contains(u'\r') || x.contains(u'\n'); };
    return hasBreak(s) || hasBreak(k) || k.contains(u'=') || k.startsWith(u';')
           || (k.startsWith(u'[') && (k.contains(u']') || v.contains(u']')));
}

void edit(QString &text, const QString &section, const QString &key, const QString &value)
{
    const QString s = trimmed(section);
    const QString k = trimmed(key);
    QString v = value;
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    // Failure messages are built only on failure: formatting them every time would halve the pace.
    const auto what = [&] {
        return QStringLiteral("text %1\nedit [%2] %3 = %4\n")
            .arg(fuzz::shown(text), fuzz::shown(section), fuzz::shown(key), fuzz::shown(value));
    };

    IniFile ini(text);
    const std::vector<Line> before = linesOf(text);
    try {
        ini.setValue(section, key, value);
    } catch (const std::invalid_argument &) {
        FUZZ_CHECK(refused(s, k, v), what() + QStringLiteral("refused a name it can write"));
        FUZZ_CHECK(ini.text() == text, what() + QStringLiteral("a refused edit changed the text"));
        return;
    }

    const QString out = ini.text();
    const std::vector<Line> after = linesOf(out);
    const auto lines = [&] {
        return what() + QStringLiteral("before:\n") + describe(before) + QStringLiteral("after:\n") + describe(after);
    };

    FUZZ_CHECK(ini.value(section, key) == std::optional<QString>(v), lines() + QStringLiteral("object reads back wrong"));
    FUZZ_CHECK(IniFile(out).value(section, key) == std::optional<QString>(v), lines() + QStringLiteral("text reads back wrong"));

    // Where the edit goes, by the rules above.
    const qsizetype n = qsizetype(before.size());
    const qsizetype sectionLine = firstSection(before, s);
    qsizetype keyLine = -1;
    qsizetype insertAt = n;
    if (sectionLine >= 0) {
        insertAt = sectionLine + 1;
        for (qsizetype i = sectionLine + 1; i < n && before[i].kind != Line::Section; ++i) {
            if (before[i].kind != Line::Key)
                continue;
            if (sameName(before[i].name, k)) {
                keyLine = i;
                break;
            }
            insertAt = i + 1;
        }
    }

    if (keyLine >= 0) {
        FUZZ_CHECK(qsizetype(after.size()) == n, lines() + QStringLiteral("replacing changed the line count"));
        for (qsizetype i = 0; i < n; ++i)
            if (i != keyLine)
                FUZZ_CHECK(after[i] == before[i], lines() + QStringLiteral("line %1 changed").arg(i));
        FUZZ_CHECK(after[keyLine].kind == Line::Key && after[keyLine].name == before[keyLine].name
                       && after[keyLine].ending == before[keyLine].ending,
                   lines() + QStringLiteral("replaced line is not the file's key"));
    } else {
        const qsizetype added = sectionLine >= 0 ? 1 : 2;
        FUZZ_CHECK(qsizetype(after.size()) == n + added, lines() + QStringLiteral("wrong number of lines added"));
        for (qsizetype i = 0; i < n; ++i) {
            const Line &was = before[i];
            const Line &now = after[i < insertAt ? i : i + added];
            if (i == insertAt - 1 && was.ending.isEmpty())
                FUZZ_CHECK(now.body == was.body && now.ending == u"\r\n", lines() + QStringLiteral("line before insert"));
            else
                FUZZ_CHECK(now == was, lines() + QStringLiteral("line %1 changed").arg(i));
        }
        if (added == 2)
            FUZZ_CHECK(after[n].kind == Line::Section && after[n].name == s && after[n].ending == u"\r\n",
                       lines() + QStringLiteral("appended header"));
        const Line &keyNow = after[insertAt + added - 1];
        FUZZ_CHECK(keyNow.kind == Line::Key && keyNow.name == k && keyNow.ending == u"\r\n",
                   lines() + QStringLiteral("inserted key line"));
    }

    const IniFile old(text);
    const IniFile reread(out);
    for (const auto &[sec, name] : readableKeys(before)) {
        if (sameName(sec, s) && sameName(name, k))
            continue;
        FUZZ_CHECK(reread.value(sec, name) == old.value(sec, name),
                   lines() + QStringLiteral("key [%1] %2 changed").arg(fuzz::shown(sec), fuzz::shown(name)));
    }
    // Checked last, so that a name that should have been refused shows what it broke first.
    FUZZ_CHECK(!refused(s, k, v), lines() + QStringLiteral("accepted a name it cannot write"));
    text = out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::textOf(fuzz::bytesOf(data, size)).split(QChar(0));
    QString text = parts.front();
    FUZZ_CHECK(IniFile(text).text() == text, QStringLiteral("parse and text() lose bytes: ") + fuzz::shown(text));
    for (qsizetype i = 1; i < parts.size() && i < 1 + 3 * 8; i += 3)
        edit(text, parts.value(i), parts.value(i + 1), parts.value(i + 2));
    return 0;
}
