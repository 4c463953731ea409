// The list-file line reader and writer. Input: one byte choosing the code page (even: UTF-8,
// odd: GBK), then the file's bytes. Checked, with cut = the bytes before the first 0x1A:
//  - no line holds a CR or LF, and decoding keeps every LF of the cut;
//  - the lines are the decoded cut split at LF, CRs then removed: one line per LF, plus one
//    when anything (a lone CR too) follows the last LF;
//  - formatLines ends every line in CR LF and nothing else adds a break;
//  - parseLines(formatLines(lines)) gives the lines back, each character the code page cannot
//    hold as '?', and formatting that once more gives the same bytes (save for GBK bytes that
//    begin EF BB BF and go on as valid UTF-8: those read as UTF-8, by design).
#include "FuzzSupport.h"

#include "storage/CodePage.h"
#include "storage/LineFile.h"

#include <QStringList>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString codePage = (data[0] & 1) ? QStringLiteral("GBK") : QStringLiteral("UTF-8");
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    const auto what = [&] { return codePage + u' ' + fuzz::shown(bytes) + u'\n'; }; // on failure only

    const QStringList lines = storage::parseLines(bytes, codePage);
    for (const QString &line : lines)
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'), what() + fuzz::shown(line));

    const qsizetype eof = bytes.indexOf('\x1A');
    const QByteArray cut = eof < 0 ? bytes : bytes.first(eof);
    QString text = storage::decodeText(cut, codePage);
    FUZZ_CHECK(text.count(u'\n') == cut.count('\n'), what() + u"decoding moved a line break"_s);
    QStringList expected = text.split(u'\n');
    if (expected.last().isEmpty())
        expected.removeLast(); // nothing after the last break, not even a CR
    for (QString &line : expected)
        line.remove(u'\r');
    FUZZ_CHECK(lines == expected, what() + u"got "_s + fuzz::shown(lines.join(u'|')) + u"\nwant "_s
                                      + fuzz::shown(expected.join(u'|')));

    const QByteArray written = storage::formatLines(lines, codePage);
    FUZZ_CHECK(written.count("\r\n") == lines.size() && written.count('\n') == lines.size()
                   && written.count('\r') == lines.size() && (lines.isEmpty() || written.endsWith("\r\n")),
               what() + u"written "_s + fuzz::shown(written));

    QStringList held;
    for (const QString &line : lines)
        held.append(fuzz::asHeld(line, codePage));
    // GBK bytes that begin EF BB BF with valid UTF-8 after it are UTF-8 by design (see
    // fuzz_codepage.cpp); a '?' for a character GBK cannot hold can make such bytes.
    if (written.startsWith("\xEF\xBB\xBF") && codePage == u"GBK"
        && fuzz::validUtf8(written.sliced(3)))
        return 0;
    const QStringList reread = storage::parseLines(written, codePage);
    FUZZ_CHECK(reread == held, what() + u"written "_s + fuzz::shown(written) + u"\nreread "_s
                                   + fuzz::shown(reread.join(u'|')) + u"\nwant "_s + fuzz::shown(held.join(u'|')));
    FUZZ_CHECK(storage::formatLines(reread, codePage) == written, what() + u"second write differs"_s);
    return 0;
}
