#pragma once

#include <QString>
#include <QStringView>

namespace storage {

// The collection and message speeds. The settings hold them as config.ini writes them, "1",
// "2" and "3"; this is where that text is read and made.
enum class SpeedCode { Slow,
                       Normal,
                       Fast };

// Compared exactly: any text but "1" and "2", the empty one included, is fast.
SpeedCode speedCode(QStringView text);
QString speedText(SpeedCode code);

} // namespace storage
