/*
 * Pairs each list path with its built-in lines and writes only the pairs whose path is free.
 */
#include "packaging/DefaultLists.h"

#include "resources/DesignedLists.h"
#include "storage/LineFile.h"

#include <QFileInfo>

namespace packaging {

QStringList writeMissingLists(const storage::ProgramFolder &folder, const QString &codePage)
{
    const QList<QPair<QString, QStringList>> files{
        {folder.keywordFile(), resources::designedKeywords()},
        {folder.messageFile(), resources::designedMessage()},
    };
    QStringList written;
    for (const auto &[path, lines] : files) {
        // A dangling link is the user's too.
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so isSymLink() catches that.
        if (info.exists() || info.isSymLink())
            continue;
        // A throw here leaves an earlier list on disk; a rerun skips it.
        storage::writeLineFile(path, lines, codePage);
        written.append(path);
    }
    return written;
}

} // namespace packaging
