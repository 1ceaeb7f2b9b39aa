#pragma once

#include <QString>

#include <array>
#include <optional>

namespace blumo {

// The six movements of the creature, in their fixed order.
enum class Motion { rest, dent, stretch, land, lean, knead };

inline constexpr std::array allMotions{Motion::rest, Motion::dent, Motion::stretch,
                                       Motion::land, Motion::lean, Motion::knead};

QString toString(Motion motion);
std::optional<Motion> motionFromString(const QString& text);

} // namespace blumo
