/*
 * Joins the toolkit-free line rules to Qt types, code pages and whole-file access. Reading cuts at
 * the end mark, decodes, then splits; writing joins, encodes, then replaces the file.
 */
#include "storage/LineFile.h"

#include "storage/AtomicFile.h"
#include "storage/CodePage.h"
#include "storage/LineRules.h"

namespace storage {

namespace {

// The view borrows the string's memory, so the string must outlive it; formatLines() copies from
// it at once.
std::u16string_view utf16(const QString &text)
{
    return {QStringView(text).utf16(), size_t(text.size())};
}

// Not QString::fromStdU16String(): that takes a leading U+FEFF for a mark and drops it.
QString qstring(const std::u16string &text)
{
    return QStringView(text).toString();
}

} // namespace

QStringList parseLines(const QByteArray &bytes, const QString &codePage)
{
    const auto parsed = lines::read(std::string_view(bytes.constData(), size_t(bytes.size())),
                                    [&](std::string_view kept) {
                                        // The kept part starts at the first byte of the input, so
                                        // its length alone is enough to take the same bytes from
                                        // the QByteArray.
                                        return decodeText(bytes.first(qsizetype(kept.size())), codePage)
                                            .toStdU16String();
                                    });
    QStringList out;
    out.reserve(qsizetype(parsed.size()));
    for (const std::u16string &line : parsed)
        out.append(qstring(line));
    return out;
}

QByteArray formatLines(const QStringList &entries, const QString &codePage)
{
    // The entries "a" and "" become "a", CR LF, CR LF, which parseLines() reads back as the same
    // two entries.
    std::vector<std::u16string> text;
    text.reserve(size_t(entries.size()));
    for (const QString &line : entries)
        text.emplace_back(utf16(line));
    return lines::write(text, [&](const std::u16string &joined) {
        return encodeText(qstring(joined), codePage);
    });
}

QStringList readLineFile(const QString &path, const QString &codePage)
{
    return parseLines(readWholeFile(path), codePage);
}

void writeLineFile(const QString &path, const QStringList &lines, const QString &codePage)
{
    // Formatting finishes before the write begins, so an exception from it leaves the file
    // untouched.
    writeFileAtomically(path, formatLines(lines, codePage));
}

} // namespace storage
