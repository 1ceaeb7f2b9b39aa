/*
 * Pins down how a motion, a start time, the current time and a level become the squish parameters
 * of one frame. The main test walks a table of moments and compares whole shapes through
 * expectNear, with each wanted shape written as a change to the rest shape. The other tests cover
 * what holds across motions: a start still to come, reduced motion, and the range of the level.
 */
#include "creature/Squish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace blumo;

namespace {

constexpr double pi = std::numbers::pi;
const double notANumber = std::numeric_limits<double>::quiet_NaN();

void expectNear(const SquishParams& got, const SquishParams& want, const std::string& where)
{
    // Adds the row's name to every failure below, which would otherwise show only this helper's
    // lines.
    SCOPED_TRACE(where);
    EXPECT_NEAR(got.sx, want.sx, 1e-9);
    EXPECT_NEAR(got.sy, want.sy, 1e-9);
    EXPECT_NEAR(got.dy, want.dy, 1e-9);
    EXPECT_NEAR(got.skew, want.skew, 1e-9);
    EXPECT_NEAR(got.sq, want.sq, 1e-9);
    EXPECT_EQ(got.floor, want.floor);
    // The loop indexes both lists by the same i, so a differing count has to end the comparison
    // here. It leaves this helper only, and the caller goes on with its next row.
    ASSERT_EQ(got.dents.size(), want.dents.size());
    for (size_t i = 0; i < got.dents.size(); ++i) {
        EXPECT_NEAR(got.dents[i].phi, want.dents[i].phi, 1e-9) << "dent " << i;
        EXPECT_NEAR(got.dents[i].depth, want.dents[i].depth, 1e-9) << "dent " << i;
        EXPECT_NEAR(got.dents[i].width, want.dents[i].width, 1e-9) << "dent " << i;
    }
}

// Takes the shape by value, so the change touches a copy. The plain function pointer accepts only
// lambdas without captures, so they can use constants such as pi but no local variables.
SquishParams with(SquishParams p, void (*change)(SquishParams&))
{
    change(p);
    return p;
}

} // namespace

// One table with a row for each point of each motion's envelope: long, but read a row at a time.
TEST(FrameParams, GIVEN_a_motion_and_a_time_THEN_the_shape_follows_the_motions_envelope)
{
    // The start is 0 for all rows, so elapsed is also the current time passed in.
    struct Case {
        const char* what;
        Motion motion;
        double elapsed;
        double level;
        SquishParams want;
    };
    const Case cases[] = {
        {"rest before its swell is the undeformed shape with a dent of depth 0", Motion::rest, 0.4, 0,
         with(restParams(),
              [](SquishParams& p) {
                  // A dent is angle, depth and width. With y downwards, -pi/2 is the top, pi/2 the
                  // bottom, pi the left and 0 the right. A dent of depth 0 still counts as an
                  // entry, and the order of entries matters to the comparison.
                  p.dents = {{-pi / 2, 0, 1.0}};
              })},
        {"rest at full swell", Motion::rest, 2.1, 0,
         with(restParams(),
              [](SquishParams& p) {
                  p.dents = {{-pi / 2, 0.14, 1.0}};
                  p.sx = 1.05;
                  p.sy = 0.94;
                  p.sq = 1.4;
              })},
        {"stretch held just before letting go", Motion::stretch, 3.405, 0,
         with(restParams(),
              [](SquishParams& p) {
                  // A negative depth pushes the outline outwards: here the bottom bulges while the
                  // top is pressed in.
                  p.dents = {{pi / 2, -0.16, 0.9}, {-pi / 2, 0.1, 1.2}};
                  p.sx = 0.76;
                  p.sy = 1.45;
                  p.dy = -12;
                  p.floor = false;
              })},
        {"stretch one time constant into letting go", Motion::stretch, 3.41 + 0.6, 0,
         with(restParams(),
              [](SquishParams& p) {
                  // After one time constant exp(-1), about 0.37, of each deviation from rest is
                  // left: the width is 1 - 0.24 * 0.37, about 0.91, and the lift about 4.4 of its
                  // 12 units.
                  const double g = std::exp(-1.0);
                  p.dents = {{pi / 2, -0.16 * g, 0.9}, {-pi / 2, 0.1 * g, 1.2}};
                  p.sx = 1 - 0.24 * g;
                  p.sy = 1 + 0.45 * g;
                  p.dy = -12 * g;
                  p.floor = false;
              })},
        {"land at the top of its fall", Motion::land, 0, 0,
         with(restParams(),
              [](SquishParams& p) {
                  // Negative dy is up. The floor flag must be off during the fall, since a floored
                  // shape has its lowest point held to the floor line.
                  p.dents = {{-pi / 2, 0, 1.1}};
                  p.dy = -46;
                  p.floor = false;
              })},
        {"land touching down", Motion::land, 0.35, 0,
         with(restParams(),
              [](SquishParams& p) {
                  p.dents = {{-pi / 2, 0, 1.1}};
              })},
        {"land fully squashed", Motion::land, 0.43, 0,
         with(restParams(),
              [](SquishParams& p) {
                  p.dents = {{-pi / 2, 0.1, 1.1}};
                  p.sx = 1.2;
                  p.sy = 0.55;
                  p.sq = 2.2;
              })},
        {"lean at full bend", Motion::lean, 3, 0,
         with(restParams(),
              [](SquishParams& p) {
                  p.dents = {{pi, -0.3, 0.75}, {0, 0.18, 0.6}};
                  p.skew = -9;
                  p.sq = 1;
              })},
        {"lean repeats every 9 s", Motion::lean, 9 + 4.2 + 1.2, 0,
         with(restParams(),
              [](SquishParams& p) {
                  // This is 5.4 s into the second cycle. The bend is held until 4.2 s and then
                  // fades with a time constant of 1.2 s, so 0.37 of it is left and the skew is
                  // about -3.3.
                  const double a = std::exp(-1.0);
                  p.dents = {{pi, -0.3 * a, 0.75}, {0, 0.18 * a, 0.6}};
                  p.skew = -9 * a;
                  p.sq = a;
              })},
        {"dent 6.9 s on is still a dent", Motion::dent, 6.9, 0,
         with(restParams(),
              [](SquishParams& p) {
                  // The exponent is -5.16, which leaves about 0.006 of the dent, or a depth near
                  // 0.0017. That is tiny but far above the tolerance of 1e-9, so a switch to rest
                  // before 7 s would be noticed.
                  const double a = std::exp(-(6.9 - 0.45) / 1.25);
                  p.dents = {{-pi / 2, 0.3 * a, 0.62}};
                  p.sq = 1.6 * a;
              })},
        {"dent at 7 s has become rest at t = 0", Motion::dent, 7.0, 0, motionParams(Motion::rest, 0, 1)},
        {"dent at 17 s is rest at t = 0 again", Motion::dent, 17.0, 0, motionParams(Motion::rest, 0, 1)},
        {"stretch at 9.1 s is rest 2.1 s into its cycle", Motion::stretch, 9.1, 0, motionParams(Motion::rest, 2.1, 0)},
    };
    // The last three rows take their expectation from motionParams, which is given the time within
    // the motion directly: 9.1 s of stretch is 7 s of its own plus 2.1 s of rest.
    for (const Case& c : cases)
        expectNear(frameParams(c.motion, 0, c.elapsed, c.level, false), c.want, c.what);
}

