/*
 * Builds the body's closed outline from squish parameters. A superellipse is sampled by angle with
 * dents pressed into its radius, then sheared, rescaled to the rest area and finally placed
 * vertically; smoothOutline joins the points into a curve. Placement has to come last, since shear
 * and scaling work from the lowest point.
 */
#include "creature/Outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace blumo {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double baseExponent = 2.15;
constexpr double semiAxisX = 39;
constexpr double semiAxisY = 36;
constexpr double centreY = 58;
constexpr double skewHeight = 38;

// Largest y of the points; 58 (the centre line) when there are none.
double lowestY(const std::vector<QPointF>& points)
{
    if (points.empty())
        return centreY;
    double maxY = points.front().y();
    for (const QPointF& p : points)
        maxY = std::max(maxY, p.y());
    return maxY;
}

// Brings an angle into [−π, π), so a dent acts across the seam of the sampling. From −π/2 to a
// dent at π the difference −3π/2 becomes π/2, a quarter turn.
double wrapAngle(double d)
{
    d = std::fmod(d + pi, 2 * pi);
    if (d < 0)
        d += 2 * pi;
    return d - pi;
}

std::vector<QPointF> rawOutline(const SquishParams& params)
{
    const double n = baseExponent + params.sq;
    std::vector<QPointF> points;
    points.reserve(design::outlinePointCount);
    for (int i = 0; i < design::outlinePointCount; ++i) {
        const double theta = i * 2 * pi / design::outlinePointCount - pi / 2;
        double f = 1;
        for (const Dent& dent : params.dents) {
            // The dent is a bell curve around phi that falls to 1/e of its depth at one width. A
            // negative depth makes a bulge.
            const double d = wrapAngle(theta - dent.phi) / dent.width;
            f -= dent.depth * std::exp(-d * d);
        }
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        // The absolute values are needed because a negative base with a fractional exponent gives
        // NaN. A larger n makes the shape squarer.
        const double r = std::pow(std::pow(std::abs(c), n) / std::pow(semiAxisX, n)
                                      + std::pow(std::abs(s), n) / std::pow(semiAxisY, n),
                                  -1 / n);
        // Only the lower half widens, by up to 8% at the bottom.
        const double widen = 1 + 0.08 * std::max(s, 0.0);
        points.emplace_back(design::centreX + params.sx * widen * f * r * c, centreY + params.sy * f * r * s);
    }
    return points;
}

} // namespace

double polygonArea(const std::vector<QPointF>& points)
{
    double twice = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF& a = points[i];
        const QPointF& b = points[(i + 1) % points.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

double restArea()
{
    // Computed once, from the raw outline: outlinePoints calls this function, so using it here
    // would recurse.
    static const double area = polygonArea(rawOutline(restParams()));
    return area;
}

std::vector<QPointF> outlinePoints(const SquishParams& params)
{
    std::vector<QPointF> points = rawOutline(params);

    if (params.skew != 0) {
        const double maxY = lowestY(points);
        // The lowest point stays put and one 38 units higher moves by the full skew, to the left
        // when it is negative.
        for (QPointF& p : points)
            p.rx() += (maxY - p.y()) * params.skew / skewHeight;
    }

    // Squashing must not shrink or swell the jelly: scale back to the rest volume about the
    // bottom centre, so the feet stay where they are.
    const double k = std::sqrt(restArea() / std::max(polygonArea(points), 1.0));
    const double maxY = lowestY(points);
    for (QPointF& p : points)
        p = QPointF(design::centreX + (p.x() - design::centreX) * k, maxY + (p.y() - maxY) * k);

    // On the floor the lowest point is put at 92 before dy is added; otherwise the shape keeps its
    // own height, less 2.
    const double offset = params.floor ? design::floorY - lowestY(points) : -2.0;
    for (QPointF& p : points)
        p.ry() += offset + params.dy;
    return points;
}

QPainterPath smoothOutline(const std::vector<QPointF>& points)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const size_t n = points.size();
    if (n < 3)
        return path;
    const auto at = [&](size_t i) { return points[i % n]; };
    path.moveTo(points[0]);
    for (size_t i = 0; i < n; ++i) {
        const QPointF p0 = at(i + n - 1);
        const QPointF p1 = at(i);
        const QPointF p2 = at(i + 1);
        const QPointF p3 = at(i + 2);
        // Converts each spline segment to a Bézier: the tangent at a point is half the chord
        // between its neighbours, and a control point lies a third of it away.
        path.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
    }
    path.closeSubpath();
    return path;
}

} // namespace blumo
