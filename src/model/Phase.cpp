#include "model/Phase.h"

#include "common/EnumNames.h"

namespace blumo {

namespace {
constexpr std::array<const char*, 6> phaseNames{"resting", "listening", "writing", "list", "jar", "asking"};
constexpr std::array<const char*, 5> homeNames{"rightEdge", "leftEdge", "notch", "bottomRight", "bottomLeft"};
} // namespace

QString toString(Phase phase)
{
    return enumName(phaseNames, phase);
}

QString toString(Home home)
{
    return enumName(homeNames, home);
}

std::optional<Home> homeFromString(const QString& text)
{
    return enumFromName<Home>(homeNames, text);
}

} // namespace blumo
