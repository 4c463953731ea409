#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace storage {

// An INI text read and edited the way the Windows profile API does it: names compare
// case-insensitively (ASCII), blanks around names and values are trimmed, a matching pair of
// quotes around a value is dropped, ';' starts a comment line, the first of two equal keys wins.
// Editing keeps every other byte of the text as it was.
class IniFile
{
public:
    explicit IniFile(const QString &text = QString());

    std::optional<QString> value(const QString &section, const QString &key) const;
    void setValue(const QString &section, const QString &key, const QString &value);

    QString text() const;

private:
    // implementation details are the storage unit's own
    QString m_text;
};

} // namespace storage
