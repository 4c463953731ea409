#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace storage {

// Text-file line rules of the list files: a line ends at LF or CR LF, a CR not followed by LF is
// dropped, a byte 0x1A ends the file, every line is an entry (an empty one too), a final break
// adds no empty line.
QStringList parseLines(const QByteArray &bytes, const QString &codePage);

// Every line followed by CR LF, the last one included.
QByteArray formatLines(const QStringList &lines, const QString &codePage);

// Whole-file helpers over the two above; both throw StorageError.
QStringList readLineFile(const QString &path, const QString &codePage);
void writeLineFile(const QString &path, const QStringList &lines, const QString &codePage);

} // namespace storage
