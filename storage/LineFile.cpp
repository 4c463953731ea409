#include "storage/LineFile.h"

#include "storage/AtomicFile.h"
#include "storage/CodePage.h"

namespace storage {

QStringList parseLines(const QByteArray &bytes, const QString &codePage)
{
    // The cut and the decoding happen on the whole file, so the UTF-8-or-GBK choice is made once;
    // the breaks are found in the text, where a malformed multibyte sequence cannot hide them.
    const qsizetype eof = bytes.indexOf('\x1A');
    const QString text = decodeText(eof < 0 ? bytes : bytes.first(eof), codePage);

    QStringList lines;
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        QString line = all.sliced(start, end - start).toString();
        // A CR before LF belongs to the break, and a lone CR is dropped: either way it goes.
        line.remove(u'\r');
        lines.append(line);
        start = end + 1;
    }
    return lines;
}

QByteArray formatLines(const QStringList &lines, const QString &codePage)
{
    QString text;
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += u"\r\n";
    }
    // A Ctrl-Z inside an entry would end the file there on the next read and lose every entry
    // after it; it goes out as the sign for what the file cannot hold.
    text.replace(QChar(0x1A), u'?');
    return encodeText(text, codePage);
}

QStringList readLineFile(const QString &path, const QString &codePage)
{
    return parseLines(readWholeFile(path), codePage);
}

void writeLineFile(const QString &path, const QStringList &lines, const QString &codePage)
{
    writeFileAtomically(path, formatLines(lines, codePage));
}

} // namespace storage
