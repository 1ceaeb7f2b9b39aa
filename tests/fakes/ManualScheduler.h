#pragma once

#include "platform/Scheduler.h"

#include <map>
#include <memory>
#include <vector>

namespace blumo::test {

class FakeClock;

// Runs delayed work only when the test advances time, in due order; posted work runs on
// runPosted() or as the first step of advance().
class ManualScheduler : public Scheduler {
public:
    explicit ManualScheduler(FakeClock* clock = nullptr) : clock_(clock) {}

    Task after(double seconds, std::function<void()> fn) override;
    Task every(double period, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;

    // Moves time forward, running every task that falls due, each at its own time.
    void advance(double seconds);
    // Runs everything posted so far (and what that posts in turn).
    void runPosted();

    double now() const { return now_; }
    size_t pendingTimers() const;
    size_t pendingPosts() const { return posted_.size(); }
    // Delayed tasks run so far: each one is a wake-up of a real program.
    size_t firedTimers() const { return fired_; }

private:
    struct Entry;
    class State;

    double now_ = 0;
    FakeClock* clock_;
    uint64_t nextOrder_ = 0;
    size_t fired_ = 0;
    std::vector<std::shared_ptr<Entry>> timers_;
    std::vector<std::function<void()>> posted_;
};

} // namespace blumo::test
