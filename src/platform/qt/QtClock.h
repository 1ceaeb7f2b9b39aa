/*
 * Gives wall time in UTC and a steady count of seconds, of which only the differences mean
 * anything.
 */
#pragma once

#include "platform/Clock.h"

#include <chrono>

namespace blumo {

class QtClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    double monotonic() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace blumo
