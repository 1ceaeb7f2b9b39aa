#pragma once

#include "platform/Clock.h"

namespace blumo::test {

// A clock that moves only when told. ManualScheduler::advance moves it too when given one.
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC)) : wall_(std::move(start))
    {
    }
    QDateTime now() const override { return wall_; }
    double monotonic() const override { return mono_; }

    void advance(double seconds)
    {
        mono_ += seconds;
        wall_ = wall_.addMSecs(qint64(seconds * 1000.0));
    }
    // Moves wall time alone, as a user changing the system clock would.
    void setNow(QDateTime wall) { wall_ = std::move(wall); }

private:
    QDateTime wall_;
    double mono_ = 1000.0;
};

} // namespace blumo::test
