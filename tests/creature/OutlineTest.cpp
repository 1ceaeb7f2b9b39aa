/*
 * Checks the geometry beneath the drawing, from squish parameters to outline points, from points
 * to a smooth closed path, and from design units to view pixels. Shapes live in a design space
 * with its middle at x = 60 and the floor at y = 92, where y grows downwards. Most expectations
 * are exact to rounding, since these steps are plain arithmetic without any painting.
 */
#include "creature/Outline.h"
#include "creature/CreatureDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace blumo;

namespace {

double maxY(const std::vector<QPointF>& points)
{
    // The largest y is the lowest point on screen. The start value lies below any real coordinate,
    // and an empty list returns it unchanged.
    double y = -1e9;
    for (const QPointF& p : points)
        y = std::max(y, p.y());
    return y;
}

// A frame of every motion every 0.05 s over its first 7.5 s, at a few levels.
std::vector<SquishParams> manyFrames()
{
    std::vector<SquishParams> frames;
    // Running past 7 s also takes in frames where a motion such as dent has already turned into
    // rest.
    for (Motion m : allMotions)
        for (double t = 0; t < 7.5; t += 0.05)
            for (double level : {0.0, 1.0})
                frames.push_back(frameParams(m, 0, t, level, false));
    return frames;
}

} // namespace

TEST(OutlinePoints, GIVEN_the_rest_shape_THEN_it_spans_the_design_bounds_symmetrically_from_a_top_point)
{
    const std::vector<QPointF> points = outlinePoints(restParams());
    ASSERT_EQ(points.size(), 28u);
    EXPECT_NEAR(points[0].x(), 60, 1e-9);
    EXPECT_NEAR(points[0].y(), 20, 1e-9);
    const auto [minX, maxX] =
        std::minmax_element(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    EXPECT_NEAR(minX->x(), 21, 1e-9);
    EXPECT_NEAR(maxX->x(), 99, 1e-9);
    EXPECT_NEAR(maxY(points), 92, 1e-9);
    // Point i mirrors point 28 - i across x = 60, so 1 pairs with 27, and 14 pairs with itself and
    // must sit on the axis. Point 0 has no partner in range and is checked above.
    for (size_t i = 1; i < 28; ++i) {
        EXPECT_NEAR(points[i].x(), 120 - points[28 - i].x(), 1e-9) << "point " << i;
        EXPECT_NEAR(points[i].y(), points[28 - i].y(), 1e-9) << "point " << i;
    }
    EXPECT_NEAR(restArea(), 4562.26, 0.01);
}

TEST(OutlinePoints, GIVEN_any_frame_THEN_the_volume_is_kept_and_a_floored_shape_stands_on_the_floor)
{
    for (const SquishParams& p : manyFrames()) {
        const std::vector<QPointF> points = outlinePoints(p);
        ASSERT_EQ(points.size(), 28u);
        // Scaling alone would not keep the area: a landing at 1.2 by 0.55 would leave 66% of it,
        // so the points have to make up for the loss.
        EXPECT_NEAR(polygonArea(points), restArea(), 1e-6 * restArea());
        if (p.floor) {
            EXPECT_NEAR(maxY(points), 92 + p.dy, 1e-9);
        }
    }
}

TEST(OutlinePoints, GIVEN_a_shape_squashed_to_nothing_THEN_its_points_stay_finite)
{
    SquishParams flat = restParams();
    // All points fall onto one vertical line with no area, so a correction that divides by the
    // area would yield infinity or NaN.
    flat.sx = 0;
    for (const QPointF& p : outlinePoints(flat)) {
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
        EXPECT_NEAR(p.x(), 60, 1e-9);
    }
}

TEST(SmoothOutline, GIVEN_points_THEN_a_closed_curve_passes_through_each_of_them)
{
    // Fewer than three points enclose nothing and give an empty path.
    EXPECT_TRUE(smoothOutline({}).isEmpty());
    EXPECT_TRUE(smoothOutline({{0, 0}, {10, 0}}).isEmpty());

    const std::vector<QPointF> points = outlinePoints(restParams());
    const QPainterPath path = smoothOutline(points);
    // Qt's default rule would leave holes where a strongly bent outline crosses itself.
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
    // move, then three elements (two controls and an end) per segment
    ASSERT_EQ(path.elementCount(), 1 + 3 * 28);
    for (size_t i = 0; i < points.size(); ++i) {
        // Segment k ends at element 3k + 3, and point i is the end of segment i - 1. Point 1 is
        // therefore element 3, while point 0 wraps round to segment 27 and element 84, the last,
        // which shows that the curve closes.
        const QPainterPath::Element end = path.elementAt(int(3 * ((i + 27) % 28) + 3));
        EXPECT_NEAR(end.x, points[i].x(), 1e-9) << i;
        EXPECT_NEAR(end.y, points[i].y(), 1e-9) << i;
    }
    // The curve keeps inside the rest bounds give or take the spline's bulge.
    EXPECT_NEAR(path.boundingRect().bottom(), 92, 0.01);
}

TEST(CreatureFit, GIVEN_a_view_THEN_the_design_box_is_scaled_to_fit_inside_the_margin_and_centred)
{
    const CreatureFit fit = fitCreature(QSizeF(100, 100), 0.22);
    // The box is 108 by 98 units and the margin leaves 1 - 2 * 0.22 = 0.56 of the view. In a
    // square view the width is the tighter side and sets the scale.
    EXPECT_NEAR(fit.scale, 0.56 * 100 / 108, 1e-12);
    const QPointF topLeft = fit.map(QPointF(6, 6));
    const QPointF bottomRight = fit.map(QPointF(114, 104));
    EXPECT_NEAR(bottomRight.x() - topLeft.x(), 56, 1e-9);
    EXPECT_NEAR(bottomRight.y() - topLeft.y(), 50.8148, 1e-4);
    EXPECT_NEAR(topLeft.x(), 100 - bottomRight.x(), 1e-9);
    EXPECT_NEAR(topLeft.y(), 100 - bottomRight.y(), 1e-9);
    EXPECT_NEAR(fit.floorY(), fit.map(QPointF(0, 92)).y(), 1e-12);
}

TEST(ShadowStrength, GIVEN_the_body_above_the_floor_THEN_the_shadows_fade_to_a_floor_of_015)
{
    const CreatureFit fit = fitCreature(QSizeF(170, 170), 0.22);
    const double unit = fit.scale;
    struct Case {
        double designUnitsAbove;
        double k;
    };
    // The strength is 1 - units / 30: 15 units give 0.5 and 25.5 give 0.15. At 40 the line would
    // be below zero, so 0.15 holds. There is no cap at 1, as 3 units below the floor give 1.1.
    for (const Case& c : {Case{0, 1}, Case{15, 0.5}, Case{25.5, 0.15}, Case{40, 0.15}, Case{-3, 1.1}})
        EXPECT_NEAR(shadowStrength(fit, fit.floorY() - c.designUnitsAbove * unit), c.k, 1e-9)
            << c.designUnitsAbove << " units above";
}
