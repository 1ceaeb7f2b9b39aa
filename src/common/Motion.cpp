#include "common/Motion.h"

namespace blumo {

namespace {
constexpr std::array<const char*, 6> motionNames{"rest", "dent", "stretch", "land", "lean", "knead"};
}

QString toString(Motion motion)
{
    return QString::fromLatin1(motionNames[static_cast<size_t>(motion)]);
}

std::optional<Motion> motionFromString(const QString& text)
{
    for (Motion m : allMotions)
        if (text == QLatin1String(motionNames[static_cast<size_t>(m)]))
            return m;
    return std::nullopt;
}

} // namespace blumo
