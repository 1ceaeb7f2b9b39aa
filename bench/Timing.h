#pragma once

#include <chrono>

namespace blumo::bench {

// Milliseconds of the steady clock since start.
inline double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds that f takes.
template <typename F>
double timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return msSince(start);
}

} // namespace blumo::bench
