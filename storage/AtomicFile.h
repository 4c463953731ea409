#pragma once

#include <QByteArray>
#include <QString>

namespace storage {

// Replaces the file at path with bytes, all or nothing (QSaveFile). Creates the parent folder when
// it is missing. Throws StorageError("Unable to write to <path>") on failure; the old file stays.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

// Reads a whole file. Throws StorageError when it cannot be opened.
QByteArray readWholeFile(const QString &path);

} // namespace storage
