/*
 * Chooses between light and dark colour values by the lightness of the palette's window colour.
 */
#include "creature/Palette.h"

#include <QGuiApplication>

namespace blumo {

Appearance appearanceOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance currentAppearance()
{
    return appearanceOf(QGuiApplication::palette());
}

QColor UiColor::resolve(Appearance appearance) const
{
    QColor c = QColor::fromRgb(appearance == Appearance::dark ? dark : light);
    // fromRgb ignores alpha bits, so opacity alone sets the transparency.
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace blumo
