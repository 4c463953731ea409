#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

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
    // Throws std::invalid_argument for a section or key name whose line would not read back as
    // that name (a line break, '=' or a leading ';' in a key, and the like).
    void setValue(const QString &section, const QString &key, const QString &value);

    QString text() const;

private:
    enum class Kind { Other,
                      Section,
                      Key };
    struct Line
    {
        QString body;   // without its line break
        QString ending; // "\r\n", "\n", "\r", or empty for a last line without a break
        Kind kind = Kind::Other;
        QString name; // trimmed section or key name
    };

    static Line parse(QString body, QString ending);
    qsizetype findSection(const QString &section) const;
    qsizetype findKey(qsizetype sectionLine, const QString &key) const;
    void insertLine(qsizetype at, const QString &body);

    std::vector<Line> m_lines;
};

} // namespace storage
