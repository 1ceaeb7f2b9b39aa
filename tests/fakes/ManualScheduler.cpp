/*
 * Keeps delayed tasks in a plain list and runs them in simulated time, with no thread or real
 * waiting. The list owns the entries, while the task handed to the caller refers to its entry
 * weakly and can mark it cancelled; advance() later erases the marked ones. After each callback
 * advance() picks the earliest entry again, so timers that a callback adds or cancels count at
 * once.
 */
#include "fakes/ManualScheduler.h"

#include "fakes/FakeClock.h"

#include <algorithm>

namespace blumo::test {

struct ManualScheduler::Entry {
    double due = 0;
    double period = 0; // 0: once
    uint64_t order = 0;
    bool cancelled = false;
    std::function<void()> fn;
};

class ManualScheduler::State : public TaskState {
public:
    explicit State(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
    void cancel() override
    {
        if (auto e = entry_.lock())
            e->cancelled = true;
    }
    bool isActive() const override
    {
        auto e = entry_.lock();
        return e && !e->cancelled;
    }

private:
    std::weak_ptr<Entry> entry_;
};

Task ManualScheduler::after(double seconds, std::function<void()> fn)
{
    auto entry = std::make_shared<Entry>(Entry{now_ + std::max(0.0, seconds), 0, nextOrder_++, false, std::move(fn)});
    timers_.push_back(entry);
    return Task(std::make_unique<State>(entry));
}

Task ManualScheduler::every(double period, std::function<void()> fn)
{
    auto entry = std::make_shared<Entry>(Entry{now_ + period, period, nextOrder_++, false, std::move(fn)});
    timers_.push_back(entry);
    return Task(std::make_unique<State>(entry));
}

void ManualScheduler::post(std::function<void()> fn)
{
    posted_.push_back(std::move(fn));
}

void ManualScheduler::runPosted()
{
    while (!posted_.empty()) {
        // Taken out first, since a callback may post more while the loop runs; that work forms the
        // next batch.
        auto batch = std::move(posted_);
        posted_.clear();
        for (auto& fn : batch)
            fn();
    }
}

size_t ManualScheduler::pendingTimers() const
{
    return size_t(std::count_if(timers_.begin(), timers_.end(), [](const auto& e) { return !e->cancelled; }));
}

void ManualScheduler::advance(double seconds)
{
    const double end = now_ + seconds;
    runPosted();
    for (;;) {
        std::erase_if(timers_, [](const auto& e) { return e->cancelled; });
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            return a->due < b->due || (a->due == b->due && a->order < b->order);
        });
        if (next == timers_.end() || (*next)->due > end)
            break;
        // This copy keeps the entry usable while its callback adds timers, which can move the
        // list's storage and invalidate next.
        std::shared_ptr<Entry> entry = *next;
        if (clock_)
            clock_->advance(entry->due - now_);
        now_ = entry->due;
        if (entry->period > 0) {
            // Rescheduled before the callback, so the callback can cancel the next run. With
            // period 2, the run at time 2 sets the next for 4, behind timers already due at 4.
            entry->due += entry->period;
            entry->order = nextOrder_++;
        } else {
            entry->cancelled = true;
        }
        ++fired_;
        entry->fn();
        runPosted();
    }
    if (clock_)
        clock_->advance(end - now_);
    now_ = end;
}

} // namespace blumo::test
