#pragma once

#include "storage/ProgramFolder.h"

#include <QString>
#include <QStringList>

// The keyword list and message text a new program folder starts with, so that the first start
// finds its files instead of showing an error box.
namespace packaging {

// Writes words.dic and msg.dic with the window's designed contents into the folder's config
// folder (made when missing) in codePage, each only where no file of that name exists yet: a
// user's own lists are never replaced. Returns the paths written. Throws storage::StorageError.
QStringList writeMissingLists(const storage::ProgramFolder &folder, const QString &codePage);

} // namespace packaging
