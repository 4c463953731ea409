#include "storage/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace storage {

namespace {

using Encoding = QStringConverter::Encoding;
using Flag = QStringConverter::Flag;

// A further BOM after the first one is text (U+FEFF), so Qt must not swallow it as well.
constexpr QStringConverter::Flags kDecodeFlags = Flag::Stateless | Flag::ConvertInitialBom;

bool isUnicodeEncoding(Encoding e)
{
    return e != Encoding::Latin1 && e != Encoding::System;
}

#ifdef Q_OS_WIN
// Qt on Windows may lack ICU; the ANSI code page is always there as the system encoding.
bool isSystemCodePage(const QString &codePage)
{
    return codePage.compare(systemCodePage(), Qt::CaseInsensitive) == 0;
}
#endif

// A code page Qt cannot name is read and written as UTF-8: the text survives, and a file from
// an unknown platform setting is more likely UTF-8 than anything else.
QStringDecoder decoderFor(const QString &codePage)
{
#ifdef Q_OS_WIN
    if (isSystemCodePage(codePage))
        return QStringDecoder(Encoding::System, kDecodeFlags);
#endif
    const QByteArray name = codePage.toLatin1();
    if (const auto builtin = QStringConverter::encodingForName(name.constData()))
        return QStringDecoder(*builtin, kDecodeFlags);
    QStringDecoder named(name.constData(), kDecodeFlags);
    if (named.isValid())
        return named;
    return QStringDecoder(Encoding::Utf8, kDecodeFlags);
}

QStringEncoder encoderFor(const QString &codePage)
{
#ifdef Q_OS_WIN
    if (isSystemCodePage(codePage))
        return QStringEncoder(Encoding::System, Flag::Stateless);
#endif
    const QByteArray name = codePage.toLatin1();
    if (const auto builtin = QStringConverter::encodingForName(name.constData()))
        return QStringEncoder(*builtin, Flag::Stateless);
    QStringEncoder named(name.constData(), Flag::Stateless);
    if (named.isValid())
        return named;
    return QStringEncoder(Encoding::Utf8, Flag::Stateless);
}

bool isUtf8(const QString &codePage)
{
    const QByteArray name = codePage.toLatin1();
    const auto builtin = QStringConverter::encodingForName(name.constData());
    if (builtin)
        return *builtin == Encoding::Utf8;
#ifdef Q_OS_WIN
    if (isSystemCodePage(codePage))
        return false;
#endif
    return !QStringDecoder(name.constData()).isValid();
}

bool isUnicodeCodePage(const QString &codePage)
{
    const QByteArray name = codePage.toLatin1();
    if (const auto builtin = QStringConverter::encodingForName(name.constData()))
        return isUnicodeEncoding(*builtin);
    return isUtf8(codePage);
}

QString decodeUtf8(QByteArrayView bytes, bool *valid)
{
    QStringDecoder decoder(Encoding::Utf8, kDecodeFlags);
    QString text = decoder.decode(bytes);
    if (valid)
        *valid = !decoder.hasError();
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
// for windows-1252, FC FC for Shift_JIS, and nothing at all for a soft hyphen), so a piece of text
// counts as held only when its bytes decode back to it; pieces that do not are split until each
// unheld character stands alone and becomes one '?'. Code pages with shift states are not ANSI
// code pages and are not expected here.
class StrictEncoder
{
public:
    explicit StrictEncoder(const QString &codePage)
        : m_encoder(encoderFor(codePage)), m_decoder(decoderFor(codePage)) {}

    void encode(QStringView text, QByteArray &out)
    {
        if (text.isEmpty())
            return;
        // Only the round trip decides: Qt's ICU converters keep hasError() set once it has been.
        QByteArray bytes = m_encoder.encode(text);
        m_encoder.resetState();
        const QString back = m_decoder.decode(bytes);
        m_decoder.resetState();
        if (back == text) {
            out += bytes;
            return;
        }
        if (isOneCharacter(text)) {
            out += '?';
            return;
        }
        if (text.size() <= kCharByChar) {
            for (qsizetype i = 0; i < text.size();) {
                const qsizetype len = characterLength(text, i);
                encode(text.sliced(i, len), out);
                i += len;
            }
            return;
        }
        qsizetype mid = text.size() / 2;
        if (text.at(mid).isLowSurrogate() && text.at(mid - 1).isHighSurrogate())
            ++mid;
        encode(text.first(mid), out);
        encode(text.sliced(mid), out);
    }

private:
    static constexpr qsizetype kCharByChar = 16;

    static qsizetype characterLength(QStringView text, qsizetype i)
    {
        return (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ? 2 : 1;
    }
    static bool isOneCharacter(QStringView text) { return characterLength(text, 0) == text.size(); }

    QStringEncoder m_encoder;
    QStringDecoder m_decoder;
};

} // namespace

QString systemCodePage()
{
#ifdef Q_OS_WIN
    const UINT acp = GetACP();
    if (acp == CP_UTF8)
        return QStringLiteral("UTF-8");
    return QStringLiteral("CP%1").arg(acp);
#else
    // The environment's locale, read without touching the process-wide one.
    QString codeset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
        codeset = QString::fromLatin1(nl_langinfo_l(CODESET, loc));
        freelocale(loc);
    }
    if (codeset.isEmpty() || codeset == u"ANSI_X3.4-1968")
        return QStringLiteral("UTF-8");
    return codeset;
#endif
}

QString decodeText(const QByteArray &bytes, const QString &codePage)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeUtf8(QByteArrayView(bytes).sliced(3), nullptr);
    if (isUtf8(codePage)) {
        bool valid = false;
        QString text = decodeUtf8(bytes, &valid);
        if (valid)
            return text;
        QStringDecoder gbk("GBK", kDecodeFlags);
        if (gbk.isValid())
            return gbk.decode(bytes);
        return text;
    }
    QStringDecoder decoder = decoderFor(codePage);
    return decoder.decode(bytes);
}

QByteArray encodeText(const QString &text, const QString &codePage)
{
    if (isUnicodeCodePage(codePage)) {
        QStringEncoder encoder = encoderFor(codePage);
        return encoder.encode(withLoneSurrogatesReplaced(text));
    }
    QByteArray out;
    out.reserve(text.size());
    StrictEncoder(codePage).encode(text, out);
    return out;
}

} // namespace storage
