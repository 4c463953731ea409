#include "packaging/DefaultLists.h"

#include "storage/LineFile.h"

#include <QDir>
#include <QFileInfo>

namespace packaging {

QStringList designedKeywords()
{
    return {QStringLiteral("忐忑"), QStringLiteral("杨幂"), QStringLiteral("快乐大本营"),
            QStringLiteral("天天"), QStringLiteral("我爱你"), QStringLiteral("今天")};
}

QStringList designedMessage() { return {QStringLiteral("兔年大吉-祝你天天开心~！")}; }

QStringList writeMissingLists(const QString &configFolder, const QString &codePage)
{
    const QDir folder(configFolder);
    const QList<QPair<QString, QStringList>> files{
        {QStringLiteral("words.dic"), designedKeywords()},
        {QStringLiteral("msg.dic"), designedMessage()},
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
