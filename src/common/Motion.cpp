#include "common/Motion.h"

#include "common/EnumNames.h"

namespace blumo {

namespace {
constexpr std::array<const char*, 6> motionNames{"rest", "dent", "stretch", "land", "lean", "knead"};
} // namespace

QString toString(Motion motion)
{
    return enumName(motionNames, motion);
}

std::optional<Motion> motionFromString(const QString& text)
{
    return enumFromName<Motion>(motionNames, text);
}

} // namespace blumo
