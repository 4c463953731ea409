#pragma once

#include "storage/Settings.h"

#include <QStringList>

// The two contents the save loop writes in turn, shared by the loop and the test that kills it.
// They differ in length, so a cut or a blend of the two cannot pass for either.
namespace saveloop {

inline QString codePage() { return QStringLiteral("UTF-8"); }

inline QStringList linesA()
{
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines.append(QStringLiteral("keyword A %1 忐忑").arg(i, 5, 10, QLatin1Char('0')));
    return lines;
}

inline QStringList linesB()
{
    QStringList lines;
    for (int i = 0; i < 7000; ++i)
        lines.append(QStringLiteral("第二组 B %1").arg(i));
    return lines;
}

// No password: protecting one draws a fresh nonce each time, and the bytes must repeat.
inline storage::SessionSettings settingsA()
{
    return {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0"),
            QString(40000, u'a'), QString()};
}

inline storage::SessionSettings settingsB()
{
    return {QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"),
            QStringLiteral("b"), QString()};
}

} // namespace saveloop
