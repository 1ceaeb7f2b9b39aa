#pragma once

#include <QColor>
#include <QPalette>

namespace blumo {

enum class Appearance { light, dark };

// Dark when the window colour of the palette is dark: what the desktop's theme hands Qt.
Appearance appearanceOf(const QPalette& palette);
// The application's current appearance.
Appearance currentAppearance();

// A colour of the cards and windows with a light and a dark value, resolved each time it is
// drawn so switching the desktop's appearance repaints in the other palette.
struct UiColor {
    QRgb light;
    QRgb dark;
    double opacity = 1;

    QColor resolve(Appearance appearance) const;
    // Against the widget's (or application's) palette.
    QColor resolve(const QPalette& palette) const { return resolve(appearanceOf(palette)); }
};

namespace ui {
inline constexpr UiColor paper{0xF8F0E5, 0x1C1714};
inline constexpr UiColor card{0xFFFDF8, 0x2A221E};
inline constexpr UiColor ink{0x241F1A, 0xF6EBDD};
inline constexpr UiColor hairline{ink.light, ink.dark, 0.08};
inline constexpr UiColor inkSoft{0x3A332B, 0xE4D8C8};
inline constexpr UiColor muted{0x5A5044, 0xB5A794};
inline constexpr UiColor liquorice{0x2E2822, 0xF6EBDD};
inline constexpr UiColor cream{0xFCF1D7, 0x1C1714};
inline constexpr UiColor accent{0xA8520F, 0xF8A458};
} // namespace ui

} // namespace blumo
