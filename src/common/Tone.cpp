#include "common/Tone.h"

#include "common/EnumNames.h"

namespace blumo {

namespace {
constexpr std::array<const char*, 7> toneNames{"cherry", "orange", "lemon", "mint", "sky", "iris", "berry"};
} // namespace

QString toString(Tone tone)
{
    return enumName(toneNames, tone);
}

std::optional<Tone> toneFromString(const QString& text)
{
    return enumFromName<Tone>(toneNames, text);
}

} // namespace blumo