TEST(FrameParams, GIVEN_a_start_in_the_future_THEN_every_motion_is_at_its_beginning)
{
    // Start 50 at time 40 would be -10 s elapsed; it has to count as 0, the same as a start at
    // this very moment.
    for (Motion m : allMotions)
        expectNear(frameParams(m, 50.0, 40.0, 0.5, false), frameParams(m, 40.0, 40.0, 0.5, false),
                   toString(m).toStdString());
}

TEST(FrameParams, GIVEN_reduce_motion_THEN_every_motion_at_any_time_is_the_undeformed_shape)
{
    // Compared exactly, without a tolerance. The times include the landing's deepest squash at
    // 0.43 s and one after the 7 s change to rest.
    for (Motion m : allMotions)
        for (double e : {0.0, 0.43, 2.0, 8.0})
            EXPECT_EQ(frameParams(m, 0, e, 1, true), restParams()) << toString(m).toStdString() << " at " << e;
}

TEST(FrameParams, GIVEN_knead_THEN_the_press_strength_follows_the_level_clamped_to_0_to_1)
{
    // P0 at its peak (t = 0.3) is b, so the top dent is 0.3·b deep.
    struct Case {
        double level;
        double b;
    };
    // b is 0.35 + 0.9 * level with the level held to 0 to 1, so 0.5 gives 0.8 and 2 gives the same
    // 1.25 as 1. NaN has to count as 0, which an ordinary clamp does not ensure because
    // comparisons with NaN are false.
    const Case cases[] = {{0, 0.35}, {0.5, 0.8}, {1, 1.25}, {2, 1.25}, {-0.4, 0.35}, {notANumber, 0.35}};
    for (const Case& c : cases) {
        // Adding 4.8 s lands on the same point of a later round, so this also shows that kneading
        // repeats.
        const SquishParams p = frameParams(Motion::knead, 0, 4.8 + 0.3, c.level, false);
        // All five dents are listed even while some are idle: the second press has not begun at
        // this moment, so its depth is 0.
        ASSERT_EQ(p.dents.size(), 5u);
        EXPECT_NEAR(p.dents[0].depth, 0.3 * c.b, 1e-9) << "level " << c.level;
        EXPECT_NEAR(p.sq, 1.7 * c.b, 1e-9) << "level " << c.level;
        EXPECT_NEAR(p.dents[1].depth, 0, 1e-9);
    }
}
