// The code page round trip, for "UTF-8" and "GBK". The first byte chooses the code page (bit 0:
// UTF-8 or GBK) and the case (bits 1-2); the rest is the input.
//  - bytes (case 0): text = decodeText(bytes). Where the decode had no replacement (no U+FFFD),
//    encoding the text in the code page the bytes were read in gives the bytes back: the code
//    page itself, GBK for a UTF-8 read that fell back to GBK, UTF-8 after a byte order mark (the
//    mark dropped, unless the text itself starts with U+FEFF). decodeText(encodeText(text)) is
//    the text, each character the code page cannot hold as '?'.
//  - text (cases 1-3: the rest as UTF-8, as UTF-16LE code units, as GBK bytes decoded by Qt):
//    decodeText(encodeText(text)) is the text with each character the code page cannot hold
//    (a lone surrogate included) as one '?', and encoding that gives the same bytes again;
//    except GBK bytes that begin EF BB BF with valid UTF-8 after it, which are UTF-8 by design.
#include "FuzzSupport.h"

#include "storage/CodePage.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace {

void checkText(const QString &text, const QString &codePage, const std::function<QString()> &what)
{
    const QByteArray bytes = storage::encodeText(text, codePage);
    // GBK text whose bytes begin EF BB BF and go on as valid UTF-8 cannot be told from a marked
    // UTF-8 file by anyone; such bytes are read as UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF") && !fuzz::isUtf8(codePage) && fuzz::validUtf8(bytes.sliced(3)))
        return;
    const QString back = storage::decodeText(bytes, codePage);
    const QString want = fuzz::asHeld(text, codePage);
    FUZZ_CHECK(back == want, what() + u"encoded "_s + fuzz::shown(bytes) + u"\nback "_s + fuzz::shown(back)
                                 + u"\nwant "_s + fuzz::shown(want));
    FUZZ_CHECK(storage::encodeText(want, codePage) == bytes, what() + u"'?' is not what was written"_s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString codePage = (data[0] & 1) ? u"GBK"_s : u"UTF-8"_s;
    const int kind = (data[0] >> 1) & 3;
    const QByteArray input = fuzz::bytesOf(data + 1, size - 1);
    const auto what = [&] { // failure messages are built on failure only
        return QStringLiteral("%1 case %2 input %3\n").arg(codePage).arg(kind).arg(fuzz::shown(input));
    };

    if (kind == 0) {
        const QString text = storage::decodeText(input, codePage);
        if (text.contains(QChar(0xFFFD)))
            return 0;
        const bool bom = input.startsWith("\xEF\xBB\xBF") && fuzz::validUtf8(input.sliced(3));
        QByteArray expected = input;
        QString readAs = codePage;
        if (bom) {
            readAs = u"UTF-8"_s;
            if (!text.startsWith(QChar(0xFEFF)))
                expected = input.sliced(3);
        } else if (fuzz::isUtf8(codePage) && !fuzz::validUtf8(input)) {
            readAs = u"GBK"_s;
        }
        const QByteArray again = storage::encodeText(text, readAs);
        FUZZ_CHECK(again == expected, what() + u"read as "_s + readAs + u", text "_s + fuzz::shown(text)
                                          + u"\nencoded "_s + fuzz::shown(again));
        checkText(text, codePage, what);
        return 0;
    }

    QString text;
    if (kind == 1)
        text = QString::fromUtf8(input);
    else if (kind == 2)
        text = fuzz::textOf('#' + input);
    else
        text = QStringDecoder("GBK", QStringConverter::Flag::Stateless).decode(input);
    checkText(text, codePage, [&] { return what() + u"text "_s + fuzz::shown(text) + u'\n'; });
    return 0;
}
