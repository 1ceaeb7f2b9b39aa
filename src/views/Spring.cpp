/*
 * Evaluates the closed formula of an underdamped spring; damping must stay below 1, where
 * omegaDamped would be zero and divide by zero.
 */
#include "views/Spring.h"

#include <cmath>
#include <numbers>

namespace blumo {

double springStep(double t, double response, double damping)
{
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    const double omegaDamped = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * t) * (std::cos(omegaDamped * t) + decay / omegaDamped * std::sin(omegaDamped * t));
}

} // namespace blumo
