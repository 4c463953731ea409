#pragma once

#include <QStringList>

// The keyword list and message text the window is designed with: shown when the user's files
// cannot be read, and what a new program folder starts with.
namespace resources {

QStringList designedKeywords();
QStringList designedMessage();

} // namespace resources
