#pragma once

#include <QString>
#include <optional>

namespace storage {

class PasswordProtection;

// The tool's six settings, as text, for the life of the process.
struct SessionSettings
{
    QString collectSpeed; // a SpeedCode's text: "1" slow, "2" normal, "3" fast
    QString messageSpeed; // the same
    QString autoSaveList; // "1" on, "0" off
    QString autoSaveLog;  // "1" on, "0" off
    QString blogUser;
    QString blogPassword; // clear text, in memory only
};

struct LoadedSettings
{
    SessionSettings settings;
    // A protected password this user cannot unprotect (other user, lost key, tampered). The
    // password then loads empty, and a save writes this value back unless the user types anew.
    std::optional<QString> unreadablePassword;
};

// Reads config.ini: a missing file, section or key gives its default, never an error.
LoadedSettings loadSettings(const QString &path, const QString &codePage, PasswordProtection &protection);

// Writes all six keys into the file, leaving everything else in it as it was. keepStoredPassword,
// when set, is written as ly/pwd unchanged. Throws StorageError("Unable to write to <path>").
void saveSettings(const QString &path, const SessionSettings &settings, const QString &codePage,
                  PasswordProtection &protection,
                  const std::optional<QString> &keepStoredPassword = std::nullopt);

} // namespace storage
