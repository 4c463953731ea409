#pragma once

#include <QString>
#include <QStringList>

// The keyword list and message text a new program folder starts with, so that the first start
// finds its files instead of showing an error box.
namespace packaging {

// Writes words.dic and msg.dic with the window's designed contents into configFolder (made when
// missing) in codePage, each only where no file of that name exists yet: a user's own lists are
// never replaced. Returns the paths written. Throws storage::StorageError.
QStringList writeMissingLists(const QString &configFolder, const QString &codePage);

} // namespace packaging
