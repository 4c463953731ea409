/*
 * Finds the folder of the running executable and keeps a program folder's path in a form that ends
 * with a slash, so names can be appended directly.
 */
#include "storage/ProgramFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace storage {

QString executableFolder()
{
    // Before the application exists: a start first looks whether its folder's program runs.
#if defined(Q_OS_LINUX)
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty())
        return QFileInfo(exe).path() + u'/';
#elif defined(Q_OS_WIN)
    wchar_t exe[32768];
    const DWORD length = GetModuleFileNameW(nullptr, exe, DWORD(std::size(exe)));
    // Zero means failure, and a result equal to the buffer size means a truncated path; both fall
    // through to Qt's answer.
    if (length > 0 && length < std::size(exe))
        return QFileInfo(QString::fromWCharArray(exe, int(length))).canonicalPath() + u'/';
#endif
    return QCoreApplication::applicationDirPath() + u'/';
}

ProgramFolder::ProgramFolder(const QString &path) : m_path(path)
{
    // "/opt/app" becomes "/opt/app/", and "/opt/app/" stays as it is.
    if (!m_path.endsWith(u'/'))
        m_path.append(u'/');
}

} // namespace storage
