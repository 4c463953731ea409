#pragma once

#include <QByteArray>
#include <QString>

namespace storage {

// The code page in which the program's text files are read and written: the locale's character
// set on Linux ("UTF-8" for the C/POSIX locale), the ANSI code page on Windows.
QString systemCodePage();

// A code page is named as the platform names it; GB2312 and EUC-CN stand for GBK (code page 936),
// as on Windows. On Windows, "CP<n>" and GBK are converted by Windows itself.

// Decodes file bytes. A UTF-8 byte order mark is honoured and dropped. When codePage is UTF-8 and
// the bytes are not valid UTF-8, they are read as GBK: files from Chinese Windows keep their text.
QString decodeText(const QByteArray &bytes, const QString &codePage);

// Encodes text; characters the code page cannot hold become '?'.
QByteArray encodeText(const QString &text, const QString &codePage);

} // namespace storage
