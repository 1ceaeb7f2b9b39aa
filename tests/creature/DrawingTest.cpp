/*
 * Renders the creature into images and reads single pixels back, so painting is checked by colour
 * and opacity rather than against stored pictures. Probe points are derived from the outline and
 * fit functions that describe the creature's geometry, which lets them follow the shape of the
 * frame under test. Alpha separates the parts: 0 is untouched background, values near 255 are
 * body, and those between are shadow, glow or a softened edge. The last test leaves the creature
 * aside and checks the blur of CoverageMask by itself.
 */
#include "creature/CoverageMask.h"
#include "creature/CreatureDrawing.h"
#include "creature/Outline.h"
#include "creature/TonePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace blumo;

namespace {

// The tests below write this size out as 170, 169 for the last pixel and 85 for the middle, so a
// change here has to be carried into them.
const QSize panel(170, 170);
// The margin of 0.22 must equal the one handed to fitCreature below, or the pixel offsets worked
// out from its scale no longer match the drawing.
const CreatureLook bigBlumo{Tone::cherry, false, false, 0.22};

// Bounds of the body's curve in view pixels, without shadows or glow, so a point outside them
// shows what is painted around the body.
QRectF bodyBounds(const SquishParams& params, const CreatureLook& look)
{
    return smoothOutline(viewOutline(params, look, QSizeF(panel))).boundingRect();
}

int alphaAt(const QImage& image, QPointF p)
{
    // Rounds to the nearest pixel, so the point must lie inside the image after rounding.
    return qAlpha(image.pixel(p.toPoint()));
}

// Body pixels (nearly opaque) left and right of the middle.
std::pair<int, int> bodyHalves(const QImage& image)
{
    int left = 0;
    int right = 0;
    // The limit of 250 leaves out shadow, glow and most of the softened edge. In a 170 pixel wide
    // image columns 0 to 84 count as left and 85 to 169 as right, so both halves are equally wide.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= 250)
                (x < image.width() / 2 ? left : right) += 1;
    return {left, right};
}

} // namespace

