#include "storage/IniFile.h"

#include <QStringView>

#include <stdexcept>
#include <string>

namespace storage {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.sliced(begin, end - begin);
}

bool hasBreak(const QString &s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x += u'a' - u'A';
        if (y >= u'A' && y <= u'Z')
            y += u'a' - u'A';
        if (x != y)
            return false;
    }
    return true;
}

bool isQuotePair(QStringView v)
{
    return v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
}

QString readValue(QStringView body)
{
    QStringView v = trimBlanks(body.sliced(body.indexOf(u'=') + 1));
    if (isQuotePair(v))
        v = v.sliced(1, v.size() - 2);
    return v.toString();
}

// A value is one line of the file, so a line break inside it cannot be stored; each break (CR LF,
// LF or CR) becomes one space rather than a new line that would read as a key or section of its
// own. Every other value is written so that reading gives it back: when trimming or quote
// stripping would change it, it goes inside a pair of '"', of which a read drops only the outer.
QString storableValue(const QString &value)
{
    QString v = value;
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    if (!v.isEmpty() && (isBlank(v.front()) || isBlank(v.back()) || isQuotePair(v)))
        return u'"' + v + u'"';
    return v;
}

} // namespace

IniFile::IniFile(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        qsizetype next = end;
        if (next < n && text.at(next) == u'\r')
            ++next;
        if (next < n && text.at(next) == u'\n')
            ++next;
        m_lines.push_back(parse(text.sliced(start, end - start), text.sliced(end, next - end)));
        start = next;
    }
}

IniFile::Line IniFile::parse(QString body, QString ending)
{
    Line line{std::move(body), std::move(ending), Kind::Other, QString()};
    const QStringView content = trimBlanks(line.body);
    if (content.isEmpty() || content.front() == u';')
        return line;
    if (content.front() == u'[') {
        const qsizetype close = content.lastIndexOf(u']');
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = trimBlanks(content.sliced(1, close - 1)).toString();
            return line;
        }
    }
    const qsizetype equals = content.indexOf(u'=');
    if (equals >= 0) {
        line.kind = Kind::Key;
        line.name = trimBlanks(content.first(equals)).toString();
    }
    return line;
}

qsizetype IniFile::findSection(const QString &section) const
{
    // Only the first of two equally named sections is ever read or written.
    for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i)
        if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, section))
            return i;
    return -1;
}

qsizetype IniFile::findKey(qsizetype sectionLine, const QString &key) const
{
    for (qsizetype i = sectionLine + 1; i < qsizetype(m_lines.size()); ++i) {
        const Line &line = m_lines[i];
        if (line.kind == Kind::Section)
            break;
        if (line.kind == Kind::Key && sameName(line.name, key))
            return i;
    }
    return -1;
}

void IniFile::insertLine(qsizetype at, const QString &body)
{
    if (at > 0 && m_lines[at - 1].ending.isEmpty())
        m_lines[at - 1].ending = QStringLiteral("\r\n");
    m_lines.insert(m_lines.begin() + at, parse(body, QStringLiteral("\r\n")));
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const qsizetype sectionLine = findSection(trimBlanks(section).toString());
    if (sectionLine < 0)
        return std::nullopt;
    const qsizetype keyLine = findKey(sectionLine, trimBlanks(key).toString());
    if (keyLine < 0)
        return std::nullopt;
    return readValue(m_lines[keyLine].body);
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = trimBlanks(section).toString();
    const QString keyName = trimBlanks(key).toString();
    const QString stored = storableValue(value);

    // A name goes in only as a line that reads back as that name: one line, and no key that
    // would read as a comment, a header or a shorter key. The program's names are fixed, so
    // anything else is the caller's mistake, and it must not reach the file.
    const auto refuse = [](const char *what, const QString &name) {
        return std::invalid_argument(std::string("IniFile: cannot write ") + what + " '"
                                     + name.toStdString() + "'");
    };
    const auto keyLine = [&](const QString &name) {
        QString body = name + u'=' + stored;
        const Line line = parse(body, QString());
        if (hasBreak(name) || line.kind != Kind::Key || line.name != name)
            throw refuse("key", name);
        return body;
    };

    const qsizetype sectionLine = findSection(sectionName);
    if (sectionLine < 0) {
        if (hasBreak(sectionName))
            throw refuse("section", sectionName);
        const QString key = keyLine(keyName);
        insertLine(qsizetype(m_lines.size()), u'[' + sectionName + u']');
        insertLine(qsizetype(m_lines.size()), key);
        return;
    }

    qsizetype lastKey = sectionLine;
    for (qsizetype i = sectionLine + 1; i < qsizetype(m_lines.size()); ++i) {
        Line &line = m_lines[i];
        if (line.kind == Kind::Section)
            break;
        if (line.kind != Kind::Key)
            continue;
        if (sameName(line.name, keyName)) {
            line.body = keyLine(line.name);
            return;
        }
        lastKey = i;
    }
    insertLine(lastKey + 1, keyLine(keyName));
}

QString IniFile::text() const
{
    qsizetype size = 0;
    for (const Line &line : m_lines)
        size += line.body.size() + line.ending.size();
    QString out;
    out.reserve(size);
    for (const Line &line : m_lines) {
        out += line.body;
        out += line.ending;
    }
    return out;
}

} // namespace storage
