#include "storage/ProgramFolder.h"

#include <QCoreApplication>

namespace storage {

QString executableFolder() { return QCoreApplication::applicationDirPath() + u'/'; }

ProgramFolder::ProgramFolder(const QString &path) : m_path(path)
{
    if (!m_path.endsWith(u'/'))
        m_path.append(u'/');
}

} // namespace storage
