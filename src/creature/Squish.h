#pragma once

#include "common/Motion.h"

#include <vector>

namespace blumo {

// One local press of the outline. phi: angle of its centre in radians, y pointing down
// (0 right, pi/2 bottom, -pi/2 top, pi left); depth: fraction of the radius removed at the
// centre, negative pushes out; width: the Gaussian's angular scale in radians.
struct Dent {
    double phi = 0;
    double depth = 0;
    double width = 1;

    bool operator==(const Dent&) const = default;
};

// The deformation of one frame: a pure function of (motion, elapsed time, level).
struct SquishParams {
    std::vector<Dent> dents;
    double sx = 1;
    double sy = 1;
    // Vertical offset in design units, negative is up.
    double dy = 0;
    // Sideways shift of the top per 38 design units of height above the lowest point.
    double skew = 0;
    // Added to the superellipse exponent.
    double sq = 0;
    // Pin the lowest point to the floor line, else float at its own height.
    bool floor = true;

    bool operator==(const SquishParams&) const = default;
};

// The undeformed blumo.
SquishParams restParams();

// The shape of a frame. start and now are seconds on the continuous clock; level is the
// recorder's input level (nominally 0 to 1).
SquishParams frameParams(Motion motion, double start, double now, double level, bool reduceMotion);

// The shape at local time t seconds within the motion.
SquishParams motionParams(Motion motion, double t, double level);

namespace squish {

// clamp u to [0, 1], then (3 - 2u)u^2.
double smoothstep(double u);
// 0 before a, rises to 1 over r seconds, then falls away with time constant tau.
double pulse(double t, double a, double r, double tau);

// After a one-shot (dent, stretch, land) has run this long, the blumo is back in its rest loop.
inline constexpr double oneShotSeconds = 7.0;

} // namespace squish

} // namespace blumo
