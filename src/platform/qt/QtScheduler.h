#pragma once

#include "platform/Scheduler.h"

#include <QObject>

namespace blumo {

// Delayed work on Qt's timers, which run on the monotonic clock of the thread's event loop.
class QtScheduler : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    Task after(double seconds, std::function<void()> fn) override;
    Task every(double period, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;

private:
    Task start(double seconds, bool repeat, std::function<void()> fn);
    // Posted work is dropped with the scheduler.
    QObject context_;
};

} // namespace blumo
