#include "common/Tone.h"

namespace blumo {

namespace {
constexpr std::array<const char*, 7> toneNames{"cherry", "orange", "lemon", "mint", "sky", "iris", "berry"};
}

QString toString(Tone tone)
{
    return QString::fromLatin1(toneNames[static_cast<size_t>(tone)]);
}

std::optional<Tone> toneFromString(const QString& text)
{
    for (Tone t : allTones)
        if (text == QLatin1String(toneNames[static_cast<size_t>(t)]))
            return t;
    return std::nullopt;
}

} // namespace blumo
