/*
 * Turns a motion and a clock into the parameters of one frame's shape. frameParams reduces the
 * elapsed time to a position within the motion, and motionParams evaluates that position with
 * eased pulses. No state is kept between frames, so the same inputs give the same shape.
 */
#include "creature/Squish.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace blumo {

namespace squish {

double smoothstep(double u)
{
    u = std::clamp(u, 0.0, 1.0);
    return (3 - 2 * u) * u * u;
}

// Zero until a, an eased rise to 1 over r, then exponential decay with time constant tau. With
// (0.5, 1.6, 2.0) it is 0.5 at t = 1.3, 1 at 2.1 and about 0.37 at 4.1.
double pulse(double t, double a, double r, double tau)
{
    if (t < a)
        return 0;
    if (t < a + r)
        return smoothstep((t - a) / r);
    return std::exp(-(t - a - r) / tau);
}

} // namespace squish

namespace {

using squish::pulse;
using squish::smoothstep;

constexpr double pi = std::numbers::pi;
constexpr double top = -pi / 2;
constexpr double bottom = pi / 2;
constexpr double right = 0;
constexpr double left = pi;

constexpr double restPeriod = 10.0;
constexpr double kneadPeriod = 4.8;
constexpr double leanPeriod = 9.0;

} // namespace

SquishParams restParams()
{
    return {};
}

SquishParams frameParams(Motion motion, double start, double now, double level, bool reduceMotion)
{
    if (reduceMotion)
        return restParams();
    // A clock still before the start counts as the first moment.
    const double e = std::max(now - start, 0.0);
    double t = e;
    switch (motion) {
    case Motion::rest: t = std::fmod(e, restPeriod); break;
    case Motion::knead: t = std::fmod(e, kneadPeriod); break;
    case Motion::lean: t = std::fmod(e, leanPeriod); break;
    case Motion::dent:
    case Motion::stretch:
    case Motion::land:
        level = 1;
        // The model keeps its one-shot motion; once it has played out the blumo breathes again,
        // its rest cycle starting when the one-shot ended.
        if (e >= squish::oneShotSeconds) {
            motion = Motion::rest;
            // Three seconds after a one-shot ends, t is 3 in the rest cycle.
            t = std::fmod(e - squish::oneShotSeconds, restPeriod);
        }
        break;
    }
    return motionParams(motion, t, level);
}

SquishParams motionParams(Motion motion, double t, double level)
{
    SquishParams p;
    switch (motion) {
    case Motion::rest: {
        const double a = pulse(t, 0.5, 1.6, 2.0);
        p.dents = {{top, 0.14 * a, 1.0}};
        p.sx = 1 + 0.05 * a;
        p.sy = 1 - 0.06 * a;
        p.sq = 1.4 * a;
        break;
    }
    case Motion::dent: {
        const double a = pulse(t, 0, 0.45, 1.25);
        p.dents = {{top, 0.3 * a, 0.62}};
        p.sq = 1.6 * a;
        break;
    }
    case Motion::stretch: {
        // Both branches equal 1 at 3.41, so the hold passes into the release without a jump. Lean
        // does the same at 4.2.
        const double g = t < 3.41 ? smoothstep(t / 0.8) : std::exp(-(t - 3.41) / 0.6);
        p.dents = {{bottom, -0.16 * g, 0.9}, {top, 0.1 * g, 1.2}};
        p.sx = 1 - 0.24 * g;
        p.sy = 1 + 0.45 * g;
        p.dy = -12 * g;
        // From g = 0.15 up the outline is no longer set on the floor line, and dy lifts it.
        p.floor = g < 0.15;
        break;
    }
    case Motion::land: {
        // The fall accelerates: halfway, at 0.175 s, d is 0.25 and the body is still 34.5 up. The
        // squash pulse starts at 0.35, just as d reaches 1 and the floor takes hold.
        const double d = std::min((t / 0.35) * (t / 0.35), 1.0);
        const double a = pulse(t, 0.35, 0.08, 1.15);
        p.dents = {{top, 0.1 * a, 1.1}};
        p.sx = 1 + 0.2 * a;
        p.sy = 1 - 0.45 * a;
        p.dy = -46 * (1 - d);
        p.sq = 2.2 * a;
        p.floor = d >= 1;
        break;
    }
    case Motion::lean: {
        const double a = t < 4.2 ? smoothstep(t / 1.8) : std::exp(-(t - 4.2) / 1.2);
        p.dents = {{left, -0.3 * a, 0.75}, {right, 0.18 * a, 0.6}};
        p.skew = -9 * a;
        p.sq = a;
        break;
    }
    case Motion::knead: {
        // A meter that has nothing to measure may hand over NaN: that is silence.
        const double b = 0.35 + 0.9 * (std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0));
        // Three presses, 1.6 s apart, share the 4.8 s cycle: the top, both sides together, then
        // the two upper diagonals.
        const double p0 = b * pulse(t, 0, 0.3, 0.55);
        const double p1 = b * pulse(t, 1.6, 0.3, 0.55);
        const double p2 = b * pulse(t, 3.2, 0.3, 0.55);
        p.dents = {{top, 0.3 * p0, 0.42},
                   {left, 0.24 * p1, 0.5},
                   {right, 0.24 * p1, 0.5},
                   {top - 0.8, 0.2 * p2, 0.45},
                   {top + 0.8, 0.2 * p2, 0.45}};
        // Taking the largest press rather than the sum keeps overlapping tails from adding up, so
        // sq stays within 1.7 · 1.25 = 2.125.
        p.sq = 1.7 * std::max({p0, p1, p2});
        break;
    }
    }
    return p;
}

} // namespace blumo
