#include "storage/Settings.h"

#include "storage/AtomicFile.h"
#include "storage/CodePage.h"
#include "storage/IniFile.h"
#include "storage/PasswordProtection.h"
#include "storage/SpeedCode.h"
#include "storage/StorageError.h"

#include <QFileInfo>

namespace storage {

namespace {

const QString Cj = QStringLiteral("cj");
const QString Ly = QStringLiteral("ly");
const QString Log = QStringLiteral("log");
const QString Speed = QStringLiteral("speed");
const QString AutoSaveList = QStringLiteral("autosavelist");
const QString AutoSaveLog = QStringLiteral("autosavelog");
const QString User = QStringLiteral("user");
const QString Pwd = QStringLiteral("pwd");

// Links followed to find what a save would make; the system's own limit (ELOOP).
constexpr int MaxLinkHops = 40;

// An absent key takes the default; a present one is read as a speed, so "" means fast.
QString speed(const std::optional<QString> &value)
{
    return speedText(value ? speedCode(*value) : SpeedCode::Normal);
}

QString flag(const std::optional<QString> &value)
{
    return !value || *value == u"1" ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

LoadedSettings loadSettings(const QString &path, const QString &codePage,
                            PasswordProtection &protection)
{
    IniFile ini;
    try {
        ini = IniFile(decodeText(readWholeFile(path), codePage));
    } catch (const StorageError &) {
        // A file that cannot be read counts as absent: every value takes its default.
    }

    LoadedSettings loaded;
    SessionSettings &s = loaded.settings;
    s.collectSpeed = speed(ini.value(Cj, Speed));
    s.autoSaveList = flag(ini.value(Cj, AutoSaveList));
    s.messageSpeed = speed(ini.value(Ly, Speed));
    s.blogUser = ini.value(Ly, User).value_or(QStringLiteral("username"));
    const QString stored = ini.value(Ly, Pwd).value_or(QString());
    if (auto password = protection.unprotect(stored))
        s.blogPassword = *password;
    else
        loaded.unreadablePassword = stored;
    s.autoSaveLog = flag(ini.value(Log, AutoSaveLog));
    return loaded;
}

void saveSettings(const QString &path, const SessionSettings &settings, const QString &codePage,
                  PasswordProtection &protection, const std::optional<QString> &keepStoredPassword)
{
    const QString fullPath = QFileInfo(path).absoluteFilePath();

    IniFile ini;
    try {
        ini = IniFile(decodeText(readWholeFile(fullPath), codePage));
    } catch (const StorageError &) {
        // Only a missing file starts afresh; replacing one we cannot read would lose its keys. A
        // link to nothing is written through, its target made, as the lists' links are; a loop
        // of links is not.
        QFileInfo target(fullPath);
        for (int hops = 0; hops < MaxLinkHops && target.isSymLink(); ++hops)
            target.setFile(target.symLinkTarget());
        if (target.exists() || target.isSymLink())
            throw StorageError::cannotWrite(fullPath);
    }

    // An empty password stays empty: nothing to hide, and no key store is needed for it.
    const QString storedPassword = keepStoredPassword ? *keepStoredPassword
                                   : settings.blogPassword.isEmpty()
                                       ? QString()
                                       : protection.protect(settings.blogPassword);

    ini.setValue(Cj, Speed, settings.collectSpeed);
    ini.setValue(Cj, AutoSaveList, settings.autoSaveList);
    ini.setValue(Ly, Speed, settings.messageSpeed);
    ini.setValue(Log, AutoSaveLog, settings.autoSaveLog);
    ini.setValue(Ly, User, settings.blogUser);
    ini.setValue(Ly, Pwd, storedPassword);

    writeFileAtomically(fullPath, encodeText(ini.text(), codePage));
}

} // namespace storage
