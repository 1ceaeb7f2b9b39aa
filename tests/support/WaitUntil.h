#pragma once

#include <functional>

namespace blumo::test {

// Runs the event loop until done() holds or `ms` have passed; returns done(). For tests and
// benchmarks on real devices and servers, which answer in their own time; a test of our own
// timing uses the manual scheduler and clock instead.
bool waitUntil(const std::function<bool()>& done, int ms = 15000);

} // namespace blumo::test