TEST(DrawCreature, GIVEN_the_resting_blumo_THEN_only_the_body_and_its_shadows_are_painted)
{
    const QImage image = renderCreature(panel, bigBlumo, restParams());
    const QRectF b = bodyBounds(restParams(), bigBlumo);
    // Turns design units into pixels: 0.56 * 170 / 108 is about 0.88, so the 4 units above the
    // body are some 3.5 pixels and the 8 beside it about 7.
    const double s = fitCreature(QSizeF(panel), 0.22).scale;

    for (QPoint corner : {QPoint(0, 0), QPoint(169, 0), QPoint(0, 169), QPoint(169, 169)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(alphaAt(image, QPointF(b.center().x(), b.top() - 4 * s)), 0) << "above the body";
    EXPECT_EQ(alphaAt(image, QPointF(b.left() - 8 * s, b.center().y())), 0) << "beside the body";
    EXPECT_EQ(alphaAt(image, b.center()), 255) << "inside the body";
    // The shadow is translucent, so any opacity above 0 will do; y grows downwards, which puts
    // this point just under the body.
    EXPECT_GT(alphaAt(image, QPointF(b.center().x(), b.bottom() + 2 * s)), 0) << "the floor shadow";
}

TEST(DrawCreature, GIVEN_the_body_THEN_it_is_filled_with_the_tones_gradient_from_the_upper_left)
{
    // Two tones are drawn so that a body painted in one fixed colour cannot pass.
    for (Tone tone : {Tone::cherry, Tone::sky}) {
        CreatureLook look = bigBlumo;
        look.tone = tone;
        const QImage image = renderCreature(panel, look, restParams());
        const QRectF b = bodyBounds(restParams(), look);
        const QPointF centre(b.left() + 0.34 * b.width(), b.top() + 0.28 * b.height());
        const double radius = 0.85 * std::max(b.width(), b.height());
        // Below the highlight's reach and far from the edge crescents: the gradient alone.
        const QPointF probe = centre + QPointF(0, 0.15 * b.height());
        // The factor 2 puts the mid colour at half the radius. For the resting body, about 78 by
        // 72 units, the probe is 10.8 units from the centre and the radius 66.3, so u is about
        // 0.33: a third of the way from light to mid. The straight blend below holds only while u
        // stays within 0 to 1.
        const double u = 2 * 0.15 * b.height() / radius;
        const ToneColors c = tonePalette(tone);
        const QRgb got = image.pixel(probe.toPoint());
        EXPECT_NEAR(qRed(got), c.light.red() + (c.mid.red() - c.light.red()) * u, 5) << toString(tone).toStdString();
        EXPECT_NEAR(qGreen(got), c.light.green() + (c.mid.green() - c.light.green()) * u, 5);
        EXPECT_NEAR(qBlue(got), c.light.blue() + (c.mid.blue() - c.light.blue()) * u, 5);
        EXPECT_EQ(qAlpha(got), 255);
    }
}

TEST(DrawCreature, GIVEN_glow_THEN_it_shows_around_the_body_only_when_asked)
{
    CreatureLook glowing = bigBlumo;
    glowing.glow = true;
    // At 0.3 s and level 1 the first press of the knead is at its strongest.
    const SquishParams p = frameParams(Motion::knead, 0, 0.3, 1, false);
    // Measured once and used for both looks, so the two images are probed at the same pixel and
    // differ there only by the glow.
    const QRectF b = bodyBounds(p, bigBlumo);
    const double s = fitCreature(QSizeF(panel), 0.22).scale;
    const QPointF beside(b.left() - 8 * s, b.center().y());
    EXPECT_EQ(alphaAt(renderCreature(panel, bigBlumo, p), beside), 0);
    EXPECT_GT(alphaAt(renderCreature(panel, glowing, p), beside), 20);
    // The glow must have faded out before the corner, or the edge of the image would cut it off
    // visibly.
    EXPECT_EQ(qAlpha(renderCreature(panel, glowing, p).pixel(0, 0)), 0);
}

TEST(DrawCreature, GIVEN_mirrored_THEN_the_outline_flips_and_the_lights_stay_at_the_upper_left)
{
    CreatureLook mirrored = bigBlumo;
    mirrored.mirrored = true;

    // A symmetric shape looks the same either way.
    const QImage rest = renderCreature(panel, bigBlumo, restParams());
    const QImage restMirrored = renderCreature(panel, mirrored, restParams());
    // Largest difference found in any channel of any pixel; the shifts pick blue, green, red and
    // alpha out of the packed colour.
    int worst = 0;
    for (int y = 0; y < 170; ++y)
        for (int x = 0; x < 170; ++x)
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst,
                                 std::abs(int((rest.pixel(x, y) >> shift) & 0xff)
                                          - int((restMirrored.pixel(x, y) >> shift) & 0xff)));
    EXPECT_LE(worst, 3);

    // Leaning, the bulge moves from the left side to the right: the outline is reflected exactly.
    const SquishParams lean = frameParams(Motion::lean, 0, 3, 0, false);
    const std::vector<QPointF> outline = viewOutline(lean, bigBlumo, QSizeF(panel));
    const std::vector<QPointF> reflected = viewOutline(lean, mirrored, QSizeF(panel));
    // Points are paired by index, so mirroring has to keep their number and order and change only
    // x. The axis is the panel's middle: x = 60 must become 110.
    for (size_t i = 0; i < outline.size(); ++i) {
        EXPECT_NEAR(reflected[i].x(), 170 - outline[i].x(), 1e-9);
        EXPECT_NEAR(reflected[i].y(), outline[i].y(), 1e-9);
    }
    const QImage normal = renderCreature(panel, bigBlumo, lean);
    const QImage flipped = renderCreature(panel, mirrored, lean);
    const auto [left, right] = bodyHalves(normal);
    const auto [mirroredLeft, mirroredRight] = bodyHalves(flipped);
    // The body covers roughly 3,500 pixels, so a lead of 200 is a clear lean and not edge noise.
    EXPECT_GT(left, right + 200) << "bulging left";
    EXPECT_NEAR(mirroredRight, left, 30) << "bulging right";
    EXPECT_NEAR(mirroredLeft, right, 30);

    // The brightest spot, the highlight, is at the upper left of both.
    for (const QImage* image : {&normal, &flipped}) {
        QPoint brightest;
        int best = -1;
        // Only fully opaque pixels compete, which keeps pale but translucent ones out. Starting
        // from -1 lets even a black pixel be taken first, and on a tie the earlier one in row
        // order stays.
        for (int y = 0; y < 170; ++y)
            for (int x = 0; x < 170; ++x)
                if (qAlpha(image->pixel(x, y)) == 255 && qGray(image->pixel(x, y)) > best) {
                    best = qGray(image->pixel(x, y));
                    brightest = QPoint(x, y);
                }
        EXPECT_LT(brightest.x(), 85);
        EXPECT_LT(brightest.y(), 85);
    }
}

TEST(DrawCreature, GIVEN_odd_sizes_margins_and_shapes_that_leave_the_view_THEN_drawing_stays_inside_the_image)
{
    const SquishParams shapes[] = {restParams(), frameParams(Motion::land, 0, 0, 0, false),
                                   frameParams(Motion::knead, 0, 0.3, 1, false),
                                   frameParams(Motion::lean, 0, 3, 0, false)};
    // From a single pixel to long strips in both directions, each with every margin and shape.
    for (QSize size : {QSize(1, 1), QSize(8, 8), QSize(17, 300), QSize(300, 17)})
        for (double margin : {0.0, 0.22, 0.5, 0.7})
            for (const SquishParams& p : shapes) {
                const QImage image = renderCreature(size, CreatureLook{Tone::lemon, true, true, margin}, p);
                // Stops the test on a wrong size, because the pixel read below relies on it.
                ASSERT_EQ(image.size(), size);
                // The margin is taken from both sides, so 0.5 leaves no room and 0.7 less than
                // none; nothing may be painted then, not even in the middle.
                if (margin >= 0.5) {
                    EXPECT_EQ(qAlpha(image.pixel(size.width() / 2, size.height() / 2)), 0);
                }
            }
}

TEST(CoverageMaskBlur, GIVEN_a_filled_square_THEN_the_blur_keeps_its_middle_halves_its_edge_and_clears_far_away)
{
    // Positions are given in the same coordinates for both cell sizes, so one set of expectations
    // serves the fine and the coarse mask.
    for (int cell : {1, 2}) {
        CoverageMask mask(QRect(0, 0, 120, 120), cell);
        QPainterPath square;
        // Covers pixels 30 to 89, which is why the edges are read at 30 and 89 and not at 90.
        square.addRect(30, 30, 60, 60);
        mask.paint(square);
        EXPECT_EQ(mask.at(60, 60), 255) << "cell " << cell;
        mask.blur(6);
        EXPECT_GE(mask.at(60, 60), 253) << "cell " << cell;
        // At a straight edge the blur averages about as much filled as empty area, hence half of
        // 255.
        EXPECT_NEAR(mask.at(30, 60), 128, 12) << "cell " << cell;
        EXPECT_NEAR(mask.at(89, 60), 128, 12) << "cell " << cell;
        EXPECT_LE(mask.at(5, 60), 1) << "cell " << cell;
        // Symmetric about the square's centre.
        EXPECT_NEAR(mask.at(36, 50), mask.at(83, 69), 3) << "cell " << cell;
    }
}
