#include "storage/CodePage.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include "storage/StorageError.h"
#include "storage/windows/AnsiCodePage.h"

#include <exception>
#include <optional>
#include <string_view>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace storage {

namespace {

using Encoding = QStringConverter::Encoding;
using Flag = QStringConverter::Flag;

// A further BOM after the first one is text (U+FEFF), so Qt must not swallow it as well.
constexpr QStringConverter::Flags DecodeFlags = Flag::Stateless | Flag::ConvertInitialBom;

// Windows and browsers (the WHATWG Encoding Standard) read these names as code page 936, GBK.
// glibc's plain zh_CN locale names GB2312, whose strict converter misreads most of 936's codes
// (8140 丂 as U+0081 '@', 0x80 € as U+0080), and the next save writes them back as '?'.
QString canonicalName(const QString &codePage)
{
    static const QStringList gbkNames{
        QStringLiteral("GB2312"), QStringLiteral("EUC-CN"), QStringLiteral("EUCCN"),
        QStringLiteral("chinese"), QStringLiteral("csGB2312"), QStringLiteral("csISO58GB231280"),
        QStringLiteral("GB_2312"), QStringLiteral("GB_2312-80"), QStringLiteral("iso-ir-58"),
        QStringLiteral("x-gbk")};
    return gbkNames.contains(codePage, Qt::CaseInsensitive) ? QStringLiteral("GBK") : codePage;
}

#ifdef Q_OS_WIN
// Windows converts its own code pages itself (Qt may lack ICU there): the ANSI code page as
// systemCodePage() names it, and GBK for the files from Chinese Windows. UTF-8 stays with Qt.
std::optional<unsigned> windowsCodePage(const QString &name)
{
    if (name.compare(u"GBK", Qt::CaseInsensitive) == 0)
        return 936u;
    if (!name.startsWith(u"CP", Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const uint number = name.mid(2).toUInt(&ok);
    if (!ok || number == 0 || number == windows::Utf8CodePage)
        return std::nullopt;
    return number;
}

QString decodeOnWindows(unsigned codePage, const QByteArray &bytes)
{
    try {
        // Not fromStdU16String(): that takes a leading U+FEFF for a mark and drops it.
        return QStringView(windows::decodeCodePage(
                               codePage, std::string_view(bytes.constData(), size_t(bytes.size()))))
            .toString();
    } catch (const std::exception &e) {
        throw StorageError(QString::fromLocal8Bit(e.what()));
    }
}

QByteArray encodeOnWindows(unsigned codePage, const QString &text)
{
    try {
        return QByteArray::fromStdString(windows::encodeCodePage(
            codePage, std::u16string_view(QStringView(text).utf16(), size_t(text.size()))));
    } catch (const std::exception &e) {
        throw StorageError(QString::fromLocal8Bit(e.what()));
    }
}
#endif

// What a code page name stands for: one of Qt's own encodings, or a converter Qt finds by name
// (ICU). A name neither knows is taken as UTF-8: the text survives, and a file from an unknown
// platform setting is more likely UTF-8 than anything else.
struct Resolved
{
    Encoding builtin = Encoding::Utf8;
    QByteArray name; // empty for a built-in encoding

    bool isBuiltin(Encoding e) const { return name.isEmpty() && builtin == e; }
    bool isUnicode() const
    {
        return name.isEmpty() && builtin != Encoding::Latin1 && builtin != Encoding::System;
    }
    QStringDecoder decoder() const
    {
        return name.isEmpty() ? QStringDecoder(builtin, DecodeFlags)
                              : QStringDecoder(name.constData(), DecodeFlags);
    }
    QStringEncoder encoder() const
    {
        return name.isEmpty() ? QStringEncoder(builtin, Flag::Stateless)
                              : QStringEncoder(name.constData(), Flag::Stateless);
    }
};

Resolved resolve(const QString &codePage)
{
    QByteArray name = canonicalName(codePage).toLatin1();
    if (const auto builtin = QStringConverter::encodingForName(name.constData()))
        return {*builtin, {}};
    if (QStringDecoder(name.constData()).isValid())
        return {Encoding::Utf8, name};
    return {};
}

QString decodeUtf8(QByteArrayView bytes, bool *valid)
{
    QStringDecoder decoder(Encoding::Utf8, DecodeFlags);
    QString text = decoder.decode(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

// Qt's named (ICU) decoders drop a character cut off by the end of the bytes without a trace; a
// line break after it makes the decoder own up with a U+FFFD, and comes off again.
QString decodeNamed(QStringDecoder decoder, const QByteArray &bytes)
{
    QString text = decoder.decode(bytes + '\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// Unicode encodings hold every character but a lone surrogate, which Qt would drop silently.
QString withLoneSurrogatesReplaced(const QString &text)
{
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = u'?';
    }
    return out;
}

// Code pages do not agree on what an unmappable character becomes (ICU gives '?' for GBK, 0x1A
// for windows-1252, FC FC for Shift_JIS, and nothing at all for a soft hyphen), so text counts as
// held only when its bytes decode back to it. Text that does not is redone in short pieces, and
// the pieces that fail character by character, each unheld character becoming one '?'. Code
// pages with shift states are not ANSI code pages and are not expected here.
class StrictEncoder
{
public:
    explicit StrictEncoder(const Resolved &codePage)
        : m_encoder(codePage.encoder()), m_decoder(codePage.decoder()) {}

    QByteArray encode(QStringView text)
    {
        QByteArray out;
        if (tryEncode(text, out))
            return out;
        out.clear();
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size();) {
            qsizetype end = std::min(i + Piece, text.size());
            if (end < text.size() && text.at(end).isLowSurrogate() && text.at(end - 1).isHighSurrogate())
                ++end;
            const QStringView piece = text.sliced(i, end - i);
            if (!tryEncode(piece, out)) {
                for (qsizetype j = 0; j < piece.size();) {
                    const qsizetype len = characterLength(piece, j);
                    out += character(piece.sliced(j, len));
                    j += len;
                }
            }
            i = end;
        }
        return out;
    }

private:
    static constexpr qsizetype Piece = 64;

    // Appends the bytes of text when they decode back to it. Only the round trip decides: Qt's
    // ICU converters keep hasError() set once it has been.
    bool tryEncode(QStringView text, QByteArray &out)
    {
        const QByteArray bytes = m_encoder.encode(text);
        m_encoder.resetState();
        const QString back = m_decoder.decode(bytes);
        m_decoder.resetState();
        if (back != text)
            return false;
        out += bytes;
        return true;
    }

    // Text on the slow path tends to repeat its few troublesome characters.
    QByteArray character(QStringView c)
    {
        const char32_t key = c.size() == 2 ? QChar::surrogateToUcs4(c[0], c[1]) : c[0].unicode();
        auto it = m_known.constFind(key);
        if (it == m_known.constEnd()) {
            QByteArray bytes;
            if (!tryEncode(c, bytes))
                bytes = QByteArrayLiteral("?");
            it = m_known.insert(key, bytes);
        }
        return *it;
    }

    static qsizetype characterLength(QStringView text, qsizetype i)
    {
        return (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                   ? 2
                   : 1;
    }

    QStringEncoder m_encoder;
    QStringDecoder m_decoder;
    QHash<char32_t, QByteArray> m_known;
};

} // namespace

QString systemCodePage()
{
#ifdef Q_OS_WIN
    const unsigned acp = windows::ansiCodePage();
    if (acp == windows::Utf8CodePage)
        return QStringLiteral("UTF-8");
    return QStringLiteral("CP%1").arg(acp);
#else
    // The environment's locale, read without touching the process-wide one.
    QString codeset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
        codeset = QString::fromLatin1(nl_langinfo_l(CODESET, loc));
        freelocale(loc);
    }
    // The C and POSIX locales name plain ASCII, of which UTF-8 is the superset.
    if (codeset.isEmpty() || codeset == u"ANSI_X3.4-1968" || codeset == u"ASCII" || codeset == u"US-ASCII")
        return QStringLiteral("UTF-8");
    return codeset;
#endif
}

QString decodeText(const QByteArray &bytes, const QString &codePage)
{
    // A mark counts only with UTF-8 after it: in GBK, EF BB BF may as well begin the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bool valid = false;
        QString text = decodeUtf8(QByteArrayView(bytes).sliced(3), &valid);
        if (valid)
            return text;
    }
#ifdef Q_OS_WIN
    if (const auto windowsPage = windowsCodePage(canonicalName(codePage)))
        return decodeOnWindows(*windowsPage, bytes);
#endif
    const Resolved resolved = resolve(codePage);
    if (!resolved.isBuiltin(Encoding::Utf8))
        return resolved.name.isEmpty() ? QString(resolved.decoder().decode(bytes))
                                       : decodeNamed(resolved.decoder(), bytes);
    bool valid = false;
    QString text = decodeUtf8(bytes, &valid);
    if (valid)
        return text;
#ifdef Q_OS_WIN
    return decodeOnWindows(936, bytes);
#else
    QStringDecoder gbk("GBK", DecodeFlags);
    return gbk.isValid() ? decodeNamed(std::move(gbk), bytes) : text;
#endif
}

QByteArray encodeText(const QString &text, const QString &codePage)
{
#ifdef Q_OS_WIN
    if (const auto windowsPage = windowsCodePage(canonicalName(codePage)))
        return encodeOnWindows(*windowsPage, text);
#endif
    const Resolved resolved = resolve(codePage);
    if (resolved.isUnicode()) {
        QByteArray bytes = resolved.encoder().encode(withLoneSurrogatesReplaced(text));
        // A read drops a leading EF BB BF as the mark, so text that starts with U+FEFF gets one.
        if (resolved.isBuiltin(Encoding::Utf8) && text.startsWith(QChar(0xFEFF)))
            bytes.prepend("\xEF\xBB\xBF");
        return bytes;
    }
    return StrictEncoder(resolved).encode(text);
}

} // namespace storage
