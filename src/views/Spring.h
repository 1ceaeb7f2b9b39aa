#pragma once

namespace blumo {

// Where a spring let go from rest stands t seconds into a move from 0 to 1. response: its period
// undamped, in seconds; damping: the damping fraction, below 1 (it overshoots a little, then
// settles).
double springStep(double t, double response, double damping);

} // namespace blumo
