#pragma once

#include <QDateTime>

namespace blumo {

// Wall time for what is stored and shown, a continuous clock for every wait.
class Clock {
public:
    virtual ~Clock() = default;
    // The current wall time, in UTC.
    virtual QDateTime now() const = 0;
    // Seconds on a clock that never jumps; only differences mean anything.
    virtual double monotonic() const = 0;
};

} // namespace blumo
