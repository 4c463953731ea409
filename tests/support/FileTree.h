#pragma once

#include <QDir>
#include <QDirIterator>
#include <QStringList>

// Every file below dir, hidden ones too: what a session left on disk.
inline QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}
