/*
 * Returns the built-in texts as new lists, one element per line.
 */
#include "resources/DesignedLists.h"

namespace resources {

QStringList designedKeywords()
{
    return {QStringLiteral("忐忑"), QStringLiteral("杨幂"), QStringLiteral("快乐大本营"),
            QStringLiteral("天天"), QStringLiteral("我爱你"), QStringLiteral("今天")};
}

// One element: the message is a single line.
QStringList designedMessage() { return {QStringLiteral("兔年大吉-祝你天天开心~！")}; }

} // namespace resources
