#pragma once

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

private:
    QString m_message;
};

} // namespace storage
