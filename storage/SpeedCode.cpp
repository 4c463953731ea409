/*
 * Turns a setting's speed text into a SpeedCode and back; since unknown text reads as fast, "7"
 * would be written out again as "3".
 */
#include "storage/SpeedCode.h"

namespace storage {

SpeedCode speedCode(QStringView text)
{
    if (text == u"1")
        return SpeedCode::Slow;
    if (text == u"2")
        return SpeedCode::Normal;
    return SpeedCode::Fast;
}

QString speedText(SpeedCode code)
{
    switch (code) {
    case SpeedCode::Slow:
        return QStringLiteral("1");
    case SpeedCode::Normal:
        return QStringLiteral("2");
    case SpeedCode::Fast:
        break;
    }
    return QStringLiteral("3");
}

} // namespace storage
