#include "packaging/DefaultLists.h"

#include "resources/DesignedLists.h"
#include "storage/LineFile.h"

#include <QDir>
#include <QFileInfo>

namespace packaging {

QStringList writeMissingLists(const QString &configFolder, const QString &codePage)
{
    const QDir folder(configFolder);
    const QList<QPair<QString, QStringList>> files{
        {QStringLiteral("words.dic"), resources::designedKeywords()},
        {QStringLiteral("msg.dic"), resources::designedMessage()},
    };
    QStringList written;
    for (const auto &[name, lines] : files) {
        const QString path = folder.filePath(name);
        // A dangling link is the user's too.
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink())
            continue;
        storage::writeLineFile(path, lines, codePage);
        written.append(path);
    }
    return written;
}

} // namespace packaging
