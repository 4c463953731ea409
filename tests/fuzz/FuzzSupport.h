#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken property prints what broke and aborts, so libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond, detail)                                                                   \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n%s\n", #cond, __FILE__, __LINE__, \
                         qPrintable(detail));                                                      \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzz {

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Readable seeds are UTF-8; after a leading '#' the bytes are UTF-16LE code units, which reach
// every QChar, lone surrogates included.
inline QString textOf(const QByteArray &bytes)
{
    if (!bytes.startsWith('#'))
        return QString::fromUtf8(bytes);
    const QByteArray units = bytes.sliced(1);
    QString text;
    for (qsizetype i = 0; i + 1 < units.size(); i += 2)
        text += QChar(char16_t(uint8_t(units[i]) | uint8_t(units[i + 1]) << 8));
    return text;
}

// Shows control characters and non-ASCII as escapes in failure messages.
inline QString shown(const QString &s)
{
    QString out(1, u'"');
    for (const QChar c : s) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

inline QString shown(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' '));
}

inline bool validUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

inline bool isUtf8(const QString &codePage)
{
    return codePage == u"UTF-8";
}

// Whether one character (one code point) survives the code page, asked of Qt's converters
// directly rather than of the code under test.
inline bool held(QStringView ch, const QString &codePage)
{
    if (ch.size() == 1 && ch.front().isSurrogate())
        return false;
    if (isUtf8(codePage))
        return true;
    static QHash<QString, bool> known;
    const QString key = ch.toString();
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;
    QStringEncoder encoder(codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
    QStringDecoder decoder(codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(ch);
    const bool ok = !bytes.isEmpty() && QString(decoder.decode(bytes)) == ch;
    known.insert(key, ok);
    return ok;
}

// The text as the code page gives it back: every character it cannot hold becomes one '?'.
inline QString asHeld(const QString &text, const QString &codePage)
{
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QStringView ch = QStringView(text).sliced(i, len);
        if (held(ch, codePage))
            out += ch;
        else
            out += u'?';
        i += len;
    }
    return out;
}

} // namespace fuzz
