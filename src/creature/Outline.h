#pragma once

#include "creature/Squish.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace blumo {

// Design units: a fixed space, y pointing down. The undeformed blumo is centred on x = 60 and
// stands on the floor line y = 92; the design box is what a view fits.
namespace design {
inline constexpr double centreX = 60;
inline constexpr double floorY = 92;
inline constexpr int outlinePointCount = 28;
inline constexpr QRectF box{6, 6, 108, 98};
} // namespace design

// The 28 outline points of a frame, in design units, clockwise on screen from the top.
std::vector<QPointF> outlinePoints(const SquishParams& params);

// A closed uniform Catmull-Rom spline through the points (winding fill); empty below 3 points.
QPainterPath smoothOutline(const std::vector<QPointF>& points);

// Area of the undeformed outline, the volume every frame keeps.
double restArea();

// Shoelace area, absolute.
double polygonArea(const std::vector<QPointF>& points);

} // namespace blumo
