#pragma once

#include <QString>

namespace storage {

// The names of the files the program keeps, in a folder config beside the executable.
inline const QString ConfigFolderName = QStringLiteral("config");
inline const QString SettingsFileName = QStringLiteral("config.ini");
inline const QString KeywordFileName = QStringLiteral("words.dic");
inline const QString MessageFileName = QStringLiteral("msg.dic");
// Held while the folder's program runs (FolderLock).
inline const QString LockFileName = QStringLiteral("quillmere.lock");

// The folder of the running executable, with a trailing separator; known before the application
// is made.
QString executableFolder();

// A program folder: the executable with config/ beside it. The build tree, an installed folder
// and a test's folder are each one; the program finds its files wherever the folder lies.
class ProgramFolder
{
public:
    explicit ProgramFolder(const QString &path); // with or without a trailing separator

    QString path() const { return m_path; } // with a trailing separator
    QString configFolder() const { return m_path + ConfigFolderName; }
    QString configFile(const QString &name) const { return configFolder() + u'/' + name; }
    QString settingsFile() const { return configFile(SettingsFileName); }
    QString keywordFile() const { return configFile(KeywordFileName); }
    QString messageFile() const { return configFile(MessageFileName); }
    QString lockFile() const { return configFile(LockFileName); }

private:
    QString m_path;
};

} // namespace storage
