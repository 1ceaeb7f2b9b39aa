#pragma once

#include "views/RecorderReadings.h"

namespace blumo::test {

// Recorder readings the test sets; each change is announced like the real recorder's.
class FakeRecorderReadings : public RecorderReadings {
public:
    double level() const override { return level_; }
    double elapsed() const override { return elapsed_; }
    bool paused() const override { return paused_; }

    void setLevel(double level)
    {
        level_ = level;
        emit levelChanged();
    }
    void setElapsed(double elapsed)
    {
        elapsed_ = elapsed;
        emit elapsedChanged();
    }
    void setPaused(bool paused)
    {
        paused_ = paused;
        emit pausedChanged();
    }

private:
    double level_ = 0;
    double elapsed_ = 0;
    bool paused_ = false;
};

} // namespace blumo::test
