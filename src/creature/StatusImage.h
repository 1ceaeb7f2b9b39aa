#pragma once

#include "creature/Palette.h"

#include <QImage>
#include <QPainterPath>
#include <QSizeF>

namespace blumo {

// The status item's picture: the resting blumo's silhouette in one colour, like the other
// monochrome icons of a panel.
inline constexpr QSizeF statusImageSize{18, 16};

// The rest outline fitted into statusImageSize with a one-point margin at the top and left,
// proportions kept (y down).
QPainterPath statusOutline();

// The silhouette, black for a light panel and white for a dark one, at statusImageSize times the
// pixel ratio.
QImage statusImage(Appearance panel, qreal devicePixelRatio = 1);
// Filled into rect, centred, proportions kept.
void paintStatusImage(class QPainter& painter, const QRectF& rect, Appearance panel);

// The silhouette as a 16-pixel symbolic icon of an icon theme: one shape in the text colour of
// the desktop's scheme, which a panel that shows it recolours to suit itself.
QByteArray statusSymbolicSvg();

} // namespace blumo
