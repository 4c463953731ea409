#include "storage/AtomicFile.h"

#include "storage/StorageError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace storage {

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const auto fail = [&path] { return StorageError::cannotWrite(path); };
    if (path.isEmpty())
        throw fail();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw fail();
    // No direct-write fallback: a file that cannot be replaced whole is not written at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw fail();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw fail();
    }
    if (!file.commit())
        throw fail();
}

QByteArray readWholeFile(const QString &path)
{
    const auto fail = [&path] {
        return StorageError(QStringLiteral("Unable to read %1").arg(QDir::toNativeSeparators(path)));
    };
    // A regular file only: opening a FIFO waits for a writer that may never come, and a device
    // may never end. A folder fails here too.
    if (!QFileInfo(path).isFile())
        throw fail();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fail();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw fail();
    return bytes;
}

} // namespace storage
