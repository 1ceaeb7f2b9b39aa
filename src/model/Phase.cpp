/*
 * Turns phases, homes and offer actions into text, and the last two back again, with one name
 * table per enum serving every conversion.
 */
#include "model/Phase.h"

#include "common/EnumNames.h"

namespace blumo {

namespace {
constexpr std::array<const char*, 6> phaseNames{"resting", "listening", "writing", "list", "jar", "asking"};
// Listed in the order of Home's enumerators. Renaming an entry changes what already stored homes
// are matched against, and the setting's default "rightEdge" must stay among them.
constexpr std::array<const char*, 5> homeNames{"rightEdge", "leftEdge", "notch", "bottomRight", "bottomLeft"};
constexpr std::array<const char*, 3> offerActionNames{"later", "used", "rest"};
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

QString toString(OfferAction action)
{
    return enumName(offerActionNames, action);
}

std::optional<OfferAction> offerActionFromString(const QString& text)
{
    return enumFromName<OfferAction>(offerActionNames, text);
}

} // namespace blumo
