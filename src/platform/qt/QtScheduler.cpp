/*
 * Runs callbacks on Qt timers that belong to context_, each wrapped in a task state that stops its
 * timer when destroyed.
 */
#include "platform/qt/QtScheduler.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace blumo {

namespace {

class TimerTask : public TaskState {
public:
    explicit TimerTask(QTimer* timer) : timer_(timer) {}
    ~TimerTask() override
    {
        // The task may be dropped from inside its own timeout: let the loop delete the timer.
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
        }
    }
    void cancel() override
    {
        if (timer_)
            timer_->stop();
    }
    bool isActive() const override { return timer_ && timer_->isActive(); }

private:
    // Turns null when context_ goes first and deletes its child timers, so a task may outlive the
    // scheduler.
    QPointer<QTimer> timer_;
};

} // namespace

QtScheduler::QtScheduler() = default;
QtScheduler::~QtScheduler() = default;

Task QtScheduler::start(double seconds, bool repeat, std::function<void()> fn)
{
    auto* timer = new QTimer(&context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    // Rounded to whole milliseconds: 0.25 gives 250, and a negative delay such as -1 gives 0.
    timer->setInterval(int(std::lround(std::max(0.0, seconds) * 1000.0)));
    QObject::connect(timer, &QTimer::timeout, timer, std::move(fn));
    timer->start();
    return Task(std::make_unique<TimerTask>(timer));
}

Task QtScheduler::after(double seconds, std::function<void()> fn)
{
    return start(seconds, false, std::move(fn));
}

Task QtScheduler::every(double period, std::function<void()> fn)
{
    return start(period, true, std::move(fn));
}

void QtScheduler::post(std::function<void()> fn)
{
    // Queued, so fn runs later from the event loop, never inside this call; it is dropped if
    // context_ goes first.
    QMetaObject::invokeMethod(&context_, std::move(fn), Qt::QueuedConnection);
}

} // namespace blumo
