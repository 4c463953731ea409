#pragma once

#include <QDir>
#include <QString>
#include <stdexcept>

namespace storage {

// Raised by every file operation of the program; the window shows message() in its error box.
class StorageError : public std::runtime_error
{
public:
    explicit StorageError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

    // The one failure text of every write, the path as the system writes it.
    static StorageError cannotWrite(const QString &path)
    {
        return StorageError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)));
    }

private:
    QString m_message;
};

} // namespace storage
