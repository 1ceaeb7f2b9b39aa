#pragma once

#include <QString>

#include <array>
#include <optional>

namespace blumo {

// The seven colour families of a creature, in their fixed order.
enum class Tone { cherry, orange, lemon, mint, sky, iris, berry };

inline constexpr std::array allTones{Tone::cherry, Tone::orange, Tone::lemon, Tone::mint,
                                     Tone::sky,    Tone::iris,   Tone::berry};

QString toString(Tone tone);
std::optional<Tone> toneFromString(const QString& text);

} // namespace blumo
